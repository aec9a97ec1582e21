#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Distributive.h"
#include "Package.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

namespace fs = std::filesystem;

// Server (1) with the library's 220, 223 and 230. 6.0-1 is whole; the hotfix
// fork from it has two updates without major content: 6.0.1-1 changes 220
// and brings 230, 6.0.2-1 changes 220 again. Every content of 220 lists
// the shared library's package beside its own only where it is whole.
RepoBuilder forked_minor_updates()
{
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Server").component(223, "Core").component(230, "Reports");
    repo.branch("main").update("6.0", "1", "major").carries(220, "6.0", "1").carries(223, "6.0", "1");
    repo.package(220, 1, "zem-mn-6.0-1.i386.rpm").package(220, 2, "zem-shared-1.0-1.i386.rpm");
    repo.script(220, "preuninstall", "mn-preuninstall.sh", "mn 6.0-1\n");
    repo.package(223, 3, "zem-core-6.0-1.i386.rpm").script(223, "preuninstall", "core-preuninstall.sh", "core\n");
    repo.fork("hotfix").update("6.0.1", "1", "minor").carries(220, "6.0.1", "1").carries(230, "1.0", "1");
    repo.content("minor").package(220, 1, "zem-mn-6.0.1-1.i386.rpm");
    repo.script(220, "preuninstall", "mn-preuninstall.sh", "mn 6.0.1-1\n");
    repo.package(230, 2, "zem-reports-1.0-1.i386.rpm").script(230, "postuninstall", "reports-post.sh", "reports\n");
    repo.update("6.0.2", "1", "minor").carries(220, "6.0.2", "1");
    repo.content("minor").package(220, 1, "zem-mn-6.0.2-1.i386.rpm");
    repo.end_fork();
    return repo;
}

// The server as the detection leaves it at 6.0.2-1 with all three installed.
Distributive installed_server(RepositoryRun &run, const VersionRelease &installed)
{
    Distributive server(1, "Server", "", false);
    server.repository = &run.repository;
    run.repository.get_components(1, server.components);
    server.installed_version = installed;
    for (int id : {220, 223, 230}) {
        server.components[id].installed_versions.push_back(vr("1.0", "1"));
        server.components[id].installed_distributive_versions.push_back(installed);
    }
    return server;
}

// Package names and (script, update directory it is read from) by component.
struct Content {
    std::map<int, std::vector<std::string>> packages;
    std::map<int, std::map<std::string, std::string>> scripts;
    bool operator==(const Content &other) const { return packages == other.packages && scripts == other.scripts; }
};

Content content_of(const Distributive &distributive)
{
    Content content;
    for (const auto &entry : distributive.components) {
        for (const ComponentPackage &package : entry.second.get_packages()) {
            const Package file(package.package_id, package.file);
            content.packages[entry.first].push_back(file.get_name() + " " + file.get_version().to_string());
        }
        for (const auto &hint : entry.second.hints)
            content.scripts[entry.first][hint.second] = entry.second.hint_sources.at(hint.first).update_dir;
    }
    return content;
}

void PrintTo(const Content &content, std::ostream *out)
{
    for (const auto &entry : content.packages)
        for (const std::string &name : entry.second)
            *out << entry.first << ": " << name << "; ";
    for (const auto &entry : content.scripts)
        for (const auto &script : entry.second)
            *out << entry.first << ": " << script.first << " from " << script.second << "; ";
}

const Content at_6_0_2 = {
    {{220, {"zem-shared 1.0-1", "zem-mn 6.0.2-1"}}, {223, {"zem-core 6.0-1"}}, {230, {"zem-reports 1.0-1"}}},
    {{220, {{"mn-preuninstall.sh", "1/6.0.1-1"}}},
     {223, {{"core-preuninstall.sh", "1/6.0-1"}}},
     {230, {{"reports-post.sh", "1/6.0.1-1"}}}},
};

// Back along the fork to the update it hangs from, then the minor contents
// on the way: what each component got last, and a component that came in
// with a minor content.
TEST(RepositoryInstalledContent, ComponentsTheInstalledMajorContentOmitsAreReadFromTheWayToIt)
{
    RepositoryRun run(forked_minor_updates(), "http");
    run.init();
    Distributive server = installed_server(run, vr("6.0.2", "1"));
    server.components[223].marked_for_removal = true;
    EXPECT_EQ(run.repository.process_installed_content(&server, &run.progress), std::vector<int>());
    EXPECT_EQ(content_of(server), at_6_0_2);
    // The flags the removal was chosen with stay.
    EXPECT_TRUE(server.components[223].marked_for_removal);
}

// The cache keeps what was found whole: once the repository can no longer
// give an earlier file, or the machine is between two updates, only it
// knows; without it the components are not known.
TEST(RepositoryInstalledContent, TheCacheKeepsWhatWasFoundForWhenTheRepositoryCannotTell)
{
    RepositoryRun run(forked_minor_updates(), "http");
    run.init();
    // Moved in: a copy of a distributive keeps only its identity.
    std::vector<Distributive> installed;
    installed.push_back(installed_server(run, vr("6.0.2", "1")));
    ASSERT_EQ(run.repository.process_installed_content(&installed[0], &run.progress), std::vector<int>());
    for (const char *script : {"6.0-1/hints/core-preuninstall.sh", "6.0.1-1/hints/mn-preuninstall.sh",
                               "6.0.1-1/hints/reports-post.sh"})
        run.transport.download_file(std::string("linux/i386/1/") + script, nullptr);
    run.repository.update_cached_repository(installed);
    fs::remove_all(run.tree_dir() + "/linux/i386/1/6.0-1");
    // A later run, which fetches its files anew.
    run.repository = Repository();
    run.init();

    struct Case {
        const char *name;
        VersionRelease installed;
        bool cache;
    };
    const Case cases[] = {
        {"an earlier major content gone", vr("6.0.2", "1"), true},
        {"between two updates", vr("6.0.2", "1", VersionRelease::bigger), true},
        {"an earlier major content gone, no cache", vr("6.0.2", "1"), false},
        {"between two updates, no cache", vr("6.0.2", "1", VersionRelease::bigger), false},
    };
    for (const Case &c : cases) {
        run.config.set_value("cached_repo", c.cache ? run.cache_dir() : run.dir.path() + "/no-cache/");
        Distributive server = installed_server(run, c.installed);
        std::vector<int> unread = run.repository.process_installed_content(&server, &run.progress);
        if (!c.cache) {
            EXPECT_EQ(unread, std::vector<int>({220, 223, 230})) << c.name;
            continue;
        }
        EXPECT_EQ(unread, std::vector<int>()) << c.name;
        // Every script is now kept beside the installed update's content.
        Content expected = at_6_0_2;
        for (auto &component : expected.scripts)
            for (auto &script : component.second)
                script.second = "1/6.0.2-1";
        EXPECT_EQ(content_of(server), expected) << c.name;
        for (const auto &entry : server.components)
            for (const auto &source : entry.second.hint_sources)
                EXPECT_TRUE(fs::exists(source.second.cached_file)) << c.name << ": " << source.second.cached_file;
    }
}

} // namespace
