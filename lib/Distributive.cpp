/*
 * Holds one distributive with its components and tree of branch updates, finds out which update is
 * installed, and turns the user's choice into update chains, packages and scripts to run.
 * determine_installed_version() comes first: it sets the repository pointer that other methods use
 * and fills the components and branches. The collect methods then read the flags, action and type
 * of the components, while the target comes from version_to_install, which the caller sets. After
 * a transaction set_installed_version() records the outcome, and reset() clears the state for
 * another detection.
 */
#include "Distributive.h"

#include <boost/algorithm/string/predicate.hpp>

#include "HintCollection.h"
#include "HintExecutor.h"
#include "InstalledPackageCollection.h"
#include "InstallerException.h"
#include "Logger.h"
#include "Package.h"
#include "PackageCollection.h"
#include "PackageHelper.h"
#include "Repository.h"
#include "RepositoryName.h"

// The repository pointer stays null until determine_installed_version() sets it, so methods that
// ask the repository must not be called before that.
Distributive::Distributive()
    : distributive_id(0), selfupdate(false), repository(nullptr), content_known(true)
{
}

Distributive::Distributive(int distributive_id, const char *name, const char *description, bool selfupdate)
    : distributive_id(distributive_id), name(name), description(description), selfupdate(selfupdate),
      repository(nullptr), content_known(true)
{
}

// Takes only the identity and the repository; components, versions, branches and installed_in_run
// are left at their defaults, whereas assignment takes them all. A vector that grows copies its
// elements this way, so it has to reach its full size before the components are loaded.
Distributive::Distributive(const Distributive &other)
    : distributive_id(other.distributive_id), name(other.name), description(other.description),
      selfupdate(other.selfupdate), repository(other.repository), content_known(true)
{
}

// Replacing branches invalidates pointers that find_update() or collect_updates() handed out from
// this object.
Distributive &Distributive::operator=(const Distributive &other)
{
    distributive_id = other.distributive_id;
    name = other.name;
    description = other.description;
    selfupdate = other.selfupdate;
    repository = other.repository;
    components = other.components;
    installed_version = other.installed_version;
    branches = other.branches;
    content_file = other.content_file;
    content_known = other.content_known;
    installed_in_run = other.installed_in_run;
    return *this;
}

// ---- Target version, update chains and update content ----

