#include "PackageCollection.h"

#include "Component.h"

namespace {

PackageEntry entry_of(const ComponentPackage &package, const std::string &path)
{
    return PackageEntry{package.package_id, package.file, package.md5, package.size, package.upgrade_code, path};
}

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
