/*
 * Carries an install, upgrade or listing run through without a user: the settings give the
 * answers, every step goes to the log, and in framed mode the steps also go out as BatchProtocol
 * records. The methods depend on their order. init collects the component names asked for,
 * show_installed_version checks them and decides whether the run is a repair, and
 * choose_version_to_install then works on one distributive at a time. choose_components_to_install
 * comes after those, because only then is it known whether any distributive offers the version
 * asked for. Errors end the run by an exception thrown from show_error.
 */
#include "BatchUIHelper.h"

#include <algorithm>

#include "BranchUpdates.h"
#include "ComponentDependenciesChecker.h"
#include "Distributive.h"
#include "Config.h"
#include "InstallerException.h"
#include "Logger.h"
#include "PasswordMask.h"
#include "Preflight.h"
#include "Refusal.h"
#include "VisibleText.h"

namespace {

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

}

// Framed records go to the first stream and plain error lines to the second. Both are held by
// reference and must outlive this object.
BatchUIHelper::BatchUIHelper(std::ostream &records, std::ostream &errors)
    : product_installed(false), update_offered(false), protocol(records), errors(errors)
{
}

// False while there is no config yet, so nothing is framed before init. The setting is read again
// at each call.
bool BatchUIHelper::framed() const
{
    return config && config->get_value("batch_mode", false) == "kqup2date";
}

void BatchUIHelper::init(Config *config, OSHelper *os_helper)
{
    UIHelper::init(config, os_helper);

    const std::set<std::string> components = config->get_component_names();
    if (!components.empty()) {
        // false means not yet found in the product; show_installed_version sets it to true when a
        // component has that name.
        for (const std::string &name : components)
            requested_components[name] = false;
        log_line("# Selected components", 0);
        for (const auto &requested : requested_components)
            log_line("\t" + requested.first, 0);
    }

    std::string update = config->get_value("update", false);
    if (!update.empty())
        log_line("# Selected version - " + update, 0);
}

// Logs what is installed, sets installation_type to "repair" or to nothing, and settles the
// requested names. It either returns true or throws when the run was given a name the product does
// not have.
bool BatchUIHelper::show_installed_version(std::vector<Distributive> *distributives,
                                           ComponentDependenciesChecker *checker)
{
    const std::string product = config->get_value("productname", true);
    product_installed = false;
    // Keyed by component id, so an id missing in several distributives is warned about once, in id
    // order. The pointers lead into the distributives and are used only within this call.
    std::map<int, const Component *> missing;
    for (Distributive &distributive : *distributives) {
        // The setup program's own build is no installation of the product.
        if (distributive.selfupdate || distributive.get_installed_version().empty())
            continue;
        // The headline is printed for the first installed distributive only; if there is none, the
        // flag stays false and the message below says so.
        if (!product_installed) {
            log_line("# " + product + " installed versions:", 0);
            product_installed = true;
        }
        log_line("\tDistributive '" + distributive.name + "' installed versions is '" +
                     distributive.get_installed_version().to_string() + "'",
                 0);
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            const std::vector<VersionRelease> &installed = component.get_installed_versions();
            if (installed.empty()) {
                // The type is searched for a part and not compared whole. Components of these two
                // kinds never cause a repair, and others do only when the checker says they are
                // required.
                if (!contains(component.type, "resolve") && !contains(component.type, "third_party") &&
                    checker->is_component_required(entry.first, nullptr))
                    missing[entry.first] = &component;
                continue;
            }
            // Tested after the missing ones are collected, so a hidden component that is required
            // but absent still leads to a repair; being hidden only keeps it out of the listing.
            if (component.hidden)
                continue;
            log_line("\t\tComponent '" + component.name + "' installed " +
                         (installed.size() == 1 ? "version is:" : "versions are:"),
                     0);
            for (const VersionRelease &version : installed)
                log_line("\t\t\t'" + version.to_string() + "'", 0);
        }
    }

    for (const auto &entry : missing)
        log_line("\t\t[WARNING] Component '" + entry.second->name + "' is required but not installed", 0);
    // Written in both cases, so a value left from before does not turn this run into a repair.
    if (missing.empty()) {
        config->set_value("installation_type", "");
    } else {
        config->set_value("installation_type", "repair");
        log_line("# Need to repair installation before any other operations", 0);
    }
    if (!product_installed)
        log_line("# " + product + " is not installed", 0);

    // The run may ask for more than its settings said at the start (what an
    // unfinished run did not install).
    for (const std::string &name : config->get_component_names())
        requested_components.emplace(name, false);
    // Looks through all distributives, including those skipped above as not installed, so a name
    // counts as known even when nothing of it is on the machine.
    for (const Distributive &distributive : *distributives)
        for (const auto &entry : distributive.components) {
            auto requested = requested_components.find(entry.second.name);
            if (requested != requested_components.end())
                requested->second = true;
        }
    // A name the settings file remembers from an earlier run may be one the
    // product no longer has: it fails no later run.
    const std::set<std::string> given = config->get_given_component_names();
    // Throwing waits until the loop is over, so every unknown name is logged and not just the
    // first.
    bool unknown = false;
    // The loop steps by hand because erase returns the next entry. Say A is known, B was given for
    // this run but is unknown, and C is unknown and only remembered: A stays, B is logged and
    // makes the run fail, C is logged and dropped.
    for (auto requested = requested_components.begin(); requested != requested_components.end();) {
        if (requested->second) {
            ++requested;
            continue;
        }
        if (given.count(requested->first)) {
            log_line(Refusal::unknown_component(requested->first), 0);
            unknown = true;
            ++requested;
            continue;
        }
        // Logged before the erase, which destroys the name.
        log_line(Refusal::remembered_unknown(requested->first), 0);
        requested = requested_components.erase(requested);
    }
    if (unknown)
        throw Refusal::unknown_components();
    return true;
}

