#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Component.h"
#include "FailureOf.h"
#include "FakeUIProgress.h"
#include "HintCollection.h"
#include "InstalledPackageCollection.h"
#include "PackageCollection.h"
#include "PackageHelperRun.h"
#include "RecordingExecutor.h"
#include "RepoBuilder.h"
#include "TransportUnderTest.h"

namespace {

// Packages built for a private database and put into a local repository,
// installed through the real package helper, with the groups of scripts
// recorded.
struct InstallRun {
    InstallRun() : t("local"), hints(&executor, "install"), packages(&hints) {}

    // The package, at its repository path in a distributive; its upgrade
    // code is "U<id>".
    ComponentPackage add(int id, const RpmBuilder &package, int distributive = 1)
    {
        std::string path =
            "linux/i386/" + std::to_string(distributive) + "/1.0-1/files/" + package.nvr() + ".noarch.rpm";
        std::filesystem::create_directories(std::filesystem::path(t.local(path)).parent_path());
        std::string built = helper.build(package);
        std::filesystem::copy_file(built, t.local(path));
        std::ifstream in(built, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return ComponentPackage{id, path, md5_of(bytes.str()), 0, "U" + std::to_string(id)};
    }
    ComponentPackage add(int id, const std::string &name) { return add(id, helper.package(name)); }
    std::string local(const std::string &name, int distributive = 1) const
    {
        return t.local("linux/i386/" + std::to_string(distributive) + "/1.0-1/files/" + name + "-1.0-1.noarch.rpm");
    }
    void install()
    {
        packages.download_packages(&t.transport, &progress, &progress);
        packages.install_packages(&helper.helper, &progress, &progress);
    }
    // The texts logged at that level, in order.
    std::vector<std::string> logged(int level) const
    {
        std::vector<std::string> texts;
        for (const RecordingLogger::Line &line : t.log.lines)
            if (line.level == level)
                texts.push_back(line.text);
        return texts;
    }

    PackageHelperRun helper;
    TransportUnderTest t;
    RecordingExecutor executor;
    HintCollection hints;
    PackageCollection packages;
    FakeUIProgress progress;
};

TEST(PackageCollectionInstall, EachPriorityGetsItsListsAndOnlyInstallsStartATransaction)
{
    InstallRun run;
    ComponentPackage p1 = run.add(1, "zem-a");
    run.packages.add_install_package(10, p1, p1.file);
    ComponentPackage p2 = run.add(2, "zem-b");
    run.packages.add_upgrade_package(10, p2, p2.file);
    ComponentPackage p3 = run.add(3, "zem-lib");
    run.packages.add_resolve_package(10, p3, p3.file);
    // Resolve packages alone: not installed, but the scripts run.
    ComponentPackage p4 = run.add(4, "zem-other-lib");
    run.packages.add_resolve_package(20, p4, p4.file);
    // Download-only packages go to the scripts by type, the "resolve" kind too.
    ComponentPackage p5 = run.add(5, "zem-docs");
    run.packages.add_download_only_package(30, "docs", p5, p5.file);
    ComponentPackage p6 = run.add(6, "zem-x");
    run.packages.add_download_only_package(30, "x_resolve", p6, p6.file);
    run.install();

    // The plug-in of this RPM generation installs every file it was given;
    // the resolve package of priority 20 never reached it.
    EXPECT_EQ(run.helper.db.installed(), (std::vector<std::string>{"zem-a-1.0-1", "zem-b-1.0-1", "zem-lib-1.0-1"}));
    EXPECT_EQ(run.executor.calls, (std::vector<std::string>{
                                      "begin 10 preinstall 0 1", "end 10 preinstall",
                                      "begin 10 postinstall 0 1", "end 10 postinstall",
                                      "begin 20 preinstall 0 0", "end 20 preinstall",
                                      "begin 20 postinstall 0 0", "end 20 postinstall",
                                      "begin 30 preinstall 2 0", "end 30 preinstall",
                                      "begin 30 postinstall 2 0", "end 30 postinstall",
                                  }));
    const std::string ten = "install zem-a=" + run.local("zem-a") + "/U1; upgrade zem-b=" + run.local("zem-b") +
                            "/U2; resolve zem-lib=" + run.local("zem-lib") + "/U3";
    const std::string thirty =
        "[docs] zem-docs=" + run.local("zem-docs") + "/U5; [x_resolve] zem-x=" + run.local("zem-x") + "/U6";
    EXPECT_EQ(run.executor.lists, (std::vector<std::string>{ten, ten, "", "", thirty, thirty}));

    std::vector<std::string> described = run.logged(1);
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described[0], "installing packages with install_priority 10\n"
                            "\t\t\t\tresolve_packages:\n\t\t\t\t\tzem-lib\n"
                            "\t\t\t\tpackages.install:\n\t\t\t\t\tzem-a\n"
                            "\t\t\t\tpackages.upgrade:\n\t\t\t\t\tzem-b\n"
                            "\t\t\t\tpackages.download_only:\n");
    EXPECT_EQ(described[1], "installing packages with install_priority 20\n\t\t\t\tpackages.download_only:\n");
    EXPECT_EQ(described[2], "installing packages with install_priority 30\n\t\t\t\tpackages.download_only:\n"
                            "\t\t\t\t\t" + run.local("zem-docs") + "\n\t\t\t\t\t" + run.local("zem-x") + "\n");
}

// Each content file numbers its own packages: one id in two distributives
// names two packages, each installed and handed to the scripts as its own file.
TEST(PackageCollectionInstall, OneIdInTwoDistributivesIsTwoPackages)
{
    InstallRun run;
    ComponentPackage core = run.add(1, "zem-core");
    run.packages.add_upgrade_package(10, core, core.file);
    ComponentPackage tools = run.add(1, run.helper.package("zem-tools"), 2);
    run.packages.add_upgrade_package(30, tools, tools.file);
    run.install();

    EXPECT_EQ(run.helper.db.installed(), (std::vector<std::string>{"zem-core-1.0-1", "zem-tools-1.0-1"}));
    const std::string ten = "upgrade zem-core=" + run.local("zem-core") + "/U1";
    const std::string thirty = "upgrade zem-tools=" + run.local("zem-tools", 2) + "/U1";
    EXPECT_EQ(run.executor.lists, (std::vector<std::string>{ten, ten, thirty, thirty}));
}

TEST(PackageCollectionInstall, FailedTransactionLeavesEarlierPrioritiesAndStops)
{
    InstallRun run;
    ComponentPackage p1 = run.add(1, "zem-a");
    run.packages.add_upgrade_package(10, p1, p1.file);
    ComponentPackage p2 = run.add(2, run.helper.package("zem-b").require("zem-missing"));
    run.packages.add_upgrade_package(20, p2, p2.file);
    ComponentPackage p3 = run.add(3, "zem-c");
    run.packages.add_upgrade_package(30, p3, p3.file);

    std::string message = failure_of([&] { run.install(); }, "rpm_error_handler at ../lib/RedHatPackageHelper:");
    EXPECT_EQ(message.rfind("Dependency check failed:\n", 0), 0u) << message;
    EXPECT_EQ(run.helper.db.installed(), std::vector<std::string>{"zem-a-1.0-1"});
    EXPECT_EQ(run.executor.calls, (std::vector<std::string>{"begin 10 preinstall 0 0", "end 10 preinstall",
                                                            "begin 10 postinstall 0 0", "end 10 postinstall",
                                                            "begin 20 preinstall 0 0", "end 20 preinstall",
                                                            "begin 20 postinstall 0 0"}))
        << "the post group is handed over before the transaction, and never runs after a failed one";
}

TEST(PackageCollectionInstall, TestTransactionOfPriorityZeroInstallsNothing)
{
    InstallRun run;
    ComponentPackage p1 = run.add(1, "zem-a");
    run.packages.add_upgrade_package(0, p1, p1.file);
    run.packages.download_packages(&run.t.transport, &run.progress, &run.progress);
    run.packages.run_test_transaction(&run.helper.helper, &run.progress, &run.progress);
    EXPECT_TRUE(run.helper.db.installed().empty());
    EXPECT_TRUE(run.executor.calls.empty());

    InstallRun broken;
    ComponentPackage needy = broken.add(1, broken.helper.package("zem-b").require("zem-missing"));
    broken.packages.add_upgrade_package(0, needy, needy.file);
    broken.packages.download_packages(&broken.t.transport, &broken.progress, &broken.progress);
    std::string message = failure_of(
        [&] { broken.packages.run_test_transaction(&broken.helper.helper, &broken.progress, &broken.progress); },
        "rpm_error_handler at ../lib/RedHatPackageHelper:");
    EXPECT_EQ(message.rfind("Dependency check failed:\n", 0), 0u) << message;
}

TEST(InstalledPackageCollectionUninstall, ErasedByNamePerPriorityBetweenTheScripts)
{
    InstallRun run;
    std::vector<std::string> files;
    for (const char *name : {"zem-a", "zem-b", "zem-c"})
        files.push_back(run.helper.build(run.helper.package(name)));
    run.helper.db.install(files);

    RecordingExecutor executor;
    HintCollection hints(&executor, "uninstall");
    InstalledPackageCollection packages(&hints);
    packages.add_package(20, "tools", ComponentPackage{3, "files/zem-c-1.0-1.noarch.rpm", "", 0, "U3"});
    packages.add_package(10, "server", ComponentPackage{1, "files/zem-a-1.0-1.noarch.rpm", "", 0, "U1"});
    packages.add_package(10, "docs", ComponentPackage{2, "files/zem-b-1.0-1.noarch.rpm", "", 0, ""});

    packages.uninstall_packages(&run.helper.helper, &run.progress, &run.progress);
    EXPECT_TRUE(run.helper.db.installed().empty());
    EXPECT_EQ(executor.calls, (std::vector<std::string>{
                                  "begin 10 preuninstall 2 2", "end 10 preuninstall",
                                  "begin 10 postuninstall 2 2", "end 10 postuninstall",
                                  "begin 20 preuninstall 1 1", "end 20 preuninstall",
                                  "begin 20 postuninstall 1 1", "end 20 postuninstall",
                              }));
    EXPECT_EQ(executor.lists[0], "[docs] zem-b=; [server] zem-a=/U1; install zem-a=/U1 zem-b=");
    EXPECT_EQ(run.logged(20)[1], "uninstalling packages with install_priority 10:\n\t\t\t\tzem-a\n\t\t\t\tzem-b\n");
}

}
