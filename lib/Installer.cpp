#include "Installer.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <set>

#include <boost/algorithm/string/predicate.hpp>

#include "BranchUpdates.h"
#include "ComponentRequirements.h"
#include "Config.h"
#include "HintCollection.h"
#include "HintExecutor.h"
#include "InstalledPackageCollection.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"
#include "Package.h"
#include "PackageCollection.h"
#include "PackageHelper.h"
#include "Preflight.h"
#include "ProductRelease.h"
#include "Refusal.h"
#include "Repository.h"
#include "StopSignals.h"
#include "Transport.h"
#include "UIHelper.h"
#include "OwedWork.h"

namespace {

const char *const state_names[] = {
    "STATE_INIT",
    "STATE_CHECK_SELFUPDATE",
    "STATE_GET_CURRENT_INSTALLATION",
    "STATE_SHOW_SUMMARY",
    "STATE_SHOW_LICENSE",
    "STATE_SHOW_INSTALLED_VERSION",
    "STATE_SHOW_CHOOSE_ACTION",
    "STATE_CHOOSE_PRODUCT_RELEASE_TO_UPDATE",
    "STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE",
    "STATE_INSTALL_UPDATES",
    "STATE_CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
    "STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL",
    "STATE_CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
    "STATE_INSTALL_COMPONENTS",
    "STATE_UPDATE_CACHED_REPO",
    "STATE_UNINSTALL_COMPONENTS",
    "STATE_REMOVE_CACHED_REPO",
    "STATE_REMOVE_SETTINGS",
    "STATE_FINISHED",
    "STATE_SELF_UPDATE_FINISHED",
    "STATE_REPORT_ERROR",
};

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

}


Installer::Installer(Config *config, Repository *repository, OSHelper *os_helper, UIHelper *ui,
                     Transport *transport, HintExecutor *hint_executor)
    : config(config), repository(repository), os_helper(os_helper), ui(ui), transport(transport),
      hint_executor(hint_executor), requirements(distributives, dependents, without_packages_here)
{
}

Installer::~Installer()
{
}

void Installer::remove()
{
    if (states.size() > 1)
        states.pop();
}

void Installer::push(int state)
{
    std::vector<VersionRelease> versions;
    for (const Distributive &distributive : distributives)
        versions.push_back(distributive.get_version_to_install());
    states.push({state, versions});
}

void Installer::restore_versions()
{
    const std::vector<VersionRelease> &versions = states.top().versions;
    // Before the current installation is read there is nothing to restore.
    if (versions.size() != distributives.size())
        return;
    for (std::size_t i = 0; i < versions.size(); ++i)
        distributives[i].set_version_to_install(versions[i]);
}

void Installer::keep_if_shown(bool shown, int next)
{
    if (!shown)
        remove();
    push(next);
}

const RunMode &Installer::mode() const
{
    if (!mode_read)
        settle_mode();
    return run_mode;
}

void Installer::settle_mode() const
{
    run_mode = RunMode::read(*config);
    mode_read = true;
}

bool Installer::repairing() const
{
    return mode().repairing;
}

Plan Installer::plan()
{
    return Plan{distributives,
                mode(),
                config->get_given_component_names(),
                config->get_component_names(),
                requested_unfinished,
                requirements,
                unknown_at_installed,
                repository->cached_repo_dir,
                [this](Distributive &distributive) {
                    std::vector<BranchUpdates> branches = distributive.get_branches();
                    const std::string vt = config->get_value("vt", false);
                    if (!vt.empty())
                        filter_updates_by_vt(&distributive, branches, vt);
                    return branches;
                },
                ui->get_progress(0)};
}

void Installer::take(Findings &found)
{
    for (const std::string &warning : found.warnings)
        warn_once(warning);
    for (int id : found.left_out) {
        // Nothing it needs stays for it: what requires it goes without it.
        without_packages_here.insert(id);
        for (Distributive &distributive : distributives) {
            auto component = distributive.components.find(id);
            if (component != distributive.components.end())
                component->second.selected = false;
        }
    }
    if (!found.refusals.empty())
        throw InstallerException(installer_where(found.where, __FILE__, __LINE__), found.refusals.message());
}

