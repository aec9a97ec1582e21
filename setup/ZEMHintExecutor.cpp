/*
 * Collects configuration scripts while packages are handled and runs them when their group ends.
 * process_hint files each script by type and component id; end_hints calls run_configuration,
 * which gets its ordered list from planned_scripts, asks the journal what ran before and sends the
 * rest through execute_hint to run_script. The component pointers are shared by all types, the
 * scripts are not. A script owed from elsewhere skips the collecting and goes straight to
 * run_script with the argument it was planned with.
 */
#include "ZEMHintExecutor.h"

#include <exception>

#include <boost/algorithm/string/predicate.hpp>

#include "Component.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"
#include "Refusal.h"
#include "UIHelper.h"
#include "UIProgress.h"

namespace {

// The product's components in the order they are configured.
const int component_order[] = {223, 226, 220, 222, 221, 218, 219};
const int component_count = sizeof component_order / sizeof component_order[0];

bool is_uninstall(const std::string &type)
{
    // A substring test, so a type with a prefix, such as "postuninstall", is an uninstallation as
    // well.
    return boost::algorithm::contains(type, "uninstall");
}

}

ZEMHintExecutor::ZEMHintExecutor(UIHelper *ui) : ui(ui)
{
}

bool ZEMHintExecutor::skip_package_check(Component *)
{
    return false;
}

void ZEMHintExecutor::begin_hints(int, PackagesByType &, std::vector<PackageItem> &, std::vector<PackageItem> &,
                                  std::vector<PackageItem> &, UIProgress *, UIProgress *, const std::string &)
{
}

void ZEMHintExecutor::end_hints(int, PackagesByType &, std::vector<PackageItem> &, std::vector<PackageItem> &,
                                std::vector<PackageItem> &, UIProgress *total_progress, UIProgress *item_progress,
                                const std::string &type)
{
    // The group's scripts start only here, once its hints have been stored.
    run_configuration(type, total_progress, item_progress);
}

void ZEMHintExecutor::process_hint(const std::string &local_file, const std::string &, Component *component,
                                   UIProgress *, const std::string &type)
{
    // A second script for the same type and component replaces the first. The component is kept as
    // a bare pointer, so it has to outlive the run of the scripts.
    hints_by_type[type][component->component_id] = local_file;
    stored_components[component->component_id] = component;
    get_logger()->log("\tStoring " + type + " hint '" + local_file + "'", 10);
}

std::string ZEMHintExecutor::get_progress_text(const std::string &, int)
{
    return std::string();
}

std::vector<PlannedScript> ZEMHintExecutor::planned_scripts(const std::string &type)
{
    const bool uninstall = is_uninstall(type);
    std::vector<PlannedScript> planned;
    // A type without any stored script gets an empty map here, and so an empty plan.
    const std::map<int, std::string> &hints = hints_by_type[type];
    for (int i = 0; i < component_count; ++i) {
        // With seven entries, i = 0 picks 223 for an installation and, through index 6, 219 for an
        // uninstallation.
        const int id = component_order[uninstall ? component_count - 1 - i : i];
        // The walk goes by component_order, so a script stored for an id outside that list is
        // never planned.
        auto hint = hints.find(id);
        if (hint == hints.end())
            continue;
        const Component *component = stored_components[id];
        planned.push_back(PlannedScript{type, id, component->name, hint->second, packages_argument(component, type)});
    }
    return planned;
}