// Decides the version for one distributive and is called for each of them. Every path returns
// false: the result is what set_version_to_install stored, together with update_offered,
// offered_versions and installed_newer, which choose_components_to_install reads later.
bool BatchUIHelper::choose_version_to_install(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                              bool upgrade)
{
    // A repair goes first and leaves out the normal choice below, listing included.
    if (config->get_value("installation_type", false) == "repair") {
        // An installed version that carries a modifier is moved to the first update collected, and
        // with none to move to the run is refused. Without a modifier the installed version stays,
        // unless the run names a newer one.
        if (distributive->get_installed_version().modifier != VersionRelease::none) {
            std::vector<const Update *> updates;
            collect_updates(branches, updates, false);
            if (updates.empty())
                throw Refusal::no_repairing_update(config->get_value("productname", true));
            distributive->set_version_to_install(updates.front()->version);
            log_line("Need to repair installation, will upgrade to version " + updates.front()->version.to_string(),
                     0);
        } else {
            // An update the run names brings what is missing at its own
            // version: the installed update may be one the repository pruned.
            const std::string named = config->get_value("update", false);
            std::vector<const Update *> majors;
            collect_updates(branches, majors, false);
            // The update must match the name exactly and be newer than what is installed: with
            // 1.2-1 installed, asking for 1.3-1 moves there, while asking for 1.1-1 changes
            // nothing.
            for (const Update *candidate : majors)
                if (!named.empty() && candidate->version.to_string() == named &&
                    distributive->get_installed_version() < candidate->version) {
                    distributive->set_version_to_install(candidate->version);
                    update_offered = true;
                    log_line("# Need to repair installation, will upgrade to version " + named + " as asked", 0);
                    return false;
                }
            log_line("# Need to repair installation, will not perform upgrade", 0);
        }
        return false;
    }

    const std::string update = config->get_value("update", false);
    // A distributive at the version asked for already has what the run asks.
    if (!update.empty() && distributive->get_installed_version().to_string() == update)
        update_offered = true;
    // The last hyphen parts version from release: "2.0-beta-3" becomes "2.0-beta" and "3". With no
    // hyphen, or no version asked for, the comparison below is left out.
    const std::string::size_type dash = update.rfind('-');
    if (!distributive->get_installed_version().empty() && dash != std::string::npos) {
        VersionRelease asked;
        asked.version = update.substr(0, dash);
        asked.release = update.substr(dash + 1);
        const std::string named =
            "'" + distributive->name + "' (" + distributive->get_installed_version().to_string() + ")";
        // Notes each distributive already past the version asked for, once, as in 'Server' (1.5-1)
        // when 1.2-1 is asked for. The notes are passed on if the run is refused later.
        if (asked < distributive->get_installed_version() &&
            std::find(installed_newer.begin(), installed_newer.end(), named) == installed_newer.end())
            installed_newer.push_back(named);
    }

    const std::string action = config->get_value("action", false);
    // Only the framed listing goes on: its caller reads an update list, even an empty one.
    if (branches.empty() && !(framed() && action == "list")) {
        if (upgrade)
            log_line("# No available updates for distributive '" + distributive->name + "'", 0);
        else
            log_line("# No available version to install for distributive '" + distributive->name +
                         "'. Please check repository settings",
                     0);
        return false;
    }

    const std::string word = upgrade ? "upgrade to" : "install";
    log_line("# Choosing version to " + word + " from distributive '" + distributive->name + "'", 0);
    log_line("# Available versions to " + word + ":", 0);
    for (const BranchUpdates &branch : branches)
        print_branch(branch, 0);

    std::vector<const Update *> majors;
    collect_updates(branches, majors, false);
    // A listing ends here without choosing anything. The exception is a distributive that is not
    // installed while a version is named: it goes on, so that version is looked up and set below.
    if (action == "list" && !(distributive->get_installed_version().empty() && !update.empty())) {
        if (framed())
            list_updates(majors);
        return false;
    }

    if (!update.empty()) {
        // One entry for each distributive name, made on first need, so a repeated call adds to the
        // same entry. The loop after it leaves out versions already noted.
        auto offered = std::find_if(offered_versions.begin(), offered_versions.end(),
                                    [&](const auto &entry) { return entry.first == distributive->name; });
        if (offered == offered_versions.end())
            offered = offered_versions.insert(offered_versions.end(), {distributive->name, {}});
        for (const Update *candidate : majors) {
            const std::string text = candidate->version.to_string();
            if (std::find(offered->second.begin(), offered->second.end(), text) == offered->second.end())
                offered->second.push_back(text);
        }
        for (const Update *candidate : majors) {
            if (candidate->version.to_string() != update)
                continue;
            update_offered = true;
            // The version is set for a listing too; only the line announcing the install is left
            // out, since a listing installs nothing.
            distributive->set_version_to_install(candidate->version);
            if (action != "list")
                log_line("# Will " + word + " " + candidate->version.to_string(), 0);
            return false;
        }
        // Only logged here, as another distributive may still have the version. The refusal is
        // left to choose_components_to_install, which knows the answer for all of them.
        log_line("# Failed to find update with version " + update, 0);
        return false;
    }

    // With no version named, the newest major update of the last branch is taken. back() needs a
    // branch, and there is one: an empty list gets past the early return only for a framed
    // listing, which always leaves in one of the two blocks above.
    const Update &newest = branches.back().last_major_update();
    distributive->set_version_to_install(newest.version);
    log_line("# Will " + word + " " + newest.version.to_string(), 0);
    return false;
}

