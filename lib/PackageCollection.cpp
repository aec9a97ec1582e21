#include "PackageCollection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Component.h"
#include "HintCollection.h"
#include "InstallerException.h"
#include "Logger.h"
#include "Package.h"
#include "PackageHelper.h"
#include "Transport.h"
#include "UIProgress.h"

namespace {

PackageEntry entry_of(const ComponentPackage &package, const std::string &path)
{
    return PackageEntry{package.package_id, package.file, package.md5, package.size, package.upgrade_code, path};
}

std::string lower_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string count_of(int number, int total)
{
    return std::to_string(number) + " of " + std::to_string(total);
}

bool has_non_resolve_type(const std::map<std::string, std::vector<PackageEntry>> &download_only)
{
    for (auto &list : download_only)
        if (list.first.find("resolve") == std::string::npos)
            return true;
    return false;
}

}

namespace {

// The helper's and the scripts' view of one priority's packages.
struct PriorityItems {
    std::vector<PackageItem> install;
    std::vector<PackageItem> upgrade;
    std::vector<PackageItem> resolve;
    std::map<std::string, std::vector<PackageItem>> download_only;
    std::string description;
};

}

PackageCollection::PackageCollection(HintCollection *hint_collection) : hint_collection(hint_collection)
{
}

void PackageCollection::add_install_package(int install_priority, const ComponentPackage &package,
                                            const std::string &path)
{
    packages[install_priority].install.push_back(entry_of(package, path));
}

void PackageCollection::add_upgrade_package(int install_priority, const ComponentPackage &package,
                                            const std::string &path)
{
    packages[install_priority].upgrade.push_back(entry_of(package, path));
}

void PackageCollection::add_resolve_package(int install_priority, const ComponentPackage &package,
                                            const std::string &path)
{
    packages[install_priority].resolve.push_back(entry_of(package, path));
}

void PackageCollection::add_download_only_package(int install_priority, const std::string &component_type,
                                                  const ComponentPackage &package, const std::string &path)
{
    packages[install_priority].download_only[component_type].push_back(entry_of(package, path));
}

void PackageCollection::download_packages(Transport *transport, UIProgress *total_progress,
                                          UIProgress *package_progress)
{
    total_progress->set_progress(0, 100);
    total_progress->set_text("Gathering packages");
    package_progress->set_progress(0, 100);
    package_progress->set_text("");

    // The first entry of a package id decides its path and sum.
    std::map<int, PackageEntry> gathered;
    auto gather = [&gathered](const std::vector<PackageEntry> &list) {
        for (const PackageEntry &entry : list)
            gathered.emplace(entry.package_id, entry);
    };
    for (auto &priority : packages) {
        const PriorityPackages &group = priority.second;
        if (!group.install.empty() || !group.upgrade.empty()) {
            gather(group.install);
            gather(group.upgrade);
            gather(group.resolve);
        }
        if (has_non_resolve_type(group.download_only))
            for (auto &list : group.download_only)
                gather(list.second);
    }

    int total = static_cast<int>(gathered.size());
    int number = 0;
    for (auto &item : gathered) {
        ++number;
        total_progress->set_text("Checking already downloaded packages (" + count_of(number, total) + ")");
        total_progress->set_progress(number - 1, total);
        total_progress->poll();
        const PackageEntry &entry = item.second;
        auto recorded = downloaded_files.find(entry.package_id);
        if (recorded != downloaded_files.end()) {
            get_logger()->log("\tAlready checked '" + recorded->second + "'", 10);
            continue;
        }
        package_progress->set_text(Package(entry.package_id, entry.file).get_name());
        std::string md5 = lower_case(entry.md5);
        if (!md5.empty() && transport->find_file(entry.path, md5)) {
            std::string local_file = transport->get_local_path(entry.path);
            downloaded_files[entry.package_id] = local_file;
            get_logger()->log("\tAlready have '" + local_file + "' with correct md5sum " + entry.md5, 10);
        }
    }
    total_progress->set_progress(0, 0);

    std::vector<const PackageEntry *> missing;
    for (auto &item : gathered)
        if (downloaded_files.find(item.first) == downloaded_files.end())
            missing.push_back(&item.second);
    int missing_total = static_cast<int>(missing.size());
    for (int index = 0; index < missing_total; ++index) {
        const PackageEntry &entry = *missing[index];
        total_progress->set_text("Downloading packages (" + count_of(index + 1, missing_total) + ")");
        total_progress->set_progress(index, missing_total);
        transport->download_file(entry.path, package_progress);
        std::string local_file = transport->get_local_path(entry.path);
        // A damaged or forged package never reaches the transaction.
        if (!entry.md5.empty()) {
            std::string actual = transport->get_file_md5(local_file.c_str());
            if (actual != lower_case(entry.md5)) {
                std::remove(local_file.c_str());
                throw INSTALLER_EXCEPTION("download_packages", "Package file '" + local_file + "' has md5sum '" +
                                                                   actual + "', expected '" + entry.md5 + "'");
            }
        }
        downloaded_files[entry.package_id] = local_file;
    }
    total_progress->set_progress(0, 0);
}

