/*
 * Checks how often a Repository parses the XML files of its tree, when it reads one anew, and how
 * it takes texts and ids out of them. RepoBuilder describes a tree, RepositoryRun puts it in place
 * and holds the repository, and init() starts a reading that the getters then draw on. The tests
 * share no state, but inside a test the order counts: get_components fills the components of a
 * Distributive before process_major_update brings in their packages, and a tree is rewritten
 * between two readings. Two helpers turn results into plain strings, so that one comparison covers
 * content and order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Distributive.h"
#include "ProductRelease.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

// Server (1) with two components on one branch, a product release, a
// compatibility table and the content of 1.0-1, with a third package when
// asked.
RepoBuilder every_file(bool third_package = false)
{
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Management server", {{"major_package", "zem-mn"}});
    repo.component(221, "Agent", {{"major_package", "zem-agent"}}).dependency(220, 221);
    repo.branch("main").update("1.0", "1", "major").carries(220, "1.0", "1").carries(221, "1.0", "1");
    repo.package(220, 1, "zem-mn-1.0-1.i386.rpm").package(221, 2, "zem-agent-1.0-1.i386.rpm");
    // Has to stay ahead of update 1.1: the expected path of zem-tool lies under 1.0-1, like those
    // of the two packages above.
    if (third_package)
        repo.package(221, 3, "zem-tool-1.0-1.i386.rpm");
    // Carries both types, which is what lets update_has_major answer true for 1.1-1.
    repo.update("1.1", "1", "major minor").carries(220, "1.1", "1");
    repo.product_release("R1", "First", {{1, "1.0", "1"}});
    repo.vt("Server", "1.0", "main", "kvm");
    return repo;
}

// The packages of each component as "component:id file" lines.
std::string packages_of(const Distributive &distributive)
{
    std::string text;
    for (const auto &entry : distributive.components)
        for (const ComponentPackage &package : entry.second.get_packages())
            text += std::to_string(entry.first) + ":" + std::to_string(package.package_id) + " " + package.file + "\n";
    return text;
}

// Starts from an empty vector on each call, so no name is left over from an earlier reading. Each
// name ends in a semicolon: two distributives give "Server;Tools;" and none gives an empty string.
std::string distributive_names(Repository &repository)
{
    std::vector<Distributive> distributives;
    repository.get_distributives(distributives);
    std::string names;
    for (const Distributive &distributive : distributives)
        names += distributive.name + ";";
    return names;
}

TEST(RepositoryOutlines, EachFileIsParsedOncePerRun)
{
    RepositoryRun run(every_file());
    run.init();
    // Lives outside the loop, so the second round works on an object that already has packages;
    // the list checked at the end still shows each package once.
    Distributive server(1, "Server", "", false);
    // Every reader twice, and the per-component ones for many versions: none
    // may parse its file again.
    for (int round = 0; round < 2; ++round) {
        std::vector<Distributive> distributives;
        run.repository.get_distributives(distributives);
        std::map<int, std::vector<int>> dependents;
        run.repository.get_component_dependencies(dependents);
        run.repository.get_components(1, server.components);
        std::vector<BranchUpdates> branches;
        run.repository.get_branches(1, branches, vr("1.0", "1"));
        EXPECT_TRUE(run.repository.update_has_major(1, vr("1.1", "1")));
        // Makes 40 lookups a round, of which history lists just three: 1.0 and 1.1 for 220, and
        // 1.0 for 221. A miss must not lead to another parse either.
        for (int minor = 0; minor < 20; ++minor)
            for (int component : {220, 221})
                run.repository.get_distributive_version(1, component, vr(("1." + std::to_string(minor)).c_str(), "1"));
        std::vector<ProductRelease> releases;
        std::vector<Distributive> none;
        run.repository.get_product_releases(releases, none);
        EXPECT_EQ(run.repository.load_vtcompat(nullptr)->find_version("Server", "main", "kvm"), "1.0");
        run.repository.process_major_update(&server, vr("1.0", "1"), nullptr);
    }
    EXPECT_EQ(packages_of(server), "220:1 linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm\n"
                                   "221:2 linux/i386/1/1.0-1/files/zem-agent-1.0-1.i386.rpm\n");
    // product, library, history, vtcompat and one content file.
    EXPECT_EQ(run.repository.outlines_read(), 5u);
}

TEST(RepositoryOutlines, AFileChangedInTheRunIsReadAgain)
{
    // A content file is fetched once a reading of the repository; read
    // anew, the content is the new one.
    RepositoryRun http(every_file(), "http");
    http.init();
    Distributive server(1, "Server", "", false);
    http.repository.get_components(1, server.components);
    http.repository.process_major_update(&server, vr("1.0", "1"), nullptr);
    const std::string first = packages_of(server);
    // Overwrites the tree the server hands out, so a fresh download from here on would bring
    // zem-tool along.
    every_file(true).write(http.tree_dir());
    http.repository.process_major_update(&server, vr("1.0", "1"), nullptr);
    EXPECT_EQ(packages_of(server), first);
    http.init();
    // Runs on the same server object as before. Three lines are expected, not the five that adding
    // to the earlier two would give.
    http.repository.process_major_update(&server, vr("1.0", "1"), nullptr);
    EXPECT_EQ(packages_of(server), "220:1 linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm\n"
                                   "221:2 linux/i386/1/1.0-1/files/zem-agent-1.0-1.i386.rpm\n"
                                   "221:3 linux/i386/1/1.0-1/files/zem-tool-1.0-1.i386.rpm\n");

    // A local file rewritten since it was read.
    RepositoryRun local(every_file());
    local.init();
    EXPECT_EQ(distributive_names(local.repository), "Server;");
    RepoBuilder more = every_file();
    more.distributive(2, "Tools");
    // No init() follows, so the next call has to notice the change itself. The second distributive
    // also makes library.xml longer, a difference that the Alpha and Bravo trees below do not
    // have.
    more.write(local.tree_dir());
    EXPECT_EQ(distributive_names(local.repository), "Server;Tools;");
}

TEST(RepositoryOutlines, ANewInitReadsTheNewRepository)
{
    // Same paths, same sizes: only the new start tells the files apart.
    RepositoryRun run(RepoBuilder().distributive(1, "Alpha"));
    run.init();
    EXPECT_EQ(distributive_names(run.repository), "Alpha;");
    RepoBuilder().distributive(1, "Bravo").write(run.tree_dir());
    run.init();
    EXPECT_EQ(distributive_names(run.repository), "Bravo;");
}

TEST(RepositoryOutlines, TextsReadAsTheTreeReadsThem)
{
    // The summary is raw markup put between the summary tags, expected is what init() must leave
    // in Repository::summary, and name labels a failure.
    struct Case {
        const char *name;
        const char *summary;
        const char *expected;
    };
    // Only text directly inside the element counts. A comment vanishes while CDATA gives its
    // literal characters; reference 65 is a decimal character code, an A; the word inside the
    // child element is dropped; and blanks are not trimmed.
    const Case cases[] = {
        {"comment and cdata", "a<!-- no -->b<![CDATA[<c>]]>d", "ab<c>d"},
        {"references", "&amp;&#65;&lt;", "&A<"},
        {"child elements", "one<b>two</b>three", "onethree"},
        {"blanks kept", "  \n ", "  \n "},
    };
    for (const Case &c : cases) {
        RepoBuilder repo;
        repo.text("product.xml", std::string("<?xml version=\"1.0\"?>\n"
                                             "<product version=\"1.0\"><desc><name>zem</name><summary>") +
                                     c.summary + "</summary><license><!-- none --></license></desc></product>\n");
        RepositoryRun run(repo);
        run.init();
        EXPECT_EQ(run.repository.summary, c.expected) << c.name;
        // An element with no text keeps the value it had.
        EXPECT_EQ(run.repository.license, "") << c.name;
    }
}

TEST(RepositoryOutlines, ContentComponentsFoundByTheirNumber)
{
    // Each component takes the packages of all its install elements, its id
    // read as a number.
    RepoBuilder repo;
    // Only 220 is declared here, yet the content below names 221 as well, and its package is
    // expected in server.components.
    repo.distributive(1, "Server").component(220, "Management server");
    repo.branch("main").update("1.0", "1", "major");
    // The path runs distributive id, version-release, kind of update. The id 0220 between blanks
    // must come out as 220: the leading zero does not make it octal, which would give 144.
    repo.text("1/1.0-1/major/content.xml",
              "<?xml version=\"1.0\"?>\n<update version=\"1.0\">"
              "<component><component_id> 0220 </component_id><install><package><package_id>1</package_id>"
              "<file>a.rpm</file><md5>aa</md5></package></install><install><package><package_id>3</package_id>"
              "<file>c.rpm</file><md5>cc</md5></package></install></component>"
              "<component><component_id>221</component_id><install><package>"
              "<package_id>2</package_id><file>b.rpm</file><md5>bb</md5></package></install>"
              "<hints><hint type=\"postinstall\">b.sh</hint></hints></component>"
              "</update>\n");
    RepositoryRun run(repo);
    run.init();
    Distributive server(1, "Server", "", false);
    run.repository.get_components(1, server.components);
    run.repository.process_major_update(&server, vr("1.0", "1"), nullptr);

    const std::string files = "linux/i386/1/1.0-1/files/";
    EXPECT_EQ(packages_of(server), "220:1 " + files + "a.rpm\n220:3 " + files + "c.rpm\n221:2 " + files + "b.rpm\n");
    EXPECT_EQ(server.components[221].hints.at("postinstall"), "b.sh");
    // The operator would create a missing component without hints, but the package list above has
    // already shown that 220 exists. What counts here is that the hint of 221 stays with 221.
    EXPECT_TRUE(server.components[220].hints.empty());
}

TEST(RepositoryOutlines, HistoryComponentsFoundByTheirNumber)
{
    // Components at any depth below the distributive, ids compared as
    // numbers; a distributive listed twice counts with both elements.
    RepoBuilder repo;
    repo.distributive(1, "Server");
    // Component 220 stands at 1.0 in 5.0, at 1.2 in 5.1 on a branch nested inside update 5.0, and
    // at 1.3 in 6.0 under the second element for distributive 1. The 1.1 in 9.0 belongs to
    // distributive 2 and must not show up for 1.
    repo.text("history.xml",
              "<?xml version=\"1.0\"?>\n<history version=\"1.0\"><distributives>"
              "<distributive><distributive_id> 01 </distributive_id><branch><name>main</name><updates>"
              "<update><version>5.0</version><release>1</release><components><component>"
              "<component_id>0220</component_id><version>1.0</version><release>1</release></component>"
              "</components><branch><name>fork</name><updates><update><version>5.1</version><release>1</release>"
              "<components><component><component_id> 220 </component_id><version>1.2</version>"
              "<release>1</release></component></components></update></updates></branch></update>"
              "</updates></branch></distributive>"
              "<distributive><distributive_id>2</distributive_id><branch><name>main</name><updates>"
              "<update><version>9.0</version><release>1</release><components><component>"
              "<component_id>220</component_id><version>1.1</version><release>1</release></component>"
              "</components></update></updates></branch></distributive>"
              "<distributive><distributive_id>1</distributive_id><branch><name>late</name><updates>"
              "<update><version>6.0</version><release>1</release><components><component>"
              "<component_id>220x</component_id><version>1.1</version><release>1</release></component>"
              "<component><component_id>220.0</component_id><version>1.3</version><release>1</release>"
              "</component></components></update></updates></branch></distributive>"
              "</distributives></history>\n");
    RepositoryRun run(repo);
    run.init();
    // The expected text is a plain version for an exact match, has a leading > when the installed
    // version lies past the one named without being listed, and is a dash where history has
    // nothing on the distributive.
    struct Case {
        int distributive_id;
        VersionRelease installed;
        const char *expected;
    };
    // If 220x passed for 220, the installed 1.1 would match 6.0-1 in the fourth case. 220.0 does
    // equal 220 as a number, so 1.3 finds 6.0-1.
    const Case cases[] = {
        {1, vr("1.0", "1"), "5.0-1"},
        {1, vr("1.2", "1"), "5.1-1"},
        {1, vr("1.3", "1"), "6.0-1"},
        // 220x is no number: 1.1 lies between 1.0 and 1.2.
        {1, vr("1.1", "1"), "> 5.0-1"},
        {2, vr("1.1", "1"), "9.0-1"},
        {3, vr("1.1", "1"), "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run.repository.get_distributive_version(c.distributive_id, 220, c.installed).to_string(),
                  c.expected)
            << c.distributive_id << " " << c.installed.to_string();
}

}