int Installer::execute()
{
    int result = 0;
    bool anything_installed = false;
    bool installation_done = false;
    bool stopped = false;
    // Stopped during the cache refresh after an installation: the machine
    // changed, its cache did not.
    bool cache_stopped = false;
    // The refresh after an installation failed: the run still tells what it
    // installed.
    bool cache_failed = false;
    // An earlier run stopped before its cache refresh: this one refreshes it.
    bool cache_behind = false;
    std::string error_message;
    // After a transaction of this run, however the run leaves its work, the
    // next one must find in the cache what the machine has; a failing
    // refresh is not tried again.
    auto settle = [&] {
        if (machine_changed && top_state() != STATE_UPDATE_CACHED_REPO) {
            // A stop noted meanwhile is taken once the cache shows the machine.
            DeferredStop deferred;
            bring_cache_to_machine();
            // What the run still owes stays in the mark for the next one.
            try {
                record.settle();
            } catch (InstallerException &e) {
                log_line("[ERROR] " + e.where + ", " + e.message, 1);
            }
        }
        machine_changed = false;
    };
    // The where text goes to the log only; the error screen shows the message.
    auto fail = [&](const std::string &logged, const std::string &message) {
        log_line("[ERROR] " + logged, 1);
        error_message = message;
        settle();
        push(STATE_REPORT_ERROR);
    };

    push(STATE_INIT);
    for (;;) {
        try {
            // The log file is complete up to the end of each stage.
            flush_log();
            int state = top_state();
            // The finish states come after the run's last change to the
            // machine: a stop there ends only the display.
            if (state != STATE_FINISHED && state != STATE_SELF_UPDATE_FINISHED)
                stop_if_signalled();
            restore_versions();
            bool known = state >= STATE_INIT && state <= STATE_REPORT_ERROR;
            log_line(std::string("# ") + state_names[known ? state : STATE_FINISHED], 30);
            switch (state) {
            case STATE_INIT:
                init();
                push(STATE_CHECK_SELFUPDATE);
                break;
            case STATE_CHECK_SELFUPDATE:
                remove();
                if (check_self_update()) {
                    push(STATE_SELF_UPDATE_FINISHED);
                    result = -100;
                } else {
                    push(STATE_GET_CURRENT_INSTALLATION);
                }
                break;
            case STATE_GET_CURRENT_INSTALLATION:
                anything_installed = get_current_installation();
                if (anything_installed)
                    read_required_not_installed();
                find_incomplete();
                // The whole uninstall that took the product's last package
                // ends with the cache, whichever run comes next.
                if (!anything_installed && !product_on_machine() && !mode().listing &&
                    (record.uninstalling() || config->has_cached_repo()) &&
                    (!cached_run() || mode().action == "uninstall")) {
                    log_line("# Nothing of the product is installed: the cache directory '" +
                                 config->get_cached_repo_dir() + "' that still records it goes",
                             0);
                    record.remove_cache(repository);
                }
                // The run that follows finishes what the stopped one began.
                request_unfinished();
                if (repository)
                    repository->set_record_may_be_behind(unfinished_at_start);
                record_was_whole = cache_record_is_whole();
                cache_behind = anything_installed && may_refresh_cache() && (unfinished_at_start || !record_was_whole);
                remove();
                push(anything_installed ? STATE_SHOW_INSTALLED_VERSION : STATE_SHOW_SUMMARY);
                break;
            case STATE_SHOW_SUMMARY:
                keep_if_shown(show_summary(), STATE_SHOW_LICENSE);
                break;
            case STATE_SHOW_LICENSE:
                keep_if_shown(show_license(), STATE_SHOW_INSTALLED_VERSION);
                break;
            case STATE_SHOW_INSTALLED_VERSION:
                keep_if_shown(ui->show_installed_version(&distributives, this), STATE_SHOW_CHOOSE_ACTION);
                break;
            case STATE_SHOW_CHOOSE_ACTION: {
                if (!anything_installed || !ui->show_choose_action())
                    remove();
                settle_mode();
                std::string action = mode().action;
                if (action == "uninstall")
                    push(anything_installed || components_on_machine() || product_on_machine()
                             ? STATE_UNINSTALL_COMPONENTS
                             : STATE_FINISHED);
                else if (action == "install" || action == "list")
                    push(anything_installed ? STATE_CHOOSE_PRODUCT_RELEASE_TO_UPDATE
                                            : STATE_CHOOSE_PRODUCT_RELEASE_TO_INSTALL);
                else if (action == "install_components")
                    // A repair takes the batch road past the update choice, so
                    // that the installed content is loaded and what it misses
                    // gets selected.
                    push(repairing() ? STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE
                                     : STATE_CHOOSE_PRODUCT_RELEASE_TO_INSTALL);
                else if (action == "install_updates")
                    push(STATE_CHOOSE_PRODUCT_RELEASE_TO_UPDATE);
                else
                    throw INSTALLER_EXCEPTION("execute", "Unknown action '" + action + "'");
                break;
            }
            case STATE_CHOOSE_PRODUCT_RELEASE_TO_UPDATE:
                keep_if_shown(choose_product_release_to_update(),
                              STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE);
                break;
            case STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE:
                keep_if_shown(choose_distributives_version_to_update(), STATE_INSTALL_UPDATES);
                break;
            case STATE_INSTALL_UPDATES: {
                remove();
                if (install_updates())
                    installation_done = true;
                std::string action = mode().action;
                // An update alone would leave out what an unfinished run did not install.
                if (action == "install" || action == "list" || (action == "install_components" && repairing()) ||
                    (action == "install_updates" && (!unfinished_left().empty() || !putting_back.empty())))
                    push(STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL);
                else
                    push(installation_done || cache_behind ? STATE_UPDATE_CACHED_REPO : STATE_FINISHED);
                break;
            }
            case STATE_CHOOSE_PRODUCT_RELEASE_TO_INSTALL:
                keep_if_shown(choose_product_release_to_install(),
                              STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL);
                break;
            case STATE_CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL:
                keep_if_shown(choose_distributives_version_to_install(),
                              STATE_CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL);
                break;
            case STATE_CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL:
                keep_if_shown(choose_distributives_components_to_install(), STATE_INSTALL_COMPONENTS);
                break;
            case STATE_INSTALL_COMPONENTS:
                remove();
                if (install_components()) {
                    installation_done = true;
                    catch_up_updates();
                }
                push(installation_done || cache_behind ? STATE_UPDATE_CACHED_REPO : STATE_FINISHED);
                break;
            case STATE_UPDATE_CACHED_REPO:
                try {
                    update_cached_repository();
                    // The run did its work: nothing is owed any more, unless
                    // a stop is to end it.
                    if (!keep_unfinished_mark)
                        record.finished();
                } catch (InstallerException &) {
                    cache_failed = installation_done;
                    throw;
                } catch (UIQuitException &) {
                    if (!installation_done)
                        throw;
                    // The mark of the unfinished run stays, so the next run
                    // refreshes the cache.
                    log_line("Caught UIQuitException", 1);
                    cache_stopped = true;
                    result = -1;
                }
                push(STATE_FINISHED);
                break;
            case STATE_UNINSTALL_COMPONENTS:
                remove();
                uninstall_components();
                push(STATE_REMOVE_CACHED_REPO);
                break;
            case STATE_REMOVE_CACHED_REPO:
                remove_cached_repository();
                push(STATE_REMOVE_SETTINGS);
                break;
            case STATE_REMOVE_SETTINGS:
                config->remove_settings(nullptr);
                push(STATE_FINISHED);
                break;
            case STATE_SELF_UPDATE_FINISHED:
                ui->show_finished(&distributives, 0);
                return result;
            case STATE_REPORT_ERROR:
                remove();
                ui->show_error(error_message, false);
                break;
            default:
                // Only the states above are ever pushed.
                assert(top_state() == STATE_FINISHED);
                [[fallthrough]];
            case STATE_FINISHED:
                // A run that did all it was to do owes nothing, whichever
                // road it took here.
                if (result == 0 && !stopped && !cache_stopped && !cache_failed && record.marked_by_this_run())
                    record.finished();
                ui->show_finished(&distributives, cache_stopped            ? UIHelper::result_cache_not_refreshed
                                                  : cache_failed           ? UIHelper::result_cache_not_recorded
                                                  : result == 0 && stopped ? UIHelper::result_stopped
                                                                           : result);
                return result;
            }
        } catch (UIBackException &) {
            log_line("Caught UIBackException", 1);
            settle();
            remove();
        } catch (UIQuitException &) {
            log_line("Caught UIQuitException", 1);
            // Leaving the finish screen ends the run as its Quit button does.
            if (top_state() == STATE_FINISHED || top_state() == STATE_SELF_UPDATE_FINISHED)
                return result;
            stopped = true;
            settle();
            push(STATE_FINISHED);
        } catch (UIFailedQuitException &) {
            log_line("Caught UIFailedQuitException", 1);
            result = -1;
            if (top_state() == STATE_INIT)
                return result;
            settle();
            push(STATE_FINISHED);
        } catch (InstallerException &e) {
            const std::string on = way_on(e.message);
            fail(e.where + ", " + e.message + on, e.message + on);
        } catch (std::exception &e) {
            fail(e.what(), e.what());
        } catch (const char *text) {
            fail(text, text);
        } catch (std::string &text) {
            fail(text, text);
        } catch (StopSignalException &) {
            // Ends the run: no error screen, no next state. The cache shows
            // what the machine has; the mark stays, so that the next run
            // finishes what this one began.
            if (machine_changed && top_state() != STATE_UPDATE_CACHED_REPO) {
                keep_unfinished_mark = true;
                settle();
            }
            throw;
        } catch (...) {
            const std::string unknown = "Unknown internal error occurred.";
            fail(unknown, unknown);
        }
    }
}

bool Installer::show_installed_version()
{
    return ui->show_installed_version(&distributives, this);
}

bool Installer::show_choose_action()
{
    return ui->show_choose_action();
}

void Installer::open_record()
{
    record.open(config->get_cached_repo_dir(), os_helper->get_package_helper());
    record.remove_leftovers();
}

