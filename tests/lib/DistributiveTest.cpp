/*
 * Pins down which fields of a Distributive survive a copy, an assignment and the growth of a
 * std::vector. detected() builds one filled object that both tests start from. Copying keeps
 * identity and repository but drops what was detected, while assignment brings the components,
 * installed version and branches along. The list test depends on that difference, since a vector
 * that copied its elements while growing would lose their components.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Distributive.h"
#include "Repository.h"
#include "VersionValue.h"

namespace {

Repository repository;

Distributive detected()
{
    Distributive distributive(3, "Server", "Management server", true);
    distributive.components[220] = Component();
    distributive.installed_version = vr("5.0", "1", VersionRelease::bigger);
    distributive.version_to_install = vr("5.1", "1");
    distributive.branches.resize(1);
    distributive.repository = &repository;
    return distributive;
}

TEST(Distributive, ConstructionCopyAndAssignment)
{
    Distributive empty;
    EXPECT_EQ(empty.distributive_id, 0);
    EXPECT_TRUE(empty.name.empty());
    EXPECT_FALSE(empty.selfupdate);
    EXPECT_EQ(empty.repository, nullptr);
    EXPECT_TRUE(empty.get_installed_version().empty());
    EXPECT_TRUE(empty.components.empty());

    const Distributive original = detected();

    // A copy is a fresh distributive of the same identity and repository.
    Distributive copy(original);
    EXPECT_EQ(copy.distributive_id, 3);
    EXPECT_EQ(copy.name, "Server");
    EXPECT_EQ(copy.description, "Management server");
    EXPECT_TRUE(copy.selfupdate);
    EXPECT_EQ(copy.repository, &repository);
    EXPECT_TRUE(copy.components.empty());
    EXPECT_TRUE(copy.get_installed_version().empty());
    EXPECT_TRUE(copy.version_to_install.empty());
    EXPECT_TRUE(copy.branches.empty());

    // Assignment takes what was detected but keeps its own target.
    Distributive assigned;
    // Set beforehand to differ from the 5.1-1 in detected(), so 9.0-9 afterwards proves the
    // source's target was not taken.
    assigned.version_to_install = vr("9.0", "9");
    assigned = original;
    EXPECT_EQ(assigned.name, "Server");
    EXPECT_EQ(assigned.repository, &repository);
    EXPECT_EQ(assigned.components.size(), 1u);
    EXPECT_EQ(assigned.get_installed_version().to_string(), "> 5.0-1");
    EXPECT_EQ(assigned.branches.size(), 1u);
    EXPECT_EQ(assigned.version_to_install.to_string(), "9.0-9");
}

TEST(Distributive, GrowingListKeepsDetectedData)
{
    std::vector<Distributive> list;
    // Without a reserve(), twenty insertions make the vector reallocate. It moves elements only if
    // the move constructor cannot throw; otherwise it copies, and the counts below would be 0.
    for (int i = 0; i < 20; ++i)
        list.push_back(detected());
    for (const Distributive &distributive : list) {
        EXPECT_EQ(distributive.components.size(), 1u);
        EXPECT_EQ(distributive.get_installed_version().to_string(), "> 5.0-1");
        EXPECT_EQ(distributive.version_to_install.to_string(), "5.1-1");
    }
}

}
