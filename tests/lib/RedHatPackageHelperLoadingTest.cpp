/*
 * These tests drive the search that RedHatPackageHelper::init makes for an rpm plug-in and judge
 * it by the failure message, the captured log and what the dynamic loader still has mapped. The
 * fixture lays out a temporary tree with a plug-in directory and a separate working directory,
 * because the search can reach both. Most tests place candidates as symbolic links to prebuilt
 * libraries and then run init from inside the working directory through load(). Tests that check
 * unloading or repeated loading create a helper of their own in an inner scope, so that its end
 * can be observed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FailureOf.h"
#include "LogCapture.h"
#include "MemoryConfig.h"
#include "PackageHelperRun.h"
#include "RedHatPackageHelper.h"
#include "TempDir.h"
#include "WorkingDirectory.h"
#include "rpm.h"

namespace {

namespace fs = std::filesystem;

class PluginLoading : public ::testing::Test
{
protected:
    PluginLoading() : libdir(dir.path() + "/lib"), cwd(dir.path() + "/cwd")
    {
        fs::create_directories(libdir);
        fs::create_directories(cwd);
        config.set_value("libdir", libdir);
    }

    // The message of the load's failure, "" when a plug-in was loaded.
    std::string load()
    {
        // The guard lives until the return value has been computed, so the relative "." that init
        // searches means cwd for the whole call.
        WorkingDirectory in(cwd);
        return failure_of([&] { helper.init(&config); }, "load at ../lib/RedHatPackageHelper:");
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> texts;
        for (const auto &line : log.lines)
            if (line.second == 20)
                texts.push_back(line.first);
        return texts;
    }
    // Searches every captured entry whatever its number, so a false result here rules out more
    // than a look through lines() would.
    bool mentions(const std::string &text) const
    {
        for (const auto &line : log.lines)
            if (line.first.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The target need not exist, which is how a dangling candidate is made. A name that is already
    // taken throws.
    std::string link(const std::string &directory, const std::string &name, const std::string &target) const
    {
        std::string path = directory + "/" + name;
        fs::create_symlink(target, path);
        return path;
    }

    // Members are built in this order and destroyed in reverse. The paths are derived from dir, so
    // dir must precede them, and helper comes last so that it goes first, while the config it was
    // given by pointer and the log still exist.
    LogCapture log;
    TempDir dir;
    std::string libdir;
    std::string cwd;
    MemoryConfig config;
    RedHatPackageHelper helper;
};

TEST_F(PluginLoading, NoPluginAnywhere)
{
    // A plug-in in the places a standalone run must not look at.
    link(libdir, "librpmhinge-4.8.so", built_plugin());
    link(cwd, "librpmhinge-4.8.so", built_plugin());
    struct Case {
        const char *repository, *libdir;
        std::vector<std::string> lines;
    } cases[] = {
        {"http://repo.example/zem", "/missing",
         {"Function RedHatPackageHelper::init", "Failed to load rpm helper from ", "Failed to load rpm helper from ."}},
        {"standalone", "",
         {"Function RedHatPackageHelper::init", "Failed to load rpm helper from " + dir.path() + "/installer/lib"}},
    };
    for (Case &c : cases) {
        log.lines.clear();
        config.set_value("repository", c.repository);
        config.set_value("downloaddir", dir.path());
        // The temporary path is known only at run time, so the second expected line is completed
        // here: with a tree at /tmp/x it becomes "Failed to load rpm helper from /tmp/x/missing".
        // The link in cwd has to go as well, because this search goes on to "." and would succeed
        // there.
        if (*c.libdir) {
            std::string missing = dir.path() + c.libdir;
            config.set_value("libdir", missing);
            c.lines[1] += missing;
            fs::remove(cwd + "/librpmhinge-4.8.so");
        } else {
            config.set_value("libdir", libdir);
        }
        EXPECT_EQ(load(), "Failed to load rpm helper") << c.repository;
        EXPECT_EQ(lines(), c.lines) << c.repository;
    }
}

TEST_F(PluginLoading, SkipsWhatIsNoPluginOfThisInterface)
{
    // A library with the wrong version and one with a null table are both opened and then turned
    // down with the same message. The text file fails earlier, in dlopen, whose own message starts
    // with the path, so the path is expected twice in that line.
    std::string wrong_version = link(libdir, "librpmhinge-2.0.so", fake_plugin("wrong_version"));
    std::string null_table = link(libdir, "librpmhinge-null.so", fake_plugin("null_table"));
    std::string garbage = dir.write("lib/librpmhinge-bad.so", "not a library\n");
    // Not candidates, whatever they hold.
    link(libdir, "librpmhinge-4.4.so.1", built_plugin());
    link(libdir, "other.so", built_plugin());
    link(libdir, "librpmhinge-dangling.so", dir.path() + "/nowhere");
    fs::create_directories(libdir + "/librpmhinge-dir.so");

    EXPECT_EQ(load(), "Failed to load rpm helper");
    std::vector<std::string> texts = lines();
    for (const std::string &line :
         {"Incorrect version, skipped '" + wrong_version + "'", "Incorrect version, skipped '" + null_table + "'",
          "Failed to load rpm helper from " + libdir, std::string("Failed to load rpm helper from .")})
        EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    EXPECT_TRUE(mentions("Failed to load `" + garbage + "`: " + garbage + ": "));
    for (const char *name : {"librpmhinge-4.4.so.1", "other.so", "dangling", "librpmhinge-dir.so", "Using rpm wraper"})
        EXPECT_FALSE(mentions(name)) << name;
    // Six is the function's entry line, two version skips, one dlopen failure and one closing line
    // for each of the two directories, so no other candidate left a line.
    EXPECT_EQ(texts.size(), 6u);
}

TEST_F(PluginLoading, FirstLoadableInDirectoryOrderIsUsed)
{
    link(libdir, "librpmhinge-2.0.so", fake_plugin("wrong_version"));
    link(libdir, "librpmhinge-4.4.so", built_plugin());
    link(libdir, "librpmhinge-9.9.so", built_plugin());
    link(libdir, "librpmhinge-.so", built_plugin());
    // readdir promises no sorted order, so the test lists the directory itself, after the last
    // link is made, to learn which candidate init meets first. The wrong version is left out
    // because it may come before or after the one that is used.
    std::vector<std::string> order;
    DIR *listing = opendir(libdir.c_str());
    while (struct dirent *entry = readdir(listing))
        if (std::string(entry->d_name) != "librpmhinge-2.0.so" && entry->d_name[0] != '.')
            order.push_back(libdir + "/" + entry->d_name);
    closedir(listing);

    EXPECT_EQ(load(), "");
    EXPECT_EQ(lines().back(), "Using rpm wraper: " + order[0]);
    EXPECT_FALSE(mentions(order[1]));
    EXPECT_FALSE(mentions(order[2]));
}

TEST_F(PluginLoading, PluginLogReachesTheRunLogUntilUnloaded)
{
    std::string path = link(libdir, "librpmhinge-4.8.so", built_plugin());
    // Keeps the library mapped after the helper is gone.
    void *library = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    // The loader maps a library once however often it is opened, so these are the very variables
    // the helper sets. Reading log_arg after the helper has gone is valid only because of the
    // handle held here.
    auto log_fp = static_cast<LOG_FUNCTION_PTR *>(dlsym(library, "_log_fp"));
    auto log_arg = static_cast<void **>(dlsym(library, "_log_arg"));
    ASSERT_NE(log_fp, nullptr);
    ASSERT_NE(log_arg, nullptr);
    {
        RedHatPackageHelper loaded;
        WorkingDirectory in(cwd);
        loaded.init(&config);
        EXPECT_EQ(*log_arg, static_cast<Logger *>(&log));
        log.lines.clear();
        (*log_fp)(*log_arg, "a plug-in line");
        EXPECT_TRUE(log.has("*** a plug-in line", 20));
        // A null argument means there is no log to write to: the line is dropped and the count
        // stays at one.
        RedHatPackageHelper::plugin_log_callback(nullptr, "dropped");
        EXPECT_EQ(log.lines.size(), 1u);
    }
    EXPECT_EQ(*log_arg, nullptr);
    dlclose(library);
}

TEST_F(PluginLoading, LoadingAgainClosesTheOldPlugin)
{
    std::string path = link(libdir, "librpmhinge-4.8.so", built_plugin());
    {
        RedHatPackageHelper loaded;
        WorkingDirectory in(cwd);
        loaded.init(&config);
        loaded.init(&config);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), std::make_pair("Using rpm wraper: " + path, 20)), 2);
        // A failed reload leaves nothing loaded.
        config.set_value("libdir", dir.path() + "/missing");
        EXPECT_THROW(loaded.init(&config), InstallerException);
        // RTLD_NOLOAD yields a handle only when the library is already mapped, so null proves that
        // it was unloaded. When it does yield one, that counts as a further reference, which must
        // be closed or the check after the scope would still find the library.
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        config.set_value("libdir", libdir);
        loaded.init(&config);
        void *still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(still, nullptr);
        if (still)
            dlclose(still);
    }
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the helper's end unloads the plug-in";
}

// Outside the plug-in directory, only files that nobody but root (or the
// user running the program) can have put there are loaded.
TEST_F(PluginLoading, CandidatesOfTheWorkingDirectoryMustBeSafe)
{
    struct Case {
        const char *what;
        bool in_libdir;
        fs::perms file_mode, dir_mode;
        uid_t owner; // -1: the test's own
        bool loaded;
    } cases[] = {
        {"private", false, fs::perms(0755), fs::perms(0755), uid_t(-1), true},
        {"world-writable file", false, fs::perms(0666), fs::perms(0755), uid_t(-1), false},
        {"group-writable file", false, fs::perms(0775), fs::perms(0755), uid_t(-1), false},
        {"world-writable directory", false, fs::perms(0755), fs::perms(01777), uid_t(-1), false},
        {"group-writable directory", false, fs::perms(0755), fs::perms(0775), uid_t(-1), false},
        {"another user's file", false, fs::perms(0755), fs::perms(0755), uid_t(4321), false},
        {"world-writable file in libdir", true, fs::perms(0666), fs::perms(0777), uid_t(-1), true},
    };
    for (const Case &c : cases) {
        TempDir place;
        std::string directory = place.path() + "/plugins";
        fs::create_directories(directory);
        std::string file = directory + "/librpmhinge-4.8.so";
        // A copy, not a link, because the modes and the owner set below must belong to this file
        // and not to the shared build product.
        fs::copy_file(built_plugin(), file);
        fs::permissions(file, c.file_mode);
        fs::permissions(directory, c.dir_mode);
        // Giving a file away normally needs root, so an ordinary user's run reports this case as
        // skipped instead of failing.
        if (c.owner != uid_t(-1) && chown(file.c_str(), c.owner, c.owner) != 0) {
            std::printf("skipped '%s': cannot give files away\n", c.what);
            continue;
        }
        log.lines.clear();
        config.set_value("libdir", c.in_libdir ? directory : dir.path() + "/missing");
        std::string message;
        {
            WorkingDirectory in(c.in_libdir ? cwd : directory);
            message = failure_of([&] { helper.init(&config); }, "load at ../lib/RedHatPackageHelper:");
        }
        std::string shown = c.in_libdir ? file : "./librpmhinge-4.8.so";
        EXPECT_EQ(message, c.loaded ? "" : "Failed to load rpm helper") << c.what;
        // Exactly one of the two lines is expected in each case, with the candidate named as the
        // search spelled it: "./librpmhinge-4.8.so" from the working directory, the full path from
        // libdir.
        EXPECT_EQ(log.has("Using rpm wraper: " + shown, 20), c.loaded) << c.what;
        EXPECT_EQ(log.has("Unsafe owner or permissions, skipped '" + shown + "'", 20), !c.loaded) << c.what;
    }
}

TEST_F(PluginLoading, LinkInTheWorkingDirectoryToAnUnsafePlace)
{
    std::string open_dir = dir.path() + "/open";
    fs::create_directories(open_dir);
    fs::copy_file(built_plugin(), open_dir + "/plugin.so");
    fs::permissions(open_dir, fs::perms(0777));
    // The link sits in a private directory, but what it leads to lies in one with mode 0777. The
    // refusal shows that the place behind the link is judged, while the message still names the
    // link.
    link(cwd, "librpmhinge-4.8.so", open_dir + "/plugin.so");
    config.set_value("libdir", dir.path() + "/missing");
    EXPECT_EQ(load(), "Failed to load rpm helper");
    EXPECT_TRUE(log.has("Unsafe owner or permissions, skipped './librpmhinge-4.8.so'", 20));
}

}
