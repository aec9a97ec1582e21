/*
 * Keeps the state of one component: what is installed, what the update being processed brings, and
 * what was chosen. Installed versions live in two parallel lists that add_installed_version()
 * changes in step. Update content comes in through add_package(), is replaced by take_content() or
 * merged by apply_changes(), and is dropped by clear_update_data(), which leaves the installed
 * versions alone; clear_all() drops those too.
 */
#include "Component.h"

#include <algorithm>
#include <cassert>

#include <boost/algorithm/string/predicate.hpp>

#include "InstallerException.h"
#include "Package.h"

Component::Component()
    : component_id(0), name("fake component"), install_priority(0), can_have_many_versions(false), hidden(true),
      super_component_id(0), action(action_none), listed(false), available(false), selected(false),
      marked_for_removal(false)
{
}

Component::Component(int component_id, const std::string &name, const std::string &description,
                     const std::string &type, const std::string &major_package,
                     const std::string &major_package_upgrade_code, int install_priority, bool can_have_many_versions,
                     bool hidden, int action, int super_component_id)
    : component_id(component_id), name(name), description(description), type(type), major_package(major_package),
      major_package_upgrade_code(major_package_upgrade_code), install_priority(install_priority),
      can_have_many_versions(can_have_many_versions), hidden(hidden), super_component_id(super_component_id),
      action(action), listed(false), available(false), selected(false), marked_for_removal(false)
{
}

// The result is the entry added last, not the highest by comparison; with nothing installed it is
// a default VersionRelease.
VersionRelease Component::last_installed_version() const
{
    return installed_versions.empty() ? VersionRelease() : installed_versions.back();
}

bool Component::detected_by_own_package() const
{
    // The type is matched by case-sensitive substring, so one containing "resolve" anywhere is
    // excluded even with a major package set.
    return action == action_install && !major_package.empty() && !boost::algorithm::contains(type, "resolve") &&
           !boost::algorithm::contains(type, "third_party");
}

VersionRelease Component::last_installed_distributive_version() const
{
    return installed_distributive_versions.empty() ? VersionRelease() : installed_distributive_versions.back();
}

void Component::add_installed_version(const VersionRelease &distributive_version,
                                      const VersionRelease &component_version)
{
    if (can_have_many_versions) {
        // Repeats are appended too; both lists grow together, so their indexes keep matching.
        installed_versions.push_back(component_version);
        installed_distributive_versions.push_back(distributive_version);
        return;
    }

    switch (installed_versions.size()) {
    case 0:
        assert(installed_distributive_versions.size() == 0);
        installed_versions.push_back(component_version);
        installed_distributive_versions.push_back(distributive_version);
        return;
    case 1:
        assert(installed_distributive_versions.size() <= 1);
        // A component limited to one version has its entry overwritten: after 1.0, adding 1.1
        // leaves just 1.1.
        installed_versions[0] = component_version;
        if (installed_distributive_versions.empty())
            installed_distributive_versions.push_back(distributive_version);
        else
            installed_distributive_versions[0] = distributive_version;
        return;
    default: {
        // With several entries there is no telling which one to replace, so the lists stay as they
        // are and the message names each version.
        std::string message = "Imposible situation - component '" + name + "' has several installed versions:\n";
        for (const VersionRelease &version : installed_versions)
            message += version.version + "-" + version.release + "\n";
        throw INSTALLER_EXCEPTION("add_installed_version", message);
    }
    }
}

void Component::add_package(int package_id, const std::string &file, const std::string &md5, std::uint64_t size,
                            const std::string &upgrade_code)
{
    packages.push_back(ComponentPackage{package_id, file, md5, size, upgrade_code});
}

void Component::clear_all()
{
    installed_versions.clear();
    installed_distributive_versions.clear();
    clear_update_data();
}

void Component::take_content(const Component &other)
{
    packages = other.packages;
    hints = other.hints;
    hint_sources = other.hint_sources;
    listed = other.listed;
    // Names and erasures gathered earlier are dropped, not copied from other. The installed
    // versions, available, selected and marked_for_removal keep their values.
    package_names.clear();
    erasing.clear();
}

void Component::apply_changes(const Component &changed)
{
    // Once listed, the component stays listed, even if the later update does not list it.
    listed = listed || changed.listed;
    for (const ComponentPackage &package : changed.packages) {
        // Packages are matched by the name Package derives from id and file, not by the file
        // itself, so an entry with another file but the same name is replaced instead of standing
        // beside the new one. A package with no match is simply added.
        const std::string name = Package(package.package_id, package.file).get_name();
        packages.erase(std::remove_if(packages.begin(), packages.end(),
                                      [&name](const ComponentPackage &old) {
                                          return Package(old.package_id, old.file).get_name() == name;
                                      }),
                       packages.end());
        packages.push_back(package);
    }
    for (const auto &hint : changed.hints) {
        hints[hint.first] = hint.second;
        auto source = changed.hint_sources.find(hint.first);
        if (source != changed.hint_sources.end())
            hint_sources[hint.first] = source->second;
    }
}

void Component::clear_update_data()
{
    hints.clear();
    hint_sources.clear();
    packages.clear();
    package_names.clear();
    erasing.clear();
    listed = false;
    available = false;
    selected = false;
    marked_for_removal = false;
}