void Installer::init()
{
    os_helper->init(config);
    ui->init(config, os_helper);
    transport->init(config, os_helper);
    hint_executor->init(config, os_helper, transport);
    ui->show_welcome();
    // After the welcome screen, so that Back there leads to the configure screen.
    config->check_directories();
    open_record();
    unfinished_at_start = report_unfinished_run();
    // What the previous run owes comes first; a listing changes nothing.
    if (!mode().listing &&
        OwedWork(record, os_helper->get_package_helper(), transport, hint_executor, ui)
            .finish(mode().action == "uninstall"))
        machine_changed = true;
    ui->set_state(0, config->get_value("repository", true));
    try {
        repository->init(config, transport, os_helper, ui->get_progress(0));
    } catch (InstallerException &e) {
        // An uninstall needs only what the cache records of the installed
        // updates: a repository it cannot reach does not stop it.
        if (mode().action != "uninstall" || cached_run() || !config->has_cached_repo())
            throw;
        unread_repository = config->get_value("repository", true) + "' (" + e.message + ")";
        log_line("[WARNING] The uninstall cannot read the repository '" + unread_repository +
                     "; it reads the cache directory '" + config->get_cached_repo_dir() + "' alone",
                 0);
        config->set_run_value("repository", "cached");
        config->set_run_value("downloaddir", config->get_cached_repo_dir());
        ui->set_state(0, config->get_value("repository", true));
        repository->init(config, transport, os_helper, ui->get_progress(0));
    }
    settle_mode();
}

bool Installer::check_self_update()
{
    if (config->get_value("skip_self_update_check", false) == "yes")
        return false;
    const std::string kind = config->get_value("repository", true);
    if (kind == "standalone" || kind == "cached")
        return false;
    // A listing changes nothing on the machine, the setup program included.
    if (mode().listing)
        return false;
    Distributive self_update;
    if (!repository->get_self_update_distributive(self_update))
        return false;

    log_line("Checking if self-update is required", 5);
    std::vector<Distributive> list;
    list.push_back(self_update);
    Distributive &program = list.front();
    program.determine_installed_version(repository, os_helper->get_package_helper(), hint_executor);
    if (program.get_installed_version().empty())
        return false;
    std::vector<BranchUpdates> &branches = program.get_branches();
    if (branches.empty() || branches.front().updates.empty())
        return false;

    const std::vector<Update> &updates = branches.front().updates;
    ui->show_need_install_selfupdates(updates);
    const Update &target = updates.back();
    log_line("applying self update " + target.version.to_string(), 2);
    program.set_version_to_install(target.version);
    // A minor content only leads from the update just before it; past
    // several updates the whole content is needed.
    if (program.get_installed_version().modifier == VersionRelease::none && target.has_minor && updates.size() == 1)
        program.process_minor_update(ui->get_progress(0));
    else
        program.process_major_update(ui->get_progress(0));
    for (auto &entry : program.components)
        entry.second.selected = true;
    const VersionRelease wanted = target.version;
    install(&list, true);

    // A content that leaves the old build in place would restart it into
    // the same self-update; the build that runs does the run's job instead,
    // as a restarted build that finds itself behind does.
    Distributive installed;
    repository->get_self_update_distributive(installed);
    installed.determine_installed_version(repository, os_helper->get_package_helper(), hint_executor);
    if (installed.get_installed_version() != wanted) {
        log_line("[WARNING] The self-update did not install version " + wanted.to_string() +
                     " of the setup program: the installed version is " +
                     installed.get_installed_version().to_string() + "; this run goes on with the build it has",
                 0);
        return false;
    }
    return true;
}

bool Installer::get_current_installation()
{
    repository->get_distributives(distributives);
    repository->get_component_dependencies(dependents);
    for (Distributive &distributive : distributives)
        distributive.reset();
    bool anything_installed = false;
    for (Distributive &distributive : distributives) {
        distributive.determine_installed_version(repository, os_helper->get_package_helper(), hint_executor);
        // The setup program's own build alone is no installation of the product.
        if (!distributive.selfupdate && !distributive.get_installed_version().empty())
            anything_installed = true;
    }
    return anything_installed;
}

void Installer::read_required_not_installed()
{
    for (Distributive &distributive : distributives) {
        if (distributive.selfupdate || distributive.get_installed_version().empty())
            continue;
        std::set<int> missing;
        for (const auto &entry : distributive.components)
            if (entry.second.get_installed_versions().empty() && entry.second.detected_by_own_package() &&
                requirements.required_by(entry.first, nullptr))
                missing.insert(entry.first);
        if (missing.empty())
            continue;
        Distributive read;
        read = distributive;
        try {
            read.process_installed_content(ui->get_progress(0), false, missing);
        } catch (InstallerException &e) {
            // Unread, it counts as missing, as it did before.
            log_line("The content of the installed update of distributive '" + distributive.name +
                         "' cannot be read: " + e.message,
                     5);
            continue;
        }
        VersionRelease update = distributive.get_installed_version();
        update.modifier = VersionRelease::none;
        for (int id : missing) {
            const Component &listed = read.components.at(id);
            if (!listed.listed_without_packages())
                continue;
            distributive.components[id].take_content(listed);
            without_packages_here.insert(id);
            warn_once(Refusal::left_out(listed.name, "", Refusal::no_package_here(update, distributive.name)));
        }
    }
}

bool Installer::components_on_machine() const
{
    for (const Distributive &distributive : distributives)
        for (const auto &entry : distributive.components)
            if (!distributive.selfupdate && !entry.second.get_installed_versions().empty())
                return true;
    return false;
}

bool Installer::show_summary()
{
    if (repository->summary.empty())
        return false;
    return ui->show_summary(repository->summary);
}

bool Installer::show_license()
{
    if (repository->license.empty())
        return false;
    return ui->show_license(repository->license);
}

namespace {

// The release's version of the distributive; empty when it names none.
VersionRelease release_version(const ProductRelease &release, int distributive_id)
{
    auto found = release.versions.find(distributive_id);
    return found == release.versions.end() ? VersionRelease() : found->second;
}

}

bool Installer::ask_product_release(std::vector<Distributive> &installed, bool upgrade, ProductRelease &chosen,
                                    bool &made)
{
    made = false;
    std::vector<ProductRelease> releases;
    repository->get_product_releases(releases, installed);
    if (releases.empty())
        return false;
    int index = -1;
    bool shown = ui->choose_product_release(releases, upgrade, &index);
    if (index >= 0 && static_cast<std::size_t>(index) < releases.size()) {
        chosen = releases[index];
        made = true;
    }
    return shown;
}

bool Installer::choose_product_release_to_update()
{
    ProductRelease release;
    bool made;
    bool shown = ask_product_release(distributives, true, release, made);
    if (made) {
        for (Distributive &distributive : distributives) {
            VersionRelease target = release_version(release, distributive.distributive_id);
            const VersionRelease &installed = distributive.get_installed_version();
            if (!installed.empty() && !target.empty() && installed < target)
                distributive.set_version_to_install(target);
        }
    }
    return shown;
}

bool Installer::choose_distributives_version_to_update()
{
    const std::string vt = config->get_value("vt", false);
    bool shown = false;
    for (Distributive &distributive : distributives) {
        if (distributive.selfupdate || distributive.get_installed_version().empty() ||
            !distributive.get_version_to_install().empty())
            continue;
        if (!vt.empty())
            filter_updates_by_vt(&distributive, distributive.get_branches(), vt);
        if (ui->choose_version_to_install(&distributive, distributive.get_branches(), true))
            shown = true;
    }
    return shown;
}

