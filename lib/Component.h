#ifndef ZEM_COMPONENT_H
#define ZEM_COMPONENT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Package.h"
#include "VersionRelease.h"

// One package file of a component, as an update's content lists it.
struct ComponentPackage
{
    int package_id;
    std::string file;
    std::string md5;
    std::uint64_t size;
    std::string upgrade_code;
};

// Where a script of the content read lies: below the scripts directory of
// that update ("<id>/<version>-<release>"), and, when it was read from the
// cache directory rather than the repository, its file there.
struct HintSource
{
    std::string update_dir;
    std::string cached_file;
};

// One installable part of a distributive: its description from the library,
// what of it is installed, the packages and scripts of the update being
// processed, and the choice flags.
class Component
{
public:
    enum Action { action_none = 0, action_download = 1, action_install = 2 };

    // The "fake component" a lookup of a missing id inserts.
    Component();
    Component(int component_id, const std::string &name, const std::string &description, const std::string &type,
              const std::string &major_package, const std::string &major_package_upgrade_code, int install_priority,
              bool can_have_many_versions, bool hidden, int action, int super_component_id);

    std::vector<VersionRelease> &get_installed_versions() { return installed_versions; }
    const std::vector<VersionRelease> &get_installed_versions() const { return installed_versions; }
    std::vector<VersionRelease> &get_installed_distributive_versions() { return installed_distributive_versions; }
    const std::vector<VersionRelease> &get_installed_distributive_versions() const
    {
        return installed_distributive_versions;
    }
    VersionRelease last_installed_version() const;
    // Installed and not chosen for removal: keeps its packages.
    bool stays_installed() const { return !installed_versions.empty() && !marked_for_removal; }
    // The installed-version detection reads it by a package of its own; the
    // others are installed through another component or not looked for.
    bool detected_by_own_package() const;
    // The content read lists it, but with no package for this system: there
    // is nothing of it to install here.
    bool listed_without_packages() const { return listed && packages.empty() && detected_by_own_package(); }
    VersionRelease last_installed_distributive_version() const;
    void add_installed_version(const VersionRelease &distributive_version, const VersionRelease &component_version);

    void add_package(int package_id, const std::string &file, const std::string &md5, std::uint64_t size,
                     const std::string &upgrade_code);
    std::vector<ComponentPackage> &get_packages() { return packages; }
    const std::vector<ComponentPackage> &get_packages() const { return packages; }
    void add_package_name(const std::string &package_name) { package_names.push_back(package_name); }
    std::vector<std::string> &get_package_names() { return package_names; }
    const std::vector<std::string> &get_package_names() const { return package_names; }

    void clear_all();
    void clear_update_data();
    // The packages and scripts of other, leaving the flags as they are.
    void take_content(const Component &other);
    // What a later update changed: its packages replace the ones of the same
    // name, its scripts the ones of the same type.
    void apply_changes(const Component &changed);

    int component_id;
    std::string name;
    std::string description;
    std::string type;
    std::string major_package;
    std::string major_package_upgrade_code;
    int install_priority;
    bool can_have_many_versions;
    bool hidden;
    int super_component_id;
    int action;
    // Parallel: entry i of the second is the distributive version carrying
    // component version i of the first.
    std::vector<VersionRelease> installed_versions;
    std::vector<VersionRelease> installed_distributive_versions;
    std::map<std::string, std::string> hints;
    // By script type, as hints.
    std::map<std::string, HintSource> hint_sources;
    std::vector<ComponentPackage> packages;
    std::vector<std::string> package_names;
    // The packages a removal gives up, at the versions it erases.
    std::vector<RecordedPackage> erasing;
    // The content read lists it.
    bool listed;
    bool available;
    bool selected;
    bool marked_for_removal;
};

#endif
