#ifndef ZEM_UI_HELPER_H
#define ZEM_UI_HELPER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ComponentTreeNode.h"

class BranchUpdates;
class Component;
class ComponentDependenciesChecker;
class Config;
class Distributive;
class OSHelper;
class ProductRelease;
class UIProgress;
class Update;

// Every screen, question, stage report and error report of a run.
//
// An operation returning bool returns true when it showed the user a screen;
// only then does the installer keep the calling state for Back. Back, Quit
// and a failed quit leave an operation as UIBackException, UIQuitException
// and UIFailedQuitException. The distributive lists are the installer's own.
class UIHelper
{
public:
    UIHelper() : config(nullptr), os_helper(nullptr) {}
    virtual ~UIHelper() {}

    // Every override calls this first.
    virtual void init(Config *config, OSHelper *os_helper);
    // chosen: -1 when no release was chosen.
    virtual bool choose_product_release(const std::vector<ProductRelease> &releases, bool upgrade, int *chosen);
    virtual bool choose_version_to_install(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                           bool upgrade) = 0;
    virtual bool choose_components_to_install(std::vector<Distributive> *distributives,
                                              ComponentDependenciesChecker *checker) = 0;
    virtual bool show_no_components(Distributive *distributive) = 0;
    virtual bool is_default_component(int component_id);
    virtual bool is_always_installed_component(int component_id);
    virtual void on_installation_start(const std::vector<Distributive> *distributives, bool upgrade);
    virtual void set_state(int state, const std::string &text) = 0;
    virtual void show_welcome() = 0;
    virtual bool show_summary(const std::string &text);
    virtual bool show_license(const std::string &text);
    virtual bool show_installed_version(std::vector<Distributive> *distributives,
                                        ComponentDependenciesChecker *checker) = 0;
    virtual bool show_choose_action();
    virtual bool show_finished(const std::vector<Distributive> *distributives, int result) = 0;
    virtual std::string get_final_note(const std::vector<Distributive> *distributives);
    virtual void show_need_install_selfupdates(const std::vector<Update> &updates) = 0;
    // A normal return means Skip; only offered when skippable.
    virtual void show_error(const std::string &message, bool skippable) = 0;
    // Level 0 the stage, 1 the current item; owned by the interface and valid
    // until its next set_state.
    virtual UIProgress *get_progress(int level) = 0;

    // The result show_finished gets for a run the user stopped; the program
    // still ends with 0, as for a finished run.
    static const int result_stopped = 1;
    // The one for a run that installed and was stopped during its cache
    // refresh; the program ends as failed.
    static const int result_cache_not_refreshed = 2;
    // The one for a run that installed and whose cache refresh then failed;
    // the program ends as failed.
    static const int result_cache_not_recorded = 3;

    // The closing texts of a run, shared by both interfaces: what was done,
    // where the log and the downloads are, what to do next. The three
    // outputs are expected empty.
    void compose_final_message(const std::vector<Distributive> *distributives, int result, std::string &outcome,
                               std::string &locations, std::string &note);

    // The lists both interfaces choose from, so that they offer the same
    // updates in the same order and the same component hierarchy.

    // Appends the updates of the branches depth first, each update before
    // its sub-branches; all false keeps only the updates with a major
    // content, yet still descends below the others.
    static void collect_updates(const std::vector<BranchUpdates> &branches, std::vector<const Update *> &updates,
                                bool all);
    // The updates and their list texts in parallel. With the "do not upgrade"
    // placeholder (the upgrade case) every update is listed after it, without
    // it only the major ones; the placeholder belongs to the caller.
    static void make_version_list(const std::vector<BranchUpdates> &branches, std::vector<const Update *> &updates,
                                  std::vector<std::string> &texts, std::unique_ptr<Update> &placeholder,
                                  bool with_do_not_upgrade);
    // Hangs the component below the node of parent_id (0: the root); false
    // when no such node exists or it already holds that component id.
    static bool insert_into_component_tree(ComponentTreeNode &node, Component *component, int parent_id,
                                           bool *found = nullptr);
    // The visible components with a major package, each below its nearest
    // visible ancestor; one whose parent can never be shown is left out.
    static void build_component_tree(std::map<int, Component> &components, ComponentTreeNode &root);
    // Takes out the components neither installed, available nor ticked that
    // have nothing below them; run once every distributive is in the tree, as
    // a parent may hold children of another distributive.
    static void prune_unavailable(ComponentTreeNode &node);
    static void log_selected_components(const std::vector<Distributive> *distributives);

    std::string program_name;
    // Borrowed from the entry point; null until init.
    Config *config;
    OSHelper *os_helper;
};

#endif
