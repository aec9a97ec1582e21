#ifndef ZEM_PREFLIGHT_H
#define ZEM_PREFLIGHT_H

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Refusal.h"
#include "RunMode.h"

class BranchUpdates;
class Component;
class ComponentRequirements;
class Distributive;
class InstalledPackageCollection;
class PackageHelper;
class UIProgress;
class VersionRelease;

// What the checks read: the run as it stands at a gate.
struct Plan
{
    // Each at its version to install, else at its installed one.
    std::vector<Distributive> &distributives;
    const RunMode &mode;
    // The components named on this command line.
    std::set<std::string> given;
    // Every component the run asks for: named, remembered by the settings
    // file, or left by the previous run.
    std::set<std::string> remembered;
    // What the previous run did not install, asked for again.
    std::set<std::string> unfinished;
    // What is required, and by whom.
    ComponentRequirements &requirements;
    // (distributive id, component id) of the components no content read at
    // their distributive's installed update tells.
    const std::set<std::pair<int, int>> &unknown_at_installed;
    std::string cache_dir;
    // The branches a batch run chooses from: those the vt leaves.
    std::function<std::vector<BranchUpdates>(Distributive &)> branches;
    // For the contents the checks read.
    UIProgress *progress;
};

// What the checks of a gate found: the refusals, which end the run before it
// changes anything, and what the run leaves out, each with its warning.
struct Findings
{
    Findings(const char *where, std::vector<Refusal::Way> order) : where(where), refusals(std::move(order)) {}
    // The operation the refusal is told of in the log.
    const char *where;
    Refusals refusals;
    std::vector<std::string> warnings;
    // By component id.
    std::vector<int> left_out;
};

// Every check that can refuse a run before its first change. A check reads
// the plan (content it reads goes into copies) and changes nothing; the
// installer takes the findings. The gates:
// - before_updates: before the first download and transaction of an update
//   run, against the versions the run ends at;
// - before_components: once the components are chosen, before the component
//   transaction.
// The others are asked where the run reads what they need, always before the
// first change.
class Preflight
{
public:
    explicit Preflight(Plan &plan) : plan(plan) {}

    Findings before_updates();
    Findings before_components();
    // A component named for a distributive offered nothing at its installed
    // update, whose content nothing read tells.
    Findings unknown_at_installed_update(const Distributive &distributive, const std::vector<int> &unread);
    // A -u no distributive offers. offered: each distributive's versions, by
    // name; newer: the installed distributives the version is older than.
    static void refuse_unoffered_version(const std::string &update,
                                         const std::vector<std::pair<std::string, std::vector<std::string>>> &offered,
                                         const std::vector<std::string> &newer);
    // What the installed components were installed with, read into copies
    // before a removal changes anything; kept: the packages that stay all
    // the same. cache_only: the remedy of a run from the cache, or empty.
    void read_removal(std::vector<Distributive> &installed, std::set<std::string> &kept,
                      const std::string &cache_only);

    // The removal the collection holds, as rpm's dependency check finds it
    // for one transaction: a package that stays and requires one it erases
    // refuses the run. consequence: what the refusal says is not done.
    static void removal_leaves_requirements(InstalledPackageCollection &packages, PackageHelper *package_helper,
                                            UIProgress *total_progress, UIProgress *item_progress,
                                            const std::string &consequence);

    // The version a batch run installs of a distributive not installed.
    VersionRelease batch_version_to_install(Distributive &distributive);
    // The whole updates a batch run can name of the distributive.
    std::vector<VersionRelease> batch_versions_offered(Distributive &distributive);

private:
    // The components the command line names that the version their
    // distributive ends at does not give.
    void named_at_end_versions(Findings &found);
    // A component another needs, in a distributive without a version to
    // install. content_read: the content of an installed distributive's
    // components is read, and tells which of them come at its installed
    // update.
    void required_without_version(Findings &found, bool content_read);
    // The components chosen, or named on a batch run's command line, that
    // the content read does not list, or lists with no package for this
    // system.
    void chosen_without_packages(Findings &found);
    // Why a component of the distributive, which gets no version in this
    // run, cannot be installed.
    std::string no_version_to_install(Distributive &distributive);
    // The newest whole update of a distributive not installed, where it
    // lists the component with no package for this system; else empty.
    VersionRelease without_packages_at_newest(Distributive &distributive, int component_id);
    // Whether the version the run names is what leaves the distributive
    // without one.
    bool lacks_named_version(Distributive &distributive);

    Plan &plan;
};

#endif
