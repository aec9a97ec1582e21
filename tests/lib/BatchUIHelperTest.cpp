#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BatchUIHelper.h"
#include "BranchUpdates.h"
#include "Component.h"
#include "ComponentDependenciesChecker.h"
#include "Distributive.h"
#include "InstallerException.h"
#include "MemoryConfig.h"
#include "RecordingLogger.h"

namespace {

using Lines = std::vector<std::string>;

// A batch interface writing into strings, with the settings a run has
// before the installer starts.
struct BatchRun {
    explicit BatchRun(const char *batch_mode = "")
    {
        config.set_value("productname", "Brannock Zemlane");
        config.set_value("logdir_current", "/var/log/zem/setup/13.02.28_17.05.09");
        config.set_value("downloaddir", "/var/opt/zem/setup/downloads");
        config.set_value("action", "install");
        config.set_value("batch_mode", batch_mode);
        ui.program_name = "zem-setup";
    }
    void init() { ui.init(&config, nullptr); }
    Lines logged(int level) const { return log.at_level(level); }

    RecordingLogger log;
    MemoryConfig config;
    std::ostringstream records;
    std::ostringstream errors;
    BatchUIHelper ui{records, errors};
};

TEST(BatchUIHelper, InitLogsTheRequestedComponentsInByteOrder)
{
    struct Case {
        const char *components;
        Lines logged;
    } cases[] = {
        {"", {}},
        {" a ,  b,c  ", {"# Selected components", "\ta", "\tb", "\tc"}},
        {"c,a,B", {"# Selected components", "\tB", "\ta", "\tc"}},
        {"a,,b,", {"# Selected components", "\t", "\ta", "\tb"}},
        {"   ", {"# Selected components", "\t"}},
        {"\ta ,a", {"# Selected components", "\t\ta", "\ta"}},
        {"x,x", {"# Selected components", "\tx"}},
    };
    for (const Case &c : cases) {
        BatchRun run;
        run.config.set_value("components", c.components);
        run.init();
        EXPECT_EQ(run.logged(0), c.logged) << "'" << c.components << "'";
        EXPECT_EQ(run.log.lines.size(), c.logged.size()) << "'" << c.components << "'";
    }
}

TEST(BatchUIHelper, InitLogsTheRequestedVersion)
{
    BatchRun run;
    run.config.set_value("update", "6.0-300");
    run.init();
    EXPECT_EQ(run.logged(0), Lines{"# Selected version - 6.0-300"});
}

TEST(BatchUIHelper, StagesOutsideTheFramedModeAreLogLinesOnly)
{
    struct Case {
        int state;
        const char *text;
        const char *logged;
        int level;
    } cases[] = {
        {0, "http://repo.example/zem", "# Initializing repository (http://repo.example/zem)", 0},
        {0, "ftp://user:secret@repo.example/zem", "# Initializing repository (ftp://user:********@repo.example/zem)", 0},
        {2, "Core", "# Initializing 'Core'", 0},
        {3, "ignored", "# Downloading packages", 0},
        {4, "ignored", "# Downloading configuration scripts", 0},
        {5, "6.0-300", "# Installing packages", 0},
        {6, "ignored", "# Uninstalling packages", 0},
        {8, "ignored", "# Installing components", 1},
        {9, "", "# Installing updates", 1},
        {9, "2013-02-28: 6.0-300 (Core)", "# Installing updates from 2013-02-28: 6.0-300 (Core)", 1},
    };
    for (const Case &c : cases) {
        BatchRun run;
        run.init();
        run.ui.set_state(c.state, c.text);
        ASSERT_EQ(run.log.lines.size(), 1u) << c.state;
        EXPECT_EQ(run.log.lines[0].text, c.logged);
        EXPECT_EQ(run.log.lines[0].level, c.level) << c.logged;
        EXPECT_EQ(run.records.str(), "") << c.logged;
    }
}

TEST(BatchUIHelper, UnknownStatesThrowBeforeAnythingIsWritten)
{
    for (int state : {1, 7, 10, -1}) {
        BatchRun run("kqup2date");
        run.init();
        try {
            run.ui.set_state(state, "text");
            ADD_FAILURE() << state << " accepted";
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "Unknown UI state " + std::to_string(state));
            EXPECT_EQ(e.where.rfind("set_state at ../lib/BatchUIHelper:", 0), 0u) << e.where;
        }
        EXPECT_TRUE(run.log.lines.empty()) << state;
        EXPECT_EQ(run.records.str(), "") << state;
    }
}

