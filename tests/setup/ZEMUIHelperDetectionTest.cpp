#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "InstallerException.h"
#include "ProductRun.h"
#include "RpmBuilder.h"

namespace {

using Lines = std::vector<std::string>;
using LevelLines = std::vector<std::pair<std::string, int>>;

const char agent[] = "http://repo.brannock.example/zem/repo/agent";
const char management_node[] = "http://repo.brannock.example/zem/repo/mn";
const std::string module_path = std::string("/lib/modules/") + kernel_release + "/extra/brannock/bnk_hypervisor.ko";

// The detection flags that are set, by name.
std::string flags_of(const ZEMUIHelper &ui)
{
    std::string names;
    auto add = [&names](bool flag, const char *name) {
        if (flag)
            names += names.empty() ? name : std::string(" ") + name;
    };
    add(ui.calderra_installed, "calderra");
    add(ui.brannock_server_installed, "brannock_server");
    add(ui.orv40_installed, "orv40");
    add(ui.orv40_up_to_date, "orv40_up_to_date");
    add(ui.zem45beta_installed, "zem45beta");
    return names;
}

LevelLines lines_of(const RecordingLogger &log)
{
    LevelLines lines;
    for (const RecordingLogger::Line &line : log.lines)
        lines.emplace_back(line.text, line.level);
    return lines;
}

// The checks detection makes, as its level-10 lines announce them.
const Lines torq_check{"\tChecking if this is TORQ"};
const Lines product_checks{"\tChecking if this is TORQ", "\tChecking if Calderra is installed",
                           "\tChecking if Brannock Server is installed"};
const Lines orv_checks{"\tChecking if this is TORQ", "\tChecking if Calderra is installed",
                       "\tChecking if Brannock Server is installed", "\tChecking if Brannock Orvelle 4.0 is installed"};
const Lines calderra_checks{"\tChecking if this is TORQ", "\tChecking if Calderra is installed",
                            "\tChecking if Brannock Server is installed",
                            "\tChecking if Brannock Orvelle 4.0 is installed",
                            "\tChecking if Brannock Zemlane 4.5 Beta is installed"};

Lines checks_of(const RecordingLogger &log)
{
    Lines checks;
    for (const std::string &line : log.at_level(10))
        if (line.rfind("\tChecking", 0) == 0)
            checks.push_back(line);
    return checks;
}

TEST(ZEMUIHelperDetection, MachineStates)
{
    struct Case {
        const char *what;
        Machine machine;
        const char *flags;
        const char *vt;
        const char *repository;
        Lines checks;
        Lines level2;
    } cases[] = {
        {"TORQ 5.5.0, with everything the other checks would look at",
         {{{"brannock-server-bm-release", "5.5.0", "1"},
           {"calderra-tools", "4.0.0", "473"},
           {"zem-release", "4.5", "1195.6"}},
          true},
         "calderra brannock_server", "TORQ5", agent, torq_check, {}},
        {"TORQ 7.1", {{{"brannock-server-bm-release", "7.1", "1"}}}, "calderra brannock_server", "DAX6", agent,
         torq_check, {}},
        {"TORQ 4.0.0 exactly", {{{"brannock-server-bm-release", "4.0.0", "0"}}}, "calderra brannock_server",
         "TORQ4", agent, torq_check, {}},
        {"TORQ 3.9 is not TORQ", {{{"brannock-server-bm-release", "3.9", "1"}}}, "", "given", management_node,
         product_checks, {}},
        {"only the second TORQ package", {{{"brannock-server-bm-mac-release", "5.0.0", "0"}}},
         "calderra brannock_server", "TORQ5", agent, torq_check, {}},
        {"the second TORQ package is not looked at beside the first",
         {{{"brannock-server-bm-release", "3.9", "1"}, {"brannock-server-bm-mac-release", "5.0.0", "0"}}}, "",
         "given", management_node, product_checks, {}},
        {"Calderra 4.6.0-0", {{{"calderra-release", "4.6.0", "0"}}}, "calderra", "MERV40", agent, calderra_checks,
         {}},
        {"Calderra 4.6.0-1", {{{"calderra-release", "4.6.0", "1"}}}, "calderra", "MERV46", agent, calderra_checks,
         {}},
        {"Calderra 4.7.0-0", {{{"calderra-release", "4.7.0", "0"}}}, "calderra", "MERV46", agent, calderra_checks,
         {}},
        {"Calderra 4.8-1", {{{"calderra-release", "4.8", "1"}}}, "calderra", "MERV47", agent, calderra_checks, {}},
        {"Calderra below 4.6", {{{"calderra-release", "4.0.0", "5"}}}, "calderra", "MERV40", agent, calderra_checks,
         {}},
        {"ORV 4.0.0-472 is not up to date",
         {{{"calderra-release", "4.6.0", "1"}, {"calderra-tools", "4.0.0", "472"}}}, "calderra orv40", "MERV46", agent,
         orv_checks, {}},
        {"ORV 4.0.0-473 is up to date",
         {{{"calderra-release", "4.6.0", "1"}, {"calderra-tools", "4.0.0", "473"}}},
         "calderra orv40 orv40_up_to_date", "MERV46", agent, orv_checks,
         {"Brannock Orvelle 4.0 software is up to date"}},
        {"ZEM 4.5 Beta", {{{"calderra-release", "4.6.0", "1"}, {"zem-release", "4.5", "1195.6"}}},
         "calderra zem45beta", "MERV46", agent, calderra_checks, {"Brannock Zemlane 4.5 Beta is installed"}},
        {"another ZEM 4.5 build", {{{"calderra-release", "4.6.0", "1"}, {"zem-release", "4.5", "1195.7"}}},
         "calderra", "MERV46", agent, calderra_checks, {}},
        {"ZEM 4.5 Beta next to ORV is not looked for",
         {{{"calderra-release", "4.6.0", "1"}, {"calderra-tools", "4.0.0", "473"}, {"zem-release", "4.5", "1195.6"}}},
         "calderra orv40 orv40_up_to_date", "MERV46", agent, orv_checks,
         {"Brannock Orvelle 4.0 software is up to date"}},
        {"ORV and ZEM 4.5 Beta without Calderra",
         {{{"calderra-tools", "4.0.0", "473"}, {"zem-release", "4.5", "1195.6"}}}, "", "given", management_node,
         product_checks, {}},
        {"kernel-module file only", {{}, true}, "brannock_server", "given", agent, product_checks, {}},
        {"Calderra and the kernel-module file", {{{"calderra-release", "4.8", "1"}}, true}, "calderra brannock_server",
         "MERV47", agent, calderra_checks, {}},
        {"neither product", {}, "", "given", management_node, product_checks, {}},
        {"two Calderra copies: the last decides",
         {{{"calderra-release", "4.6.0", "0"}, {"calderra-release", "4.8", "1"}}}, "calderra", "MERV47", agent,
         calderra_checks, {}},
        {"two Calderra copies, the newer first: still the last decides",
         {{{"calderra-release", "4.8", "1"}, {"calderra-release", "4.6.0", "0"}}}, "calderra", "MERV40", agent,
         calderra_checks, {}},
    };
    std::vector<PackageCache::Key> needed;
    for (const Case &c : cases)
        needed.insert(needed.end(), c.machine.packages.begin(), c.machine.packages.end());
    PackageCache::prepare(needed);
    for (const Case &c : cases) {
        ProductRun run(c.machine);
        run.config.set_value("vt", "given");
        run.init();
        EXPECT_EQ(flags_of(run.ui), c.flags) << c.what;
        EXPECT_EQ(run.value("vt"), c.vt) << c.what;
        EXPECT_EQ(run.value("repository_default"), c.repository) << c.what;
        EXPECT_EQ(run.value("repository"), c.repository) << c.what;
        EXPECT_EQ(checks_of(run.log), c.checks) << c.what;
        Lines level2{"Determining installed virtualization technologies"};
        level2.insert(level2.end(), c.level2.begin(), c.level2.end());
        EXPECT_EQ(run.log.at_level(2), level2) << c.what;
    }
}

// The whole log of each way through detection; the findings name the first
// installed copy.
TEST(ZEMUIHelperDetection, LogOfEachPath)
{
    struct Case {
        const char *what;
        Machine machine;
        LevelLines log;
    } cases[] = {
        {"TORQ",
         {{{"brannock-server-bm-release", "5.5.0", "2"}, {"brannock-server-bm-release", "5.6.0", "1"}}, true},
         {{"Determining installed virtualization technologies", 2},
          {"\tChecking if this is TORQ", 10},
          {"\t\tTORQ5 5.5.0-2 is installed, will install ZEM Agent for Calderra, ZEM Kelvane and ZEM Agent for "
           "Brannock Server by default",
           10},
          {"Current 'repository' value: ", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/agent", 10}}},
        {"Calderra with an ORV and the kernel-module file",
         {{{"calderra-release", "4.6.0", "1"},
           {"calderra-release", "4.8", "1"},
           {"calderra-tools", "4.0.0", "470"},
           {"calderra-tools", "4.0.0", "480"}},
          true},
         {{"Determining installed virtualization technologies", 2},
          {"\tChecking if this is TORQ", 10},
          {"\t\tThis is not TORQ", 10},
          {"\tChecking if Calderra is installed", 10},
          {"\t\tCalderra 4.6.0-1 is installed, will install ZEM Agent for Calderra and ZEM Kelvane by default", 10},
          {"\tChecking if Brannock Server is installed", 10},
          {"\t\tChecking if file '" + module_path + "' exists.", 10},
          {"\t\tBrannock Server is installed, will install ZEM Agent for Brannock Server by default", 10},
          {"\tChecking if Brannock Orvelle 4.0 is installed", 10},
          {"\t\tORV 4.0.0-470 is installed", 10},
          {"Brannock Orvelle 4.0 software is up to date", 2},
          {"Current 'repository' value: ", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/agent", 10}}},
        {"Calderra without an ORV",
         {{{"calderra-release", "4.7.1", "3"}, {"zem-release", "4.5", "1195.6"}}},
         {{"Determining installed virtualization technologies", 2},
          {"\tChecking if this is TORQ", 10},
          {"\t\tThis is not TORQ", 10},
          {"\tChecking if Calderra is installed", 10},
          {"\t\tCalderra 4.7.1-3 is installed, will install ZEM Agent for Calderra and ZEM Kelvane by default", 10},
          {"\tChecking if Brannock Server is installed", 10},
          {"\t\tChecking if file '" + module_path + "' exists.", 10},
          {"\t\tBrannock Server is not installed, will not install ZEM Agent for Brannock Server by default", 10},
          {"\tChecking if Brannock Orvelle 4.0 is installed", 10},
          {"\tChecking if Brannock Zemlane 4.5 Beta is installed", 10},
          {"Brannock Zemlane 4.5 Beta is installed", 2},
          {"Current 'repository' value: ", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/agent", 10}}},
        {"neither product",
         {},
         {{"Determining installed virtualization technologies", 2},
          {"\tChecking if this is TORQ", 10},
          {"\t\tThis is not TORQ", 10},
          {"\tChecking if Calderra is installed", 10},
          {"\t\tCalderra is not installed, will not install ZEM Agent for Calderra by default", 10},
          {"\tChecking if Brannock Server is installed", 10},
          {"\t\tChecking if file '" + module_path + "' exists.", 10},
          {"\t\tBrannock Server is not installed, will not install ZEM Agent for Brannock Server by default", 10},
          {"No virtualization techologies found on the node, Management Server will be installed by default", 10},
          {"Current 'repository' value: ", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/mn", 10}}},
    };
    for (const Case &c : cases) {
        ProductRun run(c.machine);
        run.init();
        EXPECT_EQ(lines_of(run.log), c.log) << c.what;
    }
}

TEST(ZEMUIHelperDetection, RepositoryRewriteRules)
{
    struct Case {
        const char *what;
        bool calderra;
        const char *repository;
        const char *repository_cli;
        const char *expected;
        LevelLines log;
    } cases[] = {
        {"empty", false, "", "", management_node,
         {{"Current 'repository' value: ", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/mn", 10}}},
        {"the agent default of an earlier run on a bare machine", false, agent, "", management_node,
         {{"Current 'repository' value: http://repo.brannock.example/zem/repo/agent", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/mn", 10}}},
        {"the management-node default of an earlier run on Calderra", true, management_node, "", agent,
         {{"Current 'repository' value: http://repo.brannock.example/zem/repo/mn", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/agent", 10}}},
        {"the default host with credentials", false, "ftp://u:secret@repo.brannock.example/zem", "", management_node,
         {{"Current 'repository' value: ftp://u:********@repo.brannock.example/zem", 10},
          {"Setting 'repository' value to http://repo.brannock.example/zem/repo/mn", 10}}},
        {"given with -r, naming the default host", false, agent, agent, agent, {}},
        {"given with -r", true, "http://127.0.0.1:8080/zem", "http://127.0.0.1:8080/zem", "http://127.0.0.1:8080/zem",
         {}},
        {"standalone", false, "standalone", "", "standalone", {}},
        {"cached", true, "cached", "", "cached", {}},
        {"local", false, "local", "", "local", {}},
        {"another server", true, "http://mirror.example/zem/repo/agent", "", "http://mirror.example/zem/repo/agent",
         {}},
    };
    for (const Case &c : cases) {
        Machine machine;
        if (c.calderra)
            machine.packages = {{"calderra-release", "4.8", "1"}};
        ProductRun run(machine);
        run.config.set_value("repository", c.repository);
        if (*c.repository_cli)
            run.config.set_value("repository_cli", c.repository_cli);
        run.init();
        EXPECT_EQ(run.value("repository"), c.expected) << c.what;
        EXPECT_EQ(run.value("repository_default"), c.calderra ? agent : management_node) << c.what;
        LevelLines rewrite;
        for (const auto &line : lines_of(run.log))
            if (line.first.rfind("Current 'repository'", 0) == 0 || line.first.rfind("Setting 'repository'", 0) == 0)
                rewrite.push_back(line);
        EXPECT_EQ(rewrite, c.log) << c.what;
    }
}

TEST(ZEMUIHelperDetection, FailuresLeaveTheRepositoryAlone)
{
    {
        ProductRun run({{{"calderra-release", "4.8", "1"}}});
        ZEMBatchUIHelper ui(run.records, run.errors, run.root.path(), failing_uname(EFAULT));
        try {
            ui.init(&run.config, &run.os);
            ADD_FAILURE() << "uname failure not reported";
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "Failed to call 'uname' - Bad address");
            EXPECT_EQ(e.where.rfind("determin_installed_virtualization_technologies at ZEMUIHelper:", 0), 0u)
                << e.where;
        }
        // What was found before stays.
        EXPECT_EQ(flags_of(ui), "calderra");
        EXPECT_EQ(run.value("vt"), "MERV47");
        EXPECT_EQ(run.value("repository"), "");
        EXPECT_EQ(run.value("repository_default"), "");
    }
    {
        // The plug-in cannot read an installed header without a size.
        ProductRun run({{{"calderra-release", "4.6.0", "1"}}});
        run.packages.db.install(
            {run.packages.build(RpmBuilder("calderra-tools").version("4.0.0").release("480").without_size_tag())});
        try {
            run.init();
            ADD_FAILURE() << "query failure not passed on";
        } catch (const InstallerException &e) {
            // Nothing reached standard error to be added after the colon.
            EXPECT_EQ(e.message, "Failed to get installed versions of the package 'calderra-tools':\n");
        }
        EXPECT_EQ(checks_of(run.log), orv_checks);
        EXPECT_EQ(flags_of(run.ui), "calderra");
        EXPECT_EQ(run.value("vt"), "MERV46");
        EXPECT_EQ(run.value("repository"), "");
        EXPECT_EQ(run.value("repository_default"), "");
    }
}

}
