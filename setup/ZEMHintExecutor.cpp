#include "ZEMHintExecutor.h"

#include <exception>

#include <boost/algorithm/string/predicate.hpp>

#include "Component.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"
#include "UIHelper.h"
#include "UIProgress.h"

namespace {

// The product's components in the order they are configured.
const int component_order[] = {223, 226, 220, 222, 221, 218, 219};
const int component_count = sizeof component_order / sizeof component_order[0];

bool is_uninstall(const std::string &type)
{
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
    run_configuration(type, total_progress, item_progress);
}

void ZEMHintExecutor::process_hint(const std::string &local_file, const std::string &, Component *component,
                                   UIProgress *, const std::string &type)
{
    hints_by_type[type][component->component_id] = local_file;
    stored_components[component->component_id] = component;
    get_logger()->log("\tStoring " + type + " hint '" + local_file + "'", 10);
}

std::string ZEMHintExecutor::get_progress_text(const std::string &, int)
{
    return std::string();
}

void ZEMHintExecutor::run_configuration(const std::string &type, UIProgress *total_progress,
                                        UIProgress *item_progress)
{
    const bool uninstall = is_uninstall(type);
    const bool after_transaction = type.compare(0, 4, "post") == 0;
    std::exception_ptr ended;
    const std::map<int, std::string> &hints = hints_by_type[type];
    total_progress->set_text("Performing ZEM 6.0 " + type + " configuration");
    for (int i = 0; i < component_count; ++i) {
        const int id = component_order[uninstall ? component_count - 1 - i : i];
        total_progress->set_progress(i, component_count);
        auto hint = hints.find(id);
        if (hint == hints.end())
            continue;
        Component *component = stored_components[id];
        item_progress->set_text("Configuring component '" + component->name + "'");
        try {
            execute_hint(component, hint->second, item_progress, type);
        } catch (const InstallerException &e) {
            // What the script left undone the run cannot tell; its output can.
            const std::string message = e.message + "\nOnce what the script tells is mended, run zem-setup again "
                                                    "to go on";
            get_logger()->log("[ERROR] " + message, 1);
            if (!after_transaction) {
                ui->show_error(message, true);
                continue;
            }
            // The transaction is done: the other components' scripts after
            // it still run, as no later run would run them.
            try {
                ui->show_error(message, true);
            } catch (const UIQuitException &) {
                if (!ended)
                    ended = std::current_exception();
            } catch (const UIFailedQuitException &) {
                if (!ended)
                    ended = std::current_exception();
            }
        }
    }
    if (ended)
        std::rethrow_exception(ended);
}

void ZEMHintExecutor::execute_hint(Component *component, const std::string &local_file, UIProgress *item_progress,
                                   const std::string &type)
{
    item_progress->set_text("Reconfigurating " + component->name);

    std::string names;
    auto add = [&names](const std::string &name) { names += (names.empty() ? "" : " ") + name; };
    if (is_uninstall(type))
        for (const std::string &name : component->get_package_names())
            add(name);
    else
        for (const ComponentPackage &package : component->get_packages())
            add(package.file);
    const std::string packages = "\"" + names + "\"";

    // The shell by its full path and every name in one argument: nothing
    // from the repository reaches a command line or a search of PATH.
    const char *arguments[] = {"/bin/sh", local_file.c_str(), "--packages", packages.c_str(), nullptr};
    std::string output, error_output;
    int status = os_helper->execute_command(arguments, output, error_output);
    get_logger()->log("ZEMHintExecutor::execute_hint - " + local_file + "\n\t\t\tstdout:\n" + output +
                          "\n\t\t\tstderr:\n" + error_output,
                      20);
    if (status != 0)
        throw INSTALLER_EXCEPTION("execute_hint", "Failed to execute hint " + local_file + ":\n" + error_output);
}
