/*
 * Works out which components others need and adjusts the choice to match. The dependents table
 * maps a component id to the ids that need it, with -1 standing for an unconditional need.
 * check_cross_requirements() asks is_component_required() about each candidate until a pass
 * changes nothing; that call first rules out components with nothing to install here, then leaves
 * the answer to required_by().
 */
#include "ComponentRequirements.h"

#include <algorithm>

#include "Distributive.h"
#include "Logger.h"

namespace {

// The first distributive holding the id wins; null means none has it.
const Component *find_component(const std::vector<Distributive> &distributives, int component_id)
{
    for (const Distributive &distributive : distributives) {
        auto component = distributive.components.find(component_id);
        if (component != distributive.components.end())
            return &component->second;
    }
    return nullptr;
}

}

ComponentRequirements::ComponentRequirements(std::vector<Distributive> &distributives,
                                             const std::map<int, std::vector<int>> &dependents,
                                             const std::set<int> &without_packages_here)
    : distributives(distributives), dependents(dependents), without_packages_here(without_packages_here)
{
}

ComponentRequirements ComponentRequirements::over(std::vector<Distributive> &copies) const
{
    return ComponentRequirements(copies, dependents, without_packages_here);
}

void ComponentRequirements::check_cross_requirements(bool also_clear)
{
    get_logger()->log("# Check components cross requirements", 2);
    // Each change only selects a component or takes a removal mark away, so
    // the passes end.
    bool changed = true;
    auto changed_for = [&](Component &component, const char *what, const std::string &required_by) {
        if (also_clear)
            component.available = false;
        changed = true;
        get_logger()->log("\t\tcomponent '" + component.name + "' " + what + " (required by '" + required_by + "')",
                          10);
    };
    // Passes repeat because needs chain. If 3 is selected and needs 2, which needs 1, and 1 is
    // visited before 2, the first pass selects 2, the second selects 1, and the third finds
    // nothing to change.
    while (changed) {
        changed = false;
        for (Distributive &distributive : distributives) {
            for (auto &entry : distributive.components) {
                Component &component = entry.second;
                std::string required_by;
                bool installed = !component.get_installed_versions().empty();
                if (!component.selected && !installed && is_component_required(entry.first, &required_by)) {
                    component.selected = true;
                    changed_for(component, "was set for install", required_by);
                }
                if (installed && component.marked_for_removal && is_component_required(entry.first, &required_by)) {
                    component.marked_for_removal = false;
                    changed_for(component, "will not be uninstalled", required_by);
                }
            }
        }
    }
}

bool ComponentRequirements::is_component_required(int component_id, std::string *name)
{
    // What the content read lists with no package for this system cannot
    // come here: nothing here needs it.
    const Component *component = find_component(distributives, component_id);
    // An installed component gets past this test even without packages, so its removal mark is
    // still checked against its dependents.
    if (component && component->get_installed_versions().empty() && component->get_packages().empty() &&
        (component->listed_without_packages() || without_packages_here.count(component_id)))
        return false;
    return required_by(component_id, name);
}

bool ComponentRequirements::required_by(int component_id, std::string *name) const
{
    auto found = dependents.find(component_id);
    if (found == dependents.end())
        return false;
    for (int dependent_id : found->second) {
        if (dependent_id == -1)
            return true;
        const Component *dependent = find_component(distributives, dependent_id);
        if (!dependent)
            continue;
        // Written before the test below, so on a false result it holds the last dependent found. A
        // -1 at the head of the list leaves it untouched.
        if (name)
            *name = dependent->name;
        // An installed dependent counts unless marked for removal; one not installed counts only
        // if selected.
        bool stays_or_comes = dependent->get_installed_versions().empty() ? dependent->selected
                                                                           : !dependent->marked_for_removal;
        if (stays_or_comes)
            return true;
    }
    return false;
}

// Looks at the table alone: neither the present choice nor the missing-package test of
// is_component_required() affects the result.
bool ComponentRequirements::always_required(int component_id) const
{
    auto found = dependents.find(component_id);
    return found != dependents.end() && std::find(found->second.begin(), found->second.end(), -1) != found->second.end();
}
