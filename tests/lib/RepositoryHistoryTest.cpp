/*
 * Checks which updates Repository offers from a history file for a given installed version, and
 * whether it finds major content for a single update. RepoBuilder writes the history, and
 * offered() runs one complete query and turns the resulting tree of branches into a line of text,
 * so that a whole tree can be compared as a string. Tests of record fields, of appending and of
 * failures call get_branches() themselves, because they need the vector it fills.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FailureOf.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

// Declared ahead because the two overloads call each other: an update describes its sub-branches,
// and a branch describes its updates.
std::string describe(const std::vector<BranchUpdates> &branches);

// "1.1-1 minor", a placeholder as "-", sub-branches in braces.
std::string describe(const Update &update)
{
    // An empty version marks a placeholder, which stands in for an update that is not offered but
    // whose fork is.
    std::string text = update.version.empty() ? "-" : update.version.to_string();
    text += std::string(update.has_major ? " major" : "") + (update.has_minor ? " minor" : "");
    if (!update.branches.empty())
        text += " {" + describe(update.branches) + "}";
    return text;
}

std::string describe(const std::vector<BranchUpdates> &branches)
{
    // Two updates in one branch give "main: 1.1-1 minor, 1.2-1 major minor". No branches give an
    // empty text, which the tests read as nothing offered.
    std::string text;
    for (const BranchUpdates &branch : branches) {
        text += (text.empty() ? "" : " | ") + branch.name + ":";
        for (std::size_t i = 0; i < branch.updates.size(); ++i)
            text += (i ? ", " : " ") + describe(branch.updates[i]);
    }
    return text;
}

std::string offered(const RepoBuilder &repo, const VersionRelease &installed, int distributive_id = 1)
{
    // A new run for each query keeps cases independent, and the vector starts empty because
    // get_branches() appends to it.
    RepositoryRun run(repo);
    run.init();
    std::vector<BranchUpdates> branches;
    run.repository.get_branches(distributive_id, branches, installed);
    return describe(branches);
}

// 1.0-1 major (with minor too), 1.1-1 minor only, 1.2-1 major and minor.
RepoBuilder history_a(const char *first_content = "major minor")
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main");
    repo.update("1.0", "1", first_content).update("1.1", "1", "minor").update("1.2", "1", "major minor");
    return repo;
}

// Updates up to the installed version are left out. If that version is itself in the branch, the
// rest follow with all their content; if not, the first one taken must have major content and is
// offered as major only.
TEST(RepositoryHistory, UpdatesOfferedForTheInstalledVersion)
{
    struct Case {
        const char *name;
        VersionRelease installed;
        const char *offered;
    };
    // In the last case 1.0-1 lies below the installed version and 1.1-1 has only minor content, so
    // 1.2-1 starts the branch and loses its minor flag.
    const Case cases[] = {
        {"installed in the branch", vr("1.0", "1"), "main: 1.1-1 minor, 1.2-1 major minor"},
        // From outside the branch the first update taken comes from its major content.
        {"older than the branch", vr("0.9", "1"), "main: 1.0-1 major, 1.1-1 minor, 1.2-1 major minor"},
        {"nothing installed", VersionRelease(), "main: 1.0-1 major, 1.1-1 minor, 1.2-1 major minor"},
        {"the last update", vr("1.2", "1"), ""},
        {"newer than all", vr("2.0", "1"), ""},
        {"just below 1.0-1", vr("1.0", "1", VersionRelease::smaller),
         "main: 1.0-1 major, 1.1-1 minor, 1.2-1 major minor"},
        {"just above 1.0-1", vr("1.0", "1", VersionRelease::bigger), "main: 1.2-1 major"},
    };
    RepoBuilder repo = history_a();
    for (const Case &c : cases)
        EXPECT_EQ(offered(repo, c.installed), c.offered) << c.name;

    // Without major content the first update cannot start the branch.
    EXPECT_EQ(offered(history_a("minor"), vr("0.9", "1")), "main: 1.2-1 major");
}

TEST(RepositoryHistory, SubBranches)
{
    // A fork from the installed update is taken whole, on a placeholder.
    RepoBuilder fork_at_installed;
    // fork() hangs a sub-branch on the update added last, and end_fork() returns to the branch
    // around it, so the order of these calls shapes the tree.
    fork_at_installed.distributive(1, "Server").branch("main").update("1.0", "1", "major minor");
    fork_at_installed.fork("b").update("2.0", "1", "minor").end_fork();
    fork_at_installed.update("1.1", "1", "minor").update("1.2", "1", "major minor");
    // 1.0-1 is installed and not offered again, but fork b needs a parent, hence the "-". Its
    // 2.0-1 may be minor only, because b builds on what is installed.
    EXPECT_EQ(offered(fork_at_installed, vr("1.0", "1")), "main: - {b: 2.0-1 minor}, 1.1-1 minor, 1.2-1 major minor");

    // A fork from a skipped update starts at its own first major update.
    RepoBuilder fork_at_skipped;
    fork_at_skipped.distributive(1, "Server").branch("main").update("1.0", "1", "minor").update("1.1", "1", "minor");
    fork_at_skipped.fork("hot").update("1.1.1", "1", "minor").update("1.1.2", "1", "major minor").end_fork();
    fork_at_skipped.update("1.2", "1", "major");
    // Neither 1.0-1 nor 1.1-1 can start main from 0.9-1. The fork gets nothing to build on either,
    // so 1.1.1-1 is skipped and 1.1.2-1 is its first update with major content.
    EXPECT_EQ(offered(fork_at_skipped, vr("0.9", "1")), "main: - {hot: 1.1.2-1 major}, 1.2-1 major");

    // A fork from an added update inherits it and takes all its updates.
    RepoBuilder fork_at_added;
    fork_at_added.distributive(1, "Server").branch("main").update("1.0", "1", "major");
    fork_at_added.fork("hot").update("1.0.1", "1", "minor").fork("deeper").update("1.0.1.1", "1", "").end_fork();
    fork_at_added.end_fork().update("1.1", "1", "minor");
    EXPECT_EQ(offered(fork_at_added, vr("0.9", "1")),
              "main: 1.0-1 major {hot: 1.0.1-1 minor {deeper: 1.0.1.1-1}}, 1.1-1 minor");

    // Nothing installable anywhere in a fork: the fork is not attached.
    EXPECT_EQ(offered(fork_at_added, vr("5.0", "1")), "");
}

TEST(RepositoryHistory, BranchesOfTheDistributiveInDocumentOrder)
{
    RepoBuilder repo;
    // Two distributive elements share id 1. The branches of both are offered, while the one
    // without updates is dropped.
    repo.distributive(1, "Server").branch("main").update("1.0", "1").branch("empty");
    repo.distributive(2, "Other").branch("other").update("7.0", "1");
    repo.distributive(1, "Server again").branch("second").update("3.0", "1");
    EXPECT_EQ(offered(repo, VersionRelease()), "main: 1.0-1 major | second: 3.0-1 major");
    // An id that the history does not hold gives no branches instead of an error.
    EXPECT_EQ(offered(repo, VersionRelease(), 9), "");

    // The vector is appended to.
    RepositoryRun run(repo);
    run.init();
    // Starts with one element, so the new branch has to appear at index 1.
    std::vector<BranchUpdates> branches(1);
    run.repository.get_branches(2, branches, VersionRelease());
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[1].name, "other");
    EXPECT_TRUE(run.log.has("\tStoring updates for it (/history/distributives/distributive[distributive_id=2]/branch)",
                            15));
    EXPECT_TRUE(run.log.has("\tAdding update 7.0-1 major", 15));
    EXPECT_TRUE(run.log.has("\tAdding branch other", 15));
}

TEST(RepositoryHistory, UpdateRecordFields)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main");
    // The size 5000000000 exceeds 32 bits and has spaces around it; both must survive reading. Of
    // the two has_major values the later, true, counts.
    repo.update("1.0", "1", "major minor",
                {{"description", "First"}, {"date", "2010-01-02"}, {"size_minor", "12"}, {"size_major", " 5000000000 "},
                 {"has_major", "false"}, {"has_major", "true"}, {"unknown", "x"}});
    // Component 220 is listed twice and ends up as 1.1-1, the later entry.
    repo.carries(220, "1.0", "5").carries(221, "2.0", "1").carries(220, "1.1", "1");
    // Built by hand, because carries() takes a component id with each entry and this one must lack
    // it.
    repo.open("components").open("component").field("version", "9").field("release", "9").close().close();
    repo.update("1.1", "1", "minor", {{"description", ""}, {"size_major", ""}});
    RepositoryRun run(repo);
    run.init();
    std::vector<BranchUpdates> branches;
    // 0.1-1 is older than the branch, so 1.0-1 starts it as major and 1.1-1 follows; both records
    // can be inspected.
    run.repository.get_branches(1, branches, vr("0.1", "1"));

    ASSERT_EQ(branches.size(), 1u);
    ASSERT_EQ(branches[0].updates.size(), 2u);
    const Update &first = branches[0].updates[0];
    EXPECT_EQ(first.version.to_string(), "1.0-1");
    EXPECT_EQ(first.description, "First");
    EXPECT_EQ(first.date, "2010-01-02");
    EXPECT_TRUE(first.has_major);
    // The history gives this update minor content too, but as the start of the branch it is
    // offered as major only.
    EXPECT_FALSE(first.has_minor);
    EXPECT_EQ(first.size_minor, 12u);
    EXPECT_EQ(first.size_major, 5000000000u);
    // A later entry for a component replaces the earlier; one without id is left out.
    ASSERT_EQ(first.components.size(), 2u);
    EXPECT_EQ(first.components.at(220).to_string(), "1.1-1");
    EXPECT_EQ(first.components.at(221).to_string(), "2.0-1");

    const Update &second = branches[0].updates[1];
    EXPECT_EQ(second.description, "");
    EXPECT_EQ(second.date, "");
    // An empty size element counts as 0 and does not fail.
    EXPECT_EQ(second.size_major, 0u);
    EXPECT_TRUE(second.components.empty());
}

TEST(RepositoryHistory, ElementsThatMustHoldText)
{
    struct Case {
        const char *name;
        RepoBuilder repo;
        const char *where;
        const char *message;
    };
    Case cases[] = {
        {"branch name", RepoBuilder(), "process_branch_node", "Failed to get branch name from repository"},
        {"update version", RepoBuilder(), "process_branch_node", "Element 'version' of 'update' has no text in file "},
        {"update release", RepoBuilder(), "process_branch_node", "Element 'release' of 'update' has no text in file "},
        {"component release", RepoBuilder(), "parse_update_components",
         "Element 'release' of 'component' has no text in file "},
    };
    // The builders in the table start out empty and get their histories here. Only this first case
    // has a valid branch ahead of the faulty one.
    cases[0].repo.distributive(1, "S").branch("good").update("1.0", "1").branch("").update("2.0", "1");
    cases[1].repo.distributive(1, "S").branch("main").update("", "1");
    cases[2].repo.distributive(1, "S").branch("main").update("1.0", "");
    cases[3].repo.distributive(1, "S").branch("main").update("1.0", "1").carries(220, "1.0", "");

    for (Case &c : cases) {
        RepositoryRun run(c.repo);
        run.init();
        std::vector<BranchUpdates> branches;
        std::string message = failure_of([&] { run.repository.get_branches(1, branches, VersionRelease()); },
                                         std::string(c.where) + " at ../lib/Repository:");
        bool names_file = c.name == std::string("branch name");
        // The branch name message is compared as it stands, the others with the path of the local
        // history file added.
        EXPECT_EQ(message, c.message + (names_file ? std::string() : run.local("history.xml"))) << c.name;
        // What was appended before the failure stays.
        EXPECT_EQ(branches.size(), names_file ? 1u : 0u) << c.name;
    }
}

TEST(RepositoryHistory, UpdateHasMajor)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main").update("1.0", "1", "minor").update("1.1", "1", "major");
    // The release holds quotes and brackets that would end a string inside an XPath expression. It
    // has to match as plain text, so the same version with release "1" alone is not found.
    repo.update("1.2", "1\"]|//update[\"", "major");
    repo.update("1.3", "1", "major", {{"has_major", "false"}});
    repo.fork("hot").update("1.3.1", "1", "major").end_fork();
    // Distributive 1 has 1.0-1 as minor and this one as major, which shows that the id limits the
    // search.
    repo.distributive(2, "Other").branch("main").update("1.0", "1", "major");

    struct Case {
        int distributive_id;
        VersionRelease version;
        bool has_major;
    };
    // 1.3.1-1 is found although it sits in a fork. A version marked bigger names a point just
    // above 1.1-1, not the update itself, so it has no major content.
    const Case cases[] = {
        {1, vr("1.1", "1"), true},
        {1, vr("1.0", "1"), false},
        {2, vr("1.0", "1"), true},
        {1, vr("1.1", "1", VersionRelease::bigger), false},
        {1, vr("1.2", "1\"]|//update[\""), true},
        {1, vr("1.2", "1"), false},
        {1, vr("1.0\" or \"1\"=\"1", "1"), false},
        // The last has_major counts.
        {1, vr("1.3", "1"), false},
        {1, vr("1.3.1", "1"), true},
        {1, vr("9.9", "1"), false},
        {3, vr("1.0", "1"), false},
    };
    RepositoryRun run(repo);
    run.init();
    for (const Case &c : cases)
        EXPECT_EQ(run.repository.update_has_major(c.distributive_id, c.version), c.has_major)
            << c.distributive_id << " " << c.version.to_string();

    // A marked version is answered without reading the file.
    RepositoryRun without(RepoBuilder().omit("history.xml"));
    // There is neither an init() nor a history file in this run, so the answer has to come from
    // the mark alone.
    EXPECT_FALSE(without.repository.update_has_major(1, vr("1.0", "1", VersionRelease::smaller)));
}

}
