/*
 * Tests the in-memory settings store and the checks get_directory makes on the 'cached_repo'
 * value. StoreOnly adds a view of the stored map, so a test can see whether a lookup changed it
 * and in which order entries are walked. The directory test runs a table of spellings, some
 * reaching the root through a link, and compares the refusal texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Config.h"
#include "FailureOf.h"
#include "InstallerException.h"
#include "MemoryConfig.h"
#include "TempDir.h"

namespace {

// The file operations belong to the implementation; only the store is tested here.
class StoreOnly : public MemoryConfig
{
public:
    const std::map<std::string, std::string> &all() const { return values; }
};

TEST(Config, ReadsAndWritesByName)
{
    StoreOnly config;
    config.set_value("empty", "");
    // The second argument makes the setting required; a stored empty string still satisfies it.
    EXPECT_EQ(config.get_value("empty", true), "");

    EXPECT_EQ(config.get_value("absent", false), "");
    // An optional lookup must not insert the name, as operator[] on the map would.
    EXPECT_EQ(config.all().count("absent"), 0u);

    config.set_value("name", "one");
    config.set_value("name", "two");
    EXPECT_EQ(config.get_value("name", true), "two");
    EXPECT_EQ(config.all().size(), 2u);

    config.set_value("Name", "other");
    EXPECT_EQ(config.get_value("name", true), "two");
    EXPECT_EQ(config.get_value("Name", true), "other");

    config.set_value("downloaddir", "/tmp/d");
    EXPECT_EQ(config.get_download_dir(true), "/tmp/d");
}

TEST(Config, AbsentRequiredSettingNamesIt)
{
    StoreOnly config;
    try {
        config.get_value("logfile", true);
        FAIL() << "absent required setting accepted";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "Variable 'logfile' is empty");
        EXPECT_EQ(e.where.rfind("get_value at ../lib/Config:", 0), 0u) << e.where;
    }
}

TEST(Config, WalksNamesInByteOrder)
{
    StoreOnly config;
    for (const char *name : {"ab", "alpha", "a", "Zeta"})
        config.set_value(name, "x");
    std::string order;
    for (const auto &entry : config.all())
        order += entry.first + " ";
    // Capitals sort before small letters in byte order ('Z' is 0x5A, 'a' is 0x61), and "a"
    // precedes "ab" because it is its prefix.
    EXPECT_EQ(order, "Zeta a ab alpha ");
}

// Its refresh would stage the cache inside the root and copy the root into it.
TEST(Config, ACacheDirectoryThatIsTheRootIsRefusedHoweverSpelled)
{
    TempDir dir;
    const std::string link = dir.path() + "/to-root";
    std::filesystem::create_symlink("/", link);
    std::string up_from_here;
    // ".." at the root stays at the root, so 64 steps reach it from a working directory up to 64
    // levels deep.
    for (int i = 0; i < 64; ++i)
        up_from_here += "../";
    const std::string root = "The cache directory (setting 'cached_repo') must not be the root directory";
    // Staged beside such a name, the copy would be inside the cache too.
    const std::string dots = "The cache directory (setting 'cached_repo') must not end in '.' or '..'";
    struct Case {
        std::string value;
        std::string refusal;
    };
    // The root refusal wins over the dots one: "/./" and "/.." end in dots but get the root text.
    // An empty refusal marks an accepted value; "cache.../" is accepted because three dots are an
    // ordinary name.
    const Case cases[] = {
        {"/", root},
        {"//", root},
        {"/./", root},
        {"/..", root},
        {"/tmp/..", root},
        {"/tmp/../", root},
        {link + "/", root},
        {link, root},
        {up_from_here, root},
        // Parts that do not exist yet: the refresh creates them, and then ".." leads back up.
        {"/zem-missing/../", root},
        {link + "/zem-missing/more/../../", root},
        {dir.path() + "/cache/.", dots},
        {dir.path() + "/cache/..//", dots},
        {"./", dots},
        {"cache/./", dots},
        {dir.path() + "/cache/", ""},
        {"cache/", ""},
        {"/tmp/../tmp/cache/", ""},
        {link + "/tmp/cache/", ""},
        {dir.path() + "/zem-missing/../cache/", ""},
        {dir.path() + "/cache.../", ""},
    };
    for (const Case &c : cases) {
        StoreOnly config;
        config.set_value("cached_repo", c.value);
        EXPECT_EQ(failure_of([&] { config.get_directory("cached_repo"); }, "get_directory"), c.refusal) << c.value;
    }
    // Removes the link itself, not the root directory it points to.
    std::filesystem::remove(link);
}

} // namespace
