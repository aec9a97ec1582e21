#include "BatchUIHelper.h"

#include "BranchUpdates.h"
#include "Config.h"
#include "Distributive.h"
#include "ComponentDependenciesChecker.h"
#include "InstallerException.h"
#include "Logger.h"
#include "PasswordMask.h"

namespace {

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

std::string trim_blanks(const std::string &text)
{
    std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The message of an answer whose product model is not part of this build yet.
std::string not_built(const char *what)
{
    return std::string(what) + " is not available in this build";
}

}

BatchUIHelper::BatchUIHelper(std::ostream &records, std::ostream &errors)
    : product_installed(false), protocol(records), errors(errors)
{
}

bool BatchUIHelper::framed() const
{
    return config && config->get_value("batch_mode", false) == "kqup2date";
}

void BatchUIHelper::init(Config *config, OSHelper *os_helper)
{
    UIHelper::init(config, os_helper);

    std::string components = config->get_value("components", false);
    if (!components.empty()) {
        std::string::size_type start = 0;
        for (;;) {
            std::string::size_type comma = components.find(',', start);
            std::string piece = components.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            requested_components[trim_blanks(piece)] = false;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        log_line("# Selected components", 0);
        for (const auto &requested : requested_components)
            log_line("\t" + requested.first, 0);
    }

    std::string update = config->get_value("update", false);
    if (!update.empty())
        log_line("# Selected version - " + update, 0);
}

bool BatchUIHelper::choose_version_to_install(Distributive *, std::vector<BranchUpdates> &, bool)
{
    throw INSTALLER_EXCEPTION("choose_version_to_install", not_built("Choosing a version from the settings"));
}

bool BatchUIHelper::choose_components_to_install(std::vector<Distributive> *, ComponentDependenciesChecker *)
{
    throw INSTALLER_EXCEPTION("choose_components_to_install", not_built("Choosing components from the settings"));
}

bool BatchUIHelper::show_installed_version(std::vector<Distributive> *distributives,
                                           ComponentDependenciesChecker *checker)
{
    const std::string product = config->get_value("productname", true);
    product_installed = false;
    std::map<int, const Component *> missing;
    for (const Distributive &distributive : *distributives) {
        if (distributive.get_installed_version().empty())
            continue;
        if (!product_installed) {
            log_line("# " + product + " installed versions:", 0);
            product_installed = true;
        }
        log_line("\tDistributive '" + distributive.name + "' installed versions is '" +
                     distributive.get_installed_version().to_string() + "'",
                 0);
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            const std::vector<VersionRelease> &installed = component.get_installed_versions();
            if (installed.empty()) {
                bool optional_kind = component.type.find("resolve") != std::string::npos ||
                                     component.type.find("third_party") != std::string::npos;
                if (!optional_kind && checker->is_component_required(entry.first, nullptr))
                    missing[entry.first] = &component;
            } else if (!component.hidden) {
                log_line("\t\tComponent '" + component.name +
                             (installed.size() == 1 ? "' installed version is:" : "' installed versions are:"),
                         0);
                for (const VersionRelease &version : installed)
                    log_line("\t\t\t'" + version.to_string() + "'", 0);
            }
        }
    }
    for (const auto &entry : missing)
        log_line("\t\t[WARNING] Component '" + entry.second->name + "' is required but not installed", 0);
    if (missing.empty()) {
        config->set_value("installation_type", "");
    } else {
        config->set_value("installation_type", "repair");
        log_line("# Need to repair installation before any other operations", 0);
    }
    if (!product_installed)
        log_line("# " + product + " is not installed", 0);

    for (const Distributive &distributive : *distributives)
        for (const auto &entry : distributive.components) {
            auto requested = requested_components.find(entry.second.name);
            if (requested != requested_components.end())
                requested->second = true;
        }
    bool unknown = false;
    for (const auto &requested : requested_components)
        if (!requested.second) {
            log_line("[ERROR] Specified component '" + requested.first + "' does not exist", 0);
            unknown = true;
        }
    if (unknown)
        throw INSTALLER_EXCEPTION("show_installed_version", "Some specified components do not exist");
    return true;
}

bool BatchUIHelper::show_no_components(Distributive *)
{
    log_line("# No components available to install. Perhaps you should upgrade your installation to released "
             "version of " + config->get_value("productname", true),
             0);
    return false;
}

void BatchUIHelper::set_state(int state, const std::string &text)
{
    switch (state) {
    case 0:
        // The address may carry a user:password part.
        report_stage("Initializing repository (" + mask_address_password(text) + ")", 0);
        break;
    case 2:
        current_distributive_name = text;
        report_stage("Initializing '" + current_distributive_name + "'", 0);
        break;
    case 3:
        begin_download();
        break;
    case 4:
        begin_hints_download();
        break;
    case 5:
        begin_install(text);
        break;
    case 6:
        report_stage("Uninstalling packages", 0);
        break;
    case 8:
        report_stage("Installing components", 1);
        break;
    case 9:
        report_stage(text.empty() ? "Installing updates" : "Installing updates from " + text, 1);
        break;
    default:
        throw INSTALLER_EXCEPTION("set_state", "Unknown UI state " + std::to_string(state));
    }
}

void BatchUIHelper::report_stage(const std::string &text, int level)
{
    if (framed())
        protocol.stage(text, level);
    log_line("# " + text, level);
}

void BatchUIHelper::begin_download()
{
    if (framed())
        protocol.begin_download();
    log_line("# Downloading packages", 0);
}

void BatchUIHelper::begin_hints_download()
{
    log_line("# Downloading configuration scripts", 0);
}

void BatchUIHelper::begin_install(const std::string &uid)
{
    if (framed())
        protocol.begin_install(uid);
    log_line("# Installing packages", 0);
}

void BatchUIHelper::list_updates(const std::vector<const Update *> &updates)
{
    std::vector<BatchProtocol::UpdateItem> items;
    for (const Update *update : updates)
        items.push_back({update->version.to_string(), update->description, update->size_major});
    protocol.list_updates(items);
}

void BatchUIHelper::show_welcome()
{
    log_line("# This program will help you to install/upgrade " + config->get_value("productname", true) +
                 " software on your computer",
             0);
}

void BatchUIHelper::show_need_install_selfupdates(const std::vector<Update> &updates)
{
    log_line("# Need to upgrade installer, next updates are available", 0);
    for (const Update &update : updates)
        log_line("\t" + update.version.to_string(), 0);
}

bool BatchUIHelper::show_finished(const std::vector<Distributive> *distributives, int result)
{
    std::string outcome, locations, note;
    compose_final_message(distributives, result, outcome, locations, note);
    if (!outcome.empty())
        log_line("\n# " + outcome, 0);
    if (!locations.empty())
        log_line(locations, 0);
    if (!note.empty())
        log_line(note, 0);
    if (framed())
        protocol.finish_operation();
    return true;
}

void BatchUIHelper::show_error(const std::string &message, bool)
{
    log_line("[ERROR] " + message, 1);
    if (framed()) {
        protocol.report_error(message);
    } else {
        errors << "[ERROR] " << message << "\n";
        errors.flush();
    }
    throw UIFailedQuitException();
}

UIProgress *BatchUIHelper::get_progress(int level)
{
    BatchUIProgress &progress = progress_by_level[level];
    progress.level = level;
    progress.config = config;
    return &progress;
}

void BatchUIHelper::on_requested_component(Component *)
{
}
