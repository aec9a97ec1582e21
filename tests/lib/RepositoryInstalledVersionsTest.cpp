/*
 * Checks two lookups of Repository: which distributive version an installed component version
 * stands for, and which product releases are offered for a set of installed distributives. Each
 * test describes its repository with a RepoBuilder, hands that to a RepositoryRun, calls init()
 * and only then queries run.repository, so the answers come from the history.xml the builder
 * describes. Most tests start from component_history() and add product releases to it. The tests
 * on empty elements pass the failing call through failure_of() and compare the message, which
 * names the element, its parent and the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

// Component 220 at 1.0-1 in update 5.0-1 and at 1.2-1 in 5.1-1 (on a fork);
// 5.2-1 carries it at 1.2-1 again; distributive 2 lists it at 1.1-1.
RepoBuilder component_history()
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main");
    repo.update("5.0", "1").carries(220, "1.0", "1").carries(221, "3.0", "1");
    // The fork is written before 5.2-1, so two updates carry 220 at 1.2-1 and document order
    // decides which one an exact match returns.
    repo.fork("next").update("5.1", "1").carries(220, "1.2", "1").end_fork();
    repo.update("5.2", "1").carries(220, "1.2", "1");
    repo.distributive(2, "Other").branch("main").update("9.0", "1").carries(220, "1.1", "1");
    return repo;
}

TEST(RepositoryInstalledVersions, ComponentVersionToDistributiveVersion)
{
    struct Case {
        int component_id;
        VersionRelease installed;
        const char *distributive_version;
    };
    // Both 5.1-1 and 5.2-1 carry 1.2-1, and the two ways of matching pick differently: 1.2-1
    // itself gives 5.1-1, while 1.3-1, which is above both, gives "> 5.2-1". For 1.1-1 there is a
    // neighbour on each side, 1.0-1 and 1.2-1, and the lower one is used. Component 222 is in no
    // update, which gives the empty version "-" and not a failure.
    const Case cases[] = {
        {220, vr("1.0", "1"), "5.0-1"},
        // The first update in document order carrying it exactly.
        {220, vr("1.2", "1"), "5.1-1"},
        // Between two updates: the greatest below, just above it.
        {220, vr("1.1", "1"), "> 5.0-1"},
        {220, vr("1.3", "1"), "> 5.2-1"},
        // Older than every update: the least above, just below it.
        {220, vr("0.9", "1"), "< 5.0-1"},
        {221, vr("3.0", "1"), "5.0-1"},
        {222, vr("1.0", "1"), "-"},
    };
    RepositoryRun run(component_history());
    run.init();
    for (const Case &c : cases)
        EXPECT_EQ(run.repository.get_distributive_version(1, c.component_id, c.installed).to_string(),
                  c.distributive_version)
            << c.component_id << " " << c.installed.to_string();

    // These are the bounds of the 0.9-1 row: no update lies below it, so the lower bound stays "-"
    // and 5.0-1 above it has to serve.
    EXPECT_TRUE(run.log.has("\t\tget_distributive_version:\n\t\t\t\t\tupdate_version_upper=5.0-1"
                            "\n\t\t\t\t\tupdate_version_lower=-",
                            10));
    // The search stays within the distributive asked for: 1.1-1 is an exact match in distributive
    // 2, though the same version fell between two updates of distributive 1. An unknown
    // distributive, 3, gives "-".
    EXPECT_EQ(run.repository.get_distributive_version(2, 220, vr("1.1", "1")).to_string(), "9.0-1");
    EXPECT_EQ(run.repository.get_distributive_version(3, 220, vr("1.1", "1")).to_string(), "-");
}

TEST(RepositoryInstalledVersions, VersionElementWithoutText)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").branch("main").update("5.0", "1").carries(220, "", "1");
    RepositoryRun run(repo);
    run.init();
    // Only the lookup is wrapped, as init() accepts this history; the empty text is refused when
    // the version is read for comparison.
    EXPECT_EQ(failure_of([&] { run.repository.get_distributive_version(1, 220, vr("1.0", "1")); },
                         "read_version_release at ../lib/Repository:"),
              "Element 'version' of 'component' has no text in file " + run.local("history.xml"));
}

// Built in place: a copied distributive is a fresh one.
std::vector<Distributive> installed(const std::vector<std::pair<int, VersionRelease>> &versions)
{
    std::vector<Distributive> list;
    for (const auto &version : versions) {
        list.emplace_back(version.first, "D", "", false);
        list.back().installed_version = version.second;
    }
    return list;
}

// Joins the names in the order returned, so one string comparison checks both which releases were
// chosen and their order. No releases give an empty string.
std::string release_names(const std::vector<ProductRelease> &releases)
{
    std::string names;
    for (const ProductRelease &release : releases)
        names += (names.empty() ? "" : ",") + release.name;
    return names;
}

TEST(RepositoryProductReleases, AllForAFirstInstallation)
{
    RepoBuilder repo = component_history();
    repo.product_release("6.0", "First", {{1, "5.0", "1"}, {2, "9.0", "1"}, {1, "5.2", "1"}});
    // The second distributive entry is opened by hand to leave out its id.
    repo.product_release("6.1", "Second", {{1, "5.1", "1"}}).open("distributive").field("version", "1.0");
    repo.field("release", "7").close();
    RepositoryRun run(repo);
    run.init();

    // The list starts with one default element, and the call leaves it at index 0 and appends: 1 +
    // 2 releases make 3, and the first release read is releases[1].
    std::vector<ProductRelease> releases(1);
    std::vector<Distributive> none;
    run.repository.get_product_releases(releases, none);
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(releases[1].name, "6.0");
    EXPECT_EQ(releases[1].description, "First");
    // A later entry for a distributive replaces the earlier; one without id goes under 0.
    ASSERT_EQ(releases[1].versions.size(), 2u);
    EXPECT_EQ(releases[1].versions.at(1).to_string(), "5.2-1");
    EXPECT_EQ(releases[1].versions.at(2).to_string(), "9.0-1");
    EXPECT_EQ(releases[2].name, "6.1");
    EXPECT_EQ(releases[2].versions.at(0).to_string(), "1.0-7");
}

TEST(RepositoryProductReleases, OnlyNewerOnesForAnUpdate)
{
    RepoBuilder repo = component_history();
    repo.product_release("old", "d", {{1, "5.0", "1"}});
    repo.product_release("newer for 1", "d", {{1, "5.2", "1"}});
    repo.product_release("newer for both", "d", {{1, "5.2", "1"}, {2, "9.1", "1"}});
    repo.product_release("only for 3", "d", {{3, "1.0", "1"}});
    // One newer distributive is enough: with 1 at 5.1-1 and 2 at 9.0-1 this release is offered for
    // its 9.1-1, although its 5.0-1 is older than what is installed for 1.
    repo.product_release("newer for 2", "d", {{1, "5.0", "1"}, {2, "9.1", "1"}});
    repo.product_release("same as 1 marked smaller", "d", {{1, "5.1", "1"}});
    RepositoryRun run(repo);
    run.init();

    struct Case {
        std::vector<std::pair<int, VersionRelease>> installed;
        const char *releases;
    };
    // An equal version is not newer, so 5.1-1 installed leaves out the last release. Marked
    // smaller, the installed version counts as just below 5.1-1, and the same release is offered.
    // That row has no distributive 2, so "newer for 2" drops out.
    const Case cases[] = {
        {{{1, vr("5.1", "1")}, {2, vr("9.0", "1")}}, "newer for 1,newer for both,newer for 2"},
        {{{1, vr("5.1", "1", VersionRelease::smaller)}}, "newer for 1,newer for both,same as 1 marked smaller"},
        // A distributive that is not installed never makes a release newer.
        {{{1, VersionRelease()}, {2, vr("9.0", "1")}}, "newer for both,newer for 2"},
        {{{1, vr("6.0", "1")}}, ""},
    };
    for (const Case &c : cases) {
        // Fresh for each case, because the call adds to the list it is given.
        std::vector<ProductRelease> releases;
        std::vector<Distributive> distributives = installed(c.installed);
        run.repository.get_product_releases(releases, distributives);
        EXPECT_EQ(release_names(releases), c.releases) << c.releases;
    }
}

TEST(RepositoryProductReleases, NameWithoutText)
{
    RepoBuilder repo = component_history();
    repo.product_release("", "Unnamed", {{1, "5.0", "1"}});
    RepositoryRun run(repo);
    run.init();
    std::vector<ProductRelease> releases;
    std::vector<Distributive> none;
    // A release without a name stops the whole call, even for a first installation, where no
    // versions need comparing.
    EXPECT_EQ(failure_of([&] { run.repository.get_product_releases(releases, none); },
                         "get_product_releases at ../lib/Repository:"),
              "Element 'name' of 'product_release' has no text in file " + run.local("history.xml"));
}

}
