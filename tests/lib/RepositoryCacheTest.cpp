/*
 * Repositories built in a temporary directory are cached by update_cached_repository, and the
 * tests read the resulting files, modes and log lines back from disk. installed_at prepares the
 * input: it marks distributives as installed, reads their content and fetches removal scripts,
 * which the cache writer then copies. Later tests make a refresh fail, spoil the history file,
 * plant links or open the umask, and check that the earlier cache and files outside it are
 * unchanged. They start from InstalledRun, a local repository with two products already prepared.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "InstallerException.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "StagedDirectory.h"
#include "Umask.h"
#include "VersionValue.h"

namespace {

namespace fs = std::filesystem;

// Server (1) at 6.0-1 on branch "main" (id 7) with a hotfix fork; Tools (2)
// with an update of the same version and release; Other (3) never installed.
RepoBuilder two_products_at_one_version()
{
    // The first two products share version and release, so only the number in the path tells
    // linux/i386/1/6.0-1 from linux/i386/2/6.0-1, and a lookup by version alone would mix them up.
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Management server");
    // Only this branch gets an id and a description. The one of Tools has neither, and the cached
    // history must then hold empty elements for them.
    repo.branch("main").field("branch_id", "7").field("desc", "Main line");
    repo.update("6.0", "1", "major", {{"date", "2013-01-01"}}).carries(220, "6.0", "1");
    repo.script(220, "preuninstall", "mn-preuninstall.sh", "echo mn\n");
    repo.fork("hotfix").update("6.0.1", "1").end_fork();
    repo.distributive(2, "Tools").component(300, "Tools");
    repo.branch("tools").update("6.0", "1", "major").carries(300, "6.0", "1");
    repo.distributive(3, "Other").component(400, "Other");
    repo.branch("other").update("1.0", "1");
    return repo;
}

// As the installer leaves them for the cache: the content of each
// installed update read, its removal scripts fetched.
std::vector<Distributive> installed_at(RepositoryRun &run, const std::vector<VersionRelease> &versions)
{
    std::vector<Distributive> distributives;
    run.repository.get_distributives(distributives);
    // Versions are matched to distributives by position. A shorter list leaves the remaining ones
    // not installed, as happens to the third product; a longer one would index past the end.
    for (std::size_t i = 0; i < versions.size(); ++i) {
        Distributive &distributive = distributives[i];
        distributive.installed_version = versions[i];
        distributive.repository = &run.repository;
        run.repository.get_components(distributive.distributive_id, distributive.components);
        // In a cached run only the version and the components are filled in; no content is read
        // and no script is fetched.
        if (run.config.get_value("repository", true) == "cached")
            continue;
        run.repository.process_installed_content(&distributive, &run.progress, false, {}, true);
        for (const auto &entry : distributive.components)
            for (const auto &hint : entry.second.hints)
                if (hint.first == "preuninstall")
                    run.transport.download_file(
                        run.repository.get_hints_path(entry.second.hint_sources.at(hint.first).update_dir,
                                                      hint.second),
                        nullptr);
    }
    return distributives;
}

std::string read(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file is there.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RepositoryCache, HoldsTheInstalledUpdateOfEachDistributive)
{
    RepositoryRun run(two_products_at_one_version(), "http");
    run.init();
    std::vector<Distributive> distributives = installed_at(run, {vr("6.0", "1"), vr("6.0", "1")});

    run.repository.update_cached_repository(distributives);
    const std::string cache = run.cache_dir();
    for (const char *file : {"product.xml", "linux/i386/library.xml", "linux/i386/1/6.0-1/major/content.xml",
                             "linux/i386/2/6.0-1/major/content.xml", "linux/i386/1/6.0-1/hints/mn-preuninstall.sh"})
        EXPECT_TRUE(fs::exists(cache + file)) << file;
    EXPECT_FALSE(fs::exists(cache + "vtcompat.xml"));
    // Tools has no scripts, so there is no hints directory to copy. That is logged and passed
    // over, not treated as a failure.
    EXPECT_FALSE(fs::exists(cache + "linux/i386/2/6.0-1/hints"));
    EXPECT_TRUE(run.log.has("\t\t* Directory '" + run.download_dir() + "/linux/i386/2/6.0-1/hints' does not exist, "
                            "will not copy anything",
                            10));
    EXPECT_TRUE(run.log.has("\t\tFound update branch_id=7, branch_name=main", 10));

    std::string history = read(cache + "linux/i386/history.xml");
    EXPECT_EQ(history.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<history version=\"1\">\n", 0), 0u)
        << history;
    // Each distributive gets the update below its own element, the fork with it.
    for (const char *part : {"<distributive_id>1</distributive_id>\n      <branch>\n        <branch_id>7</branch_id>\n"
                             "        <name>main</name>\n        <desc>Main line</desc>\n        <updates>\n"
                             "          <update>\n            <version>6.0</version>",
                             "<name>hotfix</name>",
                             "<distributive_id>2</distributive_id>\n      <branch>\n        <branch_id></branch_id>\n"
                             "        <name>tools</name>\n        <desc></desc>",
                             "<component_id>300</component_id>",
                             "<distributive_id>3</distributive_id>\n    </distributive>"})
        EXPECT_NE(history.find(part), std::string::npos) << part << "\nin\n" << history;
    // Product 3 was never installed: its element stays in the history, but its branch and the 1.0
    // update must be gone.
    EXPECT_EQ(history.find("<version>1.0</version>"), std::string::npos) << history;

    // Written again, the scripts replace the first copy.
    run.repository.update_cached_repository(distributives);
    EXPECT_FALSE(fs::exists(cache + "linux/i386/1/6.0-1/hints/hints"));
    EXPECT_TRUE(fs::exists(cache + "linux/i386/1/6.0-1/hints/mn-preuninstall.sh"));
}

TEST(RepositoryCache, ACachedRunWritesNothing)
{
    RepositoryRun run(two_products_at_one_version(), "cached");
    run.init();
    std::vector<Distributive> distributives = installed_at(run, {vr("6.0", "1")});
    // Taken after the preparation, so that a later change of the time could come only from the
    // refresh.
    fs::file_time_type before = fs::last_write_time(run.cache_dir() + "linux/i386/history.xml");
    run.repository.update_cached_repository(distributives);
    EXPECT_EQ(fs::last_write_time(run.cache_dir() + "linux/i386/history.xml"), before);
    ASSERT_GE(run.log.lines.size(), 2u);
    // The opening and closing lines stand directly next to each other, so nothing was logged as
    // copied in between.
    EXPECT_EQ(run.log.lines[run.log.lines.size() - 2].first, "Updating repository cache");
    EXPECT_EQ(run.log.lines.back().first, "Successfully updated repository cache");
}

TEST(RepositoryCache, RemovalTakesTheWholeDirectory)
{
    RepositoryRun run(two_products_at_one_version(), "cached");
    run.init();
    run.repository.remove_cached_repository();
    EXPECT_FALSE(fs::exists(run.cache_dir()));
    EXPECT_TRUE(run.log.has("Removing repository cache", 5));

    // Without a path the removal logs a warning and returns normally.
    run.repository.cached_repo_dir.clear();
    run.repository.remove_cached_repository();
    EXPECT_TRUE(run.log.has("[WARNING] Failed to get cached repository path", 5));
}

// A local repository with both distributives installed, its content in place.
struct InstalledRun {
    // The distributives keep a pointer to the repository inside run, so an object of this type has
    // to stay where it was built: a copy would still point into the first one.
    InstalledRun() : run(two_products_at_one_version(), "local")
    {
        run.init();
        distributives = installed_at(run, {vr("6.0", "1"), vr("6.0", "1")});
    }
    std::string cache(const std::string &file) const { return run.cache_dir() + file; }

    RepositoryRun run;
    std::vector<Distributive> distributives;
};

// Lists one level only and sorts it, because directory iteration has no defined order. Links and
// directories appear by name like files.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RepositoryCache, AFailedRefreshKeepsThePreviousCacheWhole)
{
    InstalledRun installed;
    RepositoryRun &run = installed.run;
    run.repository.update_cached_repository(installed.distributives);
    // Contents and neighbours are recorded after a good refresh, since the comparison at the end
    // needs a known earlier state.
    const std::string product = read(installed.cache("product.xml"));
    const std::string history = read(installed.cache("linux/i386/history.xml"));
    const std::vector<std::string> around = names_in(run.dir.path());

    // The next refresh copies a changed product description and then fails
    // on the second distributive's content, which cannot take the place of
    // a directory.
    std::ofstream(run.local("product.xml")) << "<product>changed</product>";
    const std::string content = installed.cache("linux/i386/2/6.0-1/major/content.xml");
    // A file cannot be renamed over a directory, and the entry inside keeps the directory from
    // being simply removed as empty.
    ASSERT_TRUE(fs::remove(content));
    fs::create_directories(content + "/in-the-way");
    EXPECT_THROW(run.repository.update_cached_repository(installed.distributives), InstallerException);

    // The source description had already changed, so the old text here shows that copying goes to
    // a staging place and reaches the cache only when everything has succeeded.
    EXPECT_EQ(read(installed.cache("product.xml")), product);
    EXPECT_EQ(read(installed.cache("linux/i386/history.xml")), history);
    EXPECT_TRUE(fs::exists(content + "/in-the-way"));
    // Nothing of the failed attempt is left beside the cache.
    EXPECT_EQ(names_in(run.dir.path()), around);
}

// The cache writer parses history.xml into a tree of its own; what the
// other readers refuse it refuses too, also when it is the first to read it.
TEST(RepositoryCache, AHistoryNoReaderTakesIsRefusedAndNothingIsCached)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &path, const std::string &text)> spoil;
        const char *reason;
    };
    const Case cases[] = {
        {"entities declared",
         [](const std::string &path, const std::string &text) {
             // The declaration has to stand between the XML header and the root element, so the
             // text is split where "<history" begins.
             std::string::size_type root = text.find("<history");
             std::ofstream(path) << text.substr(0, root) << "<!DOCTYPE history [ <!ENTITY e \"6.0\"> ]>\n"
                                 << text.substr(root);
         },
         " - the file declares entities"},
        // A tree parser given the file by its name would inflate it.
        {"gzip-compressed",
         [](const std::string &path, const std::string &text) {
             // The compressed data is the unchanged, valid history, so a reader that inflated it
             // would succeed and the case would not fail as expected.
             gzFile file = gzopen(path.c_str(), "wb");
             ASSERT_NE(file, nullptr);
             EXPECT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
             EXPECT_EQ(gzclose(file), Z_OK);
         },
         ""},
    };
    for (const Case &c : cases) {
        // Every case gets a fresh run, because the history is spoiled in place and the last check
        // needs a tree with no cache yet.
        InstalledRun installed;
        RepositoryRun &run = installed.run;
        const std::string history = run.local("history.xml");
        // The text is read completely as an argument before spoil opens the same path for writing,
        // which empties the file.
        c.spoil(history, read(history));
        EXPECT_EQ(failure_of([&] { run.repository.update_cached_repository(installed.distributives); },
                             "load_xml_file"),
                  "Failed to load file - " + history + c.reason)
            << c.name;
        // The history is refused before even the cache directory is created.
        EXPECT_FALSE(fs::exists(run.cache_dir())) << c.name;
    }
}

TEST(RepositoryCache, PlantedLinksAreReplacedNeverWrittenThrough)
{
    InstalledRun installed;
    RepositoryRun &run = installed.run;
    const std::string victim = run.dir.write("victim", "precious");
    // No refresh has run yet, so the directories must be made by hand before links can be planted
    // in them.
    fs::create_directories(installed.cache("linux/i386"));
    fs::create_symlink(victim, installed.cache("product.xml"));
    fs::create_symlink(victim, installed.cache("linux/i386/history.xml"));
    fs::create_symlink(victim, installed.cache("linux/i386/library.xml"));

    run.repository.update_cached_repository(installed.distributives);
    EXPECT_EQ(read(victim), "precious");
    // symlink_status looks at the entry itself, so a link that survived would not pass as a
    // regular file.
    for (const char *file : {"product.xml", "linux/i386/history.xml", "linux/i386/library.xml"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed.cache(file)))) << file;
}

TEST(RepositoryCache, ALinkInPlaceOfTheCacheDirectoryDoesNotSendTheCacheElsewhere)
{
    InstalledRun installed;
    RepositoryRun &run = installed.run;
    const std::string elsewhere = run.dir.path() + "/elsewhere";
    run.dir.write("elsewhere/product.xml", "precious");
    std::string cache = run.cache_dir();
    // The path ends in a slash, which would make it name the directory behind a link and not the
    // link, so it is cut off first.
    cache.pop_back();
    fs::create_symlink(elsewhere, cache);

    run.repository.update_cached_repository(installed.distributives);
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"product.xml"});
    EXPECT_EQ(read(elsewhere + "/product.xml"), "precious");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(cache)));
    EXPECT_TRUE(fs::exists(installed.cache("linux/i386/history.xml")));

    // Nor does the removal follow one into the directory it points to.
    fs::remove_all(cache);
    fs::create_symlink(elsewhere, cache);
    run.repository.remove_cached_repository();
    EXPECT_EQ(read(elsewhere + "/product.xml"), "precious");
    // Checked without following, so a link left behind would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
}

// Spelled so that its parent is the cache itself or below it, the staging
// directory would be inside what it starts as a copy of, and the copy would
// go on into itself: the root ("/" is its own parent) spelled in a tree. The
// settings refuse such names first; the staging refuses them on its own.
TEST(RepositoryCache, AStagingDirectoryInsideTheCacheIsRefusedBeforeAnythingIsCopied)
{
    InstalledRun installed;
    RepositoryRun &run = installed.run;
    run.repository.update_cached_repository(installed.distributives);
    // Takes in the whole temporary tree, not just the cache, so a partial copy left anywhere in it
    // would show up as an extra path.
    auto tree = [&run] {
        std::vector<std::string> paths;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(run.dir.path()))
            paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> before = tree();
    const std::string history = read(installed.cache("linux/i386/history.xml"));
    // The first two spellings lead back to the cache and the third to its linux directory. None of
    // them equals the cache path as text, so a plain comparison of strings would miss them all.
    for (const char *spelling : {".", "linux/..", "linux/i386/1/../.."}) {
        const std::string dir = run.cache_dir() + spelling;
        EXPECT_EQ(failure_of([&] { StagedDirectory staged(dir + "/"); }, "StagedDirectory"),
                  "Failed to copy '" + dir + "' - the copy would be inside it")
            << spelling;
        EXPECT_EQ(tree(), before) << spelling;
        EXPECT_EQ(read(installed.cache("linux/i386/history.xml")), history) << spelling;
    }
}

TEST(RepositoryCache, DirectoriesAreNeverWritableByOthersWhateverTheUmask)
{
    InstalledRun installed;
    // With a umask of 0 every requested mode bit takes effect, so the 0755 below must come from
    // the code that creates the directories. The source repository is built before, under the
    // usual umask.
    Umask open_to_all(0);
    installed.run.repository.update_cached_repository(installed.distributives);
    for (const char *dir : {"", "linux", "linux/i386", "linux/i386/1/6.0-1/major", "linux/i386/1/6.0-1/hints"})
        EXPECT_EQ(permissions_of(installed.cache(dir)), 0755u) << dir;
    // The mask 022 picks out the write bits of group and others; the remaining bits of a file's
    // mode are left open.
    for (const char *file : {"product.xml", "linux/i386/history.xml", "linux/i386/1/6.0-1/major/content.xml"})
        EXPECT_EQ(permissions_of(installed.cache(file)) & 022, 0u) << file;
}

}
