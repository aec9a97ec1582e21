/*
 * Records what each transaction should have left on the machine and compares that with what is
 * really installed. The two note methods fill two maps, chosen for components and erased for
 * package names; differences reads both without changing them and returns text lines, none when
 * everything matches. note_erased depends on the removal marks and installed versions as they
 * stand before the removal, so it has to run first. In differences the components are judged
 * before the packages, and the set told carries what was already reported from one loop to the
 * other.
 */
#include "RunOutcome.h"

#include <algorithm>
#include <map>
#include <set>

#include "Distributive.h"
#include "HintExecutor.h"
#include "PackageHelper.h"
#include "Repository.h"

namespace {

std::string versions_text(const std::vector<VersionRelease> &versions)
{
    // The separator goes in only once text holds something, so one version stands alone and two
    // are joined by a single ", ".
    std::string text;
    for (const VersionRelease &version : versions)
        text += (text.empty() ? "" : ", ") + version.to_string();
    return text;
}

}

void RunOutcome::note_installed(const std::vector<Distributive> &list)
{
    for (const Distributive &distributive : list) {
        // Passing over the distributive leaves earlier notes on its components as they were.
        if (distributive.get_version_to_install().empty())
            continue;
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            // Without a package for this machine nothing was installed for it.
            if (!component.selected || !component.detected_by_own_package() || component.get_packages().empty())
                continue;
            Choice choice{distributive.name, component.name, component.major_package, true,
                          distributive.get_version_to_install()};
            // Assignment rather than insertion: a removal noted earlier for the same pair of ids
            // is replaced, and the component is then expected to be present.
            chosen[{distributive.distributive_id, entry.first}] = choice;
        }
    }
}

void RunOutcome::note_erased(const std::vector<Distributive> &list)
{
    for (const Distributive &distributive : list) {
        if (distributive.get_installed_version().empty())
            continue;
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            // Also without packages read for it: its own package is on the
            // machine, and a removal that erases nothing of it did not remove it.
            if (!component.marked_for_removal || component.get_installed_versions().empty() ||
                !component.detected_by_own_package())
                continue;
            // The version stays empty because a removal is judged only by whether any version of
            // the package remains.
            chosen[{distributive.distributive_id, entry.first}] =
                Choice{distributive.name, component.name, component.major_package, false, VersionRelease()};
        }
        // A second pass with a looser condition: a marked component that is not detected by its
        // own package is kept out of chosen, yet its packages are still noted here.
        for (const auto &entry : distributive.components) {
            if (!entry.second.marked_for_removal)
                continue;
            // Erased at a version: another version of the name is not the product's.
            for (const RecordedPackage &package : entry.second.erasing)
                erased[package.name] =
                    Choice{distributive.name, entry.second.name, package.name, false, package.version};
            // Package names alone are used only when no exact versions were recorded. The empty
            // version stored with them makes differences count any installed version as left over.
            if (!entry.second.erasing.empty())
                continue;
            for (const std::string &package : entry.second.get_package_names())
                erased[package] = Choice{distributive.name, entry.second.name, package, false, VersionRelease()};
        }
    }
}

std::vector<std::string> RunOutcome::differences(std::vector<Distributive> &machine, Repository *repository,
                                                 HintExecutor *hint_executor, PackageHelper *packages) const
{
    std::vector<std::string> lines;
    std::set<std::string> told;
    // Every update of each distributive's history, read once.
    std::map<int, std::vector<BranchUpdates>> histories;
    for (const auto &entry : chosen) {
        const Choice &choice = entry.second;
        // Both pointers stay null when machine does not hold the component. That reads as no
        // installed version, which satisfies a removal and produces a line for an installation.
        Distributive *distributive = nullptr;
        Component *component = nullptr;
        for (Distributive &candidate : machine) {
            auto found = candidate.components.find(entry.first.second);
            if (candidate.distributive_id == entry.first.first && found != candidate.components.end()) {
                distributive = &candidate;
                component = &found->second;
            }
        }
        // What the detection is told not to look for it cannot tell either.
        if (component && hint_executor->skip_package_check(component))
            continue;
        const std::vector<VersionRelease> none;
        const std::vector<VersionRelease> &versions = component ? component->get_installed_versions() : none;
        const std::string named =
            "component '" + choice.component + "' of distributive '" + choice.distributive + "' ";
        if (!choice.installed) {
            if (!versions.empty()) {
                lines.push_back(named + "is still installed: package '" + choice.package + "' " +
                                versions_text(versions) + " is in the RPM database");
                // Keeps the loop over erased from reporting the same package a second time.
                told.insert(choice.package);
            }
            continue;
        }
        if (versions.empty()) {
            lines.push_back(named + "is not installed: package '" + choice.package + "' is not in the RPM database");
            continue;
        }
        // distributive cannot be null here: versions is non-empty only when a component was found,
        // and the two pointers are set together.
        auto history = histories.find(distributive->distributive_id);
        if (history == histories.end()) {
            // The entry is made before it is filled, so a history that turns out empty is also
            // remembered and not read again for the next component.
            history = histories.emplace(distributive->distributive_id, std::vector<BranchUpdates>()).first;
            repository->get_branches(distributive->distributive_id, history->second, VersionRelease());
        }
        std::vector<BranchUpdates> &branches = history->second;
        Update *update = nullptr;
        // Stays empty when the update is not found or does not list the component; then there is
        // nothing to compare with, and any installed version will do.
        VersionRelease wanted;
        if (distributive->find_update_in_branches(branches, choice.update, &update)) {
            auto listed = update->components.find(entry.first.second);
            if (listed != update->components.end())
                wanted = listed->second;
        }
        // A package already installed at that version or a newer one is
        // left as it is by the transaction.
        bool reached = wanted.empty();
        // One version that is not older is enough: with 1.1 wanted, 1.0 and 1.2 side by side pass,
        // while 1.0 alone makes a line.
        for (std::size_t i = 0; i < versions.size() && !reached; ++i)
            reached = !(versions[i] < wanted);
        if (!reached)
            lines.push_back(named + "is at " + versions_text(versions) + ", not at " + wanted.to_string() +
                            ": package '" + choice.package + "'");
    }
    // A package it gave up that is still there, a component's own or not,
    // was not removed: at the version it erased, or by name.
    for (const auto &entry : erased) {
        std::vector<VersionRelease> versions;
        // told is asked first, which spares the package lookup. A lookup that returns false or
        // finds no version makes no line.
        if (told.count(entry.first) || !packages->get_installed_package_versions(PackageItem{entry.first, "", ""},
                                                                                 versions, false) ||
            versions.empty())
            continue;
        // For this map update holds the erased version: after erasing 2.0, an installed 2.1 makes
        // no line, but a remaining 2.0 does.
        const VersionRelease &erased_version = entry.second.update;
        if (!erased_version.empty() &&
            std::find(versions.begin(), versions.end(), erased_version) == versions.end())
            continue;
        lines.push_back("package '" + entry.first + "' " + versions_text(versions) + " of component '" +
                        entry.second.component + "' of distributive '" + entry.second.distributive +
                        "' is still in the RPM database");
    }
    return lines;
}
