#ifndef ZEM_INSTALLED_PACKAGE_COLLECTION_H
#define ZEM_INSTALLED_PACKAGE_COLLECTION_H

#include <map>
#include <string>
#include <vector>

#include "PackageHelper.h"
#include "RunJournal.h"

struct ComponentPackage;
class HintCollection;
class UIProgress;

// The installed packages of one install priority that are to be removed.
struct PriorityPackageItems {
    // In the order added.
    std::vector<PackageItem> all;
    // The same items by component type.
    std::map<std::string, std::vector<PackageItem>> by_type;
    // What the journal is told of them.
    std::vector<JournalPackage> journal;
};

// The packages of one removal by install priority.
class InstalledPackageCollection
{
public:
    // The hint collection of the same transaction, borrowed.
    explicit InstalledPackageCollection(HintCollection *hint_collection);

    // Erased by name, so the item's file stays empty. No duplicate check.
    void add_package(int install_priority, const std::string &component_type, const ComponentPackage &package);
    // Erased at that version alone: name-version-release.
    void add_package(int install_priority, const std::string &component_type, const RecordedPackage &package,
                     const std::string &upgrade_code, const PackageOwner &owner);

    // Per install priority, ascending: pre scripts, one erase transaction when
    // the priority has packages, post scripts; the hint collection's journal
    // is told of each.
    void uninstall_packages(PackageHelper *package_helper, UIProgress *total_progress, UIProgress *package_progress);
    // Checks the erase of every priority's packages at once, changing nothing.
    void check_uninstall(PackageHelper *package_helper, UIProgress *total_progress, UIProgress *package_progress);

    HintCollection *get_hint_collection() const { return hint_collection; }
    const std::map<int, PriorityPackageItems> &get_packages() const { return packages; }

private:
    HintCollection *hint_collection;
    std::map<int, PriorityPackageItems> packages;
};

#endif
