#ifndef ZEM_PACKAGE_HELPER_H
#define ZEM_PACKAGE_HELPER_H

#include <string>
#include <vector>

#include "VersionRelease.h"

class Config;
class UIProgress;
// A package as it crosses the package helper: each operation uses only the
// field it needs.
struct PackageItem {
    std::string name;
    std::string file;
    std::string upgrade_code;
};

// The program's only way to the RPM database. Every failure is thrown as
// InstallerException.
class PackageHelper
{
public:
    // Appends the installed versions of the named package; true when the
    // list is not empty afterwards.
    virtual bool get_installed_package_versions(const PackageItem &package, std::vector<VersionRelease> &versions,
                                                bool flag) = 0;
    // One transaction; with test set it is checked but not run. The resolve
    // packages are only read, for the dependency check to draw on.
    virtual void install_packages(std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                                  std::vector<PackageItem> &resolve, UIProgress *total_progress,
                                  UIProgress *package_progress, bool test) = 0;
    // A name-version-release erases that version alone. With test set the
    // erase is checked, as a transaction of them all, but not run.
    virtual void uninstall_packages(std::vector<PackageItem> &packages, UIProgress *total_progress,
                                    UIProgress *package_progress, bool test = false) = 0;
    virtual void init(Config *config) = 0;
    virtual ~PackageHelper() {}
};

#endif
