#ifndef ZEM_DISTRIBUTIVE_H
#define ZEM_DISTRIBUTIVE_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BranchUpdates.h"
#include "Component.h"
#include "VersionRelease.h"

class Distributive;
class HintCollection;
class HintExecutor;
class InstalledPackageCollection;
class PackageCollection;
class PackageHelper;
class Repository;
class UIProgress;

// The schedule of an update run: date text (byte order) to the updates of
// that date in the order they were added. The pointers borrow from the
// distributives and their branch trees, which must not change meanwhile.
typedef std::map<std::string, std::vector<std::pair<Distributive *, const Update *>>> UpdatesByDate;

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
    // The local file of the update content loaded last, which the
    // components' packages and scripts come from.
    std::string content_file;
    // False when the last reading of the installed content left installed
    // components unread.
    bool content_known;
    // The components this run installed: between two updates, where only
    // the cache is asked, its earlier record may not know them.
    std::set<int> installed_in_run;

public:
    // Target version, update chains and update content.
    const VersionRelease &get_version_to_install() const { return version_to_install; }
    std::vector<BranchUpdates> &get_branches() { return branches; }
    void set_version_to_install(const VersionRelease &version) { version_to_install = version; }
    // Throws a plain string when no target is set.
    bool major_update_available();
    // Selects the installed components and adds the updates leading to the
    // target, ends included, to the schedule.
    void collect_updates(const VersionRelease &target, UpdatesByDate &updates);
    bool collect_branch_updates(const std::vector<BranchUpdates> &branches, const VersionRelease &target,
                                UpdatesByDate &updates);
    Update *find_update(const VersionRelease &version);
    bool find_update_in_branches(std::vector<BranchUpdates> &branches, const VersionRelease &version, Update **out);
    // "<id>/<version>-<release>"; a version or release that would add a
    // directory level is refused.
    std::string make_update_prefix(const VersionRelease &version) const;
    std::string get_distributive_update_prefix();
    // The repository fills the components with the packages and scripts of
    // that update's content.
    void process_installed_major_update(UIProgress *progress);
    // What each component was installed with: the packages and scripts that a
    // removal erases and runs, or keeps. Returns the installed components
    // whose content can be read nowhere.
    // named_update: between two updates, the update the version names is
    // read too, as an uninstall that erases by name may.
    // adding: components not installed whose content is read as well, for
    // adding them at the installed update.
    // others: the components neither installed nor added take what the
    // installed update's own content lists, for the cache's record.
    std::vector<int> process_installed_content(UIProgress *progress, bool named_update = false,
                                               const std::set<int> &adding = {}, bool others = false);
    void process_major_update(UIProgress *progress);
    void process_minor_update(UIProgress *progress);

    // Packages and scripts of a transaction.
    void collect_packages_to_install(PackageCollection &packages);
    // Also records, per component, the names of the packages it gives up,
    // which its removal scripts receive. No package named in staying is given
    // up: a component of another distributive may list it too. erasing: the
    // packages each component gives up, at their versions, in place of
    // every version of the names its content lists.
    void collect_packages_to_uninstall(InstalledPackageCollection &packages,
                                       const std::set<std::string> &staying = {},
                                       const std::map<int, std::vector<RecordedPackage>> *erasing = nullptr);
    // The names of the packages that the components staying installed list.
    static std::set<std::string> staying_package_names(const std::vector<Distributive> &distributives);
    void collect_hints(HintCollection &hints, bool take_all);
    void set_installed_version(const VersionRelease &version);
    void mark_components_with_packages();
    void reset();

    // Installed-version detection: the components from the repository, the
    // installed versions of their major packages mapped to the updates that
    // carry them, the greatest as the installed version, and then the
    // branches installable on top. Meant for a distributive just built or reset.
    void determine_installed_version(Repository *repository, PackageHelper *package_helper,
                                     HintExecutor *hint_executor);
};

#endif