// Prints a branch and, by calling itself, the branches that start from its updates. Each level is
// indented by 30 more spaces, so depth 2 begins at column 60.
void BatchUIHelper::print_branch(const BranchUpdates &branch, int depth)
{
    const std::string indent(30 * depth, ' ');
    log_line(indent + "\tbranch '" + branch.name + "'", 0);
    for (const Update &update : branch.updates) {
        // An update with an empty version gets no line of its own, but the branches under it are
        // still printed.
        if (!update.version.empty())
            log_line(indent + "\t\tupdate '" + update.version.version + "-" + update.version.release + "' '" +
                         update.date + "'",
                     0);
        for (const BranchUpdates &sub_branch : update.branches)
            print_branch(sub_branch, depth + 1);
    }
}

// Marks the components to install, lets the checker complete the set and logs the outcome. It must
// follow choose_version_to_install for all distributives, because update_offered tells whether any
// of them has the version asked for. Both returns give false; the result is in the `selected`
// marks.
bool BatchUIHelper::choose_components_to_install(std::vector<Distributive> *distributives,
                                                 ComponentDependenciesChecker *checker)
{
    const bool list = config->get_value("action", false) == "list";
    // One distributive without the version asked for is no error, as an
    // update may change only some distributives; none with it is a mistyped
    // or unknown version, refused before anything is installed.
    const std::string update = config->get_value("update", false);
    if (!list && !update.empty() && !update_offered && config->get_value("installation_type", false) != "repair")
        Preflight::refuse_unoffered_version(update, offered_versions, installed_newer);

    log_line("# Choosing components to install", 1);
    // Points into the component maps of the distributives, so marking a candidate changes the
    // component itself. Those maps must not be rebuilt while the list is in use.
    std::vector<Component *> candidates;
    for (Distributive &distributive : *distributives)
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            if (component.get_installed_versions().empty() && component.available && !component.hidden)
                candidates.push_back(&component);
        }
    // The sort is stable, so components of the same name keep the order of their distributives.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Component *a, const Component *b) { return a->name < b->name; });
    // Leaves before the checker and the log of selected components, as there is nothing to add.
    if (candidates.empty()) {
        log_line("# No available components", 0);
        return false;
    }

    // Defaults apply only to a first install whose settings name no components. On an installed
    // product a new component is merely shown, unless it was requested, is always installed or is
    // required by another.
    const bool default_rule = !product_installed && config->get_value("components", false).empty();
    log_line("# Components available for install:", 0);
    for (Component *candidate : candidates) {
        if (list) {
            log_line("\t'" + candidate->name + "'", 0);
            continue;
        }
        bool install = false;
        // The order matters: a component that is always installed is taken without a call to
        // on_requested_component, even if it was requested too.
        if (is_always_installed_component(candidate->component_id)) {
            install = true;
        } else if (requested_components.count(candidate->name)) {
            on_requested_component(candidate);
            install = true;
        } else if (default_rule) {
            install = is_default_component(candidate->component_id);
        }
        // Only ever sets the mark; a component selected earlier is not cleared here.
        if (install)
            candidate->selected = true;
        log_line("\t'" + candidate->name + (install ? "' - will install it" : "'"), 0);
    }

    if (!list) {
        // Runs after the marks are set, because it works on the selection. The loop below takes a
        // candidate that is now selected, yet was neither requested nor always installed, as one
        // the check brought in. Under the default rule it is skipped, since default components
        // would look the same.
        checker->check_cross_requirements(false);
        if (!default_rule)
            for (Component *candidate : candidates)
                if (candidate->selected && !requested_components.count(candidate->name) &&
                    !is_always_installed_component(candidate->component_id))
                    log_line("\t'" + candidate->name + "' - will install it because it is required", 0);
    }
    log_selected_components(distributives);
    return false;
}

