/*
 * Checks the path rules for finding the directory a program was started from, as table-driven
 * cases. program_directory works on argv[0]: a relative path gets the working directory in front,
 * unnormalized, and a bare name gives an empty string. normalize_program_directory then tidies
 * such a result.
 */
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "LinuxHelper.h"
#include "ProgramDirectory.h"

namespace {

std::string current_dir()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(ProgramDirectory, FromTheStartedPath)
{
    LinuxHelper os;
    const std::string cwd = current_dir();
    struct Case {
        const char *argv0;
        std::string directory;
    } cases[] = {
        {"/opt/x/zem-setup", "/opt/x/"},
        {"/zem-setup", "/"},
        {"zem-setup", ""},
        {"./zem-setup", cwd + "/./"},
        {"../bin/zem-setup", cwd + "/../bin/"},
        {"a/b/zem-setup", cwd + "/a/b/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(program_directory(c.argv0, os), c.directory) << c.argv0;
}

// The ".." part has to stay: dropping it together with the part before it could name another
// directory when that part is a symbolic link.
TEST(ProgramDirectory, NormalizationFoldsDotAndDoubleSlashesOnly)
{
    struct Case {
        const char *directory;
        const char *normalized;
    } cases[] = {
        {"/root/./", "/root/"},
        {"/a/././b/", "/a/b/"},
        {"/a//b///c/", "/a/b/c/"},
        {"/a/.//b/", "/a/b/"},
        {"/a/../b/", "/a/../b/"},
        {"/a/.../b/", "/a/.../b/"},
        {"/", "/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalize_program_directory(c.directory), c.normalized) << c.directory;
}

}
