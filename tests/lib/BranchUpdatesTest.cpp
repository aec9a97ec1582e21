#include <gtest/gtest.h>

#include "BranchUpdates.h"
#include "InstallerException.h"
#include "VersionValue.h"

namespace {

Update update(const char *version, bool has_major)
{
    return Update(vr(version, "1"), "text", has_major, !has_major, "2011-01-01", 0, 0, {});
}

BranchUpdates branch(const char *name, std::initializer_list<Update> updates)
{
    BranchUpdates result;
    result.name = name;
    result.updates = updates;
    return result;
}

TEST(Update, FieldConstructorTakesMinorSizeBeforeMajor)
{
    std::map<int, VersionRelease> components{{221, vr("4.0", "7")}};
    Update u(vr("6.0", "295"), "Release 6", true, false, "2011-03-04", 11, 22, components);
    EXPECT_FALSE(u.flag);
    EXPECT_EQ(u.version.to_string(), "6.0-295");
    EXPECT_EQ(u.description, "Release 6");
    EXPECT_EQ(u.date, "2011-03-04");
    EXPECT_TRUE(u.has_major);
    EXPECT_FALSE(u.has_minor);
    EXPECT_EQ(u.size_minor, 11);
    EXPECT_EQ(u.size_major, 22);
    EXPECT_TRUE(u.branches.empty());
    EXPECT_EQ(u.components.at(221).to_string(), "4.0-7");

    Update empty;
    EXPECT_FALSE(empty.flag || empty.has_major || empty.has_minor);
    EXPECT_TRUE(empty.version.empty());
    EXPECT_EQ(empty.size_major + empty.size_minor, 0);
    EXPECT_TRUE(empty.components.empty() && empty.branches.empty());
}

TEST(BranchUpdates, SubBranchOfAnEmptyBranchHangsBelowAnEmptyUpdate)
{
    BranchUpdates main = branch("main", {});
    main.add_branch(branch("hotfix", {update("6.0.1", true)}));
    main.add_branch(branch("beta", {}));
    ASSERT_EQ(main.updates.size(), 1u);
    const Update &holder = main.updates[0];
    EXPECT_TRUE(holder.version.empty());
    EXPECT_FALSE(holder.has_major || holder.has_minor);
    ASSERT_EQ(holder.branches.size(), 2u);
    EXPECT_EQ(holder.branches[0].name, "hotfix");
    EXPECT_EQ(holder.branches[0].updates.size(), 1u);
    EXPECT_EQ(holder.branches[1].name, "beta");
}

TEST(BranchUpdates, SubBranchHangsBelowTheLastUpdate)
{
    BranchUpdates main = branch("main", {update("1", true), update("2", false), update("3", false)});
    main.add_branch(branch("fork", {update("3.1", true)}));
    EXPECT_TRUE(main.updates[0].branches.empty());
    EXPECT_TRUE(main.updates[1].branches.empty());
    ASSERT_EQ(main.updates[2].branches.size(), 1u);
    EXPECT_EQ(main.updates[2].branches[0].name, "fork");
    EXPECT_EQ(main.last_update().version.version, "3");
}

TEST(BranchUpdates, LastMajorUpdateSearchesFromTheEnd)
{
    const BranchUpdates main =
        branch("main", {update("1", true), update("2", false), update("3", true), update("4", false)});
    EXPECT_EQ(main.last_major_update().version.version, "3");
    EXPECT_EQ(main.last_update().version.version, "4");
}

TEST(BranchUpdates, CopyIsDeep)
{
    BranchUpdates original = branch("main", {update("1", true)});
    original.add_branch(branch("inner", {update("1.1", true)}));
    BranchUpdates copy(original);
    copy.add_branch(branch("other", {}));
    copy.updates[0].branches[0].updates[0].description = "changed";
    EXPECT_EQ(original.updates[0].branches.size(), 1u);
    EXPECT_EQ(original.updates[0].branches[0].updates[0].description, "text");
    EXPECT_EQ(copy.updates[0].branches.size(), 2u);
}

TEST(BranchUpdates, MissingUpdatesAreErrors)
{
    struct Case {
        const char *what;
        BranchUpdates branch;
        bool last_update_fails;
    } cases[] = {
        {"empty", branch("stable", {}), true},
        {"minor only", branch("stable", {update("1", false), update("2", false)}), false},
    };
    for (Case &c : cases) {
        try {
            c.branch.last_major_update();
            ADD_FAILURE() << c.what << ": major update found";
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "There is no version of ZEM available for installation/update. Please check your "
                                 "repository settings.")
                << c.what;
            EXPECT_EQ(e.where.rfind("last_major_update at ../lib/BranchUpdates:", 0), 0u) << e.where;
        }
        if (!c.last_update_fails) {
            EXPECT_EQ(c.branch.last_update().version.version, "2") << c.what;
            continue;
        }
        try {
            c.branch.last_update();
            ADD_FAILURE() << c.what << ": last update found";
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "There are no updates in branch 'stable'") << c.what;
            EXPECT_EQ(e.where.rfind("last_update at ../lib/BranchUpdates:", 0), 0u) << e.where;
        }
    }
}

}
