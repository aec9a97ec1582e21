#include "Preflight.h"

#include <algorithm>

#include <boost/algorithm/string/predicate.hpp>

#include "BranchUpdates.h"
#include "ComponentRequirements.h"
#include "Distributive.h"
#include "InstalledPackageCollection.h"
#include "InstallerException.h"
#include "UIHelper.h"

namespace {

// The ways on, in the order each check's message names them.
const std::vector<Refusal::Way> named_order = {Refusal::offered_version, Refusal::delivered_update,
                                               Refusal::without_named};
const std::vector<Refusal::Way> chosen_order = {Refusal::without_named, Refusal::offered_version,
                                                Refusal::delivered_update};

bool resolved_elsewhere(const Component &component)
{
    return boost::algorithm::contains(component.type, "resolve") ||
           boost::algorithm::contains(component.type, "third_party");
}

// The distributives with their choice and versions to install, for a check
// that must change the choice to see it through.
std::vector<Distributive> copies_of(const std::vector<Distributive> &distributives)
{
    std::vector<Distributive> copies(distributives.size());
    for (std::size_t i = 0; i < distributives.size(); ++i) {
        copies[i] = distributives[i];
        copies[i].set_version_to_install(distributives[i].get_version_to_install());
    }
    return copies;
}

}

Findings Preflight::before_updates()
{
    if (plan.mode.action == "install" && !plan.mode.repairing) {
        Findings named("install_updates", named_order);
        named_at_end_versions(named);
        if (!named.refusals.empty())
            return named;
    }
    // Each date's transaction brings what its components require, where a
    // distributive of it takes part; what no transaction of the run can
    // bring is refused before the first one.
    Findings found("choose_distributives_components_to_install", chosen_order);
    std::vector<Distributive> ends = copies_of(plan.distributives);
    ComponentRequirements requirements = plan.requirements.over(ends);
    Plan at_ends{ends,
                 plan.mode,
                 plan.given,
                 plan.remembered,
                 plan.unfinished,
                 requirements,
                 plan.unknown_at_installed,
                 plan.cache_dir,
                 plan.branches,
                 plan.progress};
    requirements.check_cross_requirements(false);
    Preflight(at_ends).required_without_version(found, false);
    return found;
}

Findings Preflight::before_components()
{
    Findings found("choose_distributives_components_to_install", chosen_order);
    if (plan.mode.listing)
        return found;
    required_without_version(found, true);
    if (!plan.mode.repairing)
        chosen_without_packages(found);
    return found;
}

Findings Preflight::unknown_at_installed_update(const Distributive &distributive, const std::vector<int> &unread)
{
    Findings found("offer_at_installed_update", {});
    for (int id : unread) {
        const Component &component = distributive.components.at(id);
        if (!plan.given.count(component.name))
            continue;
        found.refusals.add(Refusal::cannot_install(
            component.name, distributive.name, "",
            Refusal::held_nowhere(plan.cache_dir, distributive.get_installed_version(), distributive.name, true),
            Refusal::no_way));
        // The first one named refuses the run.
        break;
    }
    return found;
}

void Preflight::removal_leaves_requirements(InstalledPackageCollection &packages, PackageHelper *package_helper,
                                            UIProgress *total_progress, UIProgress *item_progress,
                                            const std::string &consequence)
{
    try {
        packages.check_uninstall(package_helper, total_progress, item_progress);
    } catch (const InstallerException &e) {
        throw Refusal::still_required(consequence, e.message);
    }
}

void Preflight::refuse_unoffered_version(const std::string &update,
                                         const std::vector<std::pair<std::string, std::vector<std::string>>> &offered,
                                         const std::vector<std::string> &newer)
{
    // Each distributive's apart: -u takes one version, and what needs
    // another distributive needs one that it offers.
    std::string versions_offered, installed_newer;
    for (const auto &entry : offered) {
        if (entry.second.empty())
            continue;
        std::string versions;
        for (const std::string &version : entry.second)
            versions += (versions.empty() ? "" : ", ") + version;
        versions_offered += (versions_offered.empty() ? "" : "; ") + versions + " of distributive '" + entry.first +
                            "'";
    }
    for (const std::string &installed : newer)
        installed_newer += (installed_newer.empty() ? "" : ", ") + installed;
    // A version below the installed one is no mistyped version: a
    // downgrade is not offered.
    std::string why = versions_offered.empty() ? std::string("no version is offered")
                                               : "the versions offered are " + versions_offered;
    if (!installed_newer.empty())
        why = "it is older than the installed version of distributive" + std::string(newer.size() > 1 ? "s " : " ") +
              installed_newer + (versions_offered.empty() ? std::string() : ", and the versions offered are " +
                                                                                versions_offered);
    throw Refusal::unoffered_version(update, why);
}

