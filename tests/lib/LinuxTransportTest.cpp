/*
 * Exercises the Linux transport in two respects: how a repository path becomes a local one, and
 * how a file already holding the wanted MD5 sum is found. A test sets up a TransportUnderTest for
 * one kind of repository, lays out files in its directories, calls the transport, and then looks
 * at the result, the files and the recorded log. Equal inodes tell a hard link or an untouched
 * file from a copy, and an "Executing" line in the log tells that a search was started. The search
 * tests take the real find program as the measure of which candidates are looked at and in what
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FailureOf.h"
#include "TempDir.h"
#include "TransportUnderTest.h"

namespace {

// The digits are in lower case, which matters: find_file compares sums exactly, so the same sum in
// capitals matches nothing.
const char package_md5[] = "efbc2c4248e62b474b8066293cfd4204"; // of "package one\n"
// Stands for the kind of repository that is reached over the network. No test here gets as far as
// a download from it: the paths given to download_file with it are refused first.
const char remote[] = "http://127.0.0.1:9/repo";

// Follows symbolic links, so a link whose target is missing counts as absent, as does a path that
// cannot be looked up for another reason.
bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Gives 0 for a path that cannot be looked up. Two missing files would therefore compare equal, so
// one side of a comparison has to be a file the test itself has put there.
ino_t inode(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A missing file reads as an empty string, the same as an empty one.
std::string content(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both directories are set in every case, so the result shows which one the repository kind
// selects. The download directory is joined with a "/" and not tidied: "/var/dl/" gives
// "/var/dl//a..b/..c". The cached directory ends in "/" here and still gives a single one. Dots
// inside a name, as in "a..b", do not make a path leave the repository.
TEST(LinuxTransportPaths, LocalPathFollowsTheRepositoryKind)
{
    struct Case {
        const char *repository;
        const char *downloaddir;
        const char *path;
        const char *local;
    } cases[] = {
        {"http://h/r", "/var/dl", "linux/i386/3/a.rpm", "/var/dl/linux/i386/3/a.rpm"},
        {"local", "/var/dl", "product.xml", "/var/dl/product.xml"},
        {"standalone", "/opt/x", "a.rpm", "/opt/x/a.rpm"},
        {"ftp://h", "/var/dl/", "a..b/..c", "/var/dl//a..b/..c"},
        {"cached", "/var/dl", "linux/major/content.xml", "/etc/cache/linux/major/content.xml"},
    };
    for (const Case &c : cases) {
        TransportUnderTest t(c.repository);
        t.config.set_value("downloaddir", c.downloaddir);
        t.config.set_value("cached_repo", "/etc/cache/");
        EXPECT_EQ(t.transport.get_local_path(c.path), c.local) << c.repository;
    }
}

TEST(LinuxTransportPaths, RequiredSettingsAreNamed)
{
    TransportUnderTest t("local");
    // Takes away what the fixture has configured. The transport has to read its settings at the
    // time of the call for this to show. The repository kind is asked for first, so with nothing
    // set it is the one named; once it is there, the download directory is the next to be missed.
    t.config = TextConfig();
    EXPECT_EQ(failure_of([&] { t.transport.get_local_path("a"); }, "get_value at ../lib/Config"),
              "Variable 'repository' is empty");
    t.config.set_value("repository", "local");
    EXPECT_EQ(failure_of([&] { t.transport.download_file("a", nullptr); }, "get_value at ../lib/Config"),
              "Variable 'downloaddir' is empty");
}

// The path comes from the repository's descriptions; nothing it says may
// reach a file outside the download or cached-repository directory.
TEST(LinuxTransportPaths, PathsLeavingTheRepositoryAreRefusedByEveryOperation)
{
    // A ".." component is refused wherever it stands, even in "a/..", which would only lead back
    // to the top. Absolute paths are refused as well, with one leading slash or two.
    const char *paths[] = {"../escape.rpm", "a/../../escape.rpm", "..", "a/..", "/etc/passwd", "//etc/passwd"};
    for (const char *repository : {remote, "local", "cached"}) {
        TransportUnderTest t(repository);
        // With the cached directory on the download tree, the three kinds share one root, and a
        // single outside path serves to check them all.
        t.config.set_value("cached_repo", t.downloads.path());
        // Where both "../escape.rpm" and "a/../../escape.rpm" would end up if they were simply
        // appended to the root.
        std::string outside = t.downloads.path() + "/../escape.rpm";
        for (const char *path : paths) {
            std::string expected = std::string("Repository path '") + path + "' leads outside the repository";
            EXPECT_EQ(failure_of([&] { t.transport.get_local_path(path); }, "get_local_path at ../lib/LinuxTransport"),
                      expected);
            EXPECT_EQ(failure_of([&] { t.transport.find_file(path, package_md5); }, "get_local_path"), expected);
            EXPECT_EQ(failure_of([&] { t.transport.download_file(path, nullptr); }, "get_local_path"), expected);
        }
        EXPECT_FALSE(exists(outside));
        // The refusal comes before any search is started.
        EXPECT_FALSE(t.logged("Executing"));
    }
}

// For these kinds download_file fetches nothing: it succeeds when the file is in place and fails
// with the full local path when it is not.
TEST(LinuxTransportPaths, LocalKindsOnlyCheckThatTheFileIsThere)
{
    for (const char *repository : {"local", "standalone", "cached"}) {
        TransportUnderTest t(repository);
        TempDir cache;
        t.config.set_value("cached_repo", cache.path());
        // The cached kind has its root in cached_repo, the two others in the download directory.
        // The present file has to be written under the same root.
        std::string root = std::string(repository) == "cached" ? cache.path() : t.downloads.path();
        std::string present = (std::string(repository) == "cached" ? cache : t.downloads).write("d/p.xml", "x");

        EXPECT_NO_THROW(t.transport.download_file("d/p.xml", nullptr)) << repository;
        EXPECT_EQ(content(present), "x");
        EXPECT_EQ(failure_of([&] { t.transport.download_file("d/q.xml", nullptr); },
                             "download_file at ../lib/LinuxTransport"),
                  "File " + root + "/d/q.xml is not available")
            << repository;
    }
}

// Without a sum there is nothing to compare with, so the answer is false even when the file is in
// place. The empty log shows that the call ends before it looks for anything.
TEST(LinuxTransportFind, EmptyMd5IsNeverFoundAndTouchesNothing)
{
    for (const char *repository : {remote, "local", "standalone", "cached"}) {
        TransportUnderTest t(repository);
        t.config.set_value("cached_repo", t.downloads.path());
        std::string file = t.downloads.write("a/p-1-1.i386.rpm", "package one\n");
        EXPECT_FALSE(t.transport.find_file("a/p-1-1.i386.rpm", "")) << repository;
        EXPECT_EQ(content(file), "package one\n");
        EXPECT_TRUE(t.log.lines.empty());
    }
}

// A file in place with the right sum settles the question at once: the unchanged inode shows it
// was not linked anew, and no search was started.
TEST(LinuxTransportFind, RightLocalCopyIsTakenAsItIs)
{
    TransportUnderTest t(remote);
    std::string file = t.downloads.write("a/p-1-1.i386.rpm", "package one\n");
    ino_t before = inode(file);
    EXPECT_TRUE(t.transport.find_file("a/p-1-1.i386.rpm", package_md5));
    EXPECT_EQ(inode(file), before);
    EXPECT_FALSE(t.logged("Executing"));
}

TEST(LinuxTransportFind, CopyElsewhereInTheDownloadsReplacesAStaleFileByAHardLink)
{
    TransportUnderTest t(remote);
    std::string other = t.downloads.write("4.0-1/major/p-1-1.i386.rpm", "package one\n");
    t.downloads.write("4.0-2/major/p-1-1.i386.rpm", "stale\n");
    std::string local = t.local("4.0-2/major/p-1-1.i386.rpm");

    EXPECT_TRUE(t.transport.find_file("4.0-2/major/p-1-1.i386.rpm", package_md5));
    EXPECT_EQ(inode(local), inode(other));
    EXPECT_EQ(content(local), "package one\n");

    std::string dir = t.downloads.path();
    // The log at level 20 opens with the search and then has a line for each candidate checked.
    // Comparing only the first and last lines leaves room for other candidates in between, as
    // their order depends on the directories.
    EXPECT_EQ(t.log.at_level(20).front(), "\tExecuting 'find " + dir + " -name p-1-1.i386.rpm'");
    EXPECT_EQ(t.log.at_level(20).back(), "\t\tChecking '" + other + "'");
    EXPECT_EQ(t.log.at_level(10), std::vector<std::string>{"\t\tCreating hard link from '" + other + "' to '" +
                                                            local + "', will create hard link"});
}

// A link cannot be made in a directory that does not exist, so new/major has to be created before
// the copy from old is linked into it.
TEST(LinuxTransportFind, CopyIntoDirectoriesNotYetMade)
{
    TransportUnderTest t(remote);
    std::string other = t.downloads.write("old/p-1-1.i386.rpm", "package one\n");
    EXPECT_TRUE(t.transport.find_file("new/major/p-1-1.i386.rpm", package_md5));
    EXPECT_EQ(inode(t.local("new/major/p-1-1.i386.rpm")), inode(other));
}

// When no candidate has the wanted sum, the file at the requested path is removed, while wrong
// files of that name elsewhere stay. In the second case the bytes are right, but the sum is asked
// for in capitals and so does not match.
TEST(LinuxTransportFind, StaleFileWithoutAGoodCopyIsRemoved)
{
    struct Case {
        const char *name;
        const char *md5;
    } cases[] = {
        {"wrong content", package_md5},
        {"md5 in upper case", "EFBC2C4248E62B474B8066293CFD4204"},
    };
    for (const Case &c : cases) {
        TransportUnderTest t(remote);
        // Compares addresses, not text: the first case holds a pointer to this very array. That
        // case gets wrong bytes, the other one right bytes.
        t.downloads.write("a/p-1-1.i386.rpm", c.md5 == package_md5 ? "stale\n" : "package one\n");
        t.downloads.write("b/p-1-1.i386.rpm", "stale too\n");
        EXPECT_FALSE(t.transport.find_file("a/p-1-1.i386.rpm", c.md5)) << c.name;
        EXPECT_FALSE(exists(t.local("a/p-1-1.i386.rpm"))) << c.name;
        EXPECT_TRUE(exists(t.local("b/p-1-1.i386.rpm"))) << c.name;
    }
}

// Here the file belongs to the repository, so a wrong sum gives false but leaves the file alone,
// and the right copy under b is not searched for. The download_file call that follows passes
// because it looks at presence, not content.
TEST(LinuxTransportFind, LocalKindsKeepAWrongFileAndStillProvideIt)
{
    for (const char *repository : {"local", "standalone"}) {
        TransportUnderTest t(repository);
        std::string file = t.downloads.write("a/p-1-1.i386.rpm", "stale\n");
        t.downloads.write("b/p-1-1.i386.rpm", "package one\n");
        EXPECT_FALSE(t.transport.find_file("a/p-1-1.i386.rpm", package_md5)) << repository;
        EXPECT_EQ(content(file), "stale\n");
        EXPECT_NO_THROW(t.transport.download_file("a/p-1-1.i386.rpm", nullptr));
        EXPECT_FALSE(t.logged("Executing"));
    }
}

// The name is handed to find as one argument: shell syntax stays literal,
// glob characters keep their find meaning, and only the right sum counts.
TEST(LinuxTransportFind, NamesAreFindPatternsNeverShellText)
{
    TransportUnderTest t(remote);
    // A shell would run the touch commands in the working directory.
    TempDir cwd;
    // Kept so that the working directory can be restored before the results are judged and before
    // the temporary one goes.
    char saved[4096];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    // Holds a ";", a "$( )" and a pair of backticks; in a shell, any of them would create the
    // marker file.
    std::string name = "p 1;touch marker;$(touch marker)`touch marker`.rpm";
    std::string copy = t.downloads.write("old/" + name, "package one\n");
    bool found = t.transport.find_file("new/" + name, package_md5);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(inode(t.local("new/" + name)), inode(copy));
    EXPECT_FALSE(exists(cwd.path() + "/marker"));

    t.downloads.write("x/a-1.rpm", "other\n");
    std::string wanted = t.downloads.write("y/b-1.rpm", "package one\n");
    // The pattern matches both a-1.rpm and b-1.rpm, and the sum picks the second. The link made
    // for it bears the literal name "*-1.rpm".
    EXPECT_TRUE(t.transport.find_file("z/*-1.rpm", package_md5));
    EXPECT_EQ(inode(t.local("z/*-1.rpm")), inode(wanted));
}

// What find itself lists for the search, one path a line.
std::vector<std::string> find_lists(const std::string &directory, const std::string &name)
{
    // The quotes keep the shell from expanding the pattern, so find gets it unchanged. Neither
    // argument may contain a single quote.
    std::string command = "find '" + directory + "' -name '" + name + "' 2>/dev/null";
    // Runs pclose on every way out. If popen fails the pointer is null, the deleter is not called
    // and the list stays empty.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    char line[4096];
    // The last character of each line is dropped as its newline, so a path has to fit in the
    // buffer together with it.
    while (pipe && fgets(line, sizeof line, pipe.get()))
        lines.push_back(std::string(line, std::strlen(line) - 1));
    return lines;
}

// The search looks at the files find would list, in find's order: nested
// directories, dot files, glob characters, a matching directory, symbolic
// links that are listed but not followed, a starting point given with a
// trailing "/" or as a symbolic link.
TEST(LinuxTransportFind, CandidatesAreWhatFindListsInItsOrder)
{
    TempDir outside;
    // Has the right sum on purpose: a search that followed the dirlink below would find this file
    // and return true, where false is expected.
    outside.write("linked/p-1.rpm", "package one\n");
    struct Case {
        const char *name;
        const char *pattern;
        const char *downloaddir; // below the download tree; "" for its root
    } cases[] = {
        {"nested", "p-1.rpm", ""},
        {"glob", "*.rpm", ""},
        {"bracket", "[pq]-1.rpm", ""},
        {"no match", "absent.rpm", ""},
        {"trailing slash", "p-1.rpm", "/"},
        {"link as start", "p-1.rpm", "/../tree-link"},
        {"link with slash", "p-1.rpm", "/../tree-link/"},
    };
    for (const Case &c : cases) {
        TransportUnderTest t(remote);
        // All these files are wrong, so no candidate ends the search early and the log shows the
        // full list. "p-1.rpm/inner" makes p-1.rpm a directory whose own name matches the pattern.
        for (const char *file : {"a/p-1.rpm", "a/b/c/p-1.rpm", "a/b/q-1.rpm", "z/.p-1.rpm", "p-1.rpm/inner",
                                 "m/n/o/p/p-1.rpm", "b/p 1;$(x).rpm"})
            t.downloads.write(file, "stale\n");
        ASSERT_EQ(symlink((outside.path() + "/linked").c_str(), t.local("dirlink").c_str()), 0);
        // Needs the directory m, which exists because a file was written below it above.
        ASSERT_EQ(symlink("a/p-1.rpm", t.local("m/p-1.rpm").c_str()), 0);
        std::string top = t.downloads.path() + c.downloaddir;
        if (std::string(c.downloaddir).find("tree-link") != std::string::npos) {
            ASSERT_EQ(symlink(t.downloads.path().c_str(), (t.downloads.path() + "/../tree-link").c_str()), 0);
        }
        t.config.set_value("downloaddir", top);

        // Listed before find_file runs, so that both look at the same tree.
        std::vector<std::string> expected;
        for (const std::string &line : find_lists(top, c.pattern))
            expected.push_back("\t\tChecking '" + line + "'");
        EXPECT_FALSE(t.transport.find_file(std::string("new/") + c.pattern, package_md5)) << c.name;
        std::vector<std::string> checked = t.log.at_level(20);
        // What remains is one line for each candidate.
        checked.erase(checked.begin()); // the line naming the search
        EXPECT_EQ(checked, expected) << c.name;
        // Keeps the comparison from passing on two empty lists. The left side is true for the two
        // cases that must list nothing, so the count must not exceed 1 there; in all others it
        // must. find does not descend into a starting point that is itself a symbolic link unless
        // a "/" follows it.
        EXPECT_NE(c.name == std::string("no match") || c.name == std::string("link as start"), expected.size() > 1)
            << c.name;
        // The link stands beside the download tree, not in it, and if left behind could get in the
        // way of the next case that makes one.
        unlink((t.downloads.path() + "/../tree-link").c_str());
    }
}

// The first file with the right sum in find's order is taken, and the search
// ends there.
TEST(LinuxTransportFind, FirstRightCopyInFindOrderIsTaken)
{
    TransportUnderTest t(remote);
    for (const char *file : {"a/p-1.rpm", "b/c/p-1.rpm", "d/p-1.rpm", "e/f/g/p-1.rpm"})
        t.downloads.write(file, std::string(file) == "a/p-1.rpm" ? "stale\n" : "package one\n");
    // The order depends on how the directories are read, so it is taken from find rather than
    // written down here.
    std::vector<std::string> listed = find_lists(t.downloads.path(), "p-1.rpm");
    std::string first;
    for (const std::string &line : listed)
        if (first.empty() && content(line) == "package one\n")
            first = line;

    EXPECT_TRUE(t.transport.find_file("new/p-1.rpm", package_md5));
    EXPECT_EQ(inode(t.local("new/p-1.rpm")), inode(first));
    std::vector<std::string> checked = t.log.at_level(20);
    EXPECT_EQ(checked.back(), "\t\tChecking '" + first + "'");
    // One line for the search, one for each candidate before the accepted one, and one for that
    // itself: if it is second in the list, 1 + 1 + 1 = 3.
    EXPECT_EQ(checked.size(), 1 + static_cast<size_t>(std::find(listed.begin(), listed.end(), first) - listed.begin()) + 1);
}

} // namespace