bool BatchUIHelper::show_no_components(Distributive *)
{
    log_line("# No components available to install. Perhaps you should upgrade your installation to released "
             "version of " + config->get_value("productname", true),
             0);
    return false;
}

// Turns a numbered state into its message. What `text` holds depends on the state: the repository
// address for 0, the distributive's name for 2, the uid for 5 and the source of the updates for 9,
// where it may be empty. A number without a case, such as 1 or 7, throws.
void BatchUIHelper::set_state(int state, const std::string &text)
{
    switch (state) {
    case 0:
        // The address may carry a user:password part.
        report_stage("Initializing repository (" + mask_address_password(text) + ")", 0);
        break;
    case 2:
        current_distributive_name = text;
        report_stage("Initializing '" + current_distributive_name + "'", 0);
        break;
    case 3:
        begin_download();
        break;
    case 4:
        begin_hints_download();
        break;
    case 5:
        begin_install(text);
        break;
    case 6:
        report_stage("Uninstalling packages", 0);
        break;
    case 8:
        report_stage("Installing components", 1);
        break;
    case 9:
        report_stage(text.empty() ? "Installing updates" : "Installing updates from " + text, 1);
        break;
    default:
        throw INSTALLER_EXCEPTION("set_state", "Unknown UI state " + std::to_string(state));
    }
}