void Preflight::read_removal(std::vector<Distributive> &installed, std::set<std::string> &kept,
                             const std::string &cache_only)
{
    installed = std::vector<Distributive>(plan.distributives.size());
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const Distributive &distributive = plan.distributives[i];
        installed[i] = distributive;
        std::vector<int> unread = installed[i].process_installed_content(plan.progress);
        for (int id : unread) {
            const Component &component = distributive.components.at(id);
            // The setup program's build may be one that nothing lists
            // any more; it stays, and the detection reads its major package.
            if (distributive.selfupdate && !component.marked_for_removal) {
                if (!component.major_package.empty())
                    kept.insert(component.major_package);
                continue;
            }
            throw Refusal::unknown_content(distributive.name, plan.cache_dir,
                                           component.marked_for_removal ? "that are to be removed"
                                                                        : "that stay installed",
                                           "no component is removed",
                                           distributive.get_installed_version().modifier != VersionRelease::none,
                                           cache_only);
        }
    }
}

VersionRelease Preflight::batch_version_to_install(Distributive &distributive)
{
    // As the batch choice takes it: the version the run names, else the
    // newest whole update.
    if (plan.mode.update.empty()) {
        std::vector<BranchUpdates> branches = plan.branches(distributive);
        return branches.empty() ? VersionRelease() : branches.back().last_major_update().version;
    }
    for (const VersionRelease &version : batch_versions_offered(distributive))
        if (version.to_string() == plan.mode.update)
            return version;
    return VersionRelease();
}

std::vector<VersionRelease> Preflight::batch_versions_offered(Distributive &distributive)
{
    // The updates collected point into the branches.
    const std::vector<BranchUpdates> branches = plan.branches(distributive);
    std::vector<const Update *> majors;
    UIHelper::collect_updates(branches, majors, false);
    std::vector<VersionRelease> versions;
    for (const Update *update : majors)
        versions.push_back(update->version);
    return versions;
}

std::string Preflight::no_version_to_install(Distributive &distributive)
{
    return Refusal::no_version(distributive.name, plan.mode.update,
                               plan.mode.update.empty() || !distributive.get_installed_version().empty()
                                   ? std::vector<VersionRelease>()
                                   : batch_versions_offered(distributive));
}

VersionRelease Preflight::without_packages_at_newest(Distributive &distributive, int component_id)
{
    const Component &component = distributive.components.at(component_id);
    if (!distributive.get_installed_version().empty() || component.listed || !component.detected_by_own_package())
        return VersionRelease();
    std::vector<BranchUpdates> branches = plan.branches(distributive);
    if (branches.empty())
        return VersionRelease();
    Distributive read;
    read = distributive;
    read.set_version_to_install(branches.back().last_major_update().version);
    if (read.get_version_to_install().empty())
        return VersionRelease();
    try {
        read.process_major_update(plan.progress);
    } catch (InstallerException &) {
        // Unread, it is refused as before: nothing tells it has no package here.
        return VersionRelease();
    }
    return read.components.at(component_id).listed_without_packages() ? read.get_version_to_install()
                                                                       : VersionRelease();
}

bool Preflight::lacks_named_version(Distributive &distributive)
{
    return !plan.mode.update.empty() && distributive.get_installed_version().empty() &&
           !batch_versions_offered(distributive).empty();
}

void Preflight::named_at_end_versions(Findings &found)
{
    if (plan.given.empty() && plan.unfinished.empty())
        return;
    for (Distributive &distributive : plan.distributives) {
        if (distributive.selfupdate)
            continue;
        std::set<int> named;
        for (const auto &entry : distributive.components)
            if ((plan.given.count(entry.second.name) || plan.unfinished.count(entry.second.name)) &&
                entry.second.get_installed_versions().empty())
                named.insert(entry.first);
        if (named.empty())
            continue;
        // The content the named components would come with, read as the
        // choice of components reads it once the updates are in.
        Distributive read;
        read = distributive;
        std::vector<int> unread;
        VersionRelease final = distributive.get_version_to_install();
        if (distributive.get_installed_version().empty()) {
            final = batch_version_to_install(distributive);
            if (!final.empty()) {
                read.set_version_to_install(final);
                read.process_major_update(plan.progress);
            }
        } else {
            if (!final.empty())
                read.get_installed_version() = final;
            final = read.get_installed_version();
            read.set_version_to_install(final);
            if (final.modifier == VersionRelease::none && read.major_update_available())
                read.process_major_update(plan.progress);
            else
                unread = read.process_installed_content(plan.progress, false, named);
        }
        for (int id : named) {
            const Component &component = read.components.at(id);
            std::string why;
            // What the previous run did not install is refused only where
            // this run's version leaves it out; else it goes with a warning.
            const bool left_over = !plan.given.count(component.name);
            const bool for_version = final.empty() && lacks_named_version(distributive);
            if (final.empty())
                why = no_version_to_install(distributive);
            else if (left_over)
                continue;
            else if (std::find(unread.begin(), unread.end(), id) != unread.end())
                why = Refusal::held_nowhere(plan.cache_dir, final, distributive.name, false);
            else if (!component.listed)
                why = Refusal::not_contained(final, distributive.name);
            else if (component.listed_without_packages())
                why = Refusal::no_package_here(final, distributive.name);
            else
                continue;
            if (left_over && !for_version)
                continue;
            found.refusals.add(Refusal::cannot_install(component.name, distributive.name,
                                                       left_over ? Refusal::previous_run_left : "", why,
                                                       for_version ? Refusal::offered_version
                                                                   : Refusal::without_named));
        }
    }
}

