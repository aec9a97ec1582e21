#include <gtest/gtest.h>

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

} // namespace