bool Installer::choose_product_release_to_install()
{
    for (const Distributive &distributive : distributives)
        if (!distributive.selfupdate && !distributive.get_installed_version().empty())
            return false;
    std::vector<Distributive> every_release;
    ProductRelease release;
    bool made;
    bool shown = ask_product_release(every_release, false, release, made);
    if (made)
        for (Distributive &distributive : distributives)
            distributive.set_version_to_install(release_version(release, distributive.distributive_id));
    return shown;
}

void Installer::filter_updates_by_vt(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                     const std::string &vt)
{
    std::unique_ptr<VtCompatTable> table = repository->load_vtcompat(ui->get_progress(0));
    if (!table->has_distributive(distributive->name))
        return;
    std::vector<BranchUpdates> compatible;
    for (const BranchUpdates &branch : branches) {
        compatible.emplace_back();
        compatible.back().name = branch.name;
        std::string version = table->find_version(distributive->name, branch.name, vt);
        if (version.empty())
            continue;
        for (const Update &update : branch.updates)
            if (update.version.to_string() == version)
                compatible.back().updates.push_back(update);
    }
    branches = compatible;
}

bool Installer::choose_distributives_version_to_install()
{
    const std::string vt = config->get_value("vt", false);
    bool shown = false;
    for (Distributive &distributive : distributives) {
        VersionRelease target = distributive.get_version_to_install();
        if (target.empty())
            target = distributive.get_installed_version();
        if (target.empty()) {
            // The setup program is upgraded by itself, never chosen here.
            if (distributive.selfupdate)
                continue;
            if (!vt.empty())
                filter_updates_by_vt(&distributive, distributive.get_branches(), vt);
            if (ui->choose_version_to_install(&distributive, distributive.get_branches(), false))
                shown = true;
            continue;
        }
        distributive.set_version_to_install(target);
        if (distributive.major_update_available()) {
            log_line("Major update " + target.to_string() + " is available for distributive '" + distributive.name +
                         "'",
                     10);
        } else {
            log_line("Major update " + target.to_string() + " is not available for distributive '" +
                         distributive.name + "'",
                     10);
            distributive.set_version_to_install(VersionRelease());
        }
    }
    return shown;
}

bool Installer::choose_distributives_components_to_install()
{
    for (Distributive &distributive : distributives) {
        if (distributive.get_version_to_install().empty()) {
            if (!distributive.selfupdate && !offer_at_installed_update(distributive))
                ui->show_no_components(&distributive);
            continue;
        }
        try {
            distributive.process_major_update(ui->get_progress(0));
        } catch (InstallerException &e) {
            // A repository may prune the installed update: the cache's record
            // of it tells what a repair installs. A listing lists the rest.
            const bool at_installed = distributive.get_version_to_install() == distributive.get_installed_version();
            if (at_installed && repository->process_recorded_update(&distributive)) {
                warn_once("[WARNING] The repository does not deliver update " +
                          distributive.get_version_to_install().to_string() + " of distributive '" +
                          distributive.name + "', which is installed: its content is read from the cache directory '" +
                          config->get_cached_repo_dir() + "'");
            } else if (mode().listing) {
                warn_once("[WARNING] The components of update " + distributive.get_version_to_install().to_string() +
                          " of distributive '" + distributive.name + "' are not listed: " + e.message);
            } else {
                throw;
            }
        }
        distributive.mark_components_with_packages();
        for (auto &entry : distributive.components)
            entry.second.selected = false;
    }
    // What a stopped run did not install comes ticked, as a batch run asks
    // for it, and so does what this run puts back.
    if (!mode().listing) {
        const std::vector<std::string> left = unfinished_left();
        for (Distributive &distributive : distributives)
            for (auto &entry : distributive.components)
                if (entry.second.available && entry.second.get_installed_versions().empty() &&
                    (std::find(left.begin(), left.end(), entry.second.name) != left.end() ||
                     putting_back.count({distributive.distributive_id, entry.first})))
                    entry.second.selected = true;
    }
    check_cross_requirements(true);
    std::set<std::pair<int, int>> ticked_back;
    for (Distributive &distributive : distributives)
        for (auto &entry : distributive.components)
            if (entry.second.selected && put_back_from.count({distributive.distributive_id, entry.first}))
                ticked_back.insert({distributive.distributive_id, entry.first});
    const bool shown = ui->choose_components_to_install(&distributives, this);
    // Unticked on the full screen: the operator removes it.
    for (Distributive &distributive : distributives)
        for (auto &entry : distributive.components) {
            auto found = put_back_from.find({distributive.distributive_id, entry.first});
            if (!ticked_back.count({distributive.distributive_id, entry.first}) || entry.second.selected)
                continue;
            entry.second.get_installed_versions() = found->second.first;
            entry.second.get_installed_distributive_versions() = found->second.second;
            entry.second.marked_for_removal = true;
        }
    // Installing what needs it without it would leave the requirement unmet.
    Plan at_choice = plan();
    Findings found = Preflight(at_choice).before_components();
    take(found);
    return shown;
}

bool Installer::offer_at_installed_update(Distributive &distributive)
{
    // A hidden component is never offered, but it is read: a component
    // chosen may require it.
    std::set<int> adding;
    for (const auto &entry : distributive.components)
        if (entry.second.get_installed_versions().empty() && !entry.second.major_package.empty())
            adding.insert(entry.first);
    if (distributive.get_installed_version().empty() || adding.empty())
        return false;
    std::vector<int> unread = distributive.process_installed_content(ui->get_progress(0), false, adding);
    Plan at_installed = plan();
    Findings found = Preflight(at_installed).unknown_at_installed_update(distributive, unread);
    bool any = false;
    for (auto &entry : distributive.components) {
        Component &component = entry.second;
        component.selected = false;
        if (!adding.count(entry.first))
            continue;
        const bool known = std::find(unread.begin(), unread.end(), entry.first) == unread.end();
        component.available = known && !component.get_packages().empty();
        any = any || (component.available && !component.hidden);
        const std::pair<int, int> key(distributive.distributive_id, entry.first);
        if (known) {
            unknown_at_installed.erase(key);
            continue;
        }
        unknown_at_installed.insert(key);
        // Nothing tells what it would install: it is not offered.
        component.hidden = true;
    }
    take(found);
    return any;
}

namespace {

bool any_selected(const Distributive &distributive)
{
    for (const auto &entry : distributive.components)
        if (entry.second.selected)
            return true;
    return false;
}

// Loads the update's content into the distributive: the minor content when
// the installed version is a repository version and the update has one.
void load_update_content(Distributive &distributive, const Update &update, UIProgress *progress)
{
    if (distributive.get_installed_version().modifier == VersionRelease::none && update.has_minor)
        distributive.process_minor_update(progress);
    else
        distributive.process_major_update(progress);
}

// Selects the components the update brings to a newer version; true when it
// selected any.
bool select_upgrade_candidates(Distributive &distributive, const Update &update)
{
    bool any = false;
    for (auto &entry : distributive.components) {
        Component &component = entry.second;
        if (component.get_packages().empty() || component.get_installed_versions().empty()) {
            component.selected = false;
            continue;
        }
        auto listed = update.components.find(entry.first);
        if (listed == update.components.end() || listed->second > component.last_installed_version()) {
            log_line("\twill upgrade component " + component.name, 20);
            component.selected = true;
            any = true;
        }
    }
    return any;
}

}