namespace {

void log_step(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

// The empty update a branch gets when a sub-branch is hung below it before
// any update: it stands for no release and has no content to install.
bool is_placeholder(const Update &update)
{
    return update.version.version.empty() && update.version.release.empty();
}

// Matches every type that contains the word, not just the plain "resolve", which
// collect_packages_to_uninstall() tells apart from the longer ones.
bool is_resolve_type(const std::string &type)
{
    return boost::algorithm::contains(type, "resolve");
}

}

bool Distributive::major_update_available()
{
    if (version_to_install.empty())
        throw "Distributive::major_update_available: no version to install is set";
    log_step("Distributive::major_update_available", 10);
    return repository->update_has_major(distributive_id, version_to_install);
}

// An empty target changes nothing, neither the flags nor updates. Otherwise the selection is set
// anew: installed components are selected and all others deselected, whatever was chosen before.
// New entries are appended under their date, so several distributives can share one container.
void Distributive::collect_updates(const VersionRelease &target, UpdatesByDate &updates)
{
    if (target.empty())
        return;
    log_step("Collecting updates for distributive " + name + " till version " + target.to_string(), 1);
    for (auto &entry : components) {
        Component &component = entry.second;
        component.selected = !component.get_installed_distributive_versions().empty();
        if (component.selected)
            log_step("\twill update component " + component.name, 5);
    }
    collect_branch_updates(branches, target, updates);
}

bool Distributive::collect_branch_updates(const std::vector<BranchUpdates> &branches, const VersionRelease &target,
                                          UpdatesByDate &updates)
{
    for (const BranchUpdates &branch : branches) {
        log_step("\tcollecting updates for branch " + branch.name, 2);
        for (std::size_t i = 0; i < branch.updates.size(); ++i) {
            const char *label = nullptr;
            if (branch.updates[i].version == target)
                label = "\t\tadding update ";
            else if (collect_branch_updates(branch.updates[i].branches, target, updates))
                label = "\t\tadding update (2) ";
            else
                continue;

            // Counts down from i to 0 without the unsigned index wrapping inside the loop: for i =
            // 2 it visits 2, 1 and 0.
            for (std::size_t k = i + 1; k-- > 0;) {
                const Update &update = branch.updates[k];
                if (is_placeholder(update))
                    continue;
                log_step(label + update.version.to_string(), 2);
                // Passes the addresses of this object and of an element of branches, so neither
                // may move or be cleared while the collected updates are in use.
                updates[update.date].emplace_back(this, &update);
            }
            return true;
        }
    }
    return false;
}

// The pointer leads into branches and holds only until they are changed. An unknown version
// throws, so the result is never null.
Update *Distributive::find_update(const VersionRelease &version)
{
    Update *found = nullptr;
    if (find_update_in_branches(branches, version, &found))
        return found;
    throw INSTALLER_EXCEPTION("find_update", "There is no such update '" + version.version + "-" + version.release +
                                                 "' in distributive " + name);
}

// An update is compared before the branches below it are searched, and the first match wins.
// Placeholders are passed over as matches, but their sub-branches are still searched. out is
// written only on success.
bool Distributive::find_update_in_branches(std::vector<BranchUpdates> &branches, const VersionRelease &version,
                                           Update **out)
{
    for (BranchUpdates &branch : branches) {
        for (Update &update : branch.updates) {
            if (!is_placeholder(update) && update.version == version) {
                *out = &update;
                return true;
            }
            if (find_update_in_branches(update.branches, version, out))
                return true;
        }
    }
    return false;
}

// The result is the id, a slash and the version text, so id 7 gives "7/" and then the version.
// Both parts go through the check before they become part of a path. Callers that pass the
// installed version clear its modifier first.
std::string Distributive::make_update_prefix(const VersionRelease &version) const
{
    check_repository_version_text("update version", version.version);
    check_repository_version_text("update release", version.release);
    return std::to_string(distributive_id) + "/" + version.to_string();
}

std::string Distributive::get_distributive_update_prefix()
{
    if (version_to_install.empty())
        throw INSTALLER_EXCEPTION("get_distributive_update_prefix",
                                  "version_to_install should be set before calling "
                                  "Distributive::get_distributive_update_prefix");
    return make_update_prefix(version_to_install);
}

void Distributive::process_installed_major_update(UIProgress *progress)
{
    // A version between two updates carries the content of the update whose
    // version it names.
    VersionRelease installed = installed_version;
    // Cleared on a copy, so that installed_version itself still tells whether the system is
    // between two updates.
    installed.modifier = VersionRelease::none;
    repository->process_major_update(this, installed, progress);
}

std::vector<int> Distributive::process_installed_content(UIProgress *progress, bool named_update,
                                                         const std::set<int> &adding, bool others)
{
    return repository->process_installed_content(this, progress, named_update, adding, others);
}

void Distributive::process_major_update(UIProgress *progress)
{
    repository->process_major_update(this, version_to_install, progress);
}

void Distributive::process_minor_update(UIProgress *progress)
{
    repository->process_minor_update(this, version_to_install, progress);
}

// ---- Packages and scripts of a transaction ----

void Distributive::collect_packages_to_install(PackageCollection &packages)
{
    // The order of the tests decides where a package goes: a component with the install action is
    // installed even if its type is a resolve type, and a resolve type is taken before the
    // download action is looked at. Components that are not selected add nothing.
    log_step("Collecting packages that should be installed for distributive '" + name + "'", 5);
    for (auto &entry : components) {
        const Component &component = entry.second;
        if (!component.selected)
            continue;
        int priority = component.install_priority;
        const PackageOwner owner{distributive_id, entry.first, component.name};
        if (component.action == Component::action_install) {
            log_step("\tCollecting packages for component '" + component.name + "' (install)", 5);
            for (const ComponentPackage &package : component.get_packages()) {
                // Components that may have several versions side by side are queued as installs,
                // the others as upgrades.
                if (component.can_have_many_versions)
                    packages.add_install_package(priority, package, package.file, owner);
                else
                    packages.add_upgrade_package(priority, package, package.file, owner);
            }
        } else if (is_resolve_type(component.type)) {
            for (const ComponentPackage &package : component.get_packages())
                packages.add_resolve_package(priority, package, package.file, owner);
        } else if (component.action == Component::action_download) {
            log_step("\tCollecting packages for component '" + component.name + "' (download)", 5);
            for (const ComponentPackage &package : component.get_packages())
                packages.add_download_only_package(priority, component.type, package, package.file);
        }
    }
}

// Works in two ways. With erasing, the packages recorded for each component are erased; without
// it, the packages its content lists. In both, a name found in staying or listed by a component
// that stays here is left alone: if a removed component lists a and common and a staying one lists
// common, only a goes.
void Distributive::collect_packages_to_uninstall(InstalledPackageCollection &packages,
                                                 const std::set<std::string> &staying,
                                                 const std::map<int, std::vector<RecordedPackage>> *erasing)
{
    log_step("Collecting packages that should be uninstalled for distributive '" + name + "'", 5);

    // Collected in a pass of its own, because a component later in the map can keep a package that
    // an earlier one would erase.
    bool anything_stays = false;
    std::set<std::string> staying_here;
    for (const auto &entry : components) {
        if (!entry.second.stays_installed())
            continue;
        anything_stays = true;
        for (const ComponentPackage &package : entry.second.get_packages())
            staying_here.insert(Package(package.package_id, package.file).get_name());
    }

    for (auto &entry : components) {
        Component &component = entry.second;
        // Cleared before any component is skipped, so that no names from an earlier call remain.
        component.get_package_names().clear();
        // Components of the plain type are never erased. Those of a longer resolve type go without
        // being marked, but only once no component of this distributive stays.
        if (component.type == "resolve")
            continue;
        if (is_resolve_type(component.type)) {
            if (anything_stays)
                continue;
        } else if (!component.marked_for_removal) {
            // Only what the user chose to remove is erased: an installed
            // component, or what one whose own package went left behind.
            continue;
        }

        log_step("\tCollecting packages that should be uninstalled for component '" + component.name + "'", 5);
        component.erasing.clear();
        if (erasing) {
            // Only what the product installed goes, at the version it installed.
            auto found = erasing->find(entry.first);
            // Without a record for the component nothing of it is erased; the listed packages are
            // not used instead.
            if (found == erasing->end())
                continue;
            for (const RecordedPackage &package : found->second) {
                // A package that a staying component lists, here or in
                // another distributive, stays.
                if (staying.count(package.name) || staying_here.count(package.name))
                    continue;
                // Looked up by name in the present content, as the record is matched by name only.
                // It stays empty when the content no longer lists the package.
                std::string upgrade_code;
                for (const ComponentPackage &listed : component.get_packages())
                    if (Package(listed.package_id, listed.file).get_name() == package.name)
                        upgrade_code = listed.upgrade_code;
                packages.add_package(component.install_priority, component.type, package, upgrade_code,
                                     PackageOwner{distributive_id, entry.first, component.name});
                component.add_package_name(package.name);
                component.erasing.push_back(package);
                log_step("\t\tPackage '" + package.name + "' ", 5);
            }
            // The listed packages below are the source only when no records were passed.
            continue;
        }
        for (const ComponentPackage &package : component.get_packages()) {
            std::string package_name = Package(package.package_id, package.file).get_name();
            // The erase goes by name, so a package that a staying component
            // lists, here or in another distributive, stays. Ids name a
            // package only within one content file.
            if (staying.count(package_name) || staying_here.count(package_name))
                continue;
            packages.add_package(component.install_priority, component.type, package);
            component.add_package_name(package_name);
            log_step("\t\tPackage '" + package_name + "' ", 5);
        }
    }
}

// Builds a set in the form collect_packages_to_uninstall() takes as staying, over all the
// distributives given. It is a snapshot, so the components' flags must be settled before it is
// taken.
std::set<std::string> Distributive::staying_package_names(const std::vector<Distributive> &distributives)
{
    std::set<std::string> names;
    for (const Distributive &distributive : distributives)
        for (const auto &entry : distributive.components)
            if (entry.second.stays_installed())
                for (const ComponentPackage &package : entry.second.get_packages())
                    names.insert(Package(package.package_id, package.file).get_name());
    return names;
}

void Distributive::collect_hints(HintCollection &hints, bool take_all)
{
    const std::string &action = hints.get_action();
    log_step("Collecting hints (" + action + ")", 5);
    const bool uninstall = action == "uninstall";
    for (auto &entry : components) {
        Component &component = entry.second;
        // Reported for every component, including those the next test skips, so the collection
        // knows the state of the whole distributive.
        hints.set_component_flags(component.component_id, !component.get_installed_versions().empty(),
                                  component.selected, component.marked_for_removal);
        // A removal goes by the removal mark, every other action by the selection; take_all
        // overrides both.
        if (!take_all && !(uninstall ? component.marked_for_removal : component.selected))
            continue;

        std::string prefix;
        if (uninstall) {
            VersionRelease installed = installed_version;
            installed.modifier = VersionRelease::none;
            prefix = make_update_prefix(installed);
        } else {
            // Needs version_to_install to be set for every action except uninstall.
            prefix = make_update_prefix(version_to_install);
        }

        log_step("\tCollecting hints for component '" + component.name + "'", 5);
        for (const auto &hint : component.hints) {
            const std::string &type = hint.first, &file = hint.second;
            log_step("\t\tChecking hint '" + file + "' with type '" + type + "'", 10);
            // The action picks the script types: for "install" these are "preinstall" and
            // "postinstall", while "preuninstall" is skipped. The types "lib" and "configurator"
            // are taken for every action.
            if (type != "lib" && type != "configurator" && type != "pre" + action && type != "post" + action)
                continue;
            log_step("\t\tAdding hint '" + file + "' with type '" + type + "' to current hint_collection", 5);
            // A removal runs the scripts the component was installed with,
            // and an addition at the installed update those of its content,
            // wherever that content was read.
            auto source = component.hint_sources.find(type);
            // Sources are kept per type, so one component can have some scripts from a recorded
            // directory and others from the prefix worked out above.
            if (source != component.hint_sources.end())
                hints.add_hint(type, repository->get_hints_path(source->second.update_dir, file), &component,
                               source->second.update_dir, source->second.cached_file);
            else
                hints.add_hint(type, repository->get_hints_path(prefix, file), &component, prefix);
        }
    }
}

// Records the version for the distributive and for each selected component with the install
// action. The distributive takes the version even if no component qualifies.
void Distributive::set_installed_version(const VersionRelease &version)
{
    installed_version = version;
    for (auto &entry : components) {
        Component &component = entry.second;
        if (!component.selected || component.action != Component::action_install)
            continue;
        // Selected as required at an update that carries none of its
        // packages: nothing of it went in, a later update installs it.
        if (component.get_packages().empty() && component.get_installed_versions().empty())
            continue;
        // Stays as constructed when the component has no major package or none of its files bears
        // that name; the update version is recorded all the same.
        VersionRelease component_version;
        if (!component.major_package.empty()) {
            for (const ComponentPackage &package : component.get_packages()) {
                Package file(package.package_id, package.file);
                if (file.get_name() == component.major_package) {
                    component_version = file.get_version();
                    break;
                }
            }
        }
        log_step("\tAdding installed version " + installed_version.to_string() + " (component version " +
                     component_version.to_string() + ") to component '" + component.name + "'",
                 2);
        component.add_installed_version(installed_version, component_version);
        installed_in_run.insert(entry.first);
    }
}

// Overwrites the flag for every component, so the content has to be read first: a component
// without packages becomes unavailable.
void Distributive::mark_components_with_packages()
{
    for (auto &entry : components)
        entry.second.available = !entry.second.get_packages().empty();
}

// The identity, the repository pointer and the component entries themselves are kept.
// installed_version has to be cleared before another detection, which only ever replaces it with a
// higher one. Pointers into branches end here.
void Distributive::reset()
{
    installed_version.clear();
    version_to_install.clear();
    branches.clear();
    content_file.clear();
    content_known = true;
    installed_in_run.clear();
    for (auto &entry : components)
        entry.second.clear_all();
}

// ---- Installed-version detection ----

void Distributive::determine_installed_version(Repository *repository, PackageHelper *package_helper,
                                               HintExecutor *hint_executor)
{
    // Detection runs in three passes: ask for the installed packages and map them to updates,
    // check that the highest update found is complete, then hand versions down from super
    // components. The branches are loaded last because they depend on the version found.
    Logger *log = get_logger();
    this->repository = repository;
    repository->get_components(distributive_id, components);
    log->log("Determining distributive '" + name + "' installed version", 10);

    // One component below every update it lies between makes the whole
    // distributive count as below.
    bool smaller = false;
    for (auto &entry : components) {
        Component &component = entry.second;
        if (component.major_package.empty())
            continue;
        // When the check is skipped or the action is another one, the package helper is not asked,
        // and the component counts as installed only if installed_versions already holds
        // something.
        if (!hint_executor->skip_package_check(&component) && component.action == Component::action_install) {
            log->log("\tchecking if package '" + component.major_package + "' is installed", 5);
            PackageItem package{component.major_package, "", component.major_package_upgrade_code};
            package_helper->get_installed_package_versions(package, component.installed_versions, true);
        }
        if (component.installed_versions.empty())
            continue;
        log->log("\tcomponent '" + component.name + "' installed versions:", 5);
        for (const VersionRelease &version : component.installed_versions) {
            log->log("\t\tcomponent version " + version.to_string(), 5);
            // One update version is appended for each component version, in the same order.
            VersionRelease update =
                repository->get_distributive_version(distributive_id, component.component_id, version);
            log->log("\t\tcorresponding update version " + update.to_string(), 5);
            component.installed_distributive_versions.push_back(update);
        }
        // Of several installed copies only the last one counts.
        const VersionRelease last = component.installed_distributive_versions.back();
        if (last.modifier == VersionRelease::smaller)
            smaller = true;
        // The highest update of all components wins, and a version with no known update is
        // ignored. The assignment also replaces the modifier, which is why smaller is kept in a
        // flag of its own: a component below 1.1 followed by one exactly at 1.2 would otherwise
        // lose it.
        if (!last.empty() && (installed_version.empty() || last > installed_version)) {
            log->log("\t\tsetting distributive installed_version to " + last.to_string(), 5);
            installed_version = last;
        }
    }
    // At an update, a component that the update brings at a newer version
    // than it has (an update stopped half way) leaves the whole distributive
    // below that update, so that the update is offered again.
    if (!smaller && !installed_version.empty() && installed_version.modifier == VersionRelease::none)
        for (const auto &entry : components) {
            const Component &component = entry.second;
            if (component.major_package.empty() || component.installed_versions.empty())
                continue;
            // If one component is at update 1.1 and another at 1.2, the first pass settles on 1.2.
            // When 1.2 brings version 5 of the first component and only 4 is installed, the
            // distributive is marked as below 1.2.
            const VersionRelease wanted =
                repository->component_version_at(distributive_id, component.component_id, installed_version);
            // An empty answer names no version to compare with, so such a component does not count
            // against the update.
            if (!wanted.empty() && component.installed_versions.back() < wanted) {
                log->log("\tcomponent '" + component.name + "' is at " +
                             component.installed_versions.back().to_string() + ", update " +
                             installed_version.to_string() + " brings " + wanted.to_string(),
                         5);
                smaller = true;
                break;
            }
        }
    if (smaller) {
        log->log("\tapplying modifier smaller", 5);
        installed_version.modifier = VersionRelease::smaller;
    }

    // Components without a package of their own are installed as far as
    // their super component is; a component gets what the ones with a
    // smaller id were given in this pass.
    for (auto &entry : components) {
        // Going up by id lets a chain fill in one pass: if 5 depends on 3 and 3 on 1, then 3 has
        // its versions before 5 asks for them.
        Component &component = entry.second;
        if (!component.major_package.empty() || component.super_component_id == 0 ||
            component.type.find("resolve") != std::string::npos ||
            component.type.find("third_party") != std::string::npos)
            continue;
        // A missing super component is looked up as the fake component.
        const Component &super = components[component.super_component_id];
        if (super.installed_versions.empty())
            continue;
        log->log("   setting installed version for component '" + component.name + "' from super component '" +
                     super.name + "'",
                 5);
        // Copies first: a component may name itself as its super component.
        std::vector<VersionRelease> versions = super.installed_versions;
        std::vector<VersionRelease> distributive_versions = super.installed_distributive_versions;
        // Appended to whatever the component already has, with both lists extended from the same
        // super component so that they stay in step.
        component.installed_versions.insert(component.installed_versions.end(), versions.begin(), versions.end());
        component.installed_distributive_versions.insert(component.installed_distributive_versions.end(),
                                                         distributive_versions.begin(),
                                                         distributive_versions.end());
    }

    log->log("Distributive '" + name + "' installed version is " + installed_version.to_string(), 10);
    // Called after the modifier is final, since the branches are asked for with the installed
    // version and a half-applied update must count as not yet reached.
    repository->get_branches(distributive_id, branches, installed_version);
}