void Preflight::required_without_version(Findings &found, bool content_read)
{
    for (Distributive &distributive : plan.distributives) {
        if (!distributive.get_version_to_install().empty())
            continue;
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            std::string required_by;
            // Added to an installed distributive, it comes at the installed update;
            // before its content is read, it may.
            const bool at_installed = !distributive.get_installed_version().empty() &&
                                      (!content_read || !component.get_packages().empty());
            if (!component.selected || !component.get_installed_versions().empty() || at_installed ||
                resolved_elsewhere(component) || !plan.requirements.is_component_required(entry.first, &required_by))
                continue;
            // As one of the default set would be: what requires it goes without it.
            const VersionRelease newest = without_packages_at_newest(distributive, entry.first);
            if (!newest.empty()) {
                found.left_out.push_back(entry.first);
                found.warnings.push_back(
                    Refusal::left_out(component.name, "", Refusal::no_package_here(newest, distributive.name)));
                continue;
            }
            // Required at the installed update whose content the run could
            // not read: the repository is at fault, not the update.
            const bool unknown = plan.unknown_at_installed.count({distributive.distributive_id, entry.first}) > 0;
            found.refusals.add(Refusal::cannot_install(
                component.name, distributive.name,
                plan.requirements.always_required(entry.first) ? std::string(Refusal::always_required)
                                                               : Refusal::required_by(required_by),
                unknown ? Refusal::held_nowhere(plan.cache_dir, distributive.get_installed_version(),
                                                distributive.name, true)
                        : no_version_to_install(distributive),
                unknown                               ? Refusal::delivered_update
                : lacks_named_version(distributive) ? Refusal::offered_version
                                                      : Refusal::no_way));
        }
    }
}

void Preflight::chosen_without_packages(Findings &found)
{
    // A batch run is asked for its components by name; one it cannot install
    // would be dropped without a word. Only this run's own names refuse it:
    // those the settings file remembers are left out with a warning.
    const bool batch = plan.mode.batch();
    for (Distributive &distributive : plan.distributives) {
        if (distributive.selfupdate)
            continue;
        VersionRelease version = distributive.get_version_to_install();
        if (version.empty())
            version = distributive.get_installed_version();
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            const bool asked = batch && plan.given.count(component.name) > 0;
            if (found.refusals.names(component.name) || !component.get_installed_versions().empty() ||
                !component.detected_by_own_package() || !component.get_packages().empty() ||
                !(component.selected || asked || (batch && plan.remembered.count(component.name)) ||
                  (component.listed && plan.requirements.required_by(entry.first, nullptr))))
                continue;
            // Named on this command line, it would be dropped: the run installs
            // less than it was asked, or nothing at all.
            if (component.listed && asked) {
                found.refusals.add(Refusal::cannot_install(component.name, distributive.name, "",
                                                           Refusal::no_package_here(version, distributive.name),
                                                           Refusal::without_named));
                continue;
            }
            if (component.listed) {
                // Nothing of it is for this system: what needs it goes without it.
                found.left_out.push_back(entry.first);
                found.warnings.push_back(
                    Refusal::left_out(component.name, "", Refusal::no_package_here(version, distributive.name)));
                continue;
            }
            const bool for_version = version.empty() && lacks_named_version(distributive);
            const std::string why = version.empty() ? no_version_to_install(distributive)
                                                    : Refusal::not_contained(version, distributive.name);
            const bool left_over = plan.unfinished.count(component.name) > 0;
            const char *whose = left_over ? Refusal::previous_run_left : Refusal::remembered;
            // Without the version the run names, the next run would install it.
            if (left_over && !asked && !component.selected && for_version) {
                found.refusals.add(Refusal::cannot_install(component.name, distributive.name, whose, why,
                                                           Refusal::offered_version));
                continue;
            }
            if (!asked && !component.selected) {
                found.warnings.push_back(Refusal::left_out(component.name, whose, why));
                continue;
            }
            // Chosen, it would be recorded installed with nothing installed.
            found.refusals.add(Refusal::cannot_install(component.name, distributive.name, "", why,
                                                       for_version ? Refusal::offered_version
                                                       : asked     ? Refusal::without_named
                                                                   : Refusal::no_way));
        }
    }
}
