/*
 * Gives the user interfaces their common ground: quiet defaults for the optional screens, the
 * closing texts of a run, and the update lists and component tree that choice screens show. The
 * tree grows by one call per component map on the same root and is pruned afterwards, because a
 * parent may get children from a later map. Lists and tree nodes hold plain pointers into the
 * caller's branches and component maps, so those must stay alive and unmoved while the results are
 * in use. The closing texts read the settings, so they need init first.
 */
#include "UIHelper.h"

#include <set>

#include "BranchUpdates.h"
#include "Component.h"
#include "Config.h"
#include "Distributive.h"
#include "Logger.h"


void UIHelper::init(Config *config, OSHelper *os_helper)
{
    // The parameters hide the fields of the same name; without this-> each would be assigned to
    // itself and the fields would stay null.
    this->config = config;
    this->os_helper = os_helper;
}

// For an interface without a release screen: -1 reports that nothing was chosen, and false that no
// screen was shown, so the installer keeps no state for Back.
bool UIHelper::choose_product_release(const std::vector<ProductRelease> &, bool, int *chosen)
{
    *chosen = -1;
    return false;
}

bool UIHelper::is_default_component(int)
{
    return true;
}

bool UIHelper::is_always_installed_component(int)
{
    return false;
}

void UIHelper::on_installation_start(const std::vector<Distributive> *, bool)
{
}

bool UIHelper::show_summary(const std::string &)
{
    return false;
}

bool UIHelper::show_license(const std::string &)
{
    return false;
}

bool UIHelper::show_choose_action()
{
    return false;
}

// The empty default leaves the note of a successful install blank unless a restart is required.
std::string UIHelper::get_final_note(const std::vector<Distributive> *)
{
    return std::string();
}

void UIHelper::compose_final_message(const std::vector<Distributive> *distributives, int result,
                                     std::string &outcome, std::string &locations, std::string &note)
{
    // These three settings choose the wording together with the result. Self-update is tested
    // first in each branch that knows it, so it wins over the action and over a repair.
    const std::string action = config->get_value("action", false);
    const std::string installation_type = config->get_value("installation_type", false);
    const std::string repository = config->get_value("repository", false);
    const std::string &p = program_name;
    // Read only where a sentence names the product.
    auto product = [this] { return config->get_value("productname", true); };
    bool uninstall = action == "uninstall";
    bool list = action == "list";

    // A run that installed a new build of the program did nothing else: the
    // restarted build does what was asked.
    const bool self_update = installation_type == "selfupdate";
    if (result == 0) {
        if (self_update)
            outcome = "The " + p + " program successfully performed self-update.\n" + p +
                      " will now be restarted to continue install/upgrade the '" + product() + "'.\n";
        else if (list)
            outcome.clear();
        else if (uninstall)
            outcome = "The " + p + " program successfully uninstalled the '" + product() +
                      "' software from your computer.\n";
        else if (installation_type == "repair")
            outcome = "The " + p + " program successfully repaired the '" + product() + "' software on your computer.\n";
        else
            outcome = "The " + p + " program successfully installed/updated the '" + product() +
                      "' software on your computer.\n";
    } else if (result == result_stopped) {
        // Nothing may have been done: no sentence of success.
        if (self_update)
            outcome = "Self-update was stopped by the user.\n";
        else if (uninstall)
            outcome = "Uninstallation was stopped by the user.\n";
        else if (installation_type == "repair")
            outcome = "Repair was stopped by the user.\n";
        else
            outcome = "Installation was stopped by the user.\n";
    } else if (result == result_cache_not_refreshed) {
        // No action is tested for this result or the next, as both arise only after an
        // installation.
        outcome = "The " + p + " program installed/updated the '" + product() +
                  "' software on your computer, but the repository cache was not refreshed: the user stopped it.\n"
                  "The next run of " + p + " refreshes the cache.\n";
    } else if (result == result_cache_not_recorded) {
        outcome = "The " + p + " program installed/updated the '" + product() +
                  "' software on your computer, but the repository cache could not be brought up to date.\n";
    } else {
        // Takes every result not named above, so a new result code needs its own branch before
        // this one or it is reported as a failure.
        if (self_update)
            outcome = "The " + p + " program failed to performed self-update.\nPlease restart " + p +
                      " to continue install/upgrade the '" + product() + "'.\n";
        else if (uninstall)
            outcome = "The " + p + " program failed to uninstall the '" + product() + "' software from your computer.\n";
        else if (installation_type == "repair")
            outcome = "The " + p + " program failed to repair the '" + product() + "' software on your computer.\n";
        else
            outcome = "The " + p + " program failed to install/update the '" + product() +
                      "' software on your computer.\n";
    }

    locations = "Full log is available at:\n   " + config->get_value("logdir_current", true) + "\n";
    // With a "local" or "standalone" repository the download directory is not mentioned.
    if (!uninstall && !list && repository != "local" && repository != "standalone")
        locations += "\nDownloaded files are stored at:\n   " + config->get_download_dir(true) + "\n";

    // The software is in place after a refresh that did not happen.
    if (!uninstall && !list &&
        (result == 0 || result == result_cache_not_refreshed || result == result_cache_not_recorded)) {
        // A repair gets this fixed sentence and the interface's own final note is not asked for.
        if (installation_type == "repair")
            note = "Please restart " + p + " to continue install upgrades/additional components.\n";
        else
            note = get_final_note(distributives);
    }
    // Appended whatever the result or action, so a failed run or an uninstall can ask for a
    // restart too. The note is not cleared on those paths, which is why it must come in empty.
    if (config->get_value("reboot_required", false) == "yes")
        note += "Your system should be restarted to finish " + product() + " configuration.\n";
}

