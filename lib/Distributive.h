#ifndef ZEM_DISTRIBUTIVE_H
#define ZEM_DISTRIBUTIVE_H

#include <map>
#include <string>
#include <vector>

#include "BranchUpdates.h"
#include "Component.h"
#include "VersionRelease.h"

class HintExecutor;
class PackageHelper;
class Repository;

// One independently versioned part of the product: its identity from the
// library, its components by id, what of it is installed, the version chosen
// for installation and the branches of updates installable on top.
class Distributive
{
public:
    Distributive();
    Distributive(int distributive_id, const char *name, const char *description, bool selfupdate);
    // Copies the identity and the repository only: lists are filled with
    // fresh copies and detected in place afterwards.
    Distributive(const Distributive &other);
    // Moves everything, so that a list growing after detection keeps what was
    // detected.
    Distributive(Distributive &&other) noexcept = default;
    // Copies the identity, the repository, components, installed version and
    // branches; the version to install stays as it was.
    Distributive &operator=(const Distributive &other);

    VersionRelease &get_installed_version() { return installed_version; }
    const VersionRelease &get_installed_version() const { return installed_version; }

    int distributive_id;
    std::string name;
    std::string description;
    // Carries the setup program itself.
    bool selfupdate;
    std::map<int, Component> components;
    // Borrowed; set by the installed-version detection.
    Repository *repository;
    // Empty when nothing of the distributive is installed.
    VersionRelease installed_version;
    VersionRelease version_to_install;
    std::vector<BranchUpdates> branches;

    // Installed-version detection: the components from the repository, the
    // installed versions of their major packages mapped to the updates that
    // carry them, the greatest as the installed version, and then the
    // branches installable on top. Meant for a distributive just built or reset.
    void determine_installed_version(Repository *repository, PackageHelper *package_helper,
                                     HintExecutor *hint_executor);
};

#endif
