#include <gtest/gtest.h>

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

// The installer's own operations over a real repository tree, the loaded
// plug-in and a private RPM database.
class OpenInstaller : public Installer
{
public:
    using Installer::distributives;
    using Installer::get_current_installation;
    using Installer::Installer;
    using Installer::uninstall;
};

// Server 1.0-1 with the components Core (10) and Extra (11), both installed.
RepoBuilder server_repository(const PackageHelperRun &packages, std::vector<std::string> &files)
{
    files = {packages.build(packages.package("zem-core", "1.0", "1")),
             packages.build(packages.package("zem-extra", "1.0", "1"))};
    RepoBuilder builder;
    builder.distributive(1, "Server")
        .component(10, "Core", {{"major_package", "zem-core"}, {"action", "install"}})
        .component(11, "Extra", {{"major_package", "zem-extra"}, {"action", "install"}})
        .branch("main")
        .update("1.0", "1", "major", {{"date", "2013-01-01"}})
        .carries(10, "1.0", "1")
        .carries(11, "1.0", "1")
        .package_file(10, 1, files[0])
        .package_file(11, 2, files[1]);
    return builder;
}

struct InstalledServer {
    InstalledServer()
    {
        run.init();
        packages.db.install(files);
        ui.init(&run.config, &os);
        scripts.init(&run.config, &os, &run.transport);
    }
    Distributive &server() { return installer.distributives.at(0); }
    Component &component(int id) { return server().components.at(id); }

    PackageHelperRun packages;
    std::vector<std::string> files;
    RepositoryRun run{server_repository(packages, files)};
    OSWithPackages os{&packages.helper};
    std::ostringstream records, errors;
    BatchUIHelper ui{records, errors};
    HintExecutor scripts;
    OpenInstaller installer{&run.config, &run.repository, &os, &ui, &run.transport, &scripts};
};

TEST(InstallerRuns, RemovingSomeComponentsKeepsTheDistributiveInstalled)
{
    InstalledServer machine;
    ASSERT_TRUE(machine.installer.get_current_installation());
    machine.server().process_installed_major_update(machine.ui.get_progress(0));
    machine.component(11).marked_for_removal = true;

    machine.installer.uninstall(&machine.installer.distributives);
    EXPECT_EQ(machine.packages.db.installed(), std::vector<std::string>{"zem-core-1.0-1"});
    EXPECT_EQ(machine.server().get_installed_version().to_string(), "1.0-1");
    EXPECT_TRUE(machine.component(11).get_installed_versions().empty());
    EXPECT_FALSE(machine.component(11).marked_for_removal);
    EXPECT_EQ(machine.component(10).get_installed_versions().size(), 1u);

    // Taking the last one away leaves nothing installed.
    machine.component(10).marked_for_removal = true;
    machine.installer.uninstall(&machine.installer.distributives);
    EXPECT_EQ(machine.packages.db.installed(), std::vector<std::string>{});
    EXPECT_TRUE(machine.server().get_installed_version().empty());
}

}