void ZEMHintExecutor::run_configuration(const std::string &type, UIProgress *total_progress,
                                        UIProgress *item_progress)
{
    // True for a type that begins with "post". It decides whether a quit ends the run at once or
    // waits until the other scripts have had their turn.
    const bool after_transaction = type.compare(0, 4, "post") == 0;
    std::exception_ptr ended;
    const std::vector<PlannedScript> planned = planned_scripts(type);
    // The journal gets the whole plan before the first script starts, so it knows of the scripts
    // that an interruption would leave behind.
    if (journal)
        journal->scripts_begin(planned);
    total_progress->set_text("Performing ZEM 6.0 " + type + " configuration");
    std::size_t next = 0;
    // Walks all components, not just the planned ones, so progress counts places in the order:
    // with scripts for 220 and 219 alone, an installation starts them at 2 and 6 of 7. The plan
    // was built in this same order, which is why one index, next, is enough to match it.
    for (int i = 0; i < component_count; ++i) {
        total_progress->set_progress(i, component_count);
        const int id = component_order[is_uninstall(type) ? component_count - 1 - i : i];
        // The end of the plan is tested first, as planned[next] does not exist there.
        if (next == planned.size() || planned[next].component_id != id)
            continue;
        // next moves on before the script is tried, so a skipped or failed script does not hold up
        // the ones behind it.
        const PlannedScript &script = planned[next++];
        Component *component = stored_components[id];
        item_progress->set_text("Configuring component '" + component->name + "'");
        if (journal && journal->ran_before(script)) {
            get_logger()->log("\tThe " + type + " script of component '" + component->name +
                                  "' ran in the previous run, which did not go on past it; it is not run again",
                              5);
            continue;
        }
        try {
            execute_hint(component, script.file, item_progress, type);
            if (journal)
                journal->script_ended(script, true);
        } catch (const InstallerException &e) {
            // What the script left undone the run cannot tell; its output can.
            const std::string message = script_failed(e.message);
            get_logger()->log("[ERROR] " + message, 1);
            // The interface decides by how show_error ends: a plain return means carry on, an
            // exception means the operator quits.
            try {
                ui->show_error(message, true);
                // Skipped: the operator carries on without it.
                if (journal)
                    journal->script_ended(script, true);
            } catch (const UIQuitException &) {
                // The transaction is done: the other components' scripts
                // after it still run now, not left to the next run.
                if (!after_transaction)
                    throw;
                // Only the first quit is kept. script_ended is not called on this path, so the
                // journal is not told that this script has ended.
                if (!ended)
                    ended = std::current_exception();
            } catch (const UIFailedQuitException &) {
                if (!after_transaction)
                    throw;
                // The stored exception keeps its type, so the caller can still tell the two ways
                // of quitting apart after the loop.
                if (!ended)
                    ended = std::current_exception();
            }
        }
    }
    // Comes before the rethrow, so the group is closed in the journal even when a quit was put
    // off. A quit thrown straight out of the loop does not get here.
    if (journal)
        journal->scripts_end();
    if (ended)
        std::rethrow_exception(ended);
}

std::string ZEMHintExecutor::packages_argument(const Component *component, const std::string &type)
{
    std::string names;
    auto add = [&names](const std::string &name) { names += (names.empty() ? "" : " ") + name; };
    // An uninstallation names the packages, the other types name the package files.
    if (is_uninstall(type))
        for (const std::string &name : component->get_package_names())
            add(name);
    else
        for (const ComponentPackage &package : component->get_packages())
            add(package.file);
    // The quotes are characters of the argument itself: files a.rpm and b.rpm give "a.rpm b.rpm",
    // and a component without packages gives just the two quotes.
    return "\"" + names + "\"";
}

void ZEMHintExecutor::execute_hint(Component *component, const std::string &local_file, UIProgress *item_progress,
                                   const std::string &type)
{
    item_progress->set_text("Reconfigurating " + component->name);
    run_script(local_file, packages_argument(component, type));
}

void ZEMHintExecutor::run_owed_script(const PlannedScript &script, UIProgress *item_progress)
{
    // Uses only what the plan recorded, so it needs no earlier process_hint for this component.
    item_progress->set_text("Reconfigurating " + script.component);
    run_script(script.file, script.argument);
}

void ZEMHintExecutor::run_script(const std::string &local_file, const std::string &packages)
{
    // The shell by its full path and every name in one argument: nothing
    // from the repository reaches a command line or a search of PATH.
    const char *arguments[] = {"/bin/sh", local_file.c_str(), "--packages", packages.c_str(), nullptr};
    std::string output, error_output;
    int status = os_helper->execute_command(arguments, output, error_output);
    // Logged before the status is judged, so the output of a failed script is in the log too.
    get_logger()->log("ZEMHintExecutor::execute_hint - " + local_file + "\n\t\t\tstdout:\n" + output +
                          "\n\t\t\tstderr:\n" + error_output,
                      20);
    // Any status but 0 is a failure. The error output becomes part of the message, which
    // run_configuration shows to the operator.
    if (status != 0)
        throw INSTALLER_EXCEPTION("execute_hint", "Failed to execute hint " + local_file + ":\n" + error_output);
}