// A whole framed run: numbering starts at 1, every start record closes the
// open operation first, and numbers taken with nothing open are skipped.
TEST(BatchUIHelper, FramedRunWritesTheRecordsByteForByte)
{
    BatchRun run("kqup2date");
    run.init();
    run.ui.set_state(0, "http://user:secret@repo.example/zem");
    run.ui.set_state(4, "");
    run.ui.set_state(3, "");
    run.ui.set_state(5, "6.0-300");
    run.ui.set_state(8, "");
    run.ui.set_state(6, "");
    EXPECT_TRUE(run.ui.show_finished(nullptr, 0));

    const std::string expected =
        "103\nMsgId: 1\nProgress: init\nType: longop\n\nInitializing repository (http://user:********@repo.example/zem)\n\n"
        "40\nMsgId: 2\nProgress: finish\nType: longop\n\n"
        "111\nMsgId: 3\nType: init-download\n\n"
        "<progress>\n  <type>download</type>\n  <status>init-download</status>\n</progress>\n\n"
        "117\nMsgId: 4\nType: download-progress\n\n"
        "<progress>\n  <type>download</type>\n  <status>finish-download</status>\n</progress>\n\n"
        "129\nMsgId: 5\nType: init-download\n\n"
        "<progress>\n  <type>install</type>\n  <status>init-update</status>\n  <uid>6.0-300</uid>\n</progress>\n\n"
        "113\nMsgId: 6\nType: install-progress\n\n"
        "<progress>\n  <type>install</type>\n  <status>finish-update</status>\n</progress>\n\n"
        "61\nMsgId: 8\nProgress: init\nType: longop\n\nUninstalling packages\n\n"
        "40\nMsgId: 9\nProgress: finish\nType: longop\n\n";
    EXPECT_EQ(run.records.str(), expected);
    EXPECT_EQ(run.errors.str(), "");
    // The log carries the same stages as in any other mode.
    EXPECT_EQ(run.log.lines[0].text, "# Initializing repository (http://user:********@repo.example/zem)");
}

TEST(BatchUIHelper, UpdateListRecordCarriesVersionDescriptionAndMajorSize)
{
    BatchRun run("kqup2date");
    run.init();
    VersionRelease version;
    version.version = "6.0";
    version.release = "300";
    version.modifier = VersionRelease::bigger;
    Update update(version, "Fixes & <more>", true, false, "2013-02-28", 7, 5000000000, {});
    run.ui.list_updates({&update});
    EXPECT_EQ(run.records.str(), "284\nMsgId: 1\nType: list\n\n<updates>\n  <update>\n    <uid>&gt; 6.0-300</uid>\n"
                                 "    <version>&gt; 6.0-300</version>\n"
                                 "    <name>Brannock Zemlane update &gt; 6.0-300</name>\n"
                                 "    <desc>Fixes &amp; &lt;more&gt;</desc>\n    <size>5000000000</size>\n"
                                 "    <category>zem</category>\n  </update>\n</updates>\n\n\n");
}

TEST(BatchUIHelper, ErrorGoesToStandardErrorOutsideTheFramedMode)
{
    for (bool skippable : {false, true}) {
        BatchRun run;
        run.init();
        EXPECT_THROW(run.ui.show_error("No space left", skippable), UIFailedQuitException);
        EXPECT_EQ(run.errors.str(), "[ERROR] No space left\n");
        EXPECT_EQ(run.records.str(), "");
        EXPECT_EQ(run.logged(1), Lines{"[ERROR] No space left"});
    }
}

TEST(BatchUIHelper, FramedErrorClosesTheOpenOperationThenReportsCode10201)
{
    BatchRun run("kqup2date");
    run.init();
    run.ui.set_state(0, "local");
    run.records.str("");
    EXPECT_THROW(run.ui.show_error("bad & <thing>\nline", true), UIFailedQuitException);
    EXPECT_EQ(run.records.str(), "40\nMsgId: 2\nProgress: finish\nType: longop\n\n"
                                 "112\nMsgId: 3\nType: error\n\n<error>\n  <code>10201</code>\n"
                                 "  <message>bad &amp; &lt;thing&gt;\nline</message>\n</error>\n\n\n");
    EXPECT_EQ(run.errors.str(), "");
    EXPECT_EQ(run.logged(1), Lines{"[ERROR] bad & <thing>\nline"});
}

