#ifndef ZEM_COMPONENT_REQUIREMENTS_H
#define ZEM_COMPONENT_REQUIREMENTS_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ComponentDependenciesChecker.h"

class Distributive;

// The requirements between the components of the distributives: what each
// requires, by whom, and the choice kept true to them.
class ComponentRequirements : public ComponentDependenciesChecker
{
public:
    // dependents: component id to the ids of the components that depend on
    // it, -1 for one always required. without_packages_here: the components
    // not installed that the installed update lists with no package for this
    // system. All three are borrowed.
    ComponentRequirements(std::vector<Distributive> &distributives, const std::map<int, std::vector<int>> &dependents,
                          const std::set<int> &without_packages_here);

    void check_cross_requirements(bool also_clear) override;
    bool is_component_required(int component_id, std::string *name) override;
    // is_component_required without the exception of a component that has
    // no package for this system.
    bool required_by(int component_id, std::string *name) const;
    bool always_required(int component_id) const;
    // The same requirements over other copies of the distributives.
    ComponentRequirements over(std::vector<Distributive> &copies) const;

private:
    std::vector<Distributive> &distributives;
    const std::map<int, std::vector<int>> &dependents;
    const std::set<int> &without_packages_here;
};

#endif