bool Installer::install_updates()
{
    ui->set_state(9, "");
    if (mode().listing) {
        log_line("finished installing updates", 1);
        return false;
    }

    outcome.clear();
    UpdatesByDate schedule;
    for (Distributive &distributive : distributives) {
        distributive.collect_updates(distributive.get_version_to_install(), schedule);
        if (!distributive.get_version_to_install().empty())
            update_targets[distributive.distributive_id] = distributive.get_version_to_install();
    }

    // What the run names comes after its updates, what they require with
    // them: what none of its transactions can bring is refused before the first.
    if (!schedule.empty()) {
        Plan at_ends = plan();
        Findings found = Preflight(at_ends).before_updates();
        take(found);
    }

    bool installed_any = false;
    try {
        for (const auto &date : schedule) {
            log_line("", 2);
            log_line("applying updates from date " + date.first, 2);
            // A distributive with several updates of one date goes through
            // them in branch order, one transaction each; the schedule holds
            // each distributive's chain from its target backwards.
            std::vector<std::pair<Distributive *, std::vector<const Update *>>> chains;
            for (const auto &pair : date.second) {
                auto chain = std::find_if(chains.begin(), chains.end(),
                                          [&pair](const auto &entry) { return entry.first == pair.first; });
                if (chain == chains.end())
                    chain = chains.insert(chains.end(), {pair.first, {}});
                chain->second.insert(chain->second.begin(), pair.second);
            }
            for (std::size_t step = 0;; ++step) {
                std::set<Distributive *> taking_part;
                std::string text = date.first + ": ";
                bool any_candidate = false;
                for (const auto &chain : chains) {
                    if (step >= chain.second.size())
                        continue;
                    Distributive &distributive = *chain.first;
                    const Update &update = *chain.second[step];
                    taking_part.insert(&distributive);
                    distributive.set_version_to_install(update.version);
                    load_update_content(distributive, update, ui->get_progress(0));
                    if (select_upgrade_candidates(distributive, update))
                        any_candidate = true;
                    text += " " + update.version.to_string() + " (" + distributive.name + ")";
                }
                if (taking_part.empty())
                    break;
                if (!any_candidate)
                    continue;
                check_cross_requirements(true);
                ui->set_state(9, text);
                install_taking_part(taking_part);
                installed_any = true;
            }
        }
    } catch (StopSignalException &) {
        // A stopped run does no more work; execute brings its cache to the machine.
        throw;
    }
    check_outcome();
    log_line("finished installing updates", 1);
    return installed_any;
}

void Installer::catch_up_updates()
{
    std::map<int, VersionRelease> targets;
    targets.swap(update_targets);
    if (mode().listing)
        return;
    std::vector<Distributive *> behind;
    for (Distributive &distributive : distributives) {
        auto target = targets.find(distributive.distributive_id);
        if (target == targets.end() || !any_selected(distributive) || distributive.get_installed_version().empty() ||
            !(distributive.get_installed_version() < target->second))
            continue;
        log_line("# Bringing the components added to distributive '" + distributive.name + "' to update " +
                     target->second.to_string(),
                 5);
        behind.push_back(&distributive);
    }
    if (behind.empty())
        return;
    // The others take no part: their updates are done.
    std::vector<std::pair<Distributive *, VersionRelease>> kept;
    for (Distributive &distributive : distributives) {
        kept.push_back({&distributive, distributive.get_version_to_install()});
        const bool catching_up = std::find(behind.begin(), behind.end(), &distributive) != behind.end();
        distributive.set_version_to_install(catching_up ? targets[distributive.distributive_id] : VersionRelease());
    }
    try {
        install_updates();
    } catch (...) {
        update_targets.clear();
        throw;
    }
    update_targets.clear();
    for (auto &entry : kept)
        if (std::find(behind.begin(), behind.end(), entry.first) == behind.end())
            entry.first->set_version_to_install(entry.second);
}