// Without its settings the interface cannot know the mode.
TEST(BatchUIHelper, ErrorBeforeInitGoesToStandardError)
{
    BatchRun run("kqup2date");
    EXPECT_THROW(run.ui.show_error("Unsupported", false), UIFailedQuitException);
    EXPECT_EQ(run.errors.str(), "[ERROR] Unsupported\n");
    EXPECT_EQ(run.records.str(), "");
}

TEST(BatchUIHelper, FinishedRunLogsItsClosingTexts)
{
    BatchRun run;
    run.config.set_value("repository", "local");
    run.init();
    EXPECT_TRUE(run.ui.show_finished(nullptr, -1));
    EXPECT_EQ(run.logged(0),
              (Lines{"\n# The zem-setup program failed to install/update the 'Brannock Zemlane' software on your computer.\n",
                     "Full log is available at:\n   /var/log/zem/setup/13.02.28_17.05.09\n"}));
    EXPECT_EQ(run.records.str(), "");
}

TEST(BatchUIHelper, WelcomeAndSelfUpdateNotice)
{
    BatchRun run;
    run.init();
    run.ui.show_welcome();
    VersionRelease first, second;
    first.version = "6.0";
    first.release = "296";
    second.version = "6.1";
    second.release = "12";
    second.modifier = VersionRelease::smaller;
    Update a(first, "", true, false, "", 0, 0, {}), b(second, "", true, false, "", 0, 0, {});
    run.ui.show_need_install_selfupdates({a, b});
    EXPECT_EQ(run.logged(0), (Lines{"# This program will help you to install/upgrade Brannock Zemlane software on your computer",
                                    "# Need to upgrade installer, next updates are available", "\t6.0-296",
                                    "\t< 6.1-12"}));
}

TEST(BatchUIHelper, NoComponentsNoteNamesTheProduct)
{
    BatchRun run;
    run.init();
    EXPECT_FALSE(run.ui.show_no_components(nullptr));
    EXPECT_EQ(run.logged(0), Lines{"# No components available to install. Perhaps you should upgrade your "
                                   "installation to released version of Brannock Zemlane"});
}

// The requirements of the installed product: the listed ids are required.
class RequiredIds : public ComponentDependenciesChecker
{
public:
    explicit RequiredIds(std::set<int> ids) : ids(std::move(ids)) {}
    void check_cross_requirements(bool) override {}
    bool is_component_required(int component_id, std::string *) override { return ids.count(component_id) > 0; }

private:
    std::set<int> ids;
};

VersionRelease version_of(const char *version, const char *release)
{
    VersionRelease value;
    value.version = version;
    value.release = release;
    return value;
}

// Server 5.1-1: the management server installed twice, a hidden installed
// part, and the console, a third-party bundle and the tools not installed.
std::vector<Distributive> installed_server()
{
    std::vector<Distributive> distributives;
    distributives.emplace_back(1, "Server", "", false);
    Distributive &server = distributives.back();
    server.installed_version = version_of("5.1", "1");
    auto add = [&](int id, const char *name, const char *type, bool hidden) -> Component & {
        return server.components[id] = Component(id, name, "", type, "", "", 10, false, hidden, 0, 0);
    };
    add(220, "Management server", "", false).get_installed_versions() = {version_of("1.2", "1"),
                                                                           version_of("1.0", "1")};
    add(221, "Hidden part", "", true).get_installed_versions() = {version_of("1.2", "1")};
    add(222, "Tools", "", false);
    add(223, "Bundled", "third_party", false);
    add(224, "Console", "", false);
    distributives.emplace_back(2, "Agent", "", false);
    return distributives;
}

