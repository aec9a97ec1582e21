/*
 * Checks the table read from a repository's vtcompat.xml: which version it finds for a
 * distributive, branch and technology, and how loading reports its path and failures. A
 * RepoBuilder describes the repository, a RepositoryRun made from it is initialised, and only then
 * is the table loaded. The table nests distributive, version and branch, and a query answers with
 * the first version, in string order, that has the technology in that branch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FailureOf.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VtCompatTable.h"

namespace {

TEST(VtCompatTable, Queries)
{
    RepoBuilder repo;
    // 3.0 is added before 2.0, yet 2.0 is the answer for xen, so the order of adding does not
    // count.
    repo.vt("Server", "3.0", "main", "xen").vt("Server", "2.0", "main", "xen").vt("Server", "2.0", "main", "kvm");
    repo.vt("Server", "9.0", "hot", "xen").vt("Server", "10.0", "hot", "xen");
    repo.vt("Server", "4.0", "bare", "");
    repo.vt("Agent", "1.0", "main", "vz");
    repo.vt_distributive("Empty").vt_distributive("Agent");
    // Repeated elements merge, a vt without text is ignored.
    repo.vt_distributive("Agent").open("branches").attribute("version", "1.0").open("branch");
    // lxc is given twice but counts once; with vz from the other Agent element the branch ends up
    // with two technologies.
    repo.attribute("name", "main").field("vt", "lxc").field("vt", "lxc").field("vt", "").field("other", "x");
    RepositoryRun run(repo);
    run.init();
    std::unique_ptr<VtCompatTable> table = run.repository.load_vtcompat(&run.progress);

    struct Case {
        const char *distributive, *branch, *vt, *version;
    };
    const Case cases[] = {
        {"Server", "main", "xen", "2.0"},
        {"Server", "main", "kvm", "2.0"},
        // String order: 10.0 comes before 9.0.
        {"Server", "hot", "xen", "10.0"},
        {"Server", "main", "vz", ""},
        {"Server", "bare", "", ""},
        {"Agent", "main", "xen", ""},
        {"Agent", "main", "vz", "1.0"},
        {"Agent", "main", "lxc", "1.0"},
        {"Empty", "main", "xen", ""},
        {"Missing", "main", "xen", ""},
    };
    // A miss gives an empty string, for an unknown distributive as well as for a technology the
    // branch lacks, so no query needs has_distributive asked first.
    for (const Case &c : cases)
        EXPECT_EQ(table->find_version(c.distributive, c.branch, c.vt), c.version)
            << c.distributive << "/" << c.branch << "/" << c.vt;

    EXPECT_TRUE(table->has_distributive("Empty"));
    EXPECT_TRUE(table->has_distributive("Server"));
    EXPECT_FALSE(table->has_distributive("Missing"));
    EXPECT_EQ(table->table.at("Agent").at("1.0").at("main").size(), 2u);
    // A branch without technologies has no entry; its version has one.
    EXPECT_EQ(table->table.at("Server").at("4.0").count("bare"), 0u);
}

TEST(VtCompatTable, PathByKindAndFailures)
{
    struct Case {
        const char *kind;
        const char *path;
    };
    const Case cases[] = {
        {"local", "vtcompat.xml"},
        {"http", "vtcompat.xml"},
        {"cached", "vtcompat.xml"},
        {"standalone", "installer/vtcompat.xml"},
    };
    for (const Case &c : cases) {
        RepoBuilder repo;
        repo.vt("Server", "1.0", "main", "xen");
        RepositoryRun run(repo, c.kind);
        run.init();
        // The path is still empty after init and is filled by load_vtcompat. The null passed there
        // shows that loading works without a progress object.
        EXPECT_EQ(run.repository.vtcompat_xml_path, "") << c.kind;
        std::unique_ptr<VtCompatTable> table = run.repository.load_vtcompat(nullptr);
        EXPECT_EQ(run.repository.vtcompat_xml_path, c.path) << c.kind;
        EXPECT_EQ(table->find_version("Server", "main", "xen"), "1.0") << c.kind;
    }

    RepositoryRun missing(RepoBuilder().omit("vtcompat.xml"));
    missing.init();
    EXPECT_EQ(failure_of([&] { missing.repository.load_vtcompat(nullptr); }, "download_file"),
              "File " + missing.local("vtcompat.xml") + " is not available");
    // The path is known even when the file is not there.
    EXPECT_EQ(missing.repository.vtcompat_xml_path, "vtcompat.xml");

    // The file is present this time but has another root element, so the failure comes from
    // reading it and not from fetching it.
    RepositoryRun wrong_root(RepoBuilder().root("vtcompat.xml", "vt"));
    wrong_root.init();
    EXPECT_EQ(failure_of([&] { wrong_root.repository.load_vtcompat(nullptr); }, "load_xml_file"),
              "Incorrect vtcompat.xml file format");
}

}
