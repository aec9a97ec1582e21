/*
 * Runs removals and updates from start to end with real package files. A repository function
 * builds the packages and describes the repository that offers them, and Machine installs the
 * starting set and opens the installer's record. Each test loads the current installation, marks
 * components or sets target versions, and runs the operation. It then compares the package
 * database with the versions the distributives report, as the two have to agree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BatchUIHelper.h"
#include "HintExecutor.h"
#include "Installer.h"
#include "PackageHelperRun.h"
#include "RecordingPackageHelper.h"
#include "RepositoryRun.h"

namespace {

class OpenInstaller : public Installer
{
public:
    using Installer::distributives;
    using Installer::get_current_installation;
    using Installer::install_updates;
    using Installer::Installer;
    using Installer::open_record;
    using Installer::uninstall;
};

using Repository = std::function<RepoBuilder(const PackageHelperRun &, std::vector<std::string> &)>;

// Server 1.0-1 with the components Core (10) and Extra (11), both installed.
RepoBuilder server_with_two_components(const PackageHelperRun &packages, std::vector<std::string> &installed)
{
    // An output for Machine, which installs these files. The same files are the content of update
    // 1.0-1 below, so the installed packages and the repository match.
    installed = {packages.build(packages.package("zem-core", "1.0", "1")),
                 packages.build(packages.package("zem-extra", "1.0", "1"))};
    RepoBuilder builder;
    builder.distributive(1, "Server")
        .component(10, "Core", {{"major_package", "zem-core"}, {"action", "install"}})
        .component(11, "Extra", {{"major_package", "zem-extra"}, {"action", "install"}})
        .branch("main")
        .update("1.0", "1", "major", {{"date", "2013-01-01"}})
        .carries(10, "1.0", "1")
        .carries(11, "1.0", "1")
        .package_file(10, 1, installed[0])
        .package_file(11, 2, installed[1]);
    return builder;
}

// Server (Core 1.0-1) and Tools (2.0-1) installed; on 2013-02-01 Server gets
// 1.1-1 and then 1.2-1, Tools 2.1-1.
RepoBuilder two_updates_of_one_date(const PackageHelperRun &packages, std::vector<std::string> &installed)
{
    installed = {packages.build(packages.package("zem-core", "1.0", "1")),
                 packages.build(packages.package("zem-tools", "2.0", "1"))};
    RepoBuilder builder;
    // Counts on over both distributives, so no two package_file() calls share a number.
    int package_id = 0;
    // Adds to the distributive and branch that the builder was given last, so each group of calls
    // has to follow its own distributive() and branch().
    auto update = [&](int component, const char *version, const char *date, const std::string &file) {
        builder.update(version, "1", package_id ? "major minor" : "major", {{"date", date}})
            .carries(component, version, "1");
        for (const char *kind : {"major", "minor"})
            if (package_id || std::string(kind) == "major")
                builder.content(kind).package_file(component, ++package_id, file);
    };
    builder.distributive(1, "Server").component(10, "Core", {{"major_package", "zem-core"}, {"action", "install"}});
    builder.branch("main");
    update(10, "1.0", "2013-01-01", installed[0]);
    // 1.1 and 1.2 have the same date, so only their place in the branch tells which goes first.
    update(10, "1.1", "2013-02-01", packages.build(packages.package("zem-core", "1.1", "1")));
    update(10, "1.2", "2013-02-01", packages.build(packages.package("zem-core", "1.2", "1")));
    builder.distributive(2, "Tools").component(20, "Tools", {{"major_package", "zem-tools"}, {"action", "install"}});
    builder.branch("main");
    update(20, "2.0", "2013-01-01", installed[1]);
    update(20, "2.1", "2013-02-01", packages.build(packages.package("zem-tools", "2.1", "1")));
    return builder;
}

// The installer's own operations over a real repository tree, the loaded
// plug-in and a private RPM database holding the packages the repository
// function names.
struct Machine {
    explicit Machine(const Repository &repository) : run(repository(packages, installed))
    {
        run.init();
        // Goes into the database directly and not through the installer, so the tests start from
        // packages that are simply there.
        packages.db.install(installed);
        ui.init(&run.config, &os);
        scripts.init(&run.config, &os, &run.transport);
        installer.open_record();
    }
    // at() throws while the list is empty, so get_current_installation() has to run before this
    // and component() are used.
    Distributive &server() { return installer.distributives.at(0); }
    Component &component(int id) { return server().components.at(id); }

    // packages and installed stand before run because the repository function uses both while run
    // is being initialised; further down they would not yet be constructed.
    PackageHelperRun packages;
    std::vector<std::string> installed;
    RepositoryRun run;
    OSWithPackages os{&packages.helper};
    // Declared ahead of ui, which is built on both streams.
    std::ostringstream records, errors;
    BatchUIHelper ui{records, errors};
    HintExecutor scripts;
    OpenInstaller installer{&run.config, &run.repository, &os, &ui, &run.transport, &scripts};
};

TEST(InstallerRuns, RemovingSomeComponentsKeepsTheDistributiveInstalled)
{
    Machine machine(server_with_two_components);
    ASSERT_TRUE(machine.installer.get_current_installation());
    machine.server().process_installed_major_update(machine.ui.get_progress(0));
    machine.component(11).marked_for_removal = true;

    // Works on the installer's own list, so versions and marks change in place and can be read
    // right after.
    machine.installer.uninstall(&machine.installer.distributives);
    EXPECT_EQ(machine.packages.db.installed(), std::vector<std::string>{"zem-core-1.0-1"});
    // Core is still there, so Server keeps 1.0-1 although one of its components is gone.
    EXPECT_EQ(machine.server().get_installed_version().to_string(), "1.0-1");
    EXPECT_TRUE(machine.component(11).get_installed_versions().empty());
    // The run clears the mark itself, so the second removal below starts with the mark of Core
    // alone.
    EXPECT_FALSE(machine.component(11).marked_for_removal);
    EXPECT_EQ(machine.component(10).get_installed_versions().size(), 1u);

    // Taking the last one away leaves nothing installed.
    machine.component(10).marked_for_removal = true;
    machine.installer.uninstall(&machine.installer.distributives);
    EXPECT_EQ(machine.packages.db.installed(), std::vector<std::string>{});
    EXPECT_TRUE(machine.server().get_installed_version().empty());
}

TEST(InstallerRuns, UpdatesOfOneDateGoInBranchOrderAndTogetherAcrossDistributives)
{
    Machine machine(two_updates_of_one_date);
    ASSERT_TRUE(machine.installer.get_current_installation());
    std::vector<Distributive> &distributives = machine.installer.distributives;
    // back() is the last update of the branch: 1.2-1 for Server and, on the next line, 2.1-1 for
    // Tools. Server's 1.1-1 is not asked for but is installed on the way.
    distributives[0].set_version_to_install(distributives[0].get_branches()[0].updates.back().version);
    distributives[1].set_version_to_install(distributives[1].get_branches()[0].updates.back().version);

    EXPECT_TRUE(machine.installer.install_updates());
    // The stage headings in the log give the order of the updates, which the final versions alone
    // would not show.
    std::vector<std::string> stages;
    for (const auto &line : machine.run.log.lines)
        if (line.first.rfind("# Installing updates from ", 0) == 0)
            stages.push_back(line.first);
    // Server has two updates of this date and Tools has one. The first stage takes the earliest of
    // each, 1.1-1 with 2.1-1, and 1.2-1 is left for a stage of its own.
    EXPECT_EQ(stages, (std::vector<std::string>{"# Installing updates from 2013-02-01:  1.1-1 (Server) 2.1-1 (Tools)",
                                                "# Installing updates from 2013-02-01:  1.2-1 (Server)"}));
    // One version of each package remains: zem-core 1.1 has been replaced by 1.2.
    EXPECT_EQ(machine.packages.db.installed(), (std::vector<std::string>{"zem-core-1.2-1", "zem-tools-2.1-1"}));
    EXPECT_EQ(distributives[0].get_installed_version().to_string(), "1.2-1");
    EXPECT_EQ(distributives[1].get_installed_version().to_string(), "2.1-1");
}

}