namespace {

PackageItem item_of(const PackageEntry &entry, const std::map<int, std::string> &downloaded_files)
{
    auto local_file = downloaded_files.find(entry.package_id);
    return PackageItem{Package(entry.package_id, entry.file).get_name(),
                       local_file == downloaded_files.end() ? std::string() : local_file->second,
                       entry.upgrade_code};
}

PriorityItems items_of(int install_priority, const PriorityPackages &group,
                       const std::map<int, std::string> &downloaded_files)
{
    PriorityItems items;
    items.description = "installing packages with install_priority " + std::to_string(install_priority) + "\n";
    auto describe = [&](const char *label, const std::vector<PackageEntry> &entries, std::vector<PackageItem> &into) {
        items.description += std::string("\t\t\t\t") + label + ":\n";
        for (const PackageEntry &entry : entries) {
            into.push_back(item_of(entry, downloaded_files));
            items.description += "\t\t\t\t\t" + into.back().name + "\n";
        }
    };
    if (!group.install.empty() || !group.upgrade.empty()) {
        describe("resolve_packages", group.resolve, items.resolve);
        describe("packages.install", group.install, items.install);
        describe("packages.upgrade", group.upgrade, items.upgrade);
    }
    items.description += "\t\t\t\tpackages.download_only:\n";
    if (has_non_resolve_type(group.download_only))
        for (auto &list : group.download_only)
            for (const PackageEntry &entry : list.second) {
                items.download_only[list.first].push_back(item_of(entry, downloaded_files));
                items.description += "\t\t\t\t\t" + items.download_only[list.first].back().file + "\n";
            }
    return items;
}

}

void PackageCollection::install_packages(PackageHelper *package_helper, UIProgress *total_progress,
                                         UIProgress *package_progress)
{
    get_logger()->log("Function PackageCollection::install_packages", 20);
    for (auto &priority : packages) {
        PriorityItems items = items_of(priority.first, priority.second, downloaded_files);
        get_logger()->log(items.description, 1);
        hint_collection->run_pre_hints(priority.first, items.download_only, items.install, items.upgrade,
                                       items.resolve, total_progress, package_progress);
        if (!items.install.empty() || !items.upgrade.empty())
            package_helper->install_packages(items.install, items.upgrade, items.resolve, total_progress,
                                             package_progress, false);
        hint_collection->run_post_hints(priority.first, items.download_only, items.install, items.upgrade,
                                        items.resolve, total_progress, package_progress);
    }
}

void PackageCollection::run_test_transaction(PackageHelper *package_helper, UIProgress *total_progress,
                                             UIProgress *package_progress)
{
    auto group = packages.find(0);
    if (group == packages.end())
        return;
    PriorityItems items = items_of(0, group->second, downloaded_files);
    package_helper->install_packages(items.install, items.upgrade, items.resolve, total_progress, package_progress,
                                     true);
}
