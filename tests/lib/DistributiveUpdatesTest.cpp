/*
 * Checks how a Distributive turns the branches of a repository into a schedule of updates, and how
 * single updates are then found, named and loaded. RepoBuilder describes a small repository,
 * Detected reads it back through RepositoryRun, and collect_updates fills a container keyed by
 * date with pairs of distributive and update. The helper describe flattens that container to one
 * line of text, so a schedule can be compared whole. The installed version decides which updates
 * the branches keep, so it is fixed before the branches are read. The loading tests set a version
 * to install first, because that version selects the content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

// "date: 1.1-1 1.2-1 | date: ..." in schedule order; entries of another
// distributive than "Server" carry its name.
std::string describe(const UpdatesByDate &updates)
{
    std::string text;
    for (const auto &date : updates) {
        // Text is still empty only for the first date, so the separator goes between dates and
        // never in front: two dates give "2010-02: 1.1-1 | 2010-03: 1.2-1".
        text += (text.empty() ? "" : " | ") + date.first + ":";
        // Entries keep the order in which collect_updates added them. The comparison therefore
        // also fails when two updates of one date change places.
        for (const auto &pair : date.second)
            text += " " + pair.second->version.to_string() + (pair.first->name == "Server" ? "" : "@" + pair.first->name);
    }
    return text;
}

// The distributive as the installed-version detection leaves it: its
// components, its installed version and the branches installable on top.
struct Detected {
    // The distributive's repository pointer leads into the run member of the same object. A copied
    // Detected would still point at the repository of its source, so tests build it in place.
    Detected(const RepoBuilder &repo, const VersionRelease &installed) : run(repo), distributive(1, "Server", "", false)
    {
        run.init();
        distributive.repository = &run.repository;
        run.repository.get_components(1, distributive.components);
        distributive.installed_version = installed;
        // Reading with the installed version drops that update from the branches. With 1.0-1
        // installed, a main branch of 1.0 and 1.1 starts at 1.1, unless a fork hangs on 1.0 and
        // needs a placeholder there.
        run.repository.get_branches(1, distributive.branches, installed);
    }
    // Declared before the distributive, so it is built first and destroyed last, and the
    // repository pointer stays valid for the distributive's whole life.
    RepositoryRun run;
    Distributive distributive;
};

// One row of the table: a branch history, the installed and target versions, and the two results
// expected from collect_updates, namely the schedule and the log of the walk.
struct Shape {
    const char *name;
    // Runs after the distributive and its components were added to the builder, so a history
    // begins directly with its first branch.
    std::function<void(RepoBuilder &)> history;
    VersionRelease installed;
    VersionRelease target;
    const char *schedule;
    // Expected log lines in the order of the walk, which starts at the target and goes back, while
    // the schedule reads from the oldest date on. In these rows "(2)" marks an update taken from a
    // branch above the one that holds the target.
    std::vector<std::string> adding;
};

TEST(DistributiveUpdates, ChainsByBranchShape)
{
    const Shape shapes[] = {
        {"straight main branch",
         [](RepoBuilder &r) {
             // 1.0-1 is installed and therefore dropped, and 1.3-1 lies beyond the target, which
             // leaves 1.1-1 and 1.2-1.
             r.branch("main")
                 .update("1.0", "1", "major", {{"date", "2010-01"}})
                 .update("1.1", "1", "major", {{"date", "2010-02"}})
                 .update("1.2", "1", "major", {{"date", "2010-03"}})
                 .update("1.3", "1", "major", {{"date", "2010-04"}});
         },
         vr("1.0", "1"), vr("1.2", "1"), "2010-02: 1.1-1 | 2010-03: 1.2-1",
         {"\t\tadding update 1.2-1", "\t\tadding update 1.1-1"}},
        // The installed update itself is not kept, so the fork hangs below an
        // empty placeholder, which the chain passes over.
        {"fork at the installed update",
         [](RepoBuilder &r) {
             // 1.1-1 stays out because it follows the fork on main and is not on the way to
             // 1.0.2-1. The minor 1.0.2-1 is the target and is scheduled like a major one.
             r.branch("main")
                 .update("1.0", "1", "major", {{"date", "2010-01"}})
                 .fork("hotfix")
                 .update("1.0.1", "1", "major", {{"date", "2010-02"}})
                 .update("1.0.2", "1", "minor", {{"date", "2010-03"}})
                 .end_fork()
                 .update("1.1", "1", "major", {{"date", "2010-04"}});
         },
         vr("1.0", "1"), vr("1.0.2", "1"), "2010-02: 1.0.1-1 | 2010-03: 1.0.2-1",
         {"\t\tadding update 1.0.2-1", "\t\tadding update 1.0.1-1"}},
        {"sub-branch of a sub-branch",
         [](RepoBuilder &r) {
             r.branch("main")
                 .update("1.0", "1", "major", {{"date", "2010-01"}})
                 .update("1.1", "1", "major", {{"date", "2010-02"}})
                 .fork("b")
                 .update("1.1.1", "1", "major", {{"date", "2010-03"}})
                 .fork("c")
                 .update("1.1.1.1", "1", "major", {{"date", "2010-04"}})
                 .update("1.1.1.2", "1", "major", {{"date", "2010-05"}})
                 .end_fork()
                 .update("1.1.2", "1", "major", {{"date", "2010-06"}})
                 .end_fork()
                 .update("1.2", "1", "major", {{"date", "2010-07"}});
         },
         VersionRelease(), vr("1.1.1.1", "1"),
         "2010-01: 1.0-1 | 2010-02: 1.1-1 | 2010-03: 1.1.1-1 | 2010-04: 1.1.1.1-1",
         {"\t\tadding update 1.1.1.1-1", "\t\tadding update (2) 1.1.1-1", "\t\tadding update (2) 1.1-1",
          "\t\tadding update (2) 1.0-1"}},
        // Within a date the deeper branch's update comes first.
        {"fork update and its sub-branch on one date",
         [](RepoBuilder &r) {
             // The equal dates put both updates under one key, so only the order of adding
             // separates them: the target 1.0.1-1 goes in first, then 1.0-1 from the parent
             // branch. Installed 0.9-1 is older than both, so neither is dropped.
             r.branch("main")
                 .update("1.0", "1", "major", {{"date", "2010-01"}})
                 .fork("b")
                 .update("1.0.1", "1", "major", {{"date", "2010-01"}})
                 .end_fork();
         },
         vr("0.9", "1"), vr("1.0.1", "1"), "2010-01: 1.0.1-1 1.0-1",
         {"\t\tadding update 1.0.1-1", "\t\tadding update (2) 1.0-1"}},
        {"minor updates, then a major one",
         [](RepoBuilder &r) {
             // A later major update does not replace the minor ones before it; both 1.1-1 and
             // 1.2-1 stay in the chain to 2.0-1.
             r.branch("main")
                 .update("1.0", "1", "major", {{"date", "2010-01"}})
                 .update("1.1", "1", "minor", {{"date", "2010-02"}})
                 .update("1.2", "1", "minor", {{"date", "2010-03"}})
                 .update("2.0", "1", "major", {{"date", "2010-04"}});
         },
         vr("1.0", "1"), vr("2.0", "1"), "2010-02: 1.1-1 | 2010-03: 1.2-1 | 2010-04: 2.0-1",
         {"\t\tadding update 2.0-1", "\t\tadding update 1.2-1", "\t\tadding update 1.1-1"}},
        {"target in two branches: the first wins",
         [](RepoBuilder &r) {
             // The two branches give 1.1-1 different dates to show which one was used. Taking it
             // from the second would give "2010-01: 1.0.5-1 | 2011-02: 1.1-1" instead.
             r.branch("old").update("1.1", "1", "major", {{"date", "2010-02"}});
             r.branch("new").update("1.0.5", "1", "major", {{"date", "2010-01"}}).update("1.1", "1", "major",
                                                                                     {{"date", "2011-02"}});
         },
         vr("1.0", "1"), vr("1.1", "1"), "2010-02: 1.1-1", {"\t\tadding update 1.1-1"}},
        {"target in no branch",
         [](RepoBuilder &r) { r.branch("main").update("1.1", "1", "major", {{"date", "2010-02"}}); },
         vr("1.0", "1"), vr("3.0", "1"), "", {}},
        // A target with a mark lies between updates and equals none.
        {"target between updates",
         [](RepoBuilder &r) { r.branch("main").update("1.1", "1", "major", {{"date", "2010-02"}}); },
         vr("1.0", "1"), vr("1.1", "1", VersionRelease::bigger), "", {}},
    };

    for (const Shape &shape : shapes) {
        RepoBuilder repo;
        repo.distributive(1, "Server").component(220, "Management server").component(221, "Agent");
        shape.history(repo);
        Detected detected(repo, shape.installed);
        // The two components start out opposite to each other: 220 has an installed version, while
        // 221 has none but is selected. The checks below thus show that collect_updates clears a
        // selection as well as making one.
        detected.distributive.components[220].get_installed_distributive_versions().push_back(vr("1.0", "1"));
        detected.distributive.components[221].selected = true;

        // Created after the setup, so the lines it holds come from collect_updates and not from
        // reading the repository.
        LogCapture log;
        UpdatesByDate updates;
        detected.distributive.collect_updates(shape.target, updates);
        EXPECT_EQ(describe(updates), shape.schedule) << shape.name;

        std::vector<std::string> adding;
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test. The prefix ends before "(2)", so both forms of the line are
        // collected.
        for (const auto &line : log.lines)
            if (line.first.rfind("\t\tadding update", 0) == 0 && line.second == 2)
                adding.push_back(line.first);
        EXPECT_EQ(adding, shape.adding) << shape.name;
        EXPECT_TRUE(log.has("Collecting updates for distributive Server till version " + shape.target.to_string(), 1))
            << shape.name;

        // An update carries exactly the installed components.
        EXPECT_TRUE(detected.distributive.components[220].selected) << shape.name;
        // This holds in the rows with an empty schedule too: the selection is redone even when the
        // target is in no branch.
        EXPECT_FALSE(detected.distributive.components[221].selected) << shape.name;
        EXPECT_TRUE(log.has("\twill update component Management server", 5)) << shape.name;
    }
}

// The search goes depth first: main, then its fork b, and only then the next top branch. The
// updates carry no dates, as none of them reaches the schedule.
TEST(DistributiveUpdates, TargetNotFoundStillVisitsEveryBranch)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main").update("1.0", "1").fork("b").update("1.0.1", "1").end_fork();
    repo.branch("other").update("2.0", "1");
    Detected detected(repo, VersionRelease());

    LogCapture log;
    UpdatesByDate updates;
    detected.distributive.collect_updates(vr("9.0", "1"), updates);
    EXPECT_TRUE(updates.empty());
    std::vector<std::string> visited;
    // Lines are picked by their number alone and not by text, so an "adding update" line, which is
    // logged with the same number, would make the comparison fail.
    for (const auto &line : log.lines)
        if (line.second == 2)
            visited.push_back(line.first);
    EXPECT_EQ(visited, (std::vector<std::string>{"\tcollecting updates for branch main",
                                                 "\tcollecting updates for branch b",
                                                 "\tcollecting updates for branch other"}));
}

// An empty target must return before anything is logged or reselected. Component 220 has no
// installed version here, so a normal pass would clear its selection, as happens to 221 in the
// table above.
TEST(DistributiveUpdates, EmptyTargetChangesNothing)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Management server").branch("main").update("1.0", "1");
    Detected detected(repo, VersionRelease());
    detected.distributive.components[220].selected = true;

    LogCapture log;
    UpdatesByDate updates;
    detected.distributive.collect_updates(VersionRelease(), updates);
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(detected.distributive.components[220].selected);
}

// One schedule can be filled by several calls. Each call adds to the dates already there, and
// within a shared date the distributive collected first comes first.
TEST(DistributiveUpdates, SchedulesOfSeveralDistributivesShareDates)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main").update("1.1", "1", "major", {{"date", "2010-02"}});
    repo.distributive(2, "Agent").branch("main").update("2.1", "1", "major", {{"date", "2010-02"}}).update(
        "2.2", "1", "major", {{"date", "2010-03"}});
    RepositoryRun run(repo);
    run.init();
    // The schedule stores the addresses of these elements, so the vector must not grow or be
    // copied from once collecting has begun.
    std::vector<Distributive> distributives{Distributive(1, "Server", "", false), Distributive(2, "Agent", "", false)};
    // Each distributive reads only the branches under its own id; both ids have a branch called
    // main, and the two must not mix.
    for (Distributive &distributive : distributives)
        run.repository.get_branches(distributive.distributive_id, distributive.get_branches(), VersionRelease());

    UpdatesByDate updates;
    distributives[0].collect_updates(vr("1.1", "1"), updates);
    distributives[1].collect_updates(vr("2.2", "1"), updates);
    EXPECT_EQ(describe(updates), "2010-02: 1.1-1 2.1-1@Agent | 2010-03: 2.2-1@Agent");
    EXPECT_EQ(updates["2010-02"][1].first, &distributives[1]);
}

TEST(DistributiveUpdates, FindUpdate)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main").update("1.0", "1", "major", {{"date", "2010-01"}});
    repo.fork("b").update("1.0.1", "1", "major", {{"date", "2010-02"}}).end_fork();
    repo.update("1.1", "1", "major", {{"date", "2010-03"}});
    // Installed 1.0-1: the fork hangs below a placeholder with an empty version.
    Detected detected(repo, vr("1.0", "1"));
    Distributive &distributive = detected.distributive;
    // The indexes used below rest on this: the placeholder that carries fork b is at 0, and 1.1-1
    // is at 1.
    ASSERT_TRUE(distributive.branches[0].updates[0].version.empty());

    EXPECT_EQ(distributive.find_update(vr("1.0.1", "1"))->date, "2010-02");
    // Comparing addresses shows that the result points into the distributive's own branches and is
    // no copy, so it lives only as long as they do.
    EXPECT_EQ(distributive.find_update(vr("1.1", "1")), &distributive.branches[0].updates[1]);

    const char *where = "find_update at ../lib/Distributive";
    EXPECT_EQ(failure_of([&] { distributive.find_update(vr("9.9", "1")); }, where),
              "There is no such update '9.9-1' in distributive Server");
    // Version and release match an existing update, but the mark makes the version unequal to it.
    // The message leaves the mark out and names plain '1.1-1'.
    EXPECT_EQ(failure_of([&] { distributive.find_update(vr("1.1", "1", VersionRelease::smaller)); }, where),
              "There is no such update '1.1-1' in distributive Server");
    // The placeholder is no update.
    EXPECT_EQ(failure_of([&] { distributive.find_update(VersionRelease()); }, where),
              "There is no such update '-' in distributive Server");
}

TEST(DistributiveUpdates, UpdatePrefixesAndTarget)
{
    Distributive distributive(7, "Server", "", false);
    EXPECT_EQ(distributive.make_update_prefix(vr("1.2", "5")), "7/1.2-5");
    // The mark becomes part of the prefix, so a marked version gives another prefix than the
    // update it is derived from. It has to be removed first when that update's content is wanted.
    EXPECT_EQ(distributive.make_update_prefix(vr("1.2", "5", VersionRelease::smaller)), "7/< 1.2-5");
    // The prefix becomes part of file paths, as in "linux/i386/1/1.0.1-1/files/", so a release
    // with a slash and dots is refused before it can change the directory.
    EXPECT_EQ(failure_of([&] { distributive.make_update_prefix(vr("1.2", "5/..")); },
                         "check_repository_version_text at ../lib/RepositoryName"),
              "Refused update release '5/..' from the repository");

    EXPECT_EQ(failure_of([&] { distributive.get_distributive_update_prefix(); },
                         "get_distributive_update_prefix at ../lib/Distributive"),
              "version_to_install should be set before calling Distributive::get_distributive_update_prefix");
    // With no version to install set, this call throws a plain character pointer. A handler for
    // std::exception would not match it, hence the separate catch.
    bool plain_text_thrown = false;
    try {
        distributive.major_update_available();
    } catch (const char *) {
        plain_text_thrown = true;
    }
    EXPECT_TRUE(plain_text_thrown);

    distributive.set_version_to_install(vr("1.3", "2"));
    EXPECT_EQ(distributive.get_version_to_install().to_string(), "1.3-2");
    EXPECT_EQ(distributive.get_distributive_update_prefix(), "7/1.3-2");
}

// The answer follows the version to install: its update is looked up, and the content it was
// published with decides. 1.0-1 carries "major" and gives true, 1.1-1 carries "minor" and gives
// false.
TEST(DistributiveUpdates, MajorUpdateAvailable)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main").update("1.0", "1", "major").update("1.1", "1", "minor");
    Detected detected(repo, VersionRelease());
    Distributive &distributive = detected.distributive;

    LogCapture log;
    distributive.set_version_to_install(vr("1.0", "1"));
    EXPECT_TRUE(distributive.major_update_available());
    distributive.set_version_to_install(vr("1.1", "1"));
    EXPECT_FALSE(distributive.major_update_available());
    EXPECT_TRUE(log.has("Distributive::major_update_available", 10));
}

// What an update run does with the schedule: each update in turn becomes the
// target and its minor content is loaded when it has one, else its major.
TEST(DistributiveUpdates, WalkingTheScheduleLoadsEachUpdatesContent)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Management server");
    // Each content gets a package id of its own, so the id or file found later tells which content
    // was loaded: 1 for 1.0, 2 and 3 for the major and minor content of 1.0.1, and 4 for 2.0.
    repo.branch("main").update("1.0", "1", "major", {{"date", "2010-01"}}).package(220, 1, "zem-mn-1.0-1.i386.rpm");
    repo.fork("hotfix").update("1.0.1", "1", "major minor", {{"date", "2010-02"}});
    // Package 2 goes to the major content; content("minor") redirects what follows, so package 3
    // goes to the minor one.
    repo.package(220, 2, "zem-mn-1.0.1-1.i386.rpm").content("minor").package(220, 3, "zem-mn-fix-1.0.1-1.i386.rpm");
    repo.end_fork().update("2.0", "1", "major", {{"date", "2010-03"}}).package(220, 4, "zem-mn-2.0-1.i386.rpm");
    // Installed 1.0-1: the fork hangs below a placeholder, which is never loaded.
    Detected detected(repo, vr("1.0", "1"));
    Distributive &distributive = detected.distributive;

    UpdatesByDate updates;
    distributive.collect_updates(vr("1.0.1", "1"), updates);
    ASSERT_EQ(describe(updates), "2010-02: 1.0.1-1");

    std::vector<std::string> loaded;
    for (const auto &date : updates) {
        for (const auto &pair : date.second) {
            // Must come before the processing call, which loads the content of whatever version is
            // set at that moment.
            pair.first->set_version_to_install(pair.second->version);
            // 1.0.1-1 has both contents, so the minor one is chosen and package 2 must not turn up
            // among the loaded files.
            if (pair.second->has_minor)
                pair.first->process_minor_update(&detected.run.progress);
            else
                pair.first->process_major_update(&detected.run.progress);
            for (const ComponentPackage &package : pair.first->components[220].get_packages())
                loaded.push_back(package.file);
        }
    }
    // The path is made of the distributive's id 1, the update 1.0.1-1 and the file name under
    // "files".
    EXPECT_EQ(loaded, std::vector<std::string>{"linux/i386/1/1.0.1-1/files/zem-mn-fix-1.0.1-1.i386.rpm"});

    // The target does not have to be on the collected schedule. Finding package 4 at index 0 also
    // shows that the earlier minor package is no longer at the front of the list.
    distributive.set_version_to_install(vr("2.0", "1"));
    distributive.process_major_update(&detected.run.progress);
    EXPECT_EQ(distributive.components[220].get_packages().at(0).package_id, 4);

    // The installed version's mark is dropped to name its update's content.
    distributive.installed_version.modifier = VersionRelease::bigger;
    // The branches were read without the installed 1.0-1, yet its content can still be loaded, as
    // package 1 shows.
    distributive.process_installed_major_update(&detected.run.progress);
    EXPECT_EQ(distributive.components[220].get_packages().at(0).package_id, 1);
}

}