TEST(BatchUIHelper, InstalledVersionsRepairAndUnknownRequestedComponents)
{
    struct Case {
        const char *name;
        std::set<int> required;
        const char *components;
        // Those the command line gave.
        const char *given;
        Lines logged;
        const char *installation_type;
        const char *failure;
    } cases[] = {
        {"complete", {221}, "", "", {"# Brannock Zemlane installed versions:",
                                 "\tDistributive 'Server' installed versions is '5.1-1'",
                                 "\t\tComponent 'Management server' installed versions are:",
                                 "\t\t\t'1.2-1'", "\t\t\t'1.0-1'"}, "", nullptr},
        {"missing ones, third party never", {224, 222, 223}, "", "",
         {"# Brannock Zemlane installed versions:", "\tDistributive 'Server' installed versions is '5.1-1'",
          "\t\tComponent 'Management server' installed versions are:", "\t\t\t'1.2-1'", "\t\t\t'1.0-1'",
          "\t\t[WARNING] Component 'Tools' is required but not installed",
          "\t\t[WARNING] Component 'Console' is required but not installed",
          "# Need to repair installation before any other operations"}, "repair", nullptr},
        {"unknown requested", {}, "Console,nosuch,Bundled,abc", "Console,nosuch,Bundled,abc",
         {"# Brannock Zemlane installed versions:", "\tDistributive 'Server' installed versions is '5.1-1'",
          "\t\tComponent 'Management server' installed versions are:", "\t\t\t'1.2-1'", "\t\t\t'1.0-1'",
          "[ERROR] Specified component 'abc' does not exist",
          "[ERROR] Specified component 'nosuch' does not exist"}, "", "Some specified components do not exist"},
        // A name the settings file remembers fails no run; one this run names still does.
        {"unknown remembered", {}, "Console,nosuch,abc", "abc",
         {"# Brannock Zemlane installed versions:", "\tDistributive 'Server' installed versions is '5.1-1'",
          "\t\tComponent 'Management server' installed versions are:", "\t\t\t'1.2-1'", "\t\t\t'1.0-1'",
          "[ERROR] Specified component 'abc' does not exist",
          "[WARNING] Component 'nosuch', remembered from an earlier run, does not exist; it is left out"},
         "", "Some specified components do not exist"},
        {"unknown remembered only", {}, "Console,nosuch", "",
         {"# Brannock Zemlane installed versions:", "\tDistributive 'Server' installed versions is '5.1-1'",
          "\t\tComponent 'Management server' installed versions are:", "\t\t\t'1.2-1'", "\t\t\t'1.0-1'",
          "[WARNING] Component 'nosuch', remembered from an earlier run, does not exist; it is left out"},
         "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchRun run;
        run.config.set_value("components", c.components);
        run.config.set_value("components_cli", c.given);
        run.config.set_value("installation_type", "stale");
        run.init();
        run.log.lines.clear();
        std::vector<Distributive> distributives = installed_server();
        RequiredIds checker(c.required);
        try {
            EXPECT_TRUE(run.ui.show_installed_version(&distributives, &checker));
            EXPECT_EQ(c.failure, nullptr);
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, c.failure ? c.failure : "");
        }
        EXPECT_EQ(run.logged(0), c.logged);
        EXPECT_EQ(run.config.get_value("installation_type", false), c.installation_type);
    }
}

TEST(BatchUIHelper, NothingInstalledIsReported)
{
    BatchRun run;
    run.init();
    std::vector<Distributive> distributives;
    distributives.emplace_back(1, "Server", "", false);
    RequiredIds checker({});
    EXPECT_TRUE(run.ui.show_installed_version(&distributives, &checker));
    EXPECT_EQ(run.logged(0), Lines{"# Brannock Zemlane is not installed"});
}

TEST(BatchUIProgress, OneObjectPerLevelLoggingItsTexts)
{
    BatchRun run;
    run.init();
    UIProgress *stage = run.ui.get_progress(0);
    UIProgress *item = run.ui.get_progress(1);
    EXPECT_EQ(run.ui.get_progress(1), item);
    EXPECT_EQ(run.ui.get_progress(0), stage);
    EXPECT_NE(stage, item);
    EXPECT_EQ(static_cast<BatchUIProgress *>(item)->config, &run.config);

    stage->set_text("Downloading packages (3 of 12)");
    item->set_text("zem-core-6.0-300.i386.rpm");
    item->set_text("");
    stage->set_progress(3, 12);
    item->poll();
    ASSERT_EQ(run.log.lines.size(), 2u);
    EXPECT_EQ(run.log.lines[0].text, "\t> Downloading packages (3 of 12)");
    EXPECT_EQ(run.log.lines[0].level, 0);
    EXPECT_EQ(run.log.lines[1].text, "\t\t- zem-core-6.0-300.i386.rpm");
    EXPECT_EQ(run.log.lines[1].level, 10);
}

}
