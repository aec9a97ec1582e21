#include "InstalledPackageCollection.h"

#include "Component.h"
#include "Package.h"

InstalledPackageCollection::InstalledPackageCollection(HintCollection *hint_collection)
    : hint_collection(hint_collection)
{
}

void InstalledPackageCollection::add_package(int install_priority, const std::string &component_type,
                                             const ComponentPackage &package)
{
    PackageItem item{Package(package.package_id, package.file).get_name(), std::string(), package.upgrade_code};
    PriorityPackageItems &items = packages[install_priority];
    items.by_type[component_type].push_back(item);
    items.all.push_back(item);
}