void Installer::install_taking_part(const std::set<Distributive *> &taking_part)
{
    // The others sit this transaction out: no target, nothing chosen, and so
    // nothing recorded for them.
    std::vector<std::pair<Distributive *, VersionRelease>> kept;
    for (Distributive &distributive : distributives) {
        if (taking_part.count(&distributive))
            continue;
        kept.emplace_back(&distributive, distributive.get_version_to_install());
        distributive.set_version_to_install(VersionRelease());
        for (auto &entry : distributive.components)
            entry.second.selected = false;
    }
    auto restore = [&kept] {
        for (auto &entry : kept)
            entry.first->set_version_to_install(entry.second);
    };
    try {
        install(&distributives, true);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void Installer::refresh_cache_after_failure()
{
    try {
        update_cached_repository();
    } catch (InstallerException &e) {
        log_line("[ERROR] " + e.where + ", " + e.message, 1);
    } catch (StopSignalException &) {
        throw;
    } catch (...) {
        log_line("[ERROR] Failed to update the repository cache after a failed update", 1);
    }
}

void Installer::warn_once(const std::string &text)
{
    if (warned.insert(text).second)
        log_line(text, 0);
}

void Installer::check_outcome()
{
    if (outcome.empty())
        return;
    // Fresh copies, detected as at the start of a run.
    std::vector<Distributive> machine(distributives.begin(), distributives.end());
    for (Distributive &distributive : machine)
        distributive.determine_installed_version(repository, os_helper->get_package_helper(), hint_executor);
    std::vector<std::string> lines = outcome.differences(machine, repository, hint_executor, os_helper->get_package_helper());
    outcome.clear();
    if (lines.empty())
        return;
    std::string text = "The run's transactions succeeded, but the RPM database does not show what the run chose:";
    for (const std::string &line : lines)
        text += "\n   " + line;
    // The failure brings the cache to what the machine shows.
    throw INSTALLER_EXCEPTION("check_outcome", text);
}

void Installer::bring_cache_to_machine()
{
    // Fresh copies, detected as at the start of a run.
    std::vector<Distributive> machine(distributives.begin(), distributives.end());
    bool anything_installed = false;
    for (Distributive &distributive : machine) {
        distributive.determine_installed_version(repository, os_helper->get_package_helper(), hint_executor);
        if (!distributive.selfupdate && !distributive.get_installed_version().empty())
            anything_installed = true;
    }
    // What this run installed is still unknown to the earlier record.
    for (std::size_t i = 0; i < machine.size(); ++i) {
        machine[i].installed_in_run = distributives[i].installed_in_run;
        distributives[i] = machine[i];
    }
    // A product removed whole keeps no cache.
    if (anything_installed)
        refresh_cache_after_failure();
}

bool Installer::install_components()
{
    ui->set_state(8, "");
    bool install_needed = false, removal_needed = false;
    outcome.clear();
    if (!mode().listing) {
        for (Distributive &distributive : distributives) {
            for (auto &entry : distributive.components) {
                const Component &component = entry.second;
                if (component.selected && !boost::algorithm::contains(component.type, "resolve") &&
                    !boost::algorithm::contains(component.type, "third_party"))
                    install_needed = true;
                else if (component.marked_for_removal)
                    removal_needed = true;
                if (install_needed && removal_needed)
                    break;
            }
        }
        // What the installed components were installed with decides what the
        // removal erases and keeps; read before anything changes, into
        // copies, as the installation needs the content loaded for it.
        std::vector<Distributive> installed;
        std::set<std::string> kept;
        if (removal_needed) {
            Plan before_removal = plan();
            Preflight(before_removal).read_removal(installed, kept, cache_only_remedy());
        }
        // The removal comes after the installation: what it runs is at hand,
        // and what it erases is checked, before either starts.
        if (install_needed && removal_needed) {
            HintCollection removal(hint_executor, "uninstall");
            for (Distributive &distributive : installed)
                distributive.collect_hints(removal, false);
            download_removal_scripts(removal, "no component is installed or removed");
            check_removal(installed, kept, "no component is installed or removed");
        }
        if (install_needed) {
            // A component added to a distributive offered nothing comes at
            // its installed update.
            std::vector<Distributive *> at_installed;
            for (Distributive &distributive : distributives) {
                if (!distributive.get_version_to_install().empty() || distributive.get_installed_version().empty())
                    continue;
                for (const auto &entry : distributive.components)
                    if (entry.second.selected && entry.second.get_installed_versions().empty() &&
                        !entry.second.get_packages().empty()) {
                        distributive.set_version_to_install(distributive.get_installed_version());
                        at_installed.push_back(&distributive);
                        break;
                    }
            }
            auto restore = [&at_installed] {
                for (Distributive *distributive : at_installed)
                    distributive->set_version_to_install(VersionRelease());
            };
            try {
                install(&distributives, false);
            } catch (...) {
                restore();
                throw;
            }
            restore();
        }
        // The components installed before this run, but for those it
        // installed again, go with what they were installed with.
        for (std::size_t i = 0; i < installed.size(); ++i)
            for (auto &entry : installed[i].components) {
                Component &component = distributives[i].components[entry.first];
                if (!entry.second.get_installed_versions().empty() && !component.selected)
                    component.take_content(entry.second);
            }
        if (removal_needed)
            uninstall(&distributives, kept);
        check_outcome();
    }
    log_line("finished installing components", 1);
    return install_needed;
}

void Installer::uninstall_components()
{
    log_line("# Function Installer::uninstall_components", 20);
    outcome.clear();
    bool any = false;
    // Every distributive is read before anything changes: one whose
    // components' packages are not known stops the whole removal.
    for (Distributive &distributive : distributives) {
        if (distributive.get_installed_version().empty()) {
            // Its packages are on the machine, but no update that the
            // history read lists tells which content they came with.
            for (const auto &entry : distributive.components)
                if (!distributive.selfupdate && !entry.second.get_installed_versions().empty() &&
                    entry.second.detected_by_own_package())
                    throw Refusal::unknown_content(distributive.name, repository->cached_repo_dir, "", "nothing is uninstalled",
                                          false, cache_only_remedy());
            // Nothing of it shows by a package of its own, but the cache
            // records its update: packages of its components may be left.
            if (distributive.selfupdate)
                continue;
            distributive.get_installed_version() = repository->recorded_update(distributive);
            if (distributive.get_installed_version().empty())
                continue;
        }
        // It erases by name: between two updates the update the version
        // names tells the names. The components the machine does not show
        // get what the installed update lists.
        if (!distributive.process_installed_content(ui->get_progress(0), true, {}, true).empty())
            throw Refusal::unknown_content(distributive.name, repository->cached_repo_dir, "", "nothing is uninstalled", false,
                                  cache_only_remedy());
        read_left_from_record(distributive);
        any = true;
    }
    for (Distributive &distributive : distributives) {
        if (distributive.get_installed_version().empty())
            continue;
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            // A component whose own package went may have left others: they
            // go too, with its removal scripts.
            if (!component.get_installed_versions().empty() ||
                (!distributive.selfupdate && component.detected_by_own_package() &&
                 leaves_packages(distributive, component)))
                component.marked_for_removal = true;
            // One the product never installed, its package put there by
            // someone else, is none of the uninstall's: no package of it
            // goes, and no script of it runs.
            std::vector<RecordedPackage> recorded;
            if (component.marked_for_removal && !distributive.selfupdate && component.detected_by_own_package() &&
                record.packages_of(distributive.distributive_id, entry.first, recorded) &&
                erasable(distributive, component).empty()) {
                log_line("\tcomponent '" + component.name + "' was not installed by " +
                             config->get_value("productname", true) + ": nothing of it is uninstalled",
                         5);
                component.marked_for_removal = false;
            }
        }
    }
    if (any)
        uninstall(&distributives, {}, true);
    check_outcome();
}

bool Installer::left_behind(Distributive &distributive)
{
    // Nothing of it shows by a package of its own, but a component whose own
    // package went may have left others: its record stays, at the update the
    // cache names, for the whole uninstall to read them there.
    if (distributive.selfupdate)
        return false;
    const VersionRelease recorded = repository->recorded_update(distributive);
    if (recorded.empty())
        return false;
    Distributive read;
    if (!read_at(distributive, recorded, read).empty())
        return false;
    for (const auto &entry : read.components)
        if (entry.second.get_installed_versions().empty() && entry.second.detected_by_own_package() &&
            leaves_packages(read, entry.second)) {
            distributive.get_installed_version() = recorded;
            return true;
        }
    return false;
}

std::vector<int> Installer::read_at(const Distributive &distributive, const VersionRelease &update, Distributive &read)
{
    read = distributive;
    read.get_installed_version() = update;
    return read.process_installed_content(ui->get_progress(0), false, {}, true);
}

void Installer::read_left_from_record(Distributive &distributive)
{
    // A component whose own package went may have left packages that the
    // installed update's content does not list (a minor-only update's need
    // not): the cache's record, at the update it names, still tells them.
    if (distributive.selfupdate)
        return;
    const VersionRelease recorded = repository->recorded_update(distributive);
    if (recorded.empty() || recorded == distributive.get_installed_version())
        return;
    std::vector<int> gone;
    for (const auto &entry : distributive.components)
        if (entry.second.get_installed_versions().empty() && entry.second.detected_by_own_package() &&
            !content_lists_left(distributive, entry.second))
            gone.push_back(entry.first);
    if (gone.empty())
        return;
    Distributive read;
    read_at(distributive, recorded, read);
    for (int id : gone)
        if (content_lists_left(read, read.components[id]))
            distributive.components[id].take_content(read.components[id]);
}

bool Installer::content_lists_left(const Distributive &distributive, const Component &component)
{
    const std::vector<RecordedPackage> left = erasable(distributive, component);
    for (const ComponentPackage &listed : component.get_packages()) {
        const std::string name = Package(listed.package_id, listed.file).get_name();
        if (name != component.major_package &&
            std::any_of(left.begin(), left.end(), [&](const RecordedPackage &package) { return package.name == name; }))
            return true;
    }
    return false;
}

bool Installer::leaves_packages(const Distributive &distributive, const Component &component)
{
    for (const RecordedPackage &package : erasable(distributive, component))
        if (package.name != component.major_package) {
            log_line("\tcomponent '" + component.name + "' is not installed, but its package '" + package.label() +
                         "' is in the RPM database",
                     5);
            return true;
        }
    return false;
}

std::vector<RecordedPackage> Installer::erasable(const Distributive &distributive, const Component &component)
{
    std::vector<RecordedPackage> recorded;
    if (!record.packages_of(distributive.distributive_id, component.component_id, recorded))
        return record.from_content(distributives, component);
    std::vector<RecordedPackage> packages;
    for (const RecordedPackage &package : recorded)
        for (const RecordedPackage &present : record.on_machine(package))
            if (std::find(packages.begin(), packages.end(), present) == packages.end())
                packages.push_back(present);
    return packages;
}

void Installer::check_removal(std::vector<Distributive> &list, const std::set<std::string> &kept,
                              const std::string &consequence)
{
    HintCollection none(hint_executor, "uninstall");
    InstalledPackageCollection packages(&none);
    // Into copies: the collection notes on each component what it gives up.
    std::vector<Distributive> copies = list;
    collect_erasures(copies, kept, packages);
    check_removal_of(packages, consequence);
}

void Installer::collect_erasures(std::vector<Distributive> &list, const std::set<std::string> &kept,
                                 InstalledPackageCollection &packages)
{
    std::set<std::string> staying = Distributive::staying_package_names(list);
    staying.insert(kept.begin(), kept.end());
    for (Distributive &distributive : list) {
        if (distributive.get_installed_version().empty())
            continue;
        std::map<int, std::vector<RecordedPackage>> erasing;
        for (const auto &entry : distributive.components)
            erasing[entry.first] = erasable(distributive, entry.second);
        distributive.collect_packages_to_uninstall(packages, staying, &erasing);
    }
}

void Installer::check_removal_of(InstalledPackageCollection &packages, const std::string &consequence)
{
    Preflight::removal_leaves_requirements(packages, os_helper->get_package_helper(), ui->get_progress(0),
                                           ui->get_progress(1), consequence);
}

void Installer::find_incomplete()
{
    putting_back.clear();
    put_back_from.clear();
    // Neither puts anything back; the uninstall erases what is recorded.
    if (mode().listing || mode().action == "uninstall")
        return;
    for (Distributive &distributive : distributives) {
        if (distributive.selfupdate)
            continue;
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            std::vector<RecordedPackage> recorded;
            if (!component.detected_by_own_package() ||
                !record.packages_of(distributive.distributive_id, entry.first, recorded) || recorded.empty())
                continue;
            // One whose own package went is taken as removed by hand, but
            // for one that the product always installs or that another
            // needs: that one comes back whatever the run's road.
            if (component.get_installed_versions().empty()) {
                if (ui->is_always_installed_component(entry.first) || requirements.required_by(entry.first, nullptr))
                    putting_back.insert({distributive.distributive_id, entry.first});
                continue;
            }
            std::string missing;
            for (const RecordedPackage &package : recorded)
                if (record.versions_of(package.name).empty())
                    missing += (missing.empty() ? "'" : ", '") + package.name + "'";
            if (missing.empty())
                continue;
            log_line("[WARNING] Component '" + component.name + "' is installed without " + missing +
                         ", which the product installed with it; this run puts it back",
                     0);
            // Installed anew, as a component not installed is.
            put_back_from[{distributive.distributive_id, entry.first}] = {
                component.get_installed_versions(), component.get_installed_distributive_versions()};
            component.get_installed_versions().clear();
            component.get_installed_distributive_versions().clear();
            putting_back.insert({distributive.distributive_id, entry.first});
        }
    }
}

