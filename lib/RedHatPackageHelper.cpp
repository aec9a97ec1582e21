#include "RedHatPackageHelper.h"

#include "InstallerException.h"

namespace {

const char not_available[] = "RPM plug-in support is not available yet";

}

bool RedHatPackageHelper::get_installed_package_versions(const PackageItem &, std::vector<VersionRelease> &, bool)
{
    throw INSTALLER_EXCEPTION("get_installed_package_versions", not_available);
}

void RedHatPackageHelper::install_packages(std::vector<PackageItem> &, std::vector<PackageItem> &,
                                           std::vector<PackageItem> &, UIProgress *, UIProgress *, bool)
{
    throw INSTALLER_EXCEPTION("install_packages", not_available);
}

void RedHatPackageHelper::uninstall_packages(std::vector<PackageItem> &, UIProgress *, UIProgress *)
{
    throw INSTALLER_EXCEPTION("uninstall_packages", not_available);
}

void RedHatPackageHelper::init(Config *config)
{
    this->config = config;
    throw INSTALLER_EXCEPTION("init", not_available);
}
