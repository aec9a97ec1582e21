// Runs the full-screen interface's screens over a product model built in
// code, for the terminal tests.
//
// Usage: console-screens [--results FILE] [--log FILE] [--settings DIR] [--user]
//                        [name=value...] OPERATION...
//
// Each operation appends "<operation> -> <outcome>" to the results file as
// soon as it ends, and a last line "settings -> ..." gives the settings the
// screens write; the log file gets "<level>\t<text>" lines. --settings loads
// DIR/zem.xml, so that the configure screen saves there; --user runs as if
// not as root. Operations: init, welcome, config, state:CODE[:TEXT],
// progress:CODE (bars at 50% and 25%, the second one's text the setting
// "item" when given, polled until the results file's ".stop" file appears),
// error, error_skippable (the message is the setting "message"), finished:RESULT, selfupdate, installed, type, action,
// release:UPGRADE, version:UPGRADE, components, nocomponents, dialog, wait
// (a key). The setting "model" names the product model (ProductModel.h);
// "branches=none" takes the Server's branches away; "outside=TEXT" ends every
// text of the model that a repository or the RPM database gives (names,
// descriptions, releases of versions) with TEXT.

#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Component.h"
#include "ConsoleUIHelper.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "Logger.h"
#include "ProductModel.h"
#include "TextConfig.h"
#include "UIProgress.h"
#include "WidgetCurses.h"

