/*
 * Checks how HintCollection stores, downloads and runs the scripts that accompany packages. Hints
 * are filed by priority and then by type; download_hints gives each entry the path of its local
 * file, and run_pre_hints or run_post_hints hands one priority to the executor as a group. HintRun
 * joins the collection to a recording executor and recording progress bars, so that the tests can
 * compare the exact order of calls and positions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Component.h"
#include "FailureOf.h"
#include "HintCollection.h"
#include "HintExecutor.h"
#include "RecordingExecutor.h"
#include "RecordingProgress.h"
#include "TransportUnderTest.h"
#include "WorkingDirectory.h"

namespace {

// Only the id, name and priority matter to these tests. The action stays at install even in
// upgrade and uninstall runs, because the group names follow the action given to the collection.
Component component(int id, const std::string &name, int priority)
{
    return Component(id, name, "", "", "", "", priority, false, false, Component::action_install, 0);
}

// Holds the collection and everything a run needs: one package to install, one listed by type, and
// empty upgrade and resolve lists. Each test fills in its own hints.
struct HintRun {
    explicit HintRun(const std::string &action = "install") : t("local"), hints(&executor, action) {}

    // A script present in the local repository.
    std::string script(const std::string &file)
    {
        // The returned path is the one download_hints should store in the entry, so tests keep it
        // as the expected value.
        t.downloads.write(file, "exit 0\n");
        return t.local(file);
    }
    // Runs a single priority. The collection does not move on to the next one by itself, so a test
    // calls this once for each priority it wants.
    void pre(int priority)
    {
        hints.run_pre_hints(priority, by_type, install, upgrade, resolve, &total, &item);
    }
    void post(int priority)
    {
        hints.run_post_hints(priority, by_type, install, upgrade, resolve, &total, &item);
    }

    // The collection keeps the address of the executor, so the executor is declared above it and
    // outlives it.
    TransportUnderTest t;
    RecordingExecutor executor;
    HintCollection hints;
    HintExecutor::PackagesByType by_type{{"docs", {PackageItem{"zem-docs", "/d/zem-docs.rpm", ""}}}};
    std::vector<PackageItem> install{PackageItem{"zem-mn", "/d/zem-mn.rpm", "U1"}}, upgrade, resolve;
    RecordingProgress total, item;
};

TEST(HintCollectionDownload, EveryTypeWithAbsolutePaths)
{
    HintRun run;
    Component server = component(220, "Server", 10), agent = component(221, "Agent", 0);
    // These paths are worked out while the download directory is still configured as an absolute
    // path, which makes them the reference for the relative case below.
    std::string pre = run.script("1/1.0-1/hints/pre.sh"), post = run.script("1/1.0-1/hints/post.sh");
    std::string lib = run.script("1/1.0-1/hints/lib.sh"), agent_pre = run.script("1/1.0-1/hints/agent.sh");
    run.hints.add_hint("preinstall", "1/1.0-1/hints/pre.sh", &server, "1/1.0-1");
    run.hints.add_hint("postinstall", "1/1.0-1/hints/post.sh", &server, "1/1.0-1");
    run.hints.add_hint("lib", "1/1.0-1/hints/lib.sh", &server, "1/1.0-1");
    run.hints.add_hint("preinstall", "1/1.0-1/hints/agent.sh", &agent, "1/1.0-1");

    // A relative download directory still gives absolute script paths.
    std::filesystem::path downloads(run.t.downloads.path());
    // Has to stay alive during the download: the directory is configured by its last name alone,
    // which resolves only from its parent.
    WorkingDirectory inside(downloads.parent_path().string());
    run.t.config.set_value("downloaddir", downloads.filename().string());
    run.hints.download_hints(&run.t.transport, &run.t.os, &run.total, &run.item);

    EXPECT_EQ(run.total.texts, std::vector<std::string>{"Downloading hints"});
    // One count runs over all priorities and types together: four hints give 1 to 4 of 4 and do
    // not start again for each group.
    EXPECT_EQ(run.total.positions, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    const auto &by_priority = run.hints.get_hints();
    EXPECT_EQ(by_priority.at(0).at("preinstall").at(0).local_file, agent_pre);
    EXPECT_EQ(by_priority.at(10).at("lib").at(0).local_file, lib);
    EXPECT_EQ(by_priority.at(10).at("postinstall").at(0).local_file, post);
    EXPECT_EQ(by_priority.at(10).at("preinstall").at(0).local_file, pre);
}

// An empty collection leaves the progress untouched, and a failed download leaves the entries
// before it filled in.
TEST(HintCollectionDownload, NothingToFetchAndAFailureOnTheWay)
{
    HintRun run;
    run.hints.download_hints(&run.t.transport, &run.t.os, &run.total, &run.item);
    EXPECT_TRUE(run.total.texts.empty());
    EXPECT_TRUE(run.total.positions.empty());

    Component server = component(220, "Server", 10);
    run.script("h/a.sh");
    run.hints.add_hint("lib", "h/a.sh", &server, "p");
    run.hints.add_hint("lib", "h/missing.sh", &server, "p");
    // The third hint names a file that does exist, so its empty path afterwards can only come from
    // the download having stopped at the second one.
    run.hints.add_hint("lib", "h/a.sh", &server, "p");
    EXPECT_EQ(failure_of([&] { run.hints.download_hints(&run.t.transport, &run.t.os, &run.total, &run.item); },
                         "download_file at ../lib/LinuxTransport:"),
              "File " + run.t.local("h/missing.sh") + " is not available");
    const std::vector<HintEntry> &lib = run.hints.get_hints().at(10).at("lib");
    EXPECT_EQ(lib[0].local_file, run.t.local("h/a.sh"));
    EXPECT_EQ(lib[2].local_file, "");
}

TEST(HintCollectionRun, GroupsOfTheActionInOrderWithTheLists)
{
    HintRun run("upgrade");
    Component first = component(220, "Server", 10), second = component(221, "Agent", 10);
    run.hints.set_component_flags(220, true, true, false);
    run.hints.add_hint("preupgrade", "a.sh", &first, "1/1.1-1");
    run.hints.add_hint("preupgrade", "b.sh", &second, "1/1.1-1");
    // Not a type of the upgrade action, so it must not run: the postupgrade group below opens and
    // closes with no hint in it.
    run.hints.add_hint("postinstall", "c.sh", &first, "1/1.1-1");

    run.pre(10);
    run.post(10);
    // A priority without any hints still opens and closes its groups.
    run.pre(20);

    EXPECT_EQ(run.executor.calls, (std::vector<std::string>{
                                      "begin 10 preupgrade 1 1",
                                      "hint  1/1.1-1 Server preupgrade",
                                      "hint  1/1.1-1 Agent preupgrade",
                                      "end 10 preupgrade",
                                      "begin 10 postupgrade 1 1",
                                      "end 10 postupgrade",
                                      "begin 20 preupgrade 1 1",
                                      "end 20 preupgrade",
                                  }));
    // The flags the executor saw when a group began are the ones it holds afterwards, so they were
    // handed over before the first hint could need them.
    ASSERT_EQ(run.executor.flags_at_begin, run.executor.component_flags);
    EXPECT_TRUE(run.executor.component_flags->at(220).has_installed_versions);
}

TEST(HintCollectionRun, ProgressWithAndWithoutTitle)
{
    // What the two progress bars should record for three hints under a given executor title.
    struct Case {
        const char *title;
        std::vector<std::string> total_texts;
        std::vector<std::pair<int, int>> positions;
        std::vector<std::string> item_texts;
    };
    // Without a title the total bar moves once per hint and no text is set. With one it is set
    // twice per hint, so 1 of 3 appears two times, and the item bar shows the name of the hint's
    // component.
    const Case cases[] = {
        {"", {}, {{1, 3}, {2, 3}, {3, 3}}, {}},
        {"Scripts",
         {"Scripts (1 of 3)", "Scripts (2 of 3)", "Scripts (3 of 3)"},
         {{1, 3}, {1, 3}, {2, 3}, {2, 3}, {3, 3}, {3, 3}},
         {"Server", "Agent", "Server"}},
    };
    for (const Case &c : cases) {
        HintRun run;
        run.executor.title = c.title;
        Component first = component(220, "Server", 0), second = component(221, "Agent", 0);
        run.hints.add_hint("preinstall", "a.sh", &first, "p");
        run.hints.add_hint("preinstall", "b.sh", &second, "p");
        run.hints.add_hint("preinstall", "c.sh", &first, "p");
        run.pre(0);
        EXPECT_EQ(run.total.texts, c.total_texts) << c.title;
        EXPECT_EQ(run.total.positions, c.positions) << c.title;
        EXPECT_EQ(run.item.texts, c.item_texts) << c.title;
        // The title is asked for once per hint, even when the answer is empty.
        EXPECT_EQ(run.executor.titles_asked, 3) << c.title;
    }
}

TEST(HintCollectionRun, FailingHintEndsTheGroup)
{
    HintRun run("uninstall");
    Component first = component(220, "Server", 0), second = component(221, "Agent", 0);
    run.hints.add_hint("preuninstall", "a.sh", &first, "p");
    run.hints.add_hint("preuninstall", "b.sh", &second, "p");
    // The executor fails by component name, so the first hint throws while the second is still
    // waiting.
    run.executor.failing = "Server";
    EXPECT_EQ(failure_of([&] { run.pre(0); }, "process_hint"), "failed Server");
    // The failing hint is recorded before it throws. Neither Agent's hint nor the "end" call
    // follows, so an executor cannot count on every group being closed.
    EXPECT_EQ(run.executor.calls,
              (std::vector<std::string>{"begin 0 preuninstall 1 1", "hint  p Server preuninstall"}));
}

}