// Sends a stage to the records and to the log. The level matters to both: stage() closes the open
// operation at any level but opens a new one only at 0, so "Installing components" at level 1 ends
// the previous operation and starts none.
void BatchUIHelper::report_stage(const std::string &text, int level)
{
    if (framed())
        protocol.stage(text, level);
    log_line("# " + text, level);
}

void BatchUIHelper::begin_download()
{
    if (framed())
        protocol.begin_download();
    log_line("# Downloading packages", 0);
}

// Goes to the log alone. In framed mode the operation opened before it stays open until the next
// record.
void BatchUIHelper::begin_hints_download()
{
    log_line("# Downloading configuration scripts", 0);
}

void BatchUIHelper::begin_install(const std::string &uid)
{
    if (framed())
        protocol.begin_install(uid);
    log_line("# Installing packages", 0);
}

// Writes a record without asking whether the run is framed, so the caller must test that first. An
// empty list still gives a record with no entries.
void BatchUIHelper::list_updates(const std::vector<const Update *> &updates)
{
    std::vector<BatchProtocol::UpdateItem> items;
    for (const Update *update : updates)
        items.push_back({update->version.to_string(), update->description, update->size_major});
    protocol.list_updates(items);
}

void BatchUIHelper::show_welcome()
{
    log_line("# This program will help you to install/upgrade " + config->get_value("productname", true) +
                 " software on your computer",
             0);
}

void BatchUIHelper::show_need_install_selfupdates(const std::vector<Update> &updates)
{
    // As on the full screen: the finish then tells of the self-update alone.
    config->set_value("installation_type", "selfupdate");
    log_line("# Need to upgrade installer, next updates are available", 0);
    for (const Update &update : updates)
        log_line("\t" + update.version.to_string(), 0);
}

// The base class composes three texts, and those left empty print nothing.
bool BatchUIHelper::show_finished(const std::vector<Distributive> *distributives, int result)
{
    std::string outcome, locations, note;
    compose_final_message(distributives, result, outcome, locations, note);
    if (!outcome.empty())
        log_line("\n# " + outcome, 0);
    if (!locations.empty())
        log_line(locations, 0);
    if (!note.empty())
        log_line(note, 0);
    // Closes the last operation, so the calling program does not wait for the end of one still
    // open.
    if (framed())
        protocol.finish_operation();
    return true;
}

// Does not return: after the message is out it throws, so code after a call to it is not reached.
// A framed run reports the error as a record and any other run on the error stream, never on both.
void BatchUIHelper::show_error(const std::string &message, bool)
{
    log_line("[ERROR] " + message, 1);
    if (framed()) {
        protocol.report_error(message);
    } else {
        // The log gets the message as it is, while the stream gets it through visible_text, since
        // it may be a terminal. The framed branch needs no such step, as report_error escapes the
        // text itself.
        errors << "[ERROR] " << visible_text(message) << "\n";
        errors.flush();
    }
    throw UIFailedQuitException();
}

// Each level has its own progress object, which belongs to this helper and must not be deleted by
// the caller. Asking for a level again returns the same object with its level and config set anew.
UIProgress *BatchUIHelper::get_progress(int level)
{
    BatchUIProgress &progress = progress_by_level[level];
    progress.level = level;
    progress.config = config;
    return &progress;
}

// Does nothing here. choose_components_to_install calls it for a requested component just before
// selecting it, and not at all in a listing.
void BatchUIHelper::on_requested_component(Component *)
{
}
