/*
 * Runs the product's batch interface on simulated machines and checks its detection, warnings,
 * refusals and closing note. Each test builds a ProductRun and calls init, which logs the
 * requested components and version and then detects what is installed; later calls rely on those
 * detection results. Tests that look at one later step clear the log after init, so that the lines
 * left belong to that step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Component.h"
#include "Distributive.h"
#include "FailureOf.h"
#include "ProductRun.h"

namespace {

using Lines = std::vector<std::string>;

// The request names Kelvane first, but the log lists the agent first: the selected components come
// out in sorted order, not in the order typed. After init the repository setting is filled in too,
// though the test never set it.
TEST(ZEMBatchUIHelper, InitReadsTheRequestsThenDetects)
{
    ProductRun run({{{"calderra-release", "4.8", "1"}}});
    run.config.set_value("components", "ZEM Kelvane, ZEM Agent for Calderra");
    run.config.set_value("update", "6.0-300");
    run.init();
    // An assertion that stops the test is needed here, since the next lines index the first five
    // entries.
    ASSERT_GE(run.log.lines.size(), 5u);
    EXPECT_EQ((Lines{run.log.lines[0].text, run.log.lines[1].text, run.log.lines[2].text, run.log.lines[3].text,
                     run.log.lines[4].text}),
              (Lines{"# Selected components", "\tZEM Agent for Calderra", "\tZEM Kelvane",
                     "# Selected version - 6.0-300", "Determining installed virtualization technologies"}));
    EXPECT_TRUE(run.ui.calderra_installed);
    EXPECT_EQ(run.value("repository"), "http://repo.brannock.example/zem/repo/agent");
}

TEST(ZEMBatchUIHelper, WarningsForRequestedComponentsWithoutTheirProduct)
{
    const std::string calderra_missing = "[WARNING] Brannock Calderra Containers software is not installed or its "
                                         "version is not suitable (should be at least 4.0 + update 400006), but "
                                         "component '";
    const std::string brannock_server_missing = "[WARNING] Brannock Server is not installed or its version is not "
                                                "suitable, but component '";
    const std::string selected = "' is selected to be installed.";
    struct Case {
        // The case's id picks the rule: 205, 212, 219 and 222 need the first product, 206 and 221
        // need the server, and 220 and 223 need neither. A null warning goes with a row that is
        // false throughout.
        int id;
        // On a bare machine, with Calderra only, with Brannock Server only, on TORQ.
        bool warned[4];
        const std::string *warning;
    } cases[] = {
        {205, {true, false, true, false}, &calderra_missing},
        {212, {true, false, true, false}, &calderra_missing},
        {219, {true, false, true, false}, &calderra_missing},
        {222, {true, false, true, false}, &calderra_missing},
        {206, {true, true, false, false}, &brannock_server_missing},
        {221, {true, true, false, false}, &brannock_server_missing},
        {220, {false, false, false, false}, nullptr},
        {223, {false, false, false, false}, nullptr},
    };
    for (const Case &c : cases)
        for (int machine = 0; machine < 4; ++machine) {
            ProductRun run;
            run.init();
            // The loop index follows the columns of warned: 0 has neither product, 1 the first, 2
            // the server, 3 both. The flags are set after init because detection on the empty
            // machine would otherwise decide them. Component 205 on machine 2 therefore warns, and
            // on machine 3 it does not.
            run.ui.calderra_installed = machine == 1 || machine == 3;
            run.ui.brannock_server_installed = machine == 2 || machine == 3;
            Component component(c.id, "Component " + std::to_string(c.id), "", "", "zem-pkg", "", 10, false, false,
                                Component::action_install, 0);
            run.log.lines.clear();
            run.ui.on_requested_component(&component);
            Lines expected;
            if (c.warned[machine])
                expected.push_back(*c.warning + "Component " + std::to_string(c.id) + selected);
            EXPECT_EQ(run.log.at_level(0), expected) << c.id << " on machine " << machine;
            // Together with the check before it, this rules out lines at other levels. The
            // component also stays unselected, as a warning does not change the selection.
            EXPECT_EQ(run.log.lines.size(), expected.size()) << c.id << " on machine " << machine;
            EXPECT_FALSE(component.selected) << c.id << " on machine " << machine;
        }
}

// The virtualization check has to throw before anything is written, so the log and both streams
// are still empty afterwards. It applies here because the collection is zem_mn and a server
// package is installed.
TEST(ZEMBatchUIHelper, RefusalComesBeforeTheInstalledVersionsAreReported)
{
    ProductRun run({{{"brannock-server-bm-release", "5.5.0", "1"}}});
    run.init();
    run.config.set_value("distributive_collection", "zem_mn");
    std::vector<Distributive> distributives;
    run.log.lines.clear();
    EXPECT_EQ(failure_of([&] { run.ui.show_installed_version(&distributives, nullptr); },
                         "perform_virtualization_check at ZEMUIHelper:"),
              "ZEM Management Node should not be installed on top of node with virtualization technology.\nYou can "
              "create special container and install Management Node into it.");
    EXPECT_TRUE(run.log.lines.empty());
    EXPECT_EQ(run.records.str(), "");
    EXPECT_EQ(run.errors.str(), "");

    // Waived, the batch interface's own report runs.
    run.config.set_value("skip_virtualization_installed_check", "yes");
    // The report may still fail for a reason of its own with no transport given; the test only
    // requires that the failure does not come from the waived check.
    try {
        run.ui.show_installed_version(&distributives, nullptr);
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.where.find("perform_virtualization_check"), std::string::npos) << e.where;
    }
}

// Indexes 0 and 1 must give two distinct progress objects, the same ones through either accessor.
// The pairing has to hold after release_progress as well.
TEST(ZEMBatchUIHelper, ProgressOfTheProductLayerIsTheBatchProgress)
{
    ProductRun run;
    run.init();
    EXPECT_EQ(run.ui.get_progress_at(0), run.ui.get_progress(0));
    EXPECT_EQ(run.ui.get_progress_at(1), run.ui.get_progress(1));
    EXPECT_NE(run.ui.get_progress_at(0), run.ui.get_progress_at(1));
    run.ui.release_progress();
    EXPECT_EQ(run.ui.get_progress_at(1), run.ui.get_progress(1));
}

// The installer, the script runner and the closing message reach the
// product's rules through the one user-interface part.
TEST(ZEMBatchUIHelper, RulesThroughTheUserInterface)
{
    // No packages, but the kernel-module file exists, which is enough for the server to count as
    // installed.
    ProductRun run({{}, true});
    // Calls through the base reference show that the product's rules are reached by virtual
    // dispatch.
    UIHelper &ui = run.ui;
    ui.init(&run.config, &run.os);
    EXPECT_TRUE(run.ui.brannock_server_installed);
    EXPECT_TRUE(ui.is_default_component(221));
    EXPECT_FALSE(ui.is_default_component(220));
    EXPECT_TRUE(ui.is_always_installed_component(221));

    std::vector<Distributive> distributives;
    distributives.emplace_back(1, "Agents", "", false);
    // Indexing creates the map entry, so the component's id has to be set by hand. One installed
    // version makes it count as installed, and that brings the registration note into the closing
    // message.
    Component &agent = distributives[0].components[221];
    agent.component_id = 221;
    agent.installed_versions.resize(1);
    agent.installed_versions[0].version = "6.0";
    agent.installed_versions[0].release = "1";
    run.config.set_value("logdir_current", "/var/log/zem/setup/13.02.28_17.05.09");
    run.config.set_value("downloaddir", "/var/opt/zem/setup/downloads");
    std::string outcome, locations, note;
    ui.compose_final_message(&distributives, 0, outcome, locations, note);
    EXPECT_EQ(note, "To manage the physical server with ZEM Agent for Brannock Server installed, register it in your "
                    "Brannock Zemlane Control Center.\n");
}

}
