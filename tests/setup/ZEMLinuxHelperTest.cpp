#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FailureOf.h"
#include "FakeUname.h"
#include "InstallerException.h"
#include "LogCapture.h"
#include "MemoryConfig.h"
#include "PackageHelperRun.h"
#include "TempDir.h"
#include "ZEMLinuxHelper.h"

namespace {

const char refusal[] = "Unsupported Linux distribution.\nZEM 6.0 can be installed on RHEL 3, RHEL 4, RHEL 5, RHEL 6, "
                       "CentOS 3, CentOS 4, CentOS 5, CentOS 6, SLES9, SLES 10, SLES11 only.";

// Sets the code directly, for the codes no release file produces.
class CodedHelper : public ZEMLinuxHelper
{
public:
    explicit CodedHelper(int code) { distribution = code; }
};

// True when the check refuses; checks the refusal's texts.
bool refuses(ZEMLinuxHelper &helper, Config &config)
{
    try {
        helper.check_distribution(&config);
        return false;
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, refusal);
        EXPECT_EQ(e.where.rfind("init at ZEMLinuxHelper:", 0), 0u) << e.where;
        return true;
    }
}

TEST(ZEMLinuxHelper, AcceptedDistributionCodes)
{
    MemoryConfig config;
    for (int code = -1; code <= 40; ++code) {
        bool accepted = (code >= 15 && code <= 23) || (code >= 25 && code <= 29);
        CodedHelper helper(code);
        EXPECT_EQ(refuses(helper, config), !accepted) << "code " << code << " " << helper.get_distribution_name();
    }
}

TEST(ZEMLinuxHelper, OnlyExactlyYesSkipsTheCheck)
{
    struct Case {
        const char *value;
        bool refused;
    } cases[] = {{"yes", false}, {"YES", true}, {"Yes", true}, {"1", true},
                 {"yes ", true}, {" yes", true}, {"", true},    {"no", true}};
    for (const Case &c : cases) {
        MemoryConfig config;
        config.set_value("skip_distr_check", c.value);
        CodedHelper helper(0);
        EXPECT_EQ(refuses(helper, config), c.refused) << "'" << c.value << "'";
    }
}

TEST(ZEMLinuxHelper, ReleaseFilesOfSupportedAndOtherSystems)
{
    struct Case {
        const char *what, *file, *content;
        bool refused;
    } cases[] = {
        {"RHEL 5.5", "etc/redhat-release", "Red Hat Enterprise Linux Server release 5.5 (Tikanga)\n", false},
        {"CentOS 5", "etc/redhat-release", "CentOS release 5.6 (Final)\n", false},
        {"CentOS 6", "etc/redhat-release", "CentOS release 6.3 (Final)\n", false},
        {"SLES 10", "etc/SuSE-release", "SUSE Linux Enterprise Server 10 (i586)\nVERSION = 10\nPATCHLEVEL = 4\n",
         false},
        {"SLES 11", "etc/SuSE-release", "SUSE Linux Enterprise Server 11 (i586)\nVERSION = 11\nPATCHLEVEL = 1\n",
         false},
        {"maker's server", "etc/redhat-release", "Brannock Cloud Server 6.0.0 (Build 12)\n", false},
        {"Fedora", "etc/redhat-release", "Fedora release 13 (Goddard)\n", true},
        {"SUSE LINUX 10", "etc/SuSE-release", "SUSE LINUX 10.1 (i586)\nVERSION = 10.1\n", true},
        {"Debian", "etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", true},
    };
    LogCapture log;
    MemoryConfig config;
    for (const Case &c : cases) {
        TempDir root;
        root.write(c.file, c.content);
        ZEMLinuxHelper helper(root.path(), fake_uname("i686"));
        helper.detect_system();
        EXPECT_EQ(refuses(helper, config), c.refused) << c.what;
    }
}

TEST(ZEMLinuxHelper, RefusesThisMachineUnlessSkipped)
{
    if (access("/etc/redhat-release", F_OK) == 0 || access("/etc/SuSE-release", F_OK) == 0)
        GTEST_SKIP() << "this machine has a release file the product may support";
    LogCapture log;
    ZEMLinuxHelper helper;
    helper.detect_system();
    MemoryConfig config;
    EXPECT_TRUE(refuses(helper, config));
    config.set_value("skip_distr_check", "yes");
    EXPECT_FALSE(refuses(helper, config));
}

TEST(ZEMLinuxHelper, CheckRunsOnlyAfterThePluginIsLoaded)
{
    TempDir root;
    root.write("etc/redhat-release", "Fedora release 13 (Goddard)\n");
    LogCapture log;
    MemoryConfig config;
    config.set_value("repository", "standalone");
    config.set_value("downloaddir", root.path());
    ZEMLinuxHelper helper(root.path(), fake_uname("i686"));
    OSHelper &os = helper;
    // No plug-in beside the program: the loader's failure, not the refusal.
    EXPECT_EQ(failure_of([&] { os.init(&config); }, "load at ../lib/RedHatPackageHelper:"),
              "Failed to load rpm helper");
    EXPECT_EQ(helper.get_distribution(), 14);

    std::filesystem::create_directories(root.path() + "/installer/lib");
    std::filesystem::create_symlink(built_plugin(), root.path() + "/installer/lib/librpmhinge-4.8.so");
    EXPECT_EQ(failure_of([&] { os.init(&config); }, "init at ZEMLinuxHelper:"), refusal);
    EXPECT_TRUE(log.has("Using rpm wraper: " + root.path() + "/installer/lib/librpmhinge-4.8.so", 20));
    config.set_value("skip_distr_check", "yes");
    EXPECT_EQ(failure_of([&] { os.init(&config); }, ""), "");
}

}
