#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Distributive.h"
#include "HintExecutor.h"
#include "PackageHelperRun.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"

namespace {

// Distributive 1 with two packaged components (220, 221), components that
// take their versions from 220 or must not, one that is only downloaded and
// one whose super component does not exist. Component 220 is at 1.0-1 in
// update 5.0-1, 1.2-1 in 5.1-1 and 1.4-1 in 5.2-1; 221 at 3.0-1 and 3.1-1.
RepoBuilder server_history()
{
    RepoBuilder repo;
    repo.distributive(1, "Server")
        .component(220, "Management server", {{"major_package", "zem-mn"}, {"action", "install"}})
        .component(221, "Agent", {{"major_package", "zem-agent"}, {"action", "install"}})
        .component(222, "Console", {{"action", "install"}, {"super_component_id", "220"}})
        .component(223, "Bundled", {{"type", "third_party"}, {"action", "install"}, {"super_component_id", "220"}})
        .component(224, "Tools", {{"major_package", "zem-tools"}, {"action", "download"}})
        .component(225, "Orphan", {{"action", "install"}, {"super_component_id", "299"}});
    repo.branch("main");
    repo.update("5.0", "1").carries(220, "1.0", "1").carries(221, "3.0", "1");
    repo.update("5.1", "1").carries(220, "1.2", "1").carries(221, "3.1", "1");
    repo.update("5.2", "1").carries(220, "1.4", "1");
    return repo;
}

class ExcludingEverything : public HintExecutor
{
public:
    bool skip_package_check(Component *) override { return true; }
};

using Installed = std::vector<std::pair<std::string, std::string>>;

class InstalledVersionDetection : public ::testing::Test
{
protected:
    InstalledVersionDetection() : repo(server_history()) { repo.init(); }

    // Distributive 1 detected over a fresh database holding the packages
    // (name, version; release 1), one rpm run each in order.
    Distributive detect(const Installed &installed, HintExecutor &executor)
    {
        // The old run gives the process logger and HOME back before the new one takes them.
        packages.reset();
        packages = std::make_unique<PackageHelperRun>();
        // An older copy beside a newer one is installed on purpose.
        for (const auto &package : installed) {
            std::string file = packages->build(packages->package(package.first, package.second));
            ProgramResult result = packages->db.rpm({"-i", "--oldpackage", file});
            EXPECT_EQ(result.status, 0) << result.output << result.errors;
        }
        Distributive server(1, "Server", "", false);
        server.determine_installed_version(&repo.repository, &packages->helper, &executor);
        return server;
    }
    static std::vector<std::string> printed(const std::vector<VersionRelease> &versions)
    {
        std::vector<std::string> texts;
        for (const VersionRelease &version : versions)
            texts.push_back(version.to_string());
        return texts;
    }
    bool logged(const std::string &text, int level) const { return packages->log.has(text, level); }

