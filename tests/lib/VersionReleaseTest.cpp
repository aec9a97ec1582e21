/*
 * Pins how version and release values are compared, written as text and recognised as empty.
 * Comparison has two levels: the texts decide first, and the modifiers count only where version
 * and release are identical. The tables state each direction or operator separately, because one
 * result cannot be derived from another in all rows.
 */
#include <gtest/gtest.h>

#include "InstallerException.h"
#include "VersionRelease.h"

namespace {

// Sets the fields without any check, so a half-set value can be made for the test of empty() as
// well.
VersionRelease vr(const char *version, const char *release, int modifier = VersionRelease::none)
{
    VersionRelease value;
    value.version = version;
    value.release = release;
    value.modifier = modifier;
    return value;
}

// Reduces a comparison to -1, 0 or 1, so the tests rely on its sign and not on its size: 7 gives 1
// - 0, -7 gives 0 - 1.
int sign(int x)
{
    return (x > 0) - (x < 0);
}

TEST(VersionRelease, CompareVersionStrings)
{
    // The last column is the result with the operands exchanged. 4.0.0-123 against 4.0.0-99 gives
    // 1 and then -1, since digits compare by value; 1.01-1 against 1.1-1 gives -1 both ways.
    struct Case {
        const char *left, *right;
        int expected, swapped;
    } cases[] = {
        {"4.0.0-123", "4.0.0-99", 1, -1},
        {"1.0-1", "1.0-2", -1, 1},
        {"10-1", "9-1", 1, -1},
        {"2.5-1", "2.5.1-1", -1, 1},
        {"1.2-3.4.0", "1.2-3.4", 1, -1},
        {"1.0-1.el5", "1.0-1.el6", -1, 1},
        {"beta-1", "alpha-1", 1, -1},
        {"1.01-1", "1.1-1", -1, -1},
        {"007-1", "7-1", -1, -1},
        {"1.0-1", "1.0_1", -1, -1},
        {"4.5b-1", "4.5-1", -1, -1},
        {"1.0-", "1.0-1", -1, -1},
        {"-", "1.0-1", -1, -1},
        {"6.0-2024", "6.0-2024", 0, 0},
        {"", "1", -1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(VersionRelease::compare_version_strings(c.left, c.right)), c.expected)
            << c.left << " vs " << c.right;
        EXPECT_EQ(sign(VersionRelease::compare_version_strings(c.right, c.left)), c.swapped)
            << c.right << " vs " << c.left;
    }
}

TEST(VersionRelease, ModifiersDecideOnlyIdenticalStrings)
{
    // All nine pairs of modifier values on the same version and release. Only the pair 0, 0 is
    // equal, so == does not match two values that carry the same non-zero modifier.
    struct Case {
        int left, right;
        bool less, greater, equal;
    } cases[] = {
        {0, 0, false, false, true}, {0, 1, false, false, false}, {0, 2, false, true, false},
        {1, 0, false, true, false}, {1, 1, false, true, false},  {1, 2, false, true, false},
        {2, 0, true, false, false}, {2, 1, true, false, false},  {2, 2, true, true, false},
    };
    for (const Case &c : cases) {
        VersionRelease left = vr("4.0", "1", c.left), right = vr("4.0", "1", c.right);
        EXPECT_EQ(left < right, c.less) << c.left << "," << c.right;
        EXPECT_EQ(left > right, c.greater) << c.left << "," << c.right;
        EXPECT_EQ(left == right, c.equal) << c.left << "," << c.right;
        EXPECT_EQ(left != right, !c.equal) << c.left << "," << c.right;
    }

    // The strings decide first.
    EXPECT_TRUE(vr("4.0", "2", VersionRelease::smaller) > vr("4.0", "1", VersionRelease::bigger));
    // Exact equality, not segment equality.
    EXPECT_FALSE(vr("1.0", "1") == vr("1.00", "1"));
    EXPECT_TRUE(vr("1.0", "1") < vr("1.00", "1"));
    EXPECT_TRUE(vr("1.00", "1") < vr("1.0", "1"));
    EXPECT_FALSE(vr("1.0", "1") > vr("1.00", "1"));
}

TEST(VersionRelease, TextAndEmptiness)
{
    EXPECT_EQ(VersionRelease().to_string(), "-");
    EXPECT_EQ(vr("4.0.0", "123", VersionRelease::bigger).to_string(), "> 4.0.0-123");
    EXPECT_EQ(vr("4.0", "1", VersionRelease::smaller).to_string(), "< 4.0-1");
    EXPECT_EQ(vr("4.0", "1").to_string(), "4.0-1");

    // The modifier does not count towards emptiness.
    EXPECT_TRUE(vr("", "", VersionRelease::smaller).empty());
    EXPECT_FALSE(vr("4.0", "1").empty());
    // A version without a release is not a valid state, and empty() throws instead of answering.
    // FAIL catches the case where it returns.
    try {
        vr("4.0", "").empty();
        FAIL() << "half-set value accepted";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "VersionRelease object has version '4.0' and release '' - impossible situation");
        // Only the beginning is compared, so what follows the colon may change.
        EXPECT_EQ(e.where.rfind("empty at ../lib/VersionRelease:", 0), 0u) << e.where;
    }

    // clear has to reset the modifier along with the texts.
    VersionRelease value = vr("1", "2", VersionRelease::bigger);
    value.clear();
    EXPECT_TRUE(value.empty());
    EXPECT_EQ(value.modifier, VersionRelease::none);
}

} // namespace
