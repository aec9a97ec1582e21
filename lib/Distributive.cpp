#include "Distributive.h"

#include "HintExecutor.h"
#include "Logger.h"
#include "PackageHelper.h"
#include "Repository.h"

Distributive::Distributive() : distributive_id(0), selfupdate(false), repository(nullptr)
{
}

Distributive::Distributive(int distributive_id, const char *name, const char *description, bool selfupdate)
    : distributive_id(distributive_id), name(name), description(description), selfupdate(selfupdate),
      repository(nullptr)
{
}

Distributive::Distributive(const Distributive &other)
    : distributive_id(other.distributive_id), name(other.name), description(other.description),
      selfupdate(other.selfupdate), repository(other.repository)
{
}

Distributive &Distributive::operator=(const Distributive &other)
{
    distributive_id = other.distributive_id;
    name = other.name;
    description = other.description;
    selfupdate = other.selfupdate;
    repository = other.repository;
    components = other.components;
    installed_version = other.installed_version;
    branches = other.branches;
    return *this;
}

// ---- Installed-version detection ----

void Distributive::determine_installed_version(Repository *repository, PackageHelper *package_helper,
                                               HintExecutor *hint_executor)
{
    Logger *log = get_logger();
    this->repository = repository;
    repository->get_components(distributive_id, components);
    log->log("Determining distributive '" + name + "' installed version", 10);

    // One component below every update it lies between makes the whole
    // distributive count as below.
    bool smaller = false;
    for (auto &entry : components) {
        Component &component = entry.second;
        if (component.major_package.empty())
            continue;
        if (!hint_executor->skip_package_check(&component) && component.action == Component::action_install) {
            log->log("\tchecking if package '" + component.major_package + "' is installed", 5);
            PackageItem package{component.major_package, "", component.major_package_upgrade_code};
            package_helper->get_installed_package_versions(package, component.installed_versions, true);
        }
        if (component.installed_versions.empty())
            continue;
        log->log("\tcomponent '" + component.name + "' installed versions:", 5);
        for (const VersionRelease &version : component.installed_versions) {
            log->log("\t\tcomponent version " + version.to_string(), 5);
            VersionRelease update =
                repository->get_distributive_version(distributive_id, component.component_id, version);
            log->log("\t\tcorresponding update version " + update.to_string(), 5);
            component.installed_distributive_versions.push_back(update);
        }
        // Of several installed copies only the last one counts.
        const VersionRelease last = component.installed_distributive_versions.back();
        if (last.modifier == VersionRelease::smaller)
            smaller = true;
        if (!last.empty() && (installed_version.empty() || last > installed_version)) {
            log->log("\t\tsetting distributive installed_version to " + last.to_string(), 5);
            installed_version = last;
        }
    }
    if (smaller) {
        log->log("\tapplying modifier smaller", 5);
        installed_version.modifier = VersionRelease::smaller;
    }

    // Components without a package of their own are installed as far as
    // their super component is; a component gets what the ones with a
    // smaller id were given in this pass.
    for (auto &entry : components) {
        Component &component = entry.second;
        if (!component.major_package.empty() || component.super_component_id == 0 ||
            component.type.find("resolve") != std::string::npos ||
            component.type.find("third_party") != std::string::npos)
            continue;
        // A missing super component is looked up as the fake component.
        const Component &super = components[component.super_component_id];
        if (super.installed_versions.empty())
            continue;
        log->log("   setting installed version for component '" + component.name + "' from super component '" +
                     super.name + "'",
                 5);
        // Copies first: a component may name itself as its super component.
        std::vector<VersionRelease> versions = super.installed_versions;
        std::vector<VersionRelease> distributive_versions = super.installed_distributive_versions;
        component.installed_versions.insert(component.installed_versions.end(), versions.begin(), versions.end());
        component.installed_distributive_versions.insert(component.installed_distributive_versions.end(),
                                                         distributive_versions.begin(),
                                                         distributive_versions.end());
    }

    log->log("Distributive '" + name + "' installed version is " + installed_version.to_string(), 10);
    repository->get_branches(distributive_id, branches, installed_version);
}
