/*
 * Runs the batch interface with settings in place of a person's answers, over a model of a product
 * in various states of installation. Answers sets up one such run, and each test calls a step of
 * the interface and then looks at the log, the settings, the model or the framed records. The
 * steps share the settings: reporting the installed versions may switch the installation type to
 * repair, a value that changes how the version choice answers. The choices return false even when
 * they pick something, so results are read from the distributive and the log, not from the return
 * value.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BatchUIHelper.h"
#include "InstallerException.h"
#include "MemoryConfig.h"
#include "ProductModel.h"
#include "RecordingLogger.h"
#include "VersionValue.h"

namespace {

using Lines = std::vector<std::string>;

// The batch interface answering from the settings over the model the screens
// also see.
struct Answers {
    explicit Answers(const std::string &kind, std::vector<std::pair<const char *, const char *>> settings = {})
        : model(kind)
    {
        // Defaults go in first, so that a test can replace one, as the listing cases do with
        // action.
        config.set_value("productname", "Brannock Zemlane");
        config.set_value("action", "install");
        for (const auto &setting : settings)
            config.set_value(setting.first, setting.second);
        ui.init(&config, nullptr);
        // Drops whatever was logged while the run was being set up, so that tests can compare the
        // log as a whole.
        log.lines.clear();
    }
    Distributive &server() { return model.server(); }
    // The server's own branches are passed at the time of the call, so a test may change them
    // after the run has been set up.
    bool choose(bool upgrade) { return ui.choose_version_to_install(&server(), server().branches, upgrade); }
    // Only the lines at level 0. The selected components are logged at level 1 and have to be read
    // separately.
    Lines logged() const { return log.at_level(0); }

    RecordingLogger log;
    MemoryConfig config;
    // Both streams are declared before ui, whose initializer takes them; members are built in the
    // order of declaration.
    std::ostringstream records;
    std::ostringstream errors;
    BatchUIHelper ui{records, errors};
    ProductModel model;
};

// The update tree as it is logged, in order, with the sub-branch right after 6.1-10, the update it
// belongs to. The list also shows 6.1-10, which has no major package and cannot be chosen.
const Lines server_branches = {
    "\tbranch 'main'",
    "\t\tupdate '6.0-295' '2011-01-01'",
    "\t\tupdate '6.1-10' '2011-01-01'",
    "                              \tbranch 'hotfix'",
    "                              \t\tupdate '6.1.1-2' '2011-01-01'",
    "\t\tupdate '6.2-5' '2011-01-01'",
};

// Puts the tree between the lines a case expects before and after it. Both versions of the
// question, install and upgrade, log the same tree.
Lines with_branches(const Lines &before, const Lines &after)
{
    Lines lines = before;
    lines.insert(lines.end(), server_branches.begin(), server_branches.end());
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

TEST(BatchAnswers, InstalledVersionsAreReported)
{
    Answers run("installed");
    EXPECT_TRUE(run.ui.show_installed_version(&run.model.distributives, &run.model.checker));
    // The agent is installed in two versions at once, which changes its heading to the plural and
    // gives one line for each version.
    EXPECT_EQ(run.logged(), (Lines{
                                "# Brannock Zemlane installed versions:",
                                "\tDistributive 'Server' installed versions is '6.0-295'",
                                "\t\tComponent 'Brannock Zemlane' installed version is:",
                                "\t\t\t'6.0-295'",
                                "\t\tComponent 'Management server' installed version is:",
                                "\t\t\t'6.0-295'",
                                "\t\tComponent 'Brannock Agent' installed versions are:",
                                "\t\t\t'6.0-295'",
                                "\t\t\t'6.1-10'",
                            }));
    EXPECT_EQ(run.config.get_value("installation_type", true), "");
}

TEST(BatchAnswers, MissingRequiredComponentSwitchesToRepair)
{
    // 230 and the third-party 270 are both required; only 230 counts.
    Answers run("broken", {{"installation_type", "custom"}});
    run.ui.show_installed_version(&run.model.distributives, &run.model.checker);
    Lines logged = run.logged();
    // Guards the step back from the end below, which needs two lines to exist.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(Lines(logged.end() - 2, logged.end()),
              (Lines{"\t\t[WARNING] Component 'Web console' is required but not installed",
                     "# Need to repair installation before any other operations"}));
    // The repair replaces the "custom" that the run was started with, so a type chosen in the
    // settings does not survive a broken installation.
    EXPECT_EQ(run.config.get_value("installation_type", true), "repair");
}

TEST(BatchAnswers, NothingInstalledAndUnknownRequestedComponents)
{
    Answers fresh("fresh");
    fresh.ui.show_installed_version(&fresh.model.distributives, &fresh.model.checker);
    EXPECT_EQ(fresh.logged(), Lines{"# Brannock Zemlane is not installed"});

    // The list splits into three names, and the one between the two commas is empty. The empty
    // name is refused like any unknown one, while "Web console" passes without a line.
    Answers unknown("fresh", {{"components", "Web console,,nosuch"}, {"components_cli", "Web console,,nosuch"}});
    try {
        unknown.ui.show_installed_version(&unknown.model.distributives, &unknown.model.checker);
        ADD_FAILURE() << "unknown names were accepted";
    } catch (InstallerException &e) {
        EXPECT_EQ(e.message, "Some specified components do not exist");
    }
    // Both bad names are logged before the single exception, so one run reports them all.
    EXPECT_EQ(unknown.logged(), (Lines{"# Brannock Zemlane is not installed",
                                       "[ERROR] Specified component '' does not exist",
                                       "[ERROR] Specified component 'nosuch' does not exist"}));
}

TEST(BatchAnswers, VersionFromTheSettings)
{
    // Each case gives a state of installation, the settings and the kind of question, then the
    // version that must be chosen and the exact log. A default VersionRelease as chosen means that
    // nothing may be picked.
    struct Case {
        const char *name;
        const char *kind;
        std::vector<std::pair<const char *, const char *>> settings;
        bool upgrade;
        VersionRelease chosen;
        Lines logged;
    } cases[] = {
        {"newest", "fresh", {}, false, vr("6.2", "5"),
         with_branches({"# Choosing version to install from distributive 'Server'", "# Available versions to install:"},
                       {"# Will install 6.2-5"})},
        {"a major update of a sub-branch", "installed", {{"update", "6.1.1-2"}}, true, vr("6.1.1", "2"),
         with_branches({"# Choosing version to upgrade to from distributive 'Server'",
                        "# Available versions to upgrade to:"},
                       {"# Will upgrade to 6.1.1-2"})},
        {"a minor-only update is not offered", "fresh", {{"update", "6.1-10"}}, false, VersionRelease(),
         with_branches({"# Choosing version to install from distributive 'Server'", "# Available versions to install:"},
                       {"# Failed to find update with version 6.1-10"})},
        {"listing an installed distributive", "installed", {{"action", "list"}, {"update", "6.2-5"}}, true,
         VersionRelease(),
         with_branches({"# Choosing version to upgrade to from distributive 'Server'",
                        "# Available versions to upgrade to:"},
                       {})},
        {"listing a fresh one with a version", "fresh", {{"action", "list"}, {"update", "6.2-5"}}, false,
         vr("6.2", "5"),
         with_branches({"# Choosing version to install from distributive 'Server'", "# Available versions to install:"},
                       {})},
        {"repair at a repository version", "installed", {{"installation_type", "repair"}}, true, VersionRelease(),
         {"# Need to repair installation, will not perform upgrade"}},
        {"repair between two versions", "between", {{"installation_type", "repair"}}, true, vr("6.0", "295"),
         {"Need to repair installation, will upgrade to version 6.0-295"}},
    };
    // Each case builds a new run, so a version chosen in one cannot carry over to the next.
    // Listing shows the difference between the states: with the same update requested, a fresh
    // product has it set, without a "Will install" line, and an installed one has nothing set.
    // Repair leaves the version unset when the installed one is in the repository and otherwise
    // moves to one that is, here 6.0-295.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Answers run(c.kind, c.settings);
        // False comes back for success, for a version not found and for a listing alike, so it
        // tells nothing about the outcome.
        EXPECT_FALSE(run.choose(c.upgrade));
        // Compared as text, so a failure prints both versions in readable form.
        EXPECT_EQ(run.server().get_version_to_install().to_string(), c.chosen.to_string());
        EXPECT_EQ(run.logged(), c.logged);
    }
}

TEST(BatchAnswers, NoBranches)
{
    // Outside a listing the framed mode answers as the plain one: a
    // distributive with no update is no error of the whole run.
    for (const char *mode : {"", "kqup2date"})
        for (bool upgrade : {true, false}) {
            SCOPED_TRACE(std::string("batch_mode '") + mode + "', upgrade " + (upgrade ? "yes" : "no"));
            // The state has to fit the question: an upgrade is asked of an installed product, a
            // first installation of a fresh one.
            Answers run(upgrade ? "installed" : "fresh", {{"batch_mode", mode}});
            run.server().branches.clear();
            EXPECT_FALSE(run.choose(upgrade));
            // The two questions word the same situation differently, and only the one for a first
            // installation points to the repository settings.
            EXPECT_EQ(run.logged(),
                      Lines{upgrade ? "# No available updates for distributive 'Server'"
                                    : "# No available version to install for distributive 'Server'. Please check "
                                      "repository settings"});
            EXPECT_TRUE(run.server().get_version_to_install().empty());
            EXPECT_EQ(run.records.str(), "");
        }

    // A calling program gets an empty update list.
    Answers listing("installed", {{"batch_mode", "kqup2date"}, {"action", "list"}});
    listing.server().branches.clear();
    listing.choose(true);
    // The search includes the closing tag, so an update that slipped into the list would fail it.
    EXPECT_NE(listing.records.str().find("Type: list\n\n<updates>\n</updates>\n"), std::string::npos)
        << listing.records.str();
}

TEST(BatchAnswers, FramedListingWritesTheMajorUpdates)
{
    Answers run("installed", {{"batch_mode", "kqup2date"}, {"action", "list"}});
    run.choose(true);
    const std::string records = run.records.str();
    for (const char *version : {"6.0-295", "6.1.1-2", "6.2-5"})
        EXPECT_NE(records.find(version), std::string::npos) << version;
    // The plain log lists this minor-only update, but the records leave it out, since choosing it
    // would be refused. The search cannot hit the neighbouring 6.1.1-2 by mistake.
    EXPECT_EQ(records.find("6.1-10"), std::string::npos) << records;
}

TEST(BatchAnswers, RepairWithoutAnyMajorUpdateIsRefused)
{
    Answers run("between", {{"installation_type", "repair"}});
    // Reaches only the updates directly on the main branch, not those in branches below them.
    for (Update &update : run.server().branches[0].updates)
        update.has_major = false;
    // The sub-branch under the second update, 6.1-10, holds 6.1.1-2, which is a major update too.
    // Left in place, it would still be there to repair with.
    run.server().branches[0].updates[1].branches.clear();
    try {
        run.choose(true);
        ADD_FAILURE() << "repaired without an update";
    } catch (InstallerException &e) {
        EXPECT_EQ(e.message, "Installation of Brannock Zemlane is broken and needs to be repaired.\nUnfortunatelly "
                             "suitable update is not available.");
    }
}

// The components a run would pick, as the log shows them.
struct ComponentCase {
    const char *name;
    const char *kind;
    std::vector<std::pair<const char *, const char *>> settings;
    // The lines at level 0, which show the candidates with the decision on each. The selected
    // lines below are those at level 1 after their two headings.
    Lines logged;
    Lines selected;
};

TEST(BatchAnswers, ComponentsFromTheSettings)
{
    // The candidates are logged by name, the selection in an order of its own. The selection can
    // also go beyond the candidates: Runtime is installed on a fresh machine without being
    // offered. On an installed product only the components still absent are offered, and a request
    // replaces the default rule, so "Third party library" is listed but not taken.
    const ComponentCase cases[] = {
        {"default rule on a fresh machine", "fresh", {},
         {"# Components available for install:", "\t'Brannock Agent' - will install it",
          "\t'Brannock Zemlane' - will install it", "\t'Management server' - will install it",
          "\t'Third party library' - will install it", "\t'Web console' - will install it",
          "\t'Web help' - will install it"},
         {"\t\tBrannock Zemlane - do_install", "\t\tManagement server - do_install", "\t\tBrannock Agent - do_install",
          "\t\tWeb console - do_install", "\t\tWeb help - do_install", "\t\tRuntime - do_install",
          "\t\tThird party library - do_install"}},
        {"requested on an installed product pulls in what it needs", "installed", {{"components", "Web help"}},
         {"# Components available for install:", "\t'Third party library'", "\t'Web console'",
          "\t'Web help' - will install it", "\t'Web console' - will install it because it is required"},
         {"\t\tWeb console - do_install", "\t\tWeb help - do_install"}},
        {"listing selects nothing", "fresh", {{"action", "list"}},
         {"# Components available for install:", "\t'Brannock Agent'", "\t'Brannock Zemlane'",
          "\t'Management server'", "\t'Third party library'", "\t'Web console'", "\t'Web help'"},
         {}},
    };
    for (const ComponentCase &c : cases) {
        SCOPED_TRACE(c.name);
        Answers run(c.kind, c.settings);
        // 260 has no major package, so its screen never offers it.
        run.model.component(260).available = false;
        // Makes 231, the web help, need 230, the web console. Without this rule the case that
        // requests only the help would not pull in the console.
        run.model.checker.rules.push_back({231, 230});
        run.ui.show_installed_version(&run.model.distributives, &run.model.checker);
        // The report of installed versions logs at the same level, so its lines are dropped before
        // the choice is made.
        run.log.lines.clear();
        EXPECT_FALSE(run.ui.choose_components_to_install(&run.model.distributives, &run.model.checker));
        EXPECT_EQ(run.logged(), c.logged);
        Lines selected = run.log.at_level(1);
        // The headings appear even when nothing is selected, as in the listing case. The check has
        // to stop the test here, because the lines below index the second entry and skip two.
        ASSERT_GE(selected.size(), 2u);
        EXPECT_EQ(selected.front(), "# Choosing components to install");
        EXPECT_EQ(selected[1], "\tSelected next components:");
        EXPECT_EQ(Lines(selected.begin() + 2, selected.end()), c.selected);
    }
}

TEST(BatchAnswers, NoCandidates)
{
    Answers run("fresh");
    // Takes every component off offer, while the product itself and its branches remain.
    for (auto &entry : run.server().components)
        entry.second.available = false;
    run.ui.choose_components_to_install(&run.model.distributives, &run.model.checker);
    EXPECT_EQ(run.logged(), Lines{"# No available components"});
    // With nothing to choose from, the dependency check is not run at all.
    EXPECT_EQ(run.model.checker.passes, 0);
}

}
