#ifndef ZEM_HINT_EXECUTOR_H
#define ZEM_HINT_EXECUTOR_H

#include <map>
#include <string>
#include <vector>

#include "PackageHelper.h"
#include "RunJournal.h"

class Component;
class Config;
class OSHelper;
class Transport;
class UIProgress;
// Defined with the hint collection, which owns the table.
struct ComponentHintFlags;

// The runner of configuration scripts ("hints"). The hint collection hands it
// each group of one install priority and hint type between begin_hints and
// end_hints; this base runs nothing.
class HintExecutor
{
public:
    // The download-only packages of a priority by component type.
    using PackagesByType = std::map<std::string, std::vector<PackageItem>>;

    HintExecutor();
    virtual ~HintExecutor() {}

    virtual void init(Config *config, OSHelper *os_helper, Transport *transport);
    // True keeps the component out of the installed-package query.
    virtual bool skip_package_check(Component *component);
    virtual void begin_hints(int install_priority, PackagesByType &packages_by_type,
                             std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                             std::vector<PackageItem> &resolve, UIProgress *total_progress,
                             UIProgress *item_progress, const std::string &type);
    virtual void end_hints(int install_priority, PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                           std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve,
                           UIProgress *total_progress, UIProgress *item_progress, const std::string &type);
    virtual void process_hint(const std::string &local_file, const std::string &prefix, Component *component,
                              UIProgress *item_progress, const std::string &type);
    // A title for the group's progress; empty shows no per-hint texts.
    virtual std::string get_progress_text(const std::string &type, int install_priority);
    // The scripts that end_hints of the type would run now, in order.
    virtual std::vector<PlannedScript> planned_scripts(const std::string &type);
    // Runs one script a run owes, by its file and the argument it was to
    // have; throws InstallerException when it fails.
    virtual void run_owed_script(const PlannedScript &script, UIProgress *item_progress);

    // Borrowed for the whole run; set by init.
    Config *config;
    OSHelper *os_helper;
    Transport *transport;
    // The running collection's flags by component id; the collection points
    // it at its own table before it hands over a group.
    std::map<int, ComponentHintFlags> *component_flags;
    // Told before and after each script of a group; null tells no one. The
    // collection sets it as it sets the flags.
    RunJournal *journal;
};

#endif
