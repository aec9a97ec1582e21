#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SafeFile.h"

namespace {

// A name without a slash is in the working directory: the cache directory
// "cache/" has its staging directory and its mark there, and an empty parent
// is no directory that can be opened or synced.
TEST(SafeFile, ParentBaseNameAndTrimmedFormOfAPath)
{
    struct Case {
        const char *path;
        const char *parent;
        const char *base;
        const char *trimmed;
    };
    const Case cases[] = {
        {"cache", ".", "cache", "cache"},
        {"cache.unfinished", ".", "cache.unfinished", "cache.unfinished"},
        {"cache/linux", "cache", "linux", "cache/linux"},
        {"/cache", "/", "cache", "/cache"},
        {"/", "/", "", "/"},
        {"/etc/opt/zem/setup/cached_repo", "/etc/opt/zem/setup", "cached_repo", "/etc/opt/zem/setup/cached_repo"},
        {"/etc/opt/zem/setup/cached_repo/", "/etc/opt/zem/setup/cached_repo", "",
         "/etc/opt/zem/setup/cached_repo"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(safe_file::parent_of(c.path), c.parent) << c.path;
        EXPECT_EQ(safe_file::base_name(c.path), c.base) << c.path;
        EXPECT_EQ(safe_file::without_final_slashes(c.path), c.trimmed) << c.path;
    }
}

// The staging guard asks whether the cache's parent lies within the cache;
// the root is its own parent, and it is reached by ".." from anywhere.
TEST(SafeFile, APathLiesWithinTheDirectoriesAboveItHoweverTheyAreSpelled)
{
    const std::string tmp = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string path;
        std::string dir;
        bool within;
    };
    const Case cases[] = {
        {"/", "/", true},
        {"/", tmp + "/..", true},
        {"/", "//", true},
        {tmp, "/", true},
        {tmp, tmp + "/..", true},
        {tmp, tmp, true},
        {tmp + "/..", tmp, false},
        {"/", tmp, false},
        {tmp, "/zem-missing", false},
        {"/zem-missing", "/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(safe_file::lies_within(c.path, c.dir), c.within) << c.path << " in " << c.dir;
}

} // namespace
