#ifndef ZEM_RED_HAT_PACKAGE_HELPER_H
#define ZEM_RED_HAT_PACKAGE_HELPER_H

#include "PackageHelper.h"

// The package helper that drives the RPM access plug-in. Until the plug-in
// can be loaded, every operation fails.
class RedHatPackageHelper : public PackageHelper
{
public:
    RedHatPackageHelper() : config(nullptr) {}
    RedHatPackageHelper(const RedHatPackageHelper &) = delete;
    RedHatPackageHelper &operator=(const RedHatPackageHelper &) = delete;

    bool get_installed_package_versions(const PackageItem &package, std::vector<VersionRelease> &versions,
                                        bool flag) override;
    void install_packages(std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                          std::vector<PackageItem> &available, UIProgress *total_progress,
                          UIProgress *package_progress, bool test) override;
    void uninstall_packages(std::vector<PackageItem> &packages, UIProgress *total_progress,
                            UIProgress *package_progress) override;
    void init(Config *config) override;

private:
    Config *config;
};

#endif
