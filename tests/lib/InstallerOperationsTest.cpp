/*
 * Tests single installer operations, such as the self-update check, the choice of versions and the
 * removal, against a small repository and a made-up set of installed packages. product() lays out
 * the repository, and the fixture joins it to a package helper that answers from
 * packages.installed and to a user interface that plays scripted replies. The operations on
 * versions and components work on installer.distributives, which get_current_installation() fills,
 * so those tests call it first. Results are read from the distributives, from run.log and from the
 * calls kept in answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BranchUpdates.h"
#include "HintExecutor.h"
#include "Installer.h"
#include "InstallerException.h"
#include "AnsweringPackageHelper.h"
#include "FailureOf.h"
#include "RepoBuilder.h"
#include "ProductRelease.h"
#include "RepositoryRun.h"
#include "ScriptedAnswers.h"
#include "ScriptedUI.h"

namespace {

VersionRelease installed_as(const char *version, const char *release)
{
    VersionRelease installed;
    installed.version = version;
    installed.release = release;
    return installed;
}

// The installer's own operations, over a real repository and a scripted
// user interface that records the product texts it is given.
class InstallerUnderTest : public Installer
{
public:
    using Installer::Installer;
    using Installer::check_self_update;
    using Installer::choose_distributives_version_to_install;
    using Installer::choose_product_release_to_install;
    using Installer::dependents;
    using Installer::filter_updates_by_vt;
    using Installer::distributives;
    using Installer::get_current_installation;
    using Installer::show_license;
    using Installer::show_summary;
    using Installer::uninstall_components;
};

// Hands each text to the script as the detail of the call, so a recorded call reads as the name, a
// space and the text: "show_summary About ZEM".
class TextsUI : public ScriptedUI
{
public:
    using ScriptedUI::ScriptedUI;
    bool show_summary(const std::string &text) override { return answers.play("show_summary", text); }
    bool show_license(const std::string &text) override { return answers.play("show_license", text); }
    // The first release is the user's choice.
    bool choose_product_release(const std::vector<ProductRelease> &releases, bool upgrade, int *chosen) override
    {
        *chosen = releases.empty() ? -1 : 0;
        // The index is already set when the scripted reply is played, so it is 0 or -1 whatever
        // the reply. The detail "upgrade" or "install" lets a test see which of the two flows
        // asked.
        return answers.play("choose_product_release", upgrade ? "upgrade" : "install");
    }
};

// Distributive 1 with the management server (220, package zem-mn) that the
// agent (221) requires; distributive 9 carries the setup program itself.
RepoBuilder product(const std::string &summary, const std::string &license)
{
    RepoBuilder repo;
    repo.summary(summary).license(license).selfupdate(9);
    // dependency(220, 221) puts the required component first: after loading, dependents[220] holds
    // 221.
    repo.distributive(1, "Server")
        .component(220, "Management server", {{"major_package", "zem-mn"}, {"action", "install"}})
        .component(221, "Agent", {{"major_package", "zem-agent"}, {"action", "install"}})
        .dependency(220, 221);
    // Branches and updates go to the distributive added last, so this "main" and the one further
    // down belong to different distributives.
    repo.branch("main");
    // The component's version is not the distributive's: zem-mn 1.2-1 on the machine is read back
    // as 5.1-1, and 1.2-2 as 5.1-2.
    repo.update("5.0", "1").carries(220, "1.0", "1");
    repo.update("5.1", "1").carries(220, "1.2", "1");
    // An installed minor update has no major content to reinstall from.
    repo.update("5.1", "2", "minor").carries(220, "1.2", "2");
    // Only 5.1-1 is listed for kvm, so 5.0-1 and 5.1-2 drop out of "main" when the filter is
    // applied.
    repo.vt("Server", "5.1-1", "main", "kvm").vt("Server", "5.1-1", "other", "kvm");
    // The release names distributive 1 alone; distributive 9 gets no version from it.
    repo.product_release("ZEM 6", "The sixth release", {{1, "5.1", "1"}});
    repo.distributive(9, "Setup").component(900, "Setup program", {{"major_package", "zem-setup"},
                                                                    {"action", "install"}});
    repo.branch("main");
    // With 296 between the installed 295 and the last 297, a step to the next build and a step to
    // the last one give different versions.
    repo.update("6.0", "295").carries(900, "6.0", "295");
    repo.update("6.0", "296").carries(900, "6.0", "296");
    repo.update("6.0", "297").carries(900, "6.0", "297");
    return repo;
}

class InstallerOperations : public ::testing::Test
{
protected:
    // The texts are taken while run is being initialised, so a derived fixture can only supply
    // them through this constructor.
    explicit InstallerOperations(const std::string &summary = "", const std::string &license = "")
        : run(product(summary, license)), os(&packages), ui(answers),
          installer(&run.config, &run.repository, &os, &ui, &run.transport, &plain)
    {
        run.init();
    }

    // The order of these members matters: they are built from top to bottom, and os, ui and
    // installer take addresses of or references to earlier ones. The installer is last, so it is
    // also destroyed before what it points to.
    RepositoryRun run;
    AnsweringPackageHelper packages;
    OSWithPackages os;
    ScriptedAnswers answers;
    TextsUI ui;
    HintExecutor plain;
    InstallerUnderTest installer;
};

TEST_F(InstallerOperations, SelfUpdateCheckIsSkippedOnlyByTheExactSettings)
{
    struct Case {
        const char *name;
        const char *value;
        // True when the check gets as far as asking the package helper about the setup program.
        bool queried;
    };
    // The values are compared with case: "yes" and "cached" skip the check, "Yes" and "Cached" do
    // not.
    const Case cases[] = {
        {"skip_self_update_check", "yes", false},
        {"skip_self_update_check", "Yes", true},
        {"repository", "cached", false},
        {"repository", "standalone", false},
        {"repository", "Cached", true},
    };
    std::string repository = run.config.get_value("repository", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Emptied so that the comparison below sees the queries of this case alone.
        packages.queried.clear();
        // Both settings go back to their starting values before the case sets its own, so no case
        // depends on the ones before it.
        run.config.set_value("skip_self_update_check", "");
        run.config.set_value("repository", repository);
        run.config.set_value(c.name, c.value);
        // Nothing of the setup program is installed: never an update.
        EXPECT_FALSE(installer.check_self_update());
        // A check that goes on asks about zem-setup once and about nothing else.
        EXPECT_EQ(packages.queried, c.queried ? std::vector<std::string>{"zem-setup"} : std::vector<std::string>{});
    }
    // The recorded calls are not cleared in the loop, so this covers every case at once.
    EXPECT_EQ(answers.calls_of({"show_need_install_selfupdates"}), std::vector<std::string>{});
}

// The update carries no packages, so the installation leaves the old build:
// a restart would only find it behind again, so the run goes on without one.
TEST_F(InstallerOperations, AnInstalledSetupProgramIsBroughtToTheLastUpdateOfItsBranchOrTheRunGoesOnWithoutARestart)
{
    packages.installed["zem-setup"] = {installed_as("6.0", "295")};
    // False although an update was found and tried: the installed version is still 6.0-295
    // afterwards, and true would ask for a restart.
    EXPECT_FALSE(installer.check_self_update());
    EXPECT_TRUE(run.log.has("[WARNING] The self-update did not install version 6.0-297 of the setup program: the "
                            "installed version is 6.0-295; this run goes on with the build it has",
                            0));
    EXPECT_EQ(answers.calls_of({"show_need_install_selfupdates"}),
              std::vector<std::string>{"show_need_install_selfupdates"});
    // The attempt goes straight to 297 and does not stop at 296.
    EXPECT_TRUE(run.log.has("applying self update 6.0-297", 2));
}

TEST_F(InstallerOperations, CurrentInstallationOfABareMachineAndOfAnInstalledOne)
{
    // On a bare machine the result is false, yet both distributives are loaded from the
    // repository, each without an installed version.
    EXPECT_FALSE(installer.get_current_installation());
    ASSERT_EQ(installer.distributives.size(), 2u);
    for (const Distributive &distributive : installer.distributives)
        EXPECT_TRUE(distributive.get_installed_version().empty()) << distributive.name;
    EXPECT_EQ(installer.dependents[220], std::vector<int>{221});

    packages.installed["zem-mn"] = {installed_as("1.2", "1")};
    // Emptied before the second load, so the size checked below counts that load alone.
    installer.distributives.clear();
    EXPECT_TRUE(installer.get_current_installation());
    ASSERT_EQ(installer.distributives.size(), 2u);
    // zem-mn 1.2-1 is what update 5.1-1 carries for component 220, and the distributive's version
    // follows from that.
    EXPECT_EQ(installer.distributives[0].get_installed_version().to_string(), "5.1-1");
    EXPECT_TRUE(installer.distributives[1].get_installed_version().empty());
}

TEST_F(InstallerOperations, AReleaseSetsItsVersionsAndTheOthersGetTheirOwnChoice)
{
    installer.get_current_installation();
    // With this reply the release screen counts as shown, and TextsUI picks release 0, the only
    // one.
    answers.on("choose_product_release", {"yes"});
    EXPECT_TRUE(installer.choose_product_release_to_install());
    EXPECT_EQ(installer.distributives[0].get_version_to_install().to_string(), "5.1-1");
    EXPECT_TRUE(installer.distributives[1].get_version_to_install().empty());

    // False because no version screen came up: Server already has its version from the release.
    EXPECT_FALSE(installer.choose_distributives_version_to_install());
    EXPECT_TRUE(run.log.has("Major update 5.1-1 is available for distributive 'Server'", 10));
    EXPECT_EQ(installer.distributives[0].get_version_to_install().to_string(), "5.1-1");
    // The release left out only the self-update distributive, which never
    // gets a version screen.
    EXPECT_EQ(answers.calls_of({"choose_product_release", "choose_version_to_install"}),
              (std::vector<std::string>{"choose_product_release install"}));
}

TEST_F(InstallerOperations, AnInstalledVersionWithoutMajorContentIsLeftAlone)
{
    // 1.2-2 is carried by the minor update 5.1-2 only, so the installed version resolves to an
    // update without major content.
    packages.installed["zem-mn"] = {installed_as("1.2", "2")};
    installer.get_current_installation();
    ASSERT_EQ(installer.distributives[0].get_installed_version().to_string(), "5.1-2");
    // Something installed: no release is offered.
    EXPECT_FALSE(installer.choose_product_release_to_install());
    installer.choose_distributives_version_to_install();
    EXPECT_TRUE(run.log.has("Major update 5.1-2 is not available for distributive 'Server'", 10));
    EXPECT_TRUE(installer.distributives[0].get_version_to_install().empty());
    EXPECT_EQ(answers.calls_of({"choose_product_release"}), std::vector<std::string>{});
}

TEST_F(InstallerOperations, TheVirtualizationFilterKeepsOnlyTheCompatibleUpdateOfEachBranch)
{
    installer.get_current_installation();
    // Both branches get the same updates, so a difference in the result can come only from the
    // branch name.
    std::vector<BranchUpdates> branches(2);
    branches[0].name = "main";
    branches[0].updates = installer.distributives[0].get_branches().at(0).updates;
    branches[1].name = "unlisted";
    branches[1].updates = branches[0].updates;
    // The filter changes the list in place; this copy restores it for the second call and gives
    // the size to compare with.
    const std::vector<BranchUpdates> offered = branches;

    // "main" goes in with 5.0-1, 5.1-1 and 5.1-2.
    installer.filter_updates_by_vt(&installer.distributives[0], branches, "kvm");
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0].name, "main");
    ASSERT_EQ(branches[0].updates.size(), 1u);
    EXPECT_EQ(branches[0].updates[0].version.to_string(), "5.1-1");
    // A branch the table does not list stays, with nothing to offer.
    EXPECT_EQ(branches[1].name, "unlisted");
    EXPECT_TRUE(branches[1].updates.empty());

    // A distributive the table does not know keeps all its updates.
    branches = offered;
    installer.filter_updates_by_vt(&installer.distributives[1], branches, "kvm");
    // Looks at "unlisted", the branch the first call emptied, which now keeps its updates.
    EXPECT_EQ(branches[1].updates.size(), offered[1].updates.size());
}

TEST_F(InstallerOperations, UninstallRefusesWhatItCannotTellHowToErase)
{
    installer.get_current_installation();
    // Nothing installed: nothing to remove.
    installer.uninstall_components();
    // The heading in the log shows that the operation was entered and came back without an
    // exception.
    EXPECT_TRUE(run.log.has("# Function Installer::uninstall_components", 20));

    // The management server's own package is on the machine, but its
    // installed update lists no package for it: nothing tells what to erase.
    packages.installed["zem-mn"] = {installed_as("1.2", "1")};
    installer.distributives.clear();
    installer.get_current_installation();
    EXPECT_EQ(failure_of([&] { installer.uninstall_components(); }, "process_installed_content"),
              "The packages of the components of distributive 'Server' are not known: neither the repository nor "
              "the cache directory '" + run.repository.cached_repo_dir + "' holds the content they were installed "
              "from, so nothing is uninstalled");
    // The refusal leaves no removal mark behind on the component.
    EXPECT_FALSE(installer.distributives[0].components.at(220).marked_for_removal);
}

TEST_F(InstallerOperations, EmptyProductTextsShowNoScreen)
{
    // An empty list of calls shows that the interface was not reached at all, since TextsUI would
    // record a call even for an empty text.
    EXPECT_FALSE(installer.show_summary());
    EXPECT_FALSE(installer.show_license());
    EXPECT_EQ(answers.calls_of({"show_summary", "show_license"}), std::vector<std::string>{});
}

class InstallerOperationsWithTexts : public InstallerOperations
{
protected:
    InstallerOperationsWithTexts() : InstallerOperations("About ZEM", "Licence terms") {}
};

TEST_F(InstallerOperationsWithTexts, ProductTextsGoToTheirScreens)
{
    // Only the summary has a scripted reply. The licence screen is shown as well, but without a
    // reply it returns false, so here false does not mean that the screen was left out.
    answers.on("show_summary", {"yes"});
    EXPECT_TRUE(installer.show_summary());
    EXPECT_FALSE(installer.show_license());
    EXPECT_EQ(answers.calls_of({"show_summary", "show_license"}),
              (std::vector<std::string>{"show_summary About ZEM", "show_license Licence terms"}));
}

}
