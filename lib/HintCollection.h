#ifndef ZEM_HINT_COLLECTION_H
#define ZEM_HINT_COLLECTION_H

#include <map>
#include <string>
#include <vector>

#include "HintExecutor.h"

class Component;
class OSHelper;
class Transport;
class UIProgress;

// One configuration script of a transaction.
struct HintEntry {
    // Path of the script in the repository.
    std::string url;
    // Empty until the script is downloaded; set from the start for a script
    // taken from the cache directory.
    std::string local_file;
    // Borrowed from the distributive that owns it.
    Component *component;
    // Repository prefix of the update the script comes from.
    std::string prefix;
};

// What the script runner may ask about a component of the transaction.
struct ComponentHintFlags {
    bool has_installed_versions = false;
    bool selected = false;
    bool marked_for_removal = false;
};

// The configuration scripts of one installation, upgrade or removal, by
// install priority and script type, and the flags of every component.
class HintCollection
{
public:
    // action: "install", "upgrade" or "uninstall"; the executor and the
    // journal (null: none) are borrowed.
    HintCollection(HintExecutor *executor, const std::string &action, RunJournal *journal = nullptr);

    const std::string &get_action() const { return action; }
    HintExecutor *get_executor() const { return executor; }
    RunJournal *get_journal() const { return journal; }

    // A later call for the same component overwrites the flags.
    void set_component_flags(int component_id, bool has_installed_versions, bool selected, bool marked_for_removal);
    // Filed under the component's install priority; no duplicate check. A
    // script with a local file already (the cache's) is not downloaded.
    void add_hint(const std::string &type, const std::string &url, Component *component, const std::string &prefix,
                  const std::string &local_file = std::string());

    // Fetches every script of every type and records its absolute local path.
    void download_hints(Transport *transport, OSHelper *os_helper, UIProgress *total_progress,
                        UIProgress *item_progress);
    // Hand the priority's "pre"/"post" + action group to the executor; the
    // package lists are only passed on.
    void run_pre_hints(int install_priority, HintExecutor::PackagesByType &packages_by_type,
                       std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                       std::vector<PackageItem> &resolve, UIProgress *total_progress, UIProgress *item_progress);
    // The post group, whole or in two halves around a transaction: handed
    // over before it, so that what will run after it is known, and run
    // after it.
    enum class PostHalf { whole, hand_over, run };
    void run_post_hints(int install_priority, HintExecutor::PackagesByType &packages_by_type,
                        std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                        std::vector<PackageItem> &resolve, UIProgress *total_progress, UIProgress *item_progress,
                        PostHalf half = PostHalf::whole);
    // What the post group handed over runs.
    std::vector<PlannedScript> planned_post_scripts() const;

    const std::map<int, std::map<std::string, std::vector<HintEntry>>> &get_hints() const { return hints_by_priority; }
    const std::map<int, ComponentHintFlags> &get_component_flags() const { return component_flags; }

private:
    void run_hints(const std::string &type, int install_priority,
                   HintExecutor::PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                   std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve, UIProgress *total_progress,
                   UIProgress *item_progress);
    void hand_over(const std::string &type, int install_priority, HintExecutor::PackagesByType &packages_by_type,
                   std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                   std::vector<PackageItem> &resolve, UIProgress *total_progress, UIProgress *item_progress);

    std::map<int, std::map<std::string, std::vector<HintEntry>>> hints_by_priority;
    HintExecutor *executor;
    std::string action;
    RunJournal *journal;
    std::map<int, ComponentHintFlags> component_flags;
};

#endif
