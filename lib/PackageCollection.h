#ifndef ZEM_PACKAGE_COLLECTION_H
#define ZEM_PACKAGE_COLLECTION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PackageHelper.h"
#include "RunJournal.h"

struct ComponentPackage;
class HintCollection;
class Transport;
class UIProgress;

// One package to fetch and install: a copy of the component's package and
// the repository path it is looked for and fetched by.
struct PackageEntry {
    int package_id = 0;
    std::string file;
    std::string md5;
    std::uint64_t size = 0;
    std::string upgrade_code;
    std::string path;
    PackageOwner owner;
};

// The packages of one install priority.
struct PriorityPackages {
    // Installed beside the versions already there.
    std::vector<PackageEntry> install;
    // Replace the installed versions.
    std::vector<PackageEntry> upgrade;
    // Offered to the dependency check, not installed for their own sake.
    std::vector<PackageEntry> resolve;
    // Only fetched; keyed by component type.
    std::map<std::string, std::vector<PackageEntry>> download_only;
};

// The packages of one installation or upgrade by install priority.
class PackageCollection
{
public:
    // The hint collection of the same transaction, borrowed.
    explicit PackageCollection(HintCollection *hint_collection);

    // No duplicate check: the download handles a package file once.
    void add_install_package(int install_priority, const ComponentPackage &package, const std::string &path,
                             const PackageOwner &owner = PackageOwner());
    void add_upgrade_package(int install_priority, const ComponentPackage &package, const std::string &path,
                             const PackageOwner &owner = PackageOwner());
    void add_resolve_package(int install_priority, const ComponentPackage &package, const std::string &path,
                             const PackageOwner &owner = PackageOwner());
    void add_download_only_package(int install_priority, const std::string &component_type,
                                   const ComponentPackage &package, const std::string &path);

    // Fetches every package file the transaction needs once, reusing a local
    // file with the announced MD5 sum; a fetched file must match that sum
    // too. Two files of one name for the transactions with different sums
    // are refused.
    void download_packages(Transport *transport, UIProgress *total_progress, UIProgress *package_progress);
    // Per install priority, ascending: pre scripts, one transaction when the
    // priority has packages to install or upgrade, post scripts; the hint
    // collection's journal is told of each.
    void install_packages(PackageHelper *package_helper, UIProgress *total_progress, UIProgress *package_progress);
    // Checks the transaction of install priority 0 without running it.
    void run_test_transaction(PackageHelper *package_helper, UIProgress *total_progress,
                              UIProgress *package_progress);

    HintCollection *get_hint_collection() const { return hint_collection; }
    const std::map<int, PriorityPackages> &get_packages() const { return packages; }
    // Repository path of a package file to the local file holding it.
    const std::map<std::string, std::string> &get_downloaded_files() const { return downloaded_files; }

private:
    // The lists of one priority as the package helper and the scripts get them.
    struct PriorityItems {
        std::map<std::string, std::vector<PackageItem>> download_only;
        std::vector<PackageItem> install;
        std::vector<PackageItem> upgrade;
        std::vector<PackageItem> available;
    };
    // Fills the items and returns their description for the log.
    std::string build_items(int install_priority, const PriorityPackages &group, PriorityItems &items) const;
    PackageItem item_of(const PackageEntry &entry) const;
    std::vector<JournalPackage> journal_packages(const PriorityPackages &group) const;

    HintCollection *hint_collection;
    std::map<int, PriorityPackages> packages;
    std::map<std::string, std::string> downloaded_files;
};

#endif
