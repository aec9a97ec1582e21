/*
 * Drives the installer's real state machine through whole runs, with scripted replies in place of
 * the work. A script lists the replies for each operation, and drive() gives them to one
 * ScriptedAnswers that the installer, the user interface and the settings share. It runs execute()
 * and returns a Trace with the states entered, the result and the recorded calls. The tests
 * compare traces with tables of expected ones: ordinary paths, going back, quitting, errors and
 * each kind of exception.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Installer.h"
#include "InstallerException.h"
#include "RecordingLogger.h"
#include "ScriptedAnswers.h"
#include "ScriptedConfig.h"
#include "ScriptedUI.h"

namespace {

// The real state machine, with the work of every state played from the script.
class ScriptedInstaller : public Installer
{
public:
    // The repository, the operating system, the transport and the hint executor are null, and the
    // overrides below answer in place of the operations that would use them. A state added to the
    // machine needs an override here too, or its real work would run with these null pointers.
    ScriptedInstaller(Config *config, UIHelper *ui, ScriptedAnswers &answers)
        : Installer(config, nullptr, nullptr, ui, nullptr, nullptr), answers(answers) {}

protected:
    // Has no result to give back, so a script can steer it only with replies that throw, such as
    // "back", "quit", "failed" or "error:..."; with "no" it simply returns.
    void init() override { answers.play("init"); }
    // True leads to SELF_UPDATE_FINISHED and the result -100. As with the other operations, "yes"
    // gives true and an operation without a reply gives false.
    bool check_self_update() override { return answers.play("check_self_update"); }
    // True goes straight to SHOW_INSTALLED_VERSION; false passes through the summary and the
    // licence first. It also decides whether "uninstall" has anything to do: without an
    // installation the run goes from the action to FINISHED.
    bool get_current_installation() override { return answers.play("get_current_installation"); }
    bool show_summary() override { return answers.play("show_summary"); }
    bool show_license() override { return answers.play("show_license"); }
    bool choose_product_release_to_update() override { return answers.play("choose_product_release_to_update"); }
    bool choose_distributives_version_to_update() override
    {
        return answers.play("choose_distributives_version_to_update");
    }
    // Not on every way to the components: an installation being repaired goes through
    // CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE and INSTALL_UPDATES and leaves the release out.
    bool choose_product_release_to_install() override { return answers.play("choose_product_release_to_install"); }
    bool choose_distributives_version_to_install() override
    {
        return answers.play("choose_distributives_version_to_install");
    }
    bool choose_distributives_components_to_install() override
    {
        return answers.play("choose_distributives_components_to_install");
    }
    // True means that something was installed, which calls for UPDATE_CACHED_REPO before the end.
    // The machine remembers it: in the "install" upgrade this returns true and
    // install_components() false, and the cache is still refreshed.
    bool install_updates() override { return answers.play("install_updates"); }
    // True leads to UPDATE_CACHED_REPO. False goes to FINISHED, unless updates were installed
    // earlier in the run.
    bool install_components() override { return answers.play("install_components"); }
    // When it returns, the cached repository and the settings are removed next. A quit thrown here
    // skips both and goes to FINISHED.
    void uninstall_components() override { answers.play("uninstall_components"); }
    void update_cached_repository() override { answers.play("update_cached_repository"); }
    void remove_cached_repository() override { answers.play("remove_cached_repository"); }

private:
    // Belongs to the Trace in drive(), which is created before the installer and outlives it.
    ScriptedAnswers &answers;
};

using Script = std::vector<std::pair<std::string, std::vector<std::string>>>;

// One run of the scripted installer, seen from outside.
struct Trace {
    // In the order the states were entered, with a state listed again each time it is run again.
    std::vector<std::string> states;
    // 0 for a finished run or a plain quit, -1 for a failure, -100 when a self-update was
    // installed.
    int result = 0;
    // Kept in the trace so that the recorded calls can be read after the run.
    ScriptedAnswers answers;
    // The catch lines and errors.
    std::vector<std::string> level_one;
};

// The settings, the interface, the logger and the installer live only for this call, so the logged
// lines are copied into the trace before it returns.
Trace drive(const Script &script, const char *action, const char *installation_type = "")
{
    Trace trace;
    // An operation may have several replies, one for each time it is called: {"back", "yes"} goes
    // back the first time and is accepted the second time.
    for (const auto &entry : script)
        trace.answers.on(entry.first, entry.second);
    ScriptedConfig config(trace.answers);
    // An empty action leaves the setting untouched, and the run then ends with "Unknown action
    // ''".
    if (*action)
        config.set_value("action", action);
    // Matters for "install_components": "repair" takes the way through the updates, while "custom"
    // starts with the choice of a release.
    config.set_value("installation_type", installation_type);
    ScriptedUI ui(trace.answers);
    // Nobody is handed this logger; it collects lines just by existing, so it has to be created
    // before execute() runs.
    RecordingLogger logger;

    ScriptedInstaller installer(&config, &ui, trace.answers);
    // No try block is needed here: the machine turns what a state throws into a further state or
    // into the result.
    trace.result = installer.execute();
    // Level 30 has one line for each state entered, such as "# STATE_INIT".
    trace.states = logger.at_level(30);
    trace.level_one = logger.at_level(1);
    return trace;
}

// "STATE_" and "# " are written once here; the names are the log's own.
std::vector<std::string> lines_of(const std::vector<std::string> &names)
{
    std::vector<std::string> lines;
    for (const std::string &name : names)
        lines.push_back("# STATE_" + name);
    return lines;
}

// One complete run: the first fields are the input of drive(), and the last three are what is
// compared afterwards.
struct Path {
    const char *name;
    const char *action;
    const char *installation_type;
    // Names only the operations whose reply steers the path; those left out return false and the
    // machine moves on.
    Script script;
    // The names as lines_of() takes them, without the prefix. Going back makes a name appear a
    // second time.
    std::vector<std::string> states;
    int result;
    // The error screens, finishing screens and settings removal, in order.
    std::vector<std::string> outcome;
};

// Going back removes the topmost kept screen and runs the one below it. A screen is kept when its
// operation answered "yes", and one that answered "no" is passed over. INSTALL_COMPONENTS takes
// itself off, so going back after its failure removes the components screen and lands on
// CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL. When the components screen itself fails, it is the
// topmost one, and going back lands on the same place. With no kept screen below, the run starts
// again at INIT. REMOVE_CACHED_REPO stays until it succeeds, so "no" on the error screen runs it
// again.
const std::vector<Path> paths = {
    {"fresh install", "install", "",
     {{"show_installed_version", {"yes"}},
      {"show_choose_action", {"back"}},
      {"choose_distributives_version_to_install", {"yes"}},
      {"choose_distributives_components_to_install", {"yes"}},
      {"install_components", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
      "INSTALL_COMPONENTS", "UPDATE_CACHED_REPO", "FINISHED"},
     0, {"show_finished 0"}},
    {"upgrade that installs no new component still refreshes the cache", "install", "",
     {{"get_current_installation", {"yes"}},
      {"show_installed_version", {"yes"}},
      {"install_updates", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_UPDATE", "CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE",
      "INSTALL_UPDATES", "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL", "INSTALL_COMPONENTS", "UPDATE_CACHED_REPO", "FINISHED"},
     0, {"show_finished 0"}},
    {"updates only", "install_updates", "",
     {{"get_current_installation", {"yes"}}, {"install_updates", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_UPDATE", "CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE",
      "INSTALL_UPDATES", "UPDATE_CACHED_REPO", "FINISHED"},
     0, {"show_finished 0"}},
    {"no update to install finishes without the cache", "install_updates", "",
     {{"get_current_installation", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_UPDATE", "CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE",
      "INSTALL_UPDATES", "FINISHED"},
     0, {"show_finished 0"}},
    {"list on an installation goes the upgrade way", "list", "",
     {{"get_current_installation", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_UPDATE", "CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE",
      "INSTALL_UPDATES", "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL", "INSTALL_COMPONENTS", "FINISHED"},
     0, {"show_finished 0"}},
    {"repair loads the installed versions before the components", "install_components", "repair",
     {{"get_current_installation", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "CHOOSE_DISTRIBUTIVES_VERSION_TO_UPDATE", "INSTALL_UPDATES",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL", "INSTALL_COMPONENTS",
      "FINISHED"},
     0, {"show_finished 0"}},
    {"adding components without repair chooses a release first", "install_components", "custom",
     {{"get_current_installation", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL", "INSTALL_COMPONENTS", "FINISHED"},
     0, {"show_finished 0"}},
    {"removal", "uninstall", "",
     {{"get_current_installation", {"yes"}}, {"show_installed_version", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "UNINSTALL_COMPONENTS", "REMOVE_CACHED_REPO", "REMOVE_SETTINGS", "FINISHED"},
     0, {"remove_settings (null)", "show_finished 0"}},
    {"removal without the product finishes at once", "uninstall", "",
     {},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "FINISHED"},
     0, {"show_finished 0"}},
    {"self-update", "install", "",
     {{"check_self_update", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "SELF_UPDATE_FINISHED"},
     -100, {"show_finished 0"}},
    {"quit on the self-update's finish screen still restarts", "install", "",
     {{"check_self_update", {"yes"}}, {"show_finished", {"quit"}}},
     {"INIT", "CHECK_SELFUPDATE", "SELF_UPDATE_FINISHED"},
     -100, {"show_finished 0"}},
    {"back passes over the screens that were not shown", "install", "",
     {{"show_installed_version", {"yes"}},
      {"choose_distributives_version_to_install", {"back", "yes"}},
      {"install_components", {"yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
      "INSTALL_COMPONENTS", "UPDATE_CACHED_REPO", "FINISHED"},
     0, {"show_finished 0"}},
    {"back on the first kept screen runs the initialisation again", "uninstall", "",
     {{"show_installed_version", {"back", "yes"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION",
      "INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "FINISHED"},
     0, {"show_finished 0"}},
    {"back returns to a kept action screen", "uninstall", "",
     {{"get_current_installation", {"yes"}},
      {"show_installed_version", {"yes"}},
      {"show_choose_action", {"yes"}},
      {"uninstall_components", {"back", "no"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "UNINSTALL_COMPONENTS", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "UNINSTALL_COMPONENTS", "REMOVE_CACHED_REPO", "REMOVE_SETTINGS", "FINISHED"},
     0, {"remove_settings (null)", "show_finished 0"}},
    {"quit in the middle of a removal finishes with 0, told as stopped", "uninstall", "",
     {{"get_current_installation", {"yes"}}, {"uninstall_components", {"quit"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "UNINSTALL_COMPONENTS", "FINISHED"},
     0, {"show_finished 1"}},
    {"quit on the finish screen ends a finished run at once", "uninstall", "",
     {{"show_finished", {"quit"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "FINISHED"},
     0, {"show_finished 0"}},
    {"quit after a failure stays a failure", "install", "",
     {{"show_installed_version", {"failed"}}, {"show_finished", {"quit"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "FINISHED"},
     -1, {"show_finished -1"}},
    {"failed quit in the first state ends at once", "install", "",
     {{"init", {"failed"}}},
     {"INIT"},
     -1, {}},
    {"failed quit later still shows the finish", "install", "",
     {{"show_installed_version", {"failed"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "FINISHED"},
     -1, {"show_finished -1"}},
    {"error in the first state, back repeats it", "uninstall", "",
     {{"init", {"error:Repository unreachable", "no"}}, {"show_error", {"back"}}},
     {"INIT", "REPORT_ERROR", "INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY",
      "SHOW_LICENSE", "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "FINISHED"},
     0, {"show_error Repository unreachable", "show_finished 0"}},
    {"error in the first state, quit ends at once", "uninstall", "",
     {{"init", {"error:Repository unreachable"}}, {"show_error", {"failed"}}},
     {"INIT", "REPORT_ERROR"},
     -1, {"show_error Repository unreachable"}},
    {"batch error after the first state finishes with -1", "install", "",
     {{"show_installed_version", {"yes"}},
      {"install_components", {"error:Transaction failed"}},
      {"show_error", {"failed"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
      "INSTALL_COMPONENTS", "REPORT_ERROR", "FINISHED"},
     -1, {"show_error Transaction failed", "show_finished -1"}},
    {"back after a failed self-removing state returns to the screen below", "install", "",
     {{"show_installed_version", {"yes"}},
      {"choose_distributives_version_to_install", {"yes"}},
      {"choose_distributives_components_to_install", {"yes"}},
      {"install_components", {"error:Transaction failed", "yes"}},
      {"show_error", {"back"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
      "INSTALL_COMPONENTS", "REPORT_ERROR", "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL", "INSTALL_COMPONENTS", "UPDATE_CACHED_REPO", "FINISHED"},
     0, {"show_error Transaction failed", "show_finished 0"}},
    {"back after a failed screen state removes that state", "install", "",
     {{"show_installed_version", {"yes"}},
      {"choose_distributives_version_to_install", {"yes"}},
      {"choose_distributives_components_to_install", {"error:Bad content", "yes"}},
      {"show_error", {"back"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
      "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
      "REPORT_ERROR", "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
      "INSTALL_COMPONENTS", "FINISHED"},
     0, {"show_error Bad content", "show_finished 0"}},
    {"skip on the error screen runs a staying state again", "uninstall", "",
     {{"get_current_installation", {"yes"}},
      {"remove_cached_repository", {"error:Cannot remove", "no"}},
      {"show_error", {"no"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "UNINSTALL_COMPONENTS", "REMOVE_CACHED_REPO", "REPORT_ERROR",
      "REMOVE_CACHED_REPO", "REMOVE_SETTINGS", "FINISHED"},
     0, {"show_error Cannot remove", "remove_settings (null)", "show_finished 0"}},
    {"unknown action", "x", "",
     {{"get_current_installation", {"yes"}}, {"show_installed_version", {"yes"}}, {"show_error", {"failed"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_INSTALLED_VERSION",
      "SHOW_CHOOSE_ACTION", "REPORT_ERROR", "FINISHED"},
     -1, {"show_error Unknown action 'x'", "show_finished -1"}},
    {"empty action", "", "",
     {{"show_installed_version", {"yes"}}, {"show_error", {"failed"}}},
     {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
      "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "REPORT_ERROR", "FINISHED"},
     -1, {"show_error Unknown action ''", "show_finished -1"}},
};

TEST(StateMachineTest, Paths)
{
    for (const Path &path : paths) {
        // Puts the name of the path into the failure message, as the checks are the same for all
        // of them.
        SCOPED_TRACE(path.name);
        Trace trace = drive(path.script, path.action, path.installation_type);
        // Compares the whole sequence, so an extra, a missing or a repeated state fails the path.
        EXPECT_EQ(trace.states, lines_of(path.states));
        // The number given to show_finished is a separate thing: a removal stopped by a quit
        // returns 0 but shows 1, and a self-update returns -100 but shows 0.
        EXPECT_EQ(trace.result, path.result);
        // The calls come in the order they were made, whatever the order of the names here, so
        // this also checks that remove_settings comes before show_finished.
        EXPECT_EQ(trace.answers.calls_of({"show_error", "show_finished", "remove_settings"}), path.outcome);
    }
}

struct Thrown {
    // What the first init() is told to do. In the replies with a colon, the part before the first
    // one selects what is thrown and the rest is the message: "std:std::bad_alloc" gives
    // "std::bad_alloc".
    const char *reply;
    // The one line expected at level 1. For "error:" it also holds the place, here "scripted",
    // which the error screen does not show.
    const char *logged;
    // The error screen's message; empty when none is shown.
    const char *shown;
    // Whether the run goes on to the initialisation that succeeds.
    bool init_again;
    // The states up to the point where the initialisation is run again, or the complete path if it
    // is not.
    std::vector<std::string> states_before;
    int result;
};

// Three kinds are answers of the user and get no error screen: back repeats the state, quit goes
// to FINISHED, and a failed quit in the first state ends the run at once. Everything else is
// logged as an error and goes through REPORT_ERROR. An int has no text, so a fixed message takes
// its place.
TEST(StateMachineTest, CatchesEveryKindOfException)
{
    // What the first initialisation throws; the next one succeeds.
    const Thrown cases[] = {
        {"back", "Caught UIBackException", "", true, {"INIT"}, 0},
        {"quit", "Caught UIQuitException", "", false, {"INIT", "FINISHED"}, 0},
        {"failed", "Caught UIFailedQuitException", "", false, {"INIT"}, -1},
        {"error:Failed to open 'x'", "[ERROR] scripted, Failed to open 'x'", "Failed to open 'x'", true,
         {"INIT", "REPORT_ERROR"}, 0},
        {"std:std::bad_alloc", "[ERROR] std::bad_alloc", "std::bad_alloc", true, {"INIT", "REPORT_ERROR"}, 0},
        {"cstr:no major update", "[ERROR] no major update", "no major update", true, {"INIT", "REPORT_ERROR"}, 0},
        {"string:a string", "[ERROR] a string", "a string", true, {"INIT", "REPORT_ERROR"}, 0},
        {"int", "[ERROR] Unknown internal error occurred.", "Unknown internal error occurred.", true,
         {"INIT", "REPORT_ERROR"}, 0},
    };
    // The path from a successful initialisation on. The action is "uninstall" and nothing is
    // installed, so it ends right after SHOW_CHOOSE_ACTION.
    const std::vector<std::string> rest = {"INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION",
                                           "SHOW_SUMMARY", "SHOW_LICENSE", "SHOW_INSTALLED_VERSION",
                                           "SHOW_CHOOSE_ACTION", "FINISHED"};
    for (const Thrown &c : cases) {
        SCOPED_TRACE(c.reply);
        // The second reply, "no", lets the repeated init() pass. show_error has no reply, and from
        // REPORT_ERROR the run returns to INIT.
        Trace trace = drive({{"init", {c.reply, "no"}}}, "uninstall");

        std::vector<std::string> states = c.states_before;
        // For "back" this makes nine states: the INIT that threw, then the eight of rest, which
        // begin with INIT again.
        if (c.init_again)
            states.insert(states.end(), rest.begin(), rest.end());
        EXPECT_EQ(trace.states, lines_of(states));
        EXPECT_EQ(trace.result, c.result);

        // Exactly one line: REPORT_ERROR does not log the error a second time, and the run after
        // it adds nothing at this level.
        EXPECT_EQ(trace.level_one, std::vector<std::string>{c.logged});

        std::vector<std::string> shown;
        // The screen is expected to get the message alone, without the "[ERROR]" mark of the log.
        if (*c.shown)
            shown.push_back(std::string("show_error ") + c.shown);
        EXPECT_EQ(trace.answers.calls_of({"show_error"}), shown);
    }
}

TEST(StateMachineTest, UnknownActionLogsWhereAndShowsOnlyTheMessage)
{
    // "instal" matches no action, and the error appears only at SHOW_CHOOSE_ACTION, after the
    // installed version was shown. The reply "failed" then ends the error screen as a batch run
    // would.
    Trace trace = drive({{"show_installed_version", {"yes"}}, {"show_error", {"failed"}}}, "instal");

    // An assertion and not an expectation, because the two lines are read by index below.
    ASSERT_EQ(trace.level_one.size(), 2u);
    // Comes second, as it is caused by the error screen's reply and not by the unknown action.
    EXPECT_EQ(trace.level_one[1], "Caught UIFailedQuitException");
    // The line number is matched as any digits, so moving code in the installer does not break the
    // test. regex_match() needs the whole line to fit, so text before or after it would fail.
    const std::regex logged(R"(\[ERROR\] execute at \.\./lib/Installer:\d+, Unknown action 'instal')");
    EXPECT_TRUE(std::regex_match(trace.level_one[0], logged)) << trace.level_one[0];
    // The function and the place stay in the log; the user sees only what went wrong.
    EXPECT_EQ(trace.answers.calls_of({"show_error"}),
              std::vector<std::string>{"show_error Unknown action 'instal'"});
}

}