bool Installer::product_on_machine() const
{
    if (components_on_machine())
        return true;
    for (const auto &entry : record.components())
        for (const RecordedPackage &package : entry.second.packages)
            if (!record.on_machine(package).empty())
                return true;
    return false;
}

void Installer::update_cached_repository()
{
    ui->set_state(4, "");
    // The cache keeps the removal scripts of every component of what is
    // installed, taken from the installed update itself: the content loaded
    // last may belong to another update, or to a distributive that did not
    // get installed.
    HintCollection hints(hint_executor, "uninstall");
    std::string unknown;
    // Kept at their recorded update for this refresh only.
    std::vector<Distributive *> left;
    for (Distributive &distributive : distributives) {
        if (distributive.get_installed_version().empty()) {
            if (!left_behind(distributive))
                continue;
            left.push_back(&distributive);
        }
        // What nothing tells is left out of the record, never taken from
        // some other update's content: a removal would trust it and erase
        // too little. The other components are recorded all the same.
        for (int id : distributive.process_installed_content(ui->get_progress(0), false, {}, true)) {
            const std::string named =
                "component '" + distributive.components[id].name + "' of distributive '" + distributive.name + "'";
            log_line("[WARNING] Neither the repository nor the cache holds the content " + named +
                         " was installed with; the cache records it as not known",
                     5);
            unknown += (unknown.empty() ? "" : ", ") + named;
        }
        read_left_from_record(distributive);
        distributive.collect_hints(hints, true);
    }
    hints.download_hints(transport, os_helper, ui->get_progress(0), ui->get_progress(1));
    auto unkeep = [&] {
        for (Distributive *distributive : left)
            distributive->get_installed_version() = VersionRelease();
    };
    try {
        record.refresh_cache(repository, distributives, unknown.empty());
    } catch (...) {
        unkeep();
        throw;
    }
    unkeep();
    // A run from the cache writes nothing: it has no newer source. What the
    // cache did not know before this run, with no earlier run unfinished, is
    // no work of this run left undone.
    if (!unknown.empty() && !cached_run() && (record_was_whole || unfinished_at_start)) {
        // The cache is not yet what a later removal needs: the run has not
        // finished its work, and the next one that reaches the repository
        // tries again.
        record.owe_refresh();
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  "The repository cache cannot record the content " + unknown +
                                      " was installed with: " + Refusal::neither_holds(config->get_cached_repo_dir()) +
                                      " it. The rest is recorded; a later run with a repository that holds it "
                                      "completes the record");
    }
    machine_changed = false;
}

void Installer::remove_cached_repository()
{
    record.remove_cache(repository);
    machine_changed = false;
}

bool Installer::report_unfinished_run()
{
    if (!record.unfinished())
        return false;
    const std::string &log_file = record.previous_log();
    const std::vector<std::string> &components = record.owed_components();
    std::string text = "[WARNING] The previous run did not finish";
    if (!components.empty()) {
        text += "; it was configuring ";
        for (std::size_t i = 0; i < components.size(); ++i)
            text += (i ? ", '" : "'") + components[i] + "'";
    }
    if (!log_file.empty())
        text += " (its log: " + log_file + ")";
    log_line(text, 0);
    return true;
}

std::vector<std::string> Installer::unfinished_left() const
{
    std::vector<std::string> left;
    for (const std::string &name : record.owed_components())
        for (const Distributive &distributive : distributives)
            for (const auto &entry : distributive.components)
                if (entry.second.name == name && entry.second.get_installed_versions().empty() &&
                    std::find(left.begin(), left.end(), name) == left.end())
                    left.push_back(name);
    return left;
}

