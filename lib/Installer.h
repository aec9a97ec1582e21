#ifndef ZEM_INSTALLER_H
#define ZEM_INSTALLER_H

#include <map>
#include <set>
#include <stack>
#include <string>
#include <vector>

#include "ComponentDependenciesChecker.h"
#include "ComponentRequirements.h"
#include "Distributive.h"
#include "InstallationRecord.h"
#include "RunMode.h"
#include "RunOutcome.h"

class BranchUpdates;
class Config;
class HintCollection;
class HintExecutor;
class InstalledPackageCollection;
class OSHelper;
class ProductRelease;
struct Findings;
struct Plan;
class Repository;
class Transport;
class UIHelper;

// The one main loop of a run: a stack of states whose top runs next. Back pops
// to the last screen that was shown, Quit finishes, failures go to the error
// screen.
class Installer : public ComponentDependenciesChecker
{
public:
    enum State {
        STATE_INIT = 0,
        STATE_CHECK_SELFUPDATE = 1,
        STATE_GET_CURRENT_INSTALLATION = 2,
        STATE_SHOW_SUMMARY = 3,
        STATE_SHOW_LICENSE = 4,
        STATE_SHOW_INSTALLED_VERSION = 5,
        STATE_SHOW_CHOOSE_ACTION = 6,
        STATE_CHOOSE_PRODUCT_RELEASE_TO_UPDATE = 7,
        STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE = 8,
        STATE_INSTALL_UPDATES = 9,
        STATE_CHOOSE_PRODUCT_RELEASE_TO_INSTALL = 10,
        STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL = 11,
        STATE_CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL = 12,
        STATE_INSTALL_COMPONENTS = 13,
        STATE_UPDATE_CACHED_REPO = 14,
        STATE_UNINSTALL_COMPONENTS = 15,
        STATE_REMOVE_CACHED_REPO = 16,
        STATE_REMOVE_SETTINGS = 17,
        STATE_FINISHED = 18,
        STATE_SELF_UPDATE_FINISHED = 19,
        STATE_REPORT_ERROR = 20
    };

    // The services are borrowed for the installer's whole life.
    Installer(Config *config, Repository *repository, OSHelper *os_helper, UIHelper *ui,
              Transport *transport, HintExecutor *hint_executor);
    virtual ~Installer();

    // 0 finished or quit, -1 failed, -100 a new build of the program was installed.
    int execute();
    int top_state() const { return states.top().state; }

    void check_cross_requirements(bool also_clear) override;
    bool is_component_required(int component_id, std::string *name) override;

protected:
    // The work of the states; each screen operation returns whether it
    // showed a screen. Virtual so that a product class or a test can stand in.
    virtual void init();
    // Reads what the product installed and what the previous run owes.
    void open_record();
    virtual bool check_self_update();
    virtual bool get_current_installation();
    virtual bool show_summary();
    virtual bool show_license();
    bool show_installed_version();
    bool show_choose_action();
    virtual bool choose_product_release_to_update();
    virtual bool choose_distributives_version_to_update();
    virtual bool choose_product_release_to_install();
    virtual bool choose_distributives_version_to_install();
    virtual bool choose_distributives_components_to_install();
    virtual void filter_updates_by_vt(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                      const std::string &vt);
    virtual bool install_updates();
    virtual bool install_components();
    // The components the run added below the update it installed (one an
    // unfinished run owed, offered at the installed update where the chosen
    // one has a minor content only) are brought to that update.
    void catch_up_updates();
    virtual void uninstall_components();
    virtual void update_cached_repository();
    virtual void remove_cached_repository();
    virtual void install(std::vector<Distributive> *list, bool upgrade);
    // No package named in kept is erased; whole: the whole product goes.
    virtual void uninstall(std::vector<Distributive> *list, const std::set<std::string> &kept = {},
                           bool whole = false);