    RepositoryRun repo;
    std::unique_ptr<PackageHelperRun> packages;
    HintExecutor plain;
};

TEST_F(InstalledVersionDetection, GreatestComponentUpdateWins)
{
    struct Case {
        Installed installed;
        const char *version;
    } cases[] = {
        {{{"zem-mn", "1.2"}, {"zem-agent", "3.1"}}, "5.1-1"},
        {{{"zem-mn", "1.4"}, {"zem-agent", "3.1"}}, "5.2-1"},
        // A component the update brings newer than it is (an update stopped
        // half way) leaves all of it below that update.
        {{{"zem-mn", "1.0"}, {"zem-agent", "3.1"}}, "< 5.1-1"},
        {{{"zem-mn", "1.4"}, {"zem-agent", "3.0"}}, "< 5.2-1"},
        // Between two updates.
        {{{"zem-mn", "1.3"}, {"zem-agent", "3.0"}}, "> 5.1-1"},
        // One component below every update it could be in makes all of it below.
        {{{"zem-mn", "0.9"}, {"zem-agent", "3.1"}}, "< 5.1-1"},
        {{{"zem-mn", "1.5"}, {"zem-agent", "2.0"}}, "< 5.2-1"},
        {{{"zem-agent", "3.0"}}, "5.0-1"},
    };
    for (const Case &c : cases) {
        std::string what = c.installed[0].first + "-" + c.installed[0].second;
        Distributive server = detect(c.installed, plain);
        EXPECT_EQ(server.get_installed_version().to_string(), c.version) << what;
        EXPECT_TRUE(logged(std::string("Distributive 'Server' installed version is ") + c.version, 10)) << what;
        EXPECT_EQ(server.repository, &repo.repository);
    }
}

TEST_F(InstalledVersionDetection, ExactVersionWithItsLogAndBranches)
{
    Distributive server = detect({{"zem-mn", "1.2"}, {"zem-agent", "3.0"}, {"zem-tools", "1.0"}}, plain);
    EXPECT_EQ(server.get_installed_version().to_string(), "< 5.1-1");
    const Component &mn = server.components.at(220);
    EXPECT_EQ(printed(mn.installed_versions), (std::vector<std::string>{"1.2-1"}));
    EXPECT_EQ(printed(mn.installed_distributive_versions), (std::vector<std::string>{"5.1-1"}));
    for (const char *line :
         {"\tchecking if package 'zem-mn' is installed", "\tcomponent 'Management server' installed versions:",
          "\t\tcomponent version 1.2-1", "\t\tcorresponding update version 5.1-1",
          "\t\tsetting distributive installed_version to 5.1-1",
          "\tcomponent 'Agent' is at 3.0-1, update 5.1-1 brings 3.1-1", "\tapplying modifier smaller",
          "   setting installed version for component 'Console' from super component 'Management server'"})
        EXPECT_TRUE(logged(line, 5)) << line;
    EXPECT_TRUE(logged("Determining distributive 'Server' installed version", 10));

    // Only what installs is looked for: the downloaded component's package
    // is installed but never asked about.
    EXPECT_FALSE(logged("\tchecking if package 'zem-tools' is installed", 5));
    EXPECT_TRUE(server.components.at(224).installed_versions.empty());
    // Versions come down from the super component, except to third-party parts.
    EXPECT_EQ(printed(server.components.at(222).installed_versions), (std::vector<std::string>{"1.2-1"}));
    EXPECT_EQ(printed(server.components.at(222).installed_distributive_versions),
              (std::vector<std::string>{"5.1-1"}));
    EXPECT_TRUE(server.components.at(223).installed_versions.empty());
    // A super component that does not exist is looked up as the fake one.
    ASSERT_EQ(server.components.count(299), 1u);
    EXPECT_EQ(server.components.at(299).component_id, 0);
    EXPECT_TRUE(server.components.at(225).installed_versions.empty());

    ASSERT_EQ(server.branches.size(), 1u);
    // Below 5.1-1, that update is offered again.
    ASSERT_EQ(server.branches[0].updates.size(), 2u);
    EXPECT_EQ(server.branches[0].updates[0].version.to_string(), "5.1-1");
}

TEST_F(InstalledVersionDetection, NothingInstalled)
{
    for (bool excluded : {false, true}) {
        ExcludingEverything excluding;
        // With everything excluded, even installed packages are not looked for.
        Distributive server = excluded ? detect({{"zem-mn", "1.0"}}, excluding) : detect({}, plain);
        EXPECT_TRUE(server.get_installed_version().empty());
        EXPECT_TRUE(logged("Distributive 'Server' installed version is -", 10));
        EXPECT_EQ(logged("\tchecking if package 'zem-mn' is installed", 5), !excluded);
        EXPECT_TRUE(server.components.at(220).installed_versions.empty());
        EXPECT_TRUE(server.components.at(222).installed_versions.empty());
        ASSERT_EQ(server.branches.size(), 1u);
        EXPECT_EQ(server.branches[0].updates.size(), 3u);
    }
}

TEST_F(InstalledVersionDetection, OfSeveralInstalledCopiesTheLastCounts)
{
    Distributive server = detect({{"zem-mn", "1.2"}, {"zem-mn", "1.0"}}, plain);
    const Component &mn = server.components.at(220);
    // The database lists them in the order they were installed.
    EXPECT_EQ(printed(mn.installed_versions), (std::vector<std::string>{"1.2-1", "1.0-1"}));
    EXPECT_EQ(printed(mn.installed_distributive_versions), (std::vector<std::string>{"5.1-1", "5.0-1"}));
    EXPECT_EQ(server.get_installed_version().to_string(), "5.0-1");
    EXPECT_EQ(printed(server.components.at(222).installed_versions), (std::vector<std::string>{"1.2-1", "1.0-1"}));
}

}