void Installer::request_unfinished()
{
    std::vector<std::string> left = unfinished_left();
    const std::string &action = mode().action;
    if (left.empty() || action == "list" || action == "uninstall")
        return;
    // The components this run names are the operator's choice: what the
    // previous run was to install besides them is no longer owed.
    const std::set<std::string> given = config->get_given_component_names();
    if (!given.empty()) {
        std::set<std::string> dropped;
        std::string text;
        for (const std::string &name : left)
            if (!given.count(name)) {
                dropped.insert(name);
                text += (text.empty() ? "'" : ", '") + name + "'";
            }
        if (!dropped.empty()) {
            log_line("[WARNING] The previous run did not install " + text +
                         "; this run installs only the components named on its command line",
                     0);
            record.drop_components(dropped);
        }
        return;
    }
    std::string names, text;
    for (const std::string &name : config->get_component_names())
        names += (names.empty() ? "" : ",") + name;
    for (const std::string &name : left) {
        names += (names.empty() ? "" : ",") + name;
        text += (text.empty() ? "'" : ", '") + name + "'";
    }
    log_line("# The previous run did not install " + text + "; this run installs them", 0);
    requested_unfinished.insert(left.begin(), left.end());
    // Asked for as the settings file's names are, and never saved.
    config->set_run_value("components", names);
}

bool Installer::cached_run() const
{
    return mode().cache_only;
}

bool Installer::may_refresh_cache() const
{
    return mode().may_refresh_cache();
}

bool Installer::cache_record_is_whole()
{
    bool whole = true;
    for (const Distributive &distributive : distributives)
        if (!repository->record_is_whole(distributive)) {
            log_line("The cache's record of distributive '" + distributive.name +
                         "' does not cover every installed component" +
                         (may_refresh_cache() ? "; this run brings it up to date" : ""),
                     5);
            whole = false;
        }
    return whole;
}

// Written before the first script or transaction of the run: a run that
// stops before its cache refresh leaves it behind.
void Installer::record_run(const std::vector<Distributive> &list)
{
    std::vector<std::string> components;
    for (const Distributive &distributive : list) {
        if (distributive.get_version_to_install().empty())
            continue;
        for (const auto &entry : distributive.components)
            if (entry.second.selected)
                components.push_back(entry.second.name);
    }
    // What the run was asked for by name comes after its updates: owed too,
    // should the run end before it.
    std::set<std::string> asked = config->get_given_component_names();
    asked.insert(requested_unfinished.begin(), requested_unfinished.end());
    for (const Distributive &distributive : list)
        for (const auto &entry : distributive.components)
            if (asked.count(entry.second.name) && entry.second.get_installed_versions().empty() &&
                std::find(components.begin(), components.end(), entry.second.name) == components.end())
                components.push_back(entry.second.name);
    record.begin_run(config->get_value("logfile", false), components);
}

void Installer::install(std::vector<Distributive> *list, bool upgrade)
{
    log_line("", 5);
    log_line("# Starting installation", 5);
    ui->on_installation_start(list, upgrade);

    ui->set_state(4, "");
    // The self-update's own list restarts the program and keeps no record.
    HintCollection hints(hint_executor, upgrade ? "upgrade" : "install", list == &distributives ? &record : nullptr);
    for (Distributive &distributive : *list)
        distributive.collect_hints(hints, false);
    PackageCollection packages(&hints);
    std::string target;
    try {
        hints.download_hints(transport, os_helper, ui->get_progress(0), ui->get_progress(1));
        ui->set_state(3, "");
        for (Distributive &distributive : *list) {
            if (distributive.get_version_to_install().empty())
                continue;
            distributive.collect_packages_to_install(packages);
            target = distributive.get_version_to_install().to_string();
        }
        packages.download_packages(transport, ui->get_progress(0), ui->get_progress(1));
    } catch (InstallerException &e) {
        const std::string remedy = pruned_update_remedy(*list);
        if (remedy.empty())
            throw;
        throw INSTALLER_EXCEPTION("install", e.message + remedy);
    }

    ui->set_state(5, target);
    // The self-update's own list restarts the program, which refreshes no cache.
    if (list == &distributives) {
        record_run(*list);
        machine_changed = true;
    }
    packages.install_packages(os_helper->get_package_helper(), ui->get_progress(0), ui->get_progress(1));
    if (list == &distributives)
        outcome.note_installed(*list);

    // Only the distributives that installed something moved; the others keep
    // what they had, or they would drop out of the cache or be recorded at a
    // version they never got.
    for (Distributive &distributive : *list)
        if (!distributive.get_version_to_install().empty() && any_selected(distributive))
            distributive.set_installed_version(distributive.get_version_to_install());
    log_line("Installation finished successfully", 5);
    log_line("", 5);
}

std::string Installer::pruned_update_remedy(std::vector<Distributive> &list)
{
    const std::string cache = config->get_cached_repo_dir();
    for (Distributive &distributive : list) {
        if (distributive.get_version_to_install().empty() ||
            !boost::algorithm::starts_with(distributive.content_file, cache))
            continue;
        std::vector<const Update *> majors;
        UIHelper::collect_updates(distributive.get_branches(), majors, false);
        const bool newer = !majors.empty() && distributive.get_installed_version() < majors.back()->version;
        return Refusal::pruned_update(distributive.get_version_to_install(), distributive.name, machine_changed,
                                      newer ? majors.back()->version.to_string() : std::string());
    }
    return std::string();
}

void Installer::uninstall(std::vector<Distributive> *list, const std::set<std::string> &kept, bool whole)
{
    log_line("", 5);
    log_line("# Starting uninstallation", 5);

    ui->set_state(4, "");
    HintCollection hints(hint_executor, "uninstall", &record);
    for (Distributive &distributive : *list)
        distributive.collect_hints(hints, false);
    download_removal_scripts(hints, "nothing is removed");

    ui->set_state(3, "");
    InstalledPackageCollection packages(&hints);
    collect_erasures(*list, kept, packages);
    check_removal_of(packages, "nothing is removed");

    ui->set_state(6, "");
    outcome.note_erased(*list);
    if (whole)
        record.begin_whole_uninstall(config->get_value("logfile", false));
    else
        record.begin_run(config->get_value("logfile", false), {});
    machine_changed = true;
    packages.uninstall_packages(os_helper->get_package_helper(), ui->get_progress(0), ui->get_progress(1));
    for (Distributive &distributive : *list) {
        // A distributive that keeps components stays installed, without the
        // removed ones.
        bool keeps = false;
        for (auto &entry : distributive.components)
            if (entry.second.stays_installed())
                keeps = true;
        if (!keeps) {
            distributive.reset();
            continue;
        }
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            if (!component.marked_for_removal)
                continue;
            component.get_installed_versions().clear();
            component.get_installed_distributive_versions().clear();
            component.marked_for_removal = false;
        }
    }
}

void Installer::download_removal_scripts(HintCollection &hints, const std::string &consequence)
{
    try {
        hints.download_hints(transport, os_helper, ui->get_progress(0), ui->get_progress(1));
    } catch (InstallerException &e) {
        throw Refusal::scripts_not_at_hand(consequence, e.message, cached_run(), unread_repository);
    }
}

std::string Installer::cache_only_remedy() const
{
    return cached_run() ? Refusal::cache_only(unread_repository) : std::string();
}

void Installer::check_cross_requirements(bool also_clear)
{
    requirements.check_cross_requirements(also_clear);
}

bool Installer::is_component_required(int component_id, std::string *name)
{
    return requirements.is_component_required(component_id, name);
}