    Config *config;
    Repository *repository;
    OSHelper *os_helper;
    UIHelper *ui;
    Transport *transport;
    HintExecutor *hint_executor;
    // The product's distributives in library order; empty until the current
    // installation is read.
    std::vector<Distributive> distributives;
    // A state with the versions to install it started from: run again after
    // Back or an error, it starts from them again, so a choice made on a
    // road that was left is gone.
    struct StackedState
    {
        int state;
        std::vector<VersionRelease> versions;
    };
    std::stack<StackedState> states;
    // Component id to the ids of the components that depend on it; -1 marks
    // a component that is always required.
    std::map<int, std::vector<int>> dependents;

private:
    // One transaction of an update run over the distributives whose update it
    // applies.
    void install_taking_part(const std::set<Distributive *> &taking_part);
    // The releases the repository gives for the list (empty: all), offered
    // to the user; made tells whether one was chosen. Returns whether a
    // screen was shown.
    bool ask_product_release(std::vector<Distributive> &installed, bool upgrade, ProductRelease &chosen, bool &made);
    // Logs a warning once a run.
    void warn_once(const std::string &text);
    // Failures of the refresh are logged; the caller's own failure goes on.
    void refresh_cache_after_failure();
    // The distributives detected afresh, and the cache refreshed from them.
    void bring_cache_to_machine();
    // Offers the components not installed of a distributive offered nothing
    // at its installed update, read as a removal reads what is installed;
    // true when any can be added.
    bool offer_at_installed_update(Distributive &distributive);
    // The components (distributive id, component id) that no content read at
    // their distributive's installed update tells.
    std::set<std::pair<int, int>> unknown_at_installed;
    // After the last transaction of a run: what it noted in outcome must be
    // what the RPM database shows, or the run fails naming the components,
    // with the distributives and the cache brought to what the machine shows.
    void check_outcome();
    // Fetches the scripts of a removal before anything changes; a script
    // that cannot be had refuses it with the consequence named.
    void download_removal_scripts(HintCollection &hints, const std::string &consequence);
    // Logs what an interrupted earlier run left; true when this run should
    // bring the cache up to date.
    bool report_unfinished_run();
    // The components the unfinished run was installing that are not
    // installed, by name.
    std::vector<std::string> unfinished_left() const;
    // Asks for them as the components setting asks, but for a listing or an
    // uninstall.
    void request_unfinished();
    // Whether a distributive that shows nothing of its own still has packages
    // its record lists; if so it is set at the recorded update.
    bool left_behind(Distributive &distributive);
    // A package the product installed for the component, other than its
    // own, is in the RPM database at the version it installed.
    bool leaves_packages(const Distributive &distributive, const Component &component);
    // Its content, as read, lists a package of those it left: the content
    // it was installed with, whose removal scripts go with them.
    bool content_lists_left(const Distributive &distributive, const Component &component);
    // The packages of the component that the product installed and the RPM
    // database holds at that version: what its removal erases. Where the
    // record cannot tell (an earlier build's cache), the versions its
    // content lists.
    std::vector<RecordedPackage> erasable(const Distributive &distributive, const Component &component);
    // The removal's packages of the list, checked as one erase before
    // anything changes: what another installed package requires refuses it.
    void check_removal(std::vector<Distributive> &list, const std::set<std::string> &kept,
                       const std::string &consequence);
    void check_removal_of(InstalledPackageCollection &packages, const std::string &consequence);
    // What the product installed of the list's components, bar the names
    // in kept and those a component that stays lists, into packages.
    void collect_erasures(std::vector<Distributive> &list, const std::set<std::string> &kept,
                          InstalledPackageCollection &packages);
    // Installed components whose packages the record names are not all in
    // the RPM database: they are taken as not installed, and installed again.
    void find_incomplete();
    // Whether a package of the product is in the RPM database: by a
    // component's own package, or by what the record says it installed.
    bool product_on_machine() const;
    // The distributive's content as it was at the update, read into a copy;
    // returns the components whose content nothing tells.
    std::vector<int> read_at(const Distributive &distributive, const VersionRelease &update, Distributive &read);
    // A component not installed takes its content from the cache's record at
    // another update where only that record lists the packages it left.
    void read_left_from_record(Distributive &distributive);
    bool cached_run() const;
    // For a refusal of a run that read the cache alone: why, and how to read
    // the repository as well; empty for other runs.
    std::string cache_only_remedy() const;
    bool may_refresh_cache() const;
    // Whether the cache's record covers what the machine shows installed.
    bool cache_record_is_whole();
    void record_run(const std::vector<Distributive> &list);
    // For a failed download of an installation from the cache's record of an
    // installed update the repository pruned: what the operator can still
    // do; empty for any other installation.
    std::string pruned_update_remedy(std::vector<Distributive> &list);
    void push(int state);
    // Back to the versions the top state started from.
    void restore_versions();
    // Never takes the last state off: Back then runs it again.
    void remove();
    // A state that showed nothing leaves the stack, so Back passes over it.
    void keep_if_shown(bool shown, int next);
    bool repairing() const;
    // The run's mode, read once the run settles it: after the repository is
    // read, and after the action is chosen.
    const RunMode &mode() const;
    void settle_mode() const;
    // The run as the checks read it now.
    Plan plan();
    // The warnings and what the run leaves out; throws the refusals.
    void take(Findings &found);
    // A required component not installed that the installed update lists
    // with no package for this system is not missing: what requires it is
    // installed without it. Read before the screens tell what is missing.
    void read_required_not_installed();
    // A package of the product is on the machine, whether or not the history
    // read tells which update of its distributive it came with.
    bool components_on_machine() const;

    RunOutcome outcome;
    // What the product installed and what a run owes; every change of the
    // machine goes through it.
    InstallationRecord record;
    // The update each distributive was to reach by this run's updates, by
    // distributive id.
    std::map<int, VersionRelease> update_targets;
    // The components found without a package the record names, by
    // distributive id and component id: this run puts them back.
    std::set<std::pair<int, int>> putting_back;
    // What those that are installed were found at: the full screen shows
    // them as to be installed, and one unticked there is removed as it was.
    std::map<std::pair<int, int>, std::pair<std::vector<VersionRelease>, std::vector<VersionRelease>>>
        put_back_from;
    // A transaction of this run may have changed the machine since the cache
    // was last brought to it.
    bool machine_changed = false;
    // At the start of the run: the cache's record covered what the machine
    // showed installed, and an earlier run had left its work unfinished.
    bool record_was_whole = true;
    bool unfinished_at_start = false;
    std::set<std::string> warned;
    // Those of them this run asks for.
    std::set<std::string> requested_unfinished;
    // A stopped run brings the cache to the machine and leaves its mark.
    bool keep_unfinished_mark = false;
    // The components not installed that the installed update lists with no
    // package for this system, or a distributive's newest update where it is
    // not installed: a later content that does not list them (a minor one)
    // leaves them so.
    std::set<int> without_packages_here;
    // The address of a repository the run could not read, and why, when it
    // read the cache instead.
    std::string unread_repository;
    mutable RunMode run_mode;
    mutable bool mode_read = false;
    // Over distributives, dependents and without_packages_here.
    ComponentRequirements requirements;
};

#endif