void UIHelper::collect_updates(const std::vector<BranchUpdates> &branches, std::vector<const Update *> &updates,
                               bool all)
{
    for (const BranchUpdates &branch : branches) {
        for (const Update &update : branch.updates) {
            if (all || update.has_major)
                updates.push_back(&update);
            // Outside the condition on purpose: if minor update A has a sub-branch with major
            // update B, all=false gives just B, and all=true gives A, then B.
            collect_updates(update.branches, updates, all);
        }
    }
}

void UIHelper::make_version_list(const std::vector<BranchUpdates> &branches, std::vector<const Update *> &updates,
                                 std::vector<std::string> &texts, std::unique_ptr<Update> &placeholder,
                                 bool with_do_not_upgrade)
{
    // The list may already hold entries, and texts are added only for the new ones. With 2 entries
    // on entry, the placeholder lands at index 2 and texts start from there; the two lists match
    // by index only if they had equal length before.
    std::size_t first = updates.size();
    if (with_do_not_upgrade) {
        // Assigning frees a placeholder left from an earlier call, so a list still pointing to
        // that one must not be used any more.
        placeholder = std::make_unique<Update>();
        placeholder->description = "do not update";
        updates.push_back(placeholder.get());
    }
    collect_updates(branches, updates, with_do_not_upgrade);
    for (std::size_t i = first; i < updates.size(); ++i)
        texts.push_back(updates[i] == placeholder.get() ? "do not upgrade" : updates[i]->version.to_string());
}

bool UIHelper::insert_into_component_tree(ComponentTreeNode &node, Component *component, int parent_id, bool *found)
{
    // The root is the node without a component and answers to parent id 0.
    bool is_parent = node.component ? node.component->component_id == parent_id : parent_id == 0;
    if (is_parent) {
        if (found)
            *found = true;
        // The parent counts as found even when the id is already below it, so the caller can tell
        // a duplicate from a missing parent.
        for (const ComponentTreeNode &child : node.children)
            if (child.component->component_id == component->component_id)
                return false;
        node.children.push_back(ComponentTreeNode{component, {}});
        return true;
    }
    for (ComponentTreeNode &child : node.children) {
        bool child_found = false;
        bool inserted = insert_into_component_tree(child, component, parent_id, &child_found);
        // Once the parent turned up in this subtree its answer is final, even a refusal; the
        // siblings are not searched.
        if (child_found) {
            if (found)
                *found = true;
            return inserted;
        }
    }
    return false;
}

void UIHelper::build_component_tree(std::map<int, Component> &components, ComponentTreeNode &root)
{
    std::set<int> handled;
    // Passes repeat because the map runs by id, not by depth. If 5 belongs below 10 and 10 below
    // the root, the first pass fails on 5 and places 10, and the second places 5.
    while (handled.size() != components.size()) {
        bool progress = false;
        for (auto &entry : components) {
            Component &component = entry.second;
            if (handled.count(entry.first))
                continue;
            // These count as handled but not as progress: they add no node, so no waiting
            // component could find its parent through them.
            if (component.hidden || component.major_package.empty()) {
                handled.insert(entry.first);
                continue;
            }
            // Hidden ancestors are skipped; a cycle of them must not hang the walk.
            int parent = component.super_component_id;
            // With 7 below hidden 4 and 4 below hidden 2 at the top, parent goes 4, 2, 0 and 7
            // hangs from the root. A chain without a cycle has at most as many hidden ancestors as
            // the map has entries, so the bound never cuts one short.
            for (std::size_t steps = 0; parent != 0 && steps <= components.size(); ++steps) {
                auto ancestor = components.find(parent);
                if (ancestor == components.end() || !ancestor->second.hidden)
                    break;
                parent = ancestor->second.super_component_id;
            }
            if (insert_into_component_tree(root, &component, parent)) {
                handled.insert(entry.first);
                progress = true;
            }
        }
        // A pass that placed nothing would repeat forever. What remains has no parent node or is a
        // duplicate, and is left out.
        if (!progress)
            break;
    }
}

void UIHelper::prune_unavailable(ComponentTreeNode &node)
{
    // One not installed that the update does not give (retired, or not yet
    // listed) cannot be chosen: ticked, it would only be refused. A parent
    // stays for its children, and one already ticked (a requirement) stays so
    // that the refusal it brings is seen.
    for (auto child = node.children.begin(); child != node.children.end();) {
        // Children go first: a parent that loses its last child here becomes a leaf and may be
        // removed in the same call.
        prune_unavailable(*child);
        const Component &component = *child->component;
        if (child->children.empty() && !component.available && !component.selected &&
            component.get_installed_versions().empty())
            child = node.children.erase(child);
        else
            ++child;
    }
}

void UIHelper::log_selected_components(const std::vector<Distributive> *distributives)
{
    static const char *const action_words[] = {"do_nothing", "do_download", "do_install"};
    get_logger()->log("\tSelected next components:", 1);
    for (const Distributive &distributive : *distributives) {
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            if (!component.selected)
                continue;
            // Keeps the index inside the three words: an action of -1 or 5 is logged as
            // do_nothing.
            int action = component.action >= 0 && component.action <= 2 ? component.action : 0;
            get_logger()->log("\t\t" + component.name + " - " + action_words[action], 1);
        }
    }
}
