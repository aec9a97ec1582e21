#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "InstallerException.h"
#include "LinuxTransport.h"
#include "Logger.h"
#include "MachineLock.h"
#include "ProgramDirectory.h"
#include "Repository.h"
#include "SafeFile.h"
#include "SelfRestart.h"
#include "SimpleLogger.h"
#include "StopSignals.h"
#include "TextConfig.h"
#include "UsageText.h"
#include "VisibleText.h"
#include "ZEMBatchUIHelper.h"
#include "ZEMConsoleUIHelper.h"
#include "ZEMHintExecutor.h"
#include "ZEMInstaller.h"
#include "ZEMLinuxHelper.h"

namespace {

const char program_name[] = "zem-setup";
const char settings_dir[] = "/etc/opt/zem/setup";
const char machine_lock_file[] = "/var/opt/zem/setup/zem-setup.lock";
// The RPM public-key package of the product's signing key.
const char signing_key_id[] = "gpg-pubkey-3c9d6e4f";

void put_defaults(TextConfig &config)
{
    config.set_value("productname", "Brannock Zemlane");
    config.set_value("nodeps", "");
    config.set_value("pubkeyid", signing_key_id);
    config.set_value("version", "6.0");
    config.set_value("release", "295");
    config.set_value("libdir", "/opt/zem/setup/lib");
    config.set_value("mode", "console");
    config.set_value("logdir", "/var/log/zem/setup");
    config.set_value("downloaddir", "/var/opt/zem/setup/downloads");
    config.set_value("cached_repo", std::string(settings_dir) + "/cached_repo/");
}

std::string start_time_stamp(std::time_t start)
{
    char stamp[64];
    std::tm local;
    localtime_r(&start, &local);
    std::strftime(stamp, sizeof stamp, "%y.%m.%d_%H.%M.%S", &local);
    return stamp;
}

// A run of the same second as an earlier one (the one before a restart, say)
// keeps that run's log: its own is named after the next free second.
std::string unused_log_prefix(const std::string &log_dir)
{
    struct stat status;
    std::time_t start = std::time(nullptr);
    while (lstat((log_dir + "/" + start_time_stamp(start) + "_zem-setup.log").c_str(), &status) == 0)
        ++start;
    return log_dir + "/" + start_time_stamp(start);
}

// The run log is the process logger while it lives.
class RunLog
{
public:
    explicit RunLog(Config *config) : logger(config) { set_logger(&logger); }
    ~RunLog() { set_logger(nullptr); }
    RunLog(const RunLog &) = delete;
    RunLog &operator=(const RunLog &) = delete;

private:
    SimpleLogger logger;
};

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

// The full-screen interface when no batch action was asked for, else the
// batch one.
std::unique_ptr<UIHelper> create_user_interface(const std::string &action)
{
    if (action.empty())
        return std::make_unique<ZEMConsoleUIHelper>();
    return std::make_unique<ZEMBatchUIHelper>();
}

void tell_failed_restart(UIHelper &ui, Config &config, const std::string &cause)
{
    const std::string p = program_name;
    try {
        // The way it was started works whatever failed here: the installed
        // build is now the newest, so that run makes no self-update.
        ui.show_error("Failed to restart " + p + " after self-update: " + cause + ".\nThe self-update is done: run " +
                          p + " again the way it was started, with the same arguments, to continue " +
                          "install/upgrade the '" + config.get_value("productname", true) + "'.",
                      false);
    } catch (UIFailedQuitException &) {
        // The batch interface's way of ending after an error it has shown.
    }
}

// One installer run. Its objects come in the order repository, transport,
// user interface, configuration-script runner, installer, and all but the
// user interface (which must outlive the others) go when it returns.
// finished is set once the run's last change to the machine is made: the
// installer is through and the run does not go on in a restarted program.
// A stop from then on ends only the display.
void run_installer(TextConfig &config, ZEMLinuxHelper &linux_helper, MachineLock &machine_lock,
                   std::unique_ptr<UIHelper> &ui, char *argv[], int &result, bool &finished)
{
    Repository repository;
    LinuxTransport transport;
    std::string action = config.get_value("action", false);
    ui = create_user_interface(action);
    ui->program_name = program_name;
    ZEMHintExecutor hint_executor(ui.get());
    ZEMInstaller installer(&config, &repository, &linux_helper, ui.get(), &transport, &hint_executor);

    result = installer.execute();
    if (result == -100 && !action.empty()) {
        // The restart goes on with what was asked for: a stop stops that too.
        stop_if_signalled();
        log_line("# Starting zem-setup after self-update", 0);
        try {
            restart_program(program_name, argv, machine_lock);
        } catch (InstallerException &e) {
            result = -1;
            finished = true;
            // The run has just told of a successful self-update.
            tell_failed_restart(*ui, config, e.message);
        }
        return;
    }
    finished = true;
    if (result == 0)
        config.save_text_config(settings_dir);
}

int run(int argc, char *argv[])
{
    StopSignals stop_signals;
    bool restarted = started_by_self_update();
    ZEMLinuxHelper linux_helper;
    linux_helper.check_sup_arch();

    TextConfig config;
    config.set_product("zem");
    put_defaults(config);

    std::string program_dir = program_directory(argv[0], linux_helper);
    if (!program_dir.empty() && config.load_text_config((program_dir + "installer").c_str()))
        program_dir = normalize_program_directory(program_dir);
    else
        program_dir.clear();
    config.load_text_config(settings_dir);

    if (!config.parse_command_line_args(argc, argv, usage_text))
        return -1;
    // A build that still finds itself behind would restart into the same
    // self-update for ever; the restart goes on with the user's request.
    if (restarted)
        config.set_run_value("skip_self_update_check", "yes");

    std::string batch_mode = config.get_value("batch_mode", false);
    if (batch_mode == "print_config") {
        std::cout << config.print_config() << std::endl;
        return 0;
    }
    MachineLock machine_lock(machine_lock_file, handed_over_lock());
    // A run cut off while it saved the settings left its temporary copy.
    safe_file::remove_leftovers(settings_dir, "." + safe_file::base_name(config.get_config_file(settings_dir)) + ".",
                                S_IFREG);
    if (batch_mode == "set_config") {
        config.save_text_config(settings_dir);
        return 0;
    }

    config.set_value("logdir_current", unused_log_prefix(config.get_value("logdir", true)));
    linux_helper.create_dest_dir(config.get_value("logdir_current", true));
    config.set_value("logfile", config.get_value("logdir_current", true) + "_zem-setup.log");
    RunLog run_log(&config);

    log_line("# zem-setup " + config.get_value("version", true) + "-" + config.get_value("release", true), 0);
    log_line("Loaded config from '" + config.get_config_file(settings_dir) + "'", 1);
    if (!program_dir.empty()) {
        log_line("Using local files located at '" + program_dir + "'", 0);
        config.set_run_value("repository", "standalone");
        config.set_run_value("downloaddir", program_dir);
    }

    int result = -1;
    bool finished = false;
    std::unique_ptr<UIHelper> ui;
    try {
        run_installer(config, linux_helper, machine_lock, ui, argv, result, finished);
    } catch (StopSignalException &) {
        // Told below, whenever the signal came.
    } catch (InstallerException &e) {
        log_line("[ERROR] " + e.where + ", " + e.message, 0);
    } catch (const char *text) {
        log_line(std::string("[ERROR] caught next error message: ") + text, 0);
    } catch (...) {
        log_line("Unknown internal error occurred.", 0);
    }
    if (int signal = stop_signal()) {
        // The terminal is restored first, so that the line is seen there.
        ui.reset();
        if (finished) {
            const std::string after = " after the run's last change to the machine; the run keeps its outcome";
            log_line("[WARNING] Stopped by " + stop_signal_text(signal) + after, 0);
            return result;
        }
        log_line("[ERROR] Stopped by " + stop_signal_text(signal) + "; the run did not finish: run zem-setup again to "
                 "finish what it began", 0);
        flush_log();
        return 128 + signal;
    }
    return result;
}

}

int main(int argc, char *argv[])
{
    try {
        return run(argc, argv);
    } catch (InstallerException &e) {
        std::cerr << "\n[ERROR] " << visible_text(e.message) << std::endl;
    } catch (const char *text) {
        std::cerr << "\n[ERROR] caught next error message: " << visible_text(text) << std::endl;
    } catch (...) {
        std::cerr << "\nUnknown internal error occurred." << std::endl;
    }
    return -1;
}
