#ifndef ZEM_BATCH_UI_HELPER_H
#define ZEM_BATCH_UI_HELPER_H

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "BatchProtocol.h"
#include "BatchUIProgress.h"
#include "UIHelper.h"

class Component;

// The user interface of a batch run (the setting "action" is set): screens
// become log lines, answers come from the settings, and every error ends the
// run. With "batch_mode" "kqup2date" a calling program follows the run
// through framed records on standard output.
class BatchUIHelper : public virtual UIHelper
{
public:
    // records: where the framed records go; errors: where an error goes
    // outside the framed mode.
    explicit BatchUIHelper(std::ostream &records = std::cout, std::ostream &errors = std::cerr);
    ~BatchUIHelper() override {}

    // Logs the components and the version the settings ask for.
    void init(Config *config, OSHelper *os_helper) override;
    bool choose_version_to_install(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                   bool upgrade) override;
    bool choose_components_to_install(std::vector<Distributive> *distributives,
                                      ComponentDependenciesChecker *checker) override;
    bool show_no_components(Distributive *distributive) override;
    // Throws for a state code it has no stage for.
    void set_state(int state, const std::string &text) override;
    void show_welcome() override;
    void show_need_install_selfupdates(const std::vector<Update> &updates) override;
    bool show_installed_version(std::vector<Distributive> *distributives,
                                ComponentDependenciesChecker *checker) override;
    bool show_finished(const std::vector<Distributive> *distributives, int result) override;
    // Never skips: always throws UIFailedQuitException once reported.
    void show_error(const std::string &message, bool skippable) override;
    // One object per level for the whole run.
    UIProgress *get_progress(int level) override;

    // Logs the branch and everything below it, indented by depth.
    void print_branch(const BranchUpdates &branch, int depth);
    // Called for each requested component chosen for installation.
    virtual void on_requested_component(Component *component);

    // Writers of the stages: a record in the framed mode, a log line always.
    void report_stage(const std::string &text, int level);
    void begin_download();
    void begin_hints_download();
    void begin_install(const std::string &uid);
    // Framed mode only; the caller tests it.
    void list_updates(const std::vector<const Update *> &updates);

protected:
    bool framed() const;

    std::string current_distributive_name;
    std::map<int, BatchUIProgress> progress_by_level;
    bool product_installed;
    // Requested name to whether a component of that name exists.
    std::map<std::string, bool> requested_components;
    // Whether a distributive offers the version of the setting "update" or
    // is at it already, and the texts of the versions offered in its place,
    // each distributive's after its name.
    bool update_offered;
    std::vector<std::pair<std::string, std::vector<std::string>>> offered_versions;
    // The distributives installed at a newer version than the one asked
    // for, with that version, for the refusal of a downgrade.
    std::vector<std::string> installed_newer;
    BatchProtocol protocol;

private:
    std::ostream &errors;
};

#endif
