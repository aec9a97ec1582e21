/*
 * Gathers packages to erase, grouped by install priority, and removes them one priority at a time.
 * Both add_package overloads fill the groups, check_uninstall can try them all together
 * beforehand, and uninstall_packages then walks the same groups. In each group the hint
 * collection's scripts run around the erase, and its journal, when there is one, hears of the
 * transaction before and after.
 */
#include "InstalledPackageCollection.h"

#include "Component.h"
#include "HintCollection.h"
#include "Logger.h"
#include "Package.h"
#include "StopSignals.h"

InstalledPackageCollection::InstalledPackageCollection(HintCollection *hint_collection)
    : hint_collection(hint_collection)
{
}

void InstalledPackageCollection::add_package(int install_priority, const std::string &component_type,
                                             const ComponentPackage &package)
{
    // The Package is built only to derive the name from the id and file. This overload adds no
    // journal entry, so a group's journal list can be shorter than its item list.
    PackageItem item{Package(package.package_id, package.file).get_name(), std::string(), package.upgrade_code};
    PriorityPackageItems &items = packages[install_priority];
    items.by_type[component_type].push_back(item);
    items.all.push_back(item);
}

void InstalledPackageCollection::add_package(int install_priority, const std::string &component_type,
                                             const RecordedPackage &package, const std::string &upgrade_code,
                                             const PackageOwner &owner)
{
    PackageItem item{package.label(), std::string(), upgrade_code};
    PriorityPackageItems &items = packages[install_priority];
    items.by_type[component_type].push_back(item);
    items.all.push_back(item);
    items.journal.push_back(JournalPackage{"erase", package.name, package.version, std::string(), std::string(),
                                           std::string(), 0, upgrade_code, owner});
}

// Takes the groups as one list, unlike the real removal, which makes one call per group. The last
// argument, true here and false in uninstall_packages, makes it a check.
void InstalledPackageCollection::check_uninstall(PackageHelper *package_helper, UIProgress *total_progress,
                                                 UIProgress *package_progress)
{
    std::vector<PackageItem> all;
    for (const auto &priority : packages)
        all.insert(all.end(), priority.second.all.begin(), priority.second.all.end());
    if (!all.empty())
        package_helper->uninstall_packages(all, total_progress, package_progress, true);
}

void InstalledPackageCollection::uninstall_packages(PackageHelper *package_helper, UIProgress *total_progress,
                                                    UIProgress *package_progress)
{
    Logger *log = get_logger();
    log->log("Function InstalledPackageCollection::uninstall_packages", 20);
    // The map's key order sets the sequence: groups added as 20, then 5 are erased as 5, then 20.
    for (auto &priority : packages) {
        PriorityPackageItems &items = priority.second;
        std::string text = "uninstalling packages with install_priority " + std::to_string(priority.first) + ":\n";
        for (const PackageItem &item : items.all)
            text += "\t\t\t\t" + item.name + "\n";
        log->log(text, 20);

        std::vector<PackageItem> no_upgrades, no_resolves;
        hint_collection->run_pre_hints(priority.first, items.by_type, items.all, no_upgrades, no_resolves,
                                       total_progress, package_progress);
        // A group gets its first item when it is created, so it can be empty here only if the
        // pre-script call took items out. Its post scripts then run in one go, with no
        // transaction.
        if (items.all.empty()) {
            hint_collection->run_post_hints(priority.first, items.by_type, items.all, no_upgrades, no_resolves,
                                            total_progress, package_progress);
            continue;
        }
        // Must precede transaction_begins, which passes on the post scripts planned in the hint
        // collection.
        hint_collection->run_post_hints(priority.first, items.by_type, items.all, no_upgrades, no_resolves,
                                        total_progress, package_progress, HintCollection::PostHalf::hand_over);
        RunJournal *journal = hint_collection->get_journal();
        // A stop in the erase waits for the clean-up after it: the next run
        // finds nothing installed and would never run it.
        run_unparted([&] {
            if (journal)
                journal->transaction_begins("uninstall", priority.first, items.journal,
                                            hint_collection->planned_post_scripts());
            package_helper->uninstall_packages(items.all, total_progress, package_progress, false);
            // If the erase throws, this is skipped and so are the post scripts: the journal keeps
            // the transaction open.
            if (journal)
                journal->transaction_ended();
            hint_collection->run_post_hints(priority.first, items.by_type, items.all, no_upgrades, no_resolves,
                                            total_progress, package_progress, HintCollection::PostHalf::run);
        });
    }
}