namespace {

// Turns each log call into one "<level><tab><text>" line of a file. It has to outlive its time as
// process logger: main installs it with set_logger, and clears that pointer again before the
// object goes.
class FileLogger : public Logger
{
public:
    explicit FileLogger(const std::string &path) : out(path) {}
    // std::endl flushes at every line, so the file is complete up to the last message even when
    // the process is killed while a screen is still up.
    void log(const std::string &text, int level) override { out << level << "\t" << text << std::endl; }

private:
    std::ofstream out;
};

// Overrides only the root check; anything else a screen asks of the system goes to LinuxHelper
// itself. The answer is root unless main clears the flag for --user.
class TestOS : public LinuxHelper
{
public:
    bool is_root() override { return root; }
    bool root = true;
};

// The interface with its frame reachable for the operations that show a
// plain work screen.
class ScreensUI : public ConsoleUIHelper
{
public:
    // Replaces the current work screen with one of its own, then shows the dialog over it. The 1,
    // 2 and 3 passed after the arrays are their lengths, so a line or button added to an array
    // needs its count changed too.
    int question()
    {
        const char *buttons[] = {"[ Quit ]"};
        clear_work_screen();
        work_screen = create_work_screen("Question", buttons, 1, 0);
        const char *lines[] = {"<C>Really go on?", "<C>Think twice."};
        const char *answers[] = {"[ Yes ]", "[ No ]", "[ Later ]"};
        return show_centered_dialog(work_screen, lines, 2, answers, 3, "<C><#RT></33> Sure? <!33><#LT>", 2);
    }
};

bool file_exists(const std::string &path)
{
    // F_OK asks only whether the path can be reached, not whether it may be read. A file in a
    // directory that can't be searched counts as absent.
    return access(path.c_str(), F_OK) == 0;
}

// Lists component ids by flag, joined with commas. With 1 and 3 selected and 2 marked for removal
// the text is "selected 1,3 removed 2". With no flag set both lists are empty but the labels stay,
// giving "selected  removed " with two spaces in the middle.
std::string flags(ProductModel &model)
{
    std::string selected, removed;
    for (auto &entry : model.server().components) {
        if (entry.second.selected)
            selected += (selected.empty() ? "" : ",") + std::to_string(entry.first);
        if (entry.second.marked_for_removal)
            removed += (removed.empty() ? "" : ",") + std::to_string(entry.first);
    }
    return "selected " + selected + " removed " + removed;
}

// Gives the colon-separated part at index, counted from 0, or an empty string when there are fewer
// parts. In "state:12:Checking", index 1 starts at 6 and ends before the colon at 8, giving "12";
// index 3 gives "". A part ends at the next colon, so a TEXT can't contain one.
std::string field(const std::string &operation, int index)
{
    std::string::size_type start = 0;
    for (int i = 0; i < index; ++i) {
        start = operation.find(':', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    // For the last part find returns npos, and the huge count that results is cut by substr to the
    // rest of the string.
    return operation.substr(start, operation.find(':', start) - start);
}

void mark_version(VersionRelease &version, const std::string &mark)
{
    // A version without a release stays without one, so the mark never makes an empty release look
    // filled. With the mark "X", release "295" becomes "295X".
    if (!version.release.empty())
        version.release += mark;
}

// Updates carry branches of their own, so this calls itself on them and stops where a list of
// branches is empty. At each level it marks the update's version and those of its components.
void mark_updates(std::vector<BranchUpdates> &branches, const std::string &mark)
{
    for (BranchUpdates &branch : branches)
        for (Update &update : branch.updates) {
            mark_version(update.version, mark);
            for (auto &entry : update.components)
                mark_version(entry.second, mark);
            mark_updates(update.branches, mark);
        }
}

// Changes the model in place, so it must run once and before the operations: a second call would
// append the mark again.
void mark_outside_texts(ProductModel &model, const std::string &mark)
{
    for (Distributive &distributive : model.distributives) {
        distributive.name += mark;
        mark_version(distributive.installed_version, mark);
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            component.name += mark;
            for (VersionRelease &version : component.installed_versions)
                mark_version(version, mark);
            for (VersionRelease &version : component.installed_distributive_versions)
                mark_version(version, mark);
        }
        mark_updates(distributive.branches, mark);
    }
    for (ProductRelease &release : model.releases) {
        release.name += mark;
        release.description += mark;
        for (auto &entry : release.versions)
            mark_version(entry.second, mark);
    }
    for (Update &update : model.selfupdates)
        mark_version(update.version, mark);
}

void run_progress(ConsoleUIHelper &ui, int code, const std::string &item_text, const std::string &stop_file)
{
    // The outcome line comes only after the stop file appears, so a test can look at the bars for
    // as long as it needs. A stop file already present ends the operation right after the bars are
    // set, also for a second progress operation in the same run.
    ui.set_state(code, "");
    UIProgress *stage = ui.get_progress(0), *item = ui.get_progress(1);
    stage->set_text("Downloading packages (1 of 2)");
    stage->set_progress(50, 100);
    item->set_text(item_text.empty() ? "zem-mn-6.2-5.i386.rpm" : item_text);
    item->set_progress(25, 100);
    while (!file_exists(stop_file)) {
        // Only the first bar is polled. The pause keeps the loop from using a whole processor and
        // delays the end by about 10 ms at most.
        stage->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// What the operation left to see, after "returned".
std::string run(ScreensUI &ui, TextConfig &config, TestOS &os, ProductModel &model, const std::string &operation,
                const std::string &stop_file)
{
    std::string name = field(operation, 0);
    if (name == "init") {
        ui.init(&config, &os);
    } else if (name == "welcome") {
        ui.show_welcome();
    } else if (name == "config") {
        ui.show_config_screen();
    } else if (name == "state") {
        // CODE must be a number, since std::stoi throws on an empty or non-numeric part. TEXT may
        // be left out and is then empty.
        ui.set_state(std::stoi(field(operation, 1)), field(operation, 2));
    } else if (name == "progress") {
        run_progress(ui, std::stoi(field(operation, 1)), config.get_value("item", false), stop_file);
    } else if (name == "error" || name == "error_skippable") {
        ui.show_error(config.get_value("message", false), name == "error_skippable");
    } else if (name == "finished") {
        return ui.show_finished(&model.distributives, std::stoi(field(operation, 1))) ? "true" : "false";
    } else if (name == "selfupdate") {
        ui.show_need_install_selfupdates(model.selfupdates);
    } else if (name == "installed") {
        // The result is kept in a variable first because the operands of + have no fixed order:
        // inside the expression, the settings could be read before the screen has changed them.
        // The branches below that report settings, versions or flags do the same.
        bool shown = ui.show_installed_version(&model.distributives, &model.checker);
        return std::string(shown ? "true" : "false") + " installation_type " +
               config.get_value("installation_type", false) + " action " + config.get_value("action", false);
    } else if (name == "type") {
        ui.show_choose_installation_type_screen();
        return "installation_type " + config.get_value("installation_type", false) + " action " +
               config.get_value("action", false);
    } else if (name == "action") {
        bool shown = ui.show_choose_action();
        return std::string(shown ? "true" : "false") + " action " + config.get_value("action", false);
    } else if (name == "release") {
        // An outcome of "chosen -1" means that the screen left the index untouched.
        int chosen = -1;
        bool shown = ui.choose_product_release(model.releases, field(operation, 1) == "1", &chosen);
        return std::string(shown ? "true" : "false") + " chosen " + std::to_string(chosen);
    } else if (name == "version") {
        Distributive &server = model.server();
        bool shown = ui.choose_version_to_install(&server, server.branches, field(operation, 1) == "1");
        return std::string(shown ? "true" : "false") + " version '" + server.version_to_install.to_string() + "'";
    } else if (name == "components") {
        bool shown = ui.choose_components_to_install(&model.distributives, &model.checker);
        return std::string(shown ? "true " : "false ") + flags(model);
    } else if (name == "nocomponents") {
        return ui.show_no_components(&model.server()) ? "true" : "false";
    } else if (name == "dialog") {
        return "answer " + std::to_string(ui.question());
    } else if (name == "wait") {
        // Straight from the terminal: a curses read would repaint the screen.
        char key;
        // Takes a single byte, so a key that sends several, such as an arrow key, leaves the rest
        // for whatever reads next. End of input and a read error both give "no key".
        if (read(STDIN_FILENO, &key, 1) != 1)
            return "no key";
    } else {
        throw INSTALLER_EXCEPTION("run", "unknown operation " + operation);
    }
    // Operations with nothing to report end here, and main then writes just "returned".
    return std::string();
}

}

int main(int argc, char **argv)
{
    std::string results_path = "/dev/null", log_path = "/dev/null", settings_dir;
    TestOS os;
    TextConfig config;
    config.set_product("zem");
    // The log names are fixed, where setup/main.cpp takes them from the clock, so a screen that
    // shows them has the same text in every run.
    const std::pair<const char *, const char *> defaults[] = {
        {"productname", "Brannock Zemlane"},
        {"version", "6.0"},
        {"release", "295"},
        {"logfile", "/var/log/zem/setup/13.02.28_17.05.09_zem-setup.log"},
        {"logdir_current", "/var/log/zem/setup/13.02.28_17.05.09"},
        {"repository", "http://repo.example/zem"},
        {"downloaddir", "/var/opt/zem/setup/downloads"},
        {"model", "fresh"},
    };
    for (const auto &setting : defaults)
        config.set_value(setting.first, setting.second);

    std::vector<std::string> operations;
    // Settings are collected and applied after the loop, so they win over the settings file
    // wherever --settings stands among the arguments.
    std::vector<std::pair<std::string, std::string>> settings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last, without its value, fails this test and the similar ones below. It
        // ends up among the operations, where run refuses it as unknown. An argument with "="
        // becomes a setting, split at the first one: "message=a=b" sets message to "a=b". An
        // operation therefore can't contain "=".
        if (arg == "--results" && i + 1 < argc)
            results_path = argv[++i];
        else if (arg == "--log" && i + 1 < argc)
            log_path = argv[++i];
        else if (arg == "--settings" && i + 1 < argc)
            settings_dir = argv[++i];
        else if (arg == "--user")
            os.root = false;
        else if (arg.find('=') != std::string::npos)
            settings.emplace_back(arg.substr(0, arg.find('=')), arg.substr(arg.find('=') + 1));
        else
            operations.push_back(arg);
    }
    // As in the program: the settings file first, the command line over it.
    if (!settings_dir.empty())
        config.load_text_config(settings_dir.c_str());
    for (const auto &setting : settings)
        config.set_value(setting.first, setting.second);

    FileLogger logger(log_path);
    set_logger(&logger);
    std::ofstream results(results_path);
    // One model serves all operations, so what one screen selects or marks is there for the next.
    ProductModel model(config.get_value("model", false));
    if (config.get_value("branches", false) == "none")
        model.server().branches.clear();
    if (!config.get_value("outside", false).empty())
        mark_outside_texts(model, config.get_value("outside", false));
    {
        // The interface lives only in this block: it goes before the closing lines are written,
        // while the logger, model and settings it may use still exist.
        ScreensUI ui;
        ui.program_name = "zem-setup";
        // Operations run in the order given, on the same interface, and one that ends in a caught
        // exception doesn't stop those after it. Nothing calls init on its own; it has to be
        // listed.
        for (const std::string &operation : operations) {
            std::string outcome;
            try {
                std::string seen = run(ui, config, os, model, operation, results_path + ".stop");
                outcome = "returned" + (seen.empty() ? "" : " " + seen);
            } catch (UIBackException &) {
                outcome = "UIBackException";
            } catch (UIQuitException &) {
                outcome = "UIQuitException";
            } catch (UIFailedQuitException &) {
                outcome = "UIFailedQuitException";
            } catch (InstallerException &e) {
                outcome = "InstallerException " + e.where + ": " + e.message;
            }
            // Flushed per operation, so a test can wait for this line before it sends the next
            // key.
            results << operation << " -> " << outcome << std::endl;
        }
    }
    results << "settings -> installation_type '" << config.get_value("installation_type", false) << "' action '"
            << config.get_value("action", false) << "'" << std::endl;
    set_logger(nullptr);
    std::cout << "console-screens done" << std::endl;
    // The exit status is 0 even when operations ended in the exceptions caught above; a test has
    // to judge by the results file.
    return 0;
}
