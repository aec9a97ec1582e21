/*
 * Exercises Repository from init() to the removal of its cache: where each kind of repository
 * keeps its files, which XML is accepted, what product.xml sets and which failures are reported.
 * init() fetches and parses product.xml first, then fetches library.xml and history.xml;
 * library.xml is parsed only when a getter asks for it. That is why a bad product.xml fails in
 * init(), while a bad library.xml lets init() pass and fails in get_distributives. Failures are
 * compared as message texts through failure_of, together with the function they are expected from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"

namespace {

// The layout test compares these values literally and the HTTP test relies on the summary too, so
// they have to change together. The self update id 7 names no distributive of this library, and
// reading it does not require one.
RepoBuilder product_with_texts()
{
    RepoBuilder repo;
    repo.collection("zem_mn").summary("The summary").license("The licence").selfupdate(7);
    repo.distributive(1, "Server");
    return repo;
}

TEST(RepositoryLayout, EachKindFindsItsFiles)
{
    // In each case prefix is base_dir followed by the platform directory. The kinds differ in
    // product.xml: local and http keep it under the prefix, cached and standalone directly under
    // base_dir, so standalone has installer/product.xml beside installer/linux/i386/.
    struct Case {
        const char *kind;
        const char *base_dir;
        const char *prefix;
        const char *product_xml_path;
    };
    const Case cases[] = {
        {"local", "", "linux/i386/", "linux/i386/product.xml"},
        {"http", "", "linux/i386/", "linux/i386/product.xml"},
        {"cached", "", "linux/i386/", "product.xml"},
        {"standalone", "installer/", "installer/linux/i386/", "installer/product.xml"},
    };
    for (const Case &c : cases) {
        RepositoryRun run(product_with_texts(), c.kind);
        run.init();
        const Repository &repository = run.repository;
        EXPECT_EQ(repository.base_dir, c.base_dir) << c.kind;
        EXPECT_EQ(repository.platform_dir, "linux/i386/") << c.kind;
        EXPECT_EQ(repository.prefix, c.prefix) << c.kind;
        EXPECT_EQ(repository.product_xml_path, c.product_xml_path) << c.kind;
        EXPECT_EQ(repository.summary, "The summary") << c.kind;
        EXPECT_EQ(repository.license, "The licence") << c.kind;
        EXPECT_EQ(repository.selfupdate_distributive_id, 7) << c.kind;
        EXPECT_EQ(repository.cached_repo_dir, run.cache_dir()) << c.kind;
        EXPECT_EQ(run.config.get_value("distributive_collection", true), "zem_mn") << c.kind;

        std::vector<Distributive> distributives;
        run.repository.get_distributives(distributives);
        // Has to be an ASSERT: the next lines index element 0, which an empty vector does not
        // have.
        ASSERT_EQ(distributives.size(), 1u) << c.kind;
        EXPECT_EQ(distributives[0].name, "Server") << c.kind;
    }
}

TEST(RepositoryLayout, MissingSettingOrFileFails)
{
    // Lends its transport and os to a separate Repository and is never initialised itself, so the
    // failure stems from the TextConfig, which has no repository setting.
    RepositoryRun run_without{RepoBuilder(), "local"};
    TextConfig without_repository(run_without.dir.path());
    Repository repository;
    EXPECT_EQ(failure_of([&] { repository.init(&without_repository, &run_without.transport, &run_without.os,
                                               nullptr); },
                         "get_value"),
              "Variable 'repository' is empty");

    // One file is left out at a time. library.xml counts here too, although init() does not parse
    // it: being able to fetch it is already a condition of starting.
    for (const char *file : {"product.xml", "library.xml", "history.xml"}) {
        RepositoryRun run(RepoBuilder().omit(file), "local");
        EXPECT_EQ(failure_of([&] { run.init(); }, "download_file"),
                  "File " + run.local(file) + " is not available")
            << file;
    }
}

TEST(RepositoryLoader, FormatVersionReadings)
{
    // An empty message means that init() is expected to succeed.
    struct Case {
        const char *version;
        const char *message;
    };
    // The attribute is read as a leading number: 1abc is 1, while abc and an empty value are 0.
    // The comparison is finer than the printed number: 1.0000001 is above 1 and 0.9999999 below
    // it, yet both print as 1. The lines about upgrading come with a version above 1; a lower one
    // gets the first line alone.
    const Case cases[] = {
        {"1", ""},
        {"1.0", ""},
        {"1.00", ""},
        {"+1", ""},
        {"1abc", ""},
        {"1.0000001",
         "Repository version is 1 and current installer supports 1\n"
         "You need to upgrade installer first\n"
         "Self updates are not implemented currenlty\n"},
        {"0.9999999", "Repository version is 1 and current installer supports 1\n"},
        {"2.0",
         "Repository version is 2 and current installer supports 1\n"
         "You need to upgrade installer first\n"
         "Self updates are not implemented currenlty\n"},
        {"1.5",
         "Repository version is 1.5 and current installer supports 1\n"
         "You need to upgrade installer first\n"
         "Self updates are not implemented currenlty\n"},
        {"abc", "Repository version is 0 and current installer supports 1\n"},
        {"", "Repository version is 0 and current installer supports 1\n"},
    };
    for (const Case &c : cases) {
        // The explicit std::string marks an attribute that is present, even when empty. format()
        // also takes std::nullopt, which the next test uses to leave the attribute out and which
        // gives a different message.
        RepositoryRun run(RepoBuilder().format("product.xml", std::string(c.version)));
        EXPECT_EQ(failure_of([&] { run.init(); }, "load_xml_file at ../lib/Repository:"), c.message)
            << "version '" << c.version << "'";
    }
}

TEST(RepositoryLoader, RootElementAndVersionAttribute)
{
    // Element names are compared with their case, so Product does not pass for product.
    RepositoryRun wrong_root(RepoBuilder().root("product.xml", "Product"));
    EXPECT_EQ(failure_of([&] { wrong_root.init(); }, "load_xml_file"), "Incorrect product.xml file format");

    RepositoryRun library_root(RepoBuilder().root("library.xml", "catalogue"));
    // Passes in spite of the wrong root, since library.xml has been fetched but not parsed yet.
    library_root.init();
    std::vector<Distributive> distributives;
    EXPECT_EQ(failure_of([&] { library_root.repository.get_distributives(distributives); }, "load_xml_file"),
              "Incorrect library.xml file format");

    RepositoryRun no_version(RepoBuilder().format("library.xml", std::nullopt));
    no_version.init();
    EXPECT_EQ(failure_of([&] { no_version.repository.get_distributives(distributives); }, "load_xml_file"),
              "Incorrect library.xml file format - root node is missing version attribute");
}

TEST(RepositoryLoader, UnsafeOrBrokenXmlIsRefused)
{
    // The reason is the tail expected after the path; where it is empty, the message must end with
    // the path.
    struct Case {
        const char *name;
        const char *text;
        const char *reason;
    };
    const char *const entities = " - the file declares entities";
    // A single declaration is enough for refusal, even a parameter entity that nothing refers to.
    // The loop and the explosion declare entities as well, but expect the message without the
    // reason. In the explosion each level repeats the one below ten times, so l8 would unfold to
    // 10 to the 8th, a hundred million, copies of l0.
    const Case cases[] = {
        {"unclosed", "<?xml version=\"1.0\"?>\n<library version=\"1.0\"><distributives>\n", ""},
        {"not xml", "library.xml\n", ""},
        {"empty", "", ""},
        {"one entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE library [ <!ENTITY a \"Server\"> ]>\n"
         "<library version=\"1.0\"><distributives><distributive><distributive_id>1</distributive_id>"
         "<name>&a;</name></distributive></distributives></library>\n",
         entities},
        {"parameter entity only",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE library [ <!ENTITY % p \"x\"> ]>\n"
         "<library version=\"1.0\"><distributives/></library>\n",
         entities},
        {"entity loop",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE library [ <!ENTITY a \"&b;\"> <!ENTITY b \"&a;\"> ]>\n"
         "<library version=\"1.0\"><distributives><distributive><distributive_id>1</distributive_id>"
         "<name>&a;</name></distributive></distributives></library>\n",
         ""},
        {"entity explosion",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE library [\n"
         "<!ENTITY l0 \"lollollollollollollollollollol\">\n"
         "<!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">\n"
         "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">\n"
         "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">\n"
         "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">\n"
         "<!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">\n"
         "<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\">\n"
         "<!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">\n"
         "<!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\">\n"
         "]>\n<library version=\"1.0\"><distributives><distributive><distributive_id>1</distributive_id>"
         "<name>&l8;</name></distributive></distributives></library>\n",
         ""},
    };
    for (const Case &c : cases) {
        RepositoryRun run(RepoBuilder().text("library.xml", c.text));
        // Only library.xml is replaced, so init() passes and the refusal has to come from the
        // getter.
        run.init();
        std::vector<Distributive> distributives;
        EXPECT_EQ(failure_of([&] { run.repository.get_distributives(distributives); }, "load_xml_file"),
                  "Failed to load file - " + run.local("library.xml") + c.reason)
            << c.name;
    }
}

TEST(RepositoryLoader, ExternalEntitiesAreNotRead)
{
    RepositoryRun run{RepoBuilder(), "http"};
    // Written beside the served directory and not into it, so that only a file URL can name it.
    std::string secret = run.dir.write("secret.txt", "top secret\n");
    run.dir.write("served/net.txt", "from the network\n");
    run.dir.write("served/product.dtd", "<!ENTITY word \"zem\">\n");
    // Left without its closing bracket, so that the first document can end it at once and the
    // second can add declarations of its own.
    const std::string product_dtd = "<!DOCTYPE product SYSTEM \"" + run.server->url("/product.dtd") + "\"";
    // An external document type is never fetched, so its entities stay unknown.
    run.dir.write("served/linux/i386/product.xml",
                  "<?xml version=\"1.0\"?>\n" + product_dtd + ">\n"
                  "<product version=\"1.0\"><desc><name>zem</name><summary>[&word;]</summary>"
                  "</desc></product>\n");
    run.init();
    // XML lets a reference to an undeclared entity pass when the document has an external subset
    // that was not read. The reference then adds nothing, and just the brackets around it stay.
    EXPECT_EQ(run.repository.summary, "[]");
    // The log is compared whole and in order, so a fetch of /product.dtd would show up as an extra
    // line.
    const std::vector<std::string> requests = {
        "GET /linux/i386/product.xml 200 -",
        "GET /linux/i386/library.xml 200 -",
        "GET /linux/i386/history.xml 200 -",
    };
    EXPECT_EQ(run.server->access_log(), requests);

    // Entities declared in the file, from a file or the network, refuse it
    // before anything of theirs is read.
    run.dir.write("served/linux/i386/product.xml",
                  "<?xml version=\"1.0\"?>\n" + product_dtd + " [\n"
                  "  <!ENTITY secret SYSTEM \"file://" + secret + "\">\n"
                  "  <!ENTITY net SYSTEM \"" + run.server->url("/net.txt") + "\">\n]>\n"
                  "<product version=\"1.0\"><desc><name>zem</name><summary>[&secret;]</summary>"
                  "<license>[&net;]</license></desc></product>\n");
    EXPECT_EQ(failure_of([&] { run.init(); }, "load_xml_file"),
              "Failed to load file - " + run.local("product.xml") + " - the file declares entities");
    // The second init() adds one request, 3 + 1 = 4: product.xml is refused before library.xml and
    // history.xml are asked for again, and neither the document type nor net.txt is fetched.
    EXPECT_EQ(run.server->access_log().size(), requests.size() + 1);
    EXPECT_EQ(run.server->access_log().back(), requests.front());
}

TEST(RepositoryLoader, FilesFetchedOverHttp)
{
    RepoBuilder repo = product_with_texts();
    repo.omit("history.xml");
    RepositoryRun run(repo, "http");
    std::string message = failure_of([&] { run.init(); }, "curl_download_file");
    std::string expected = "Error while downloading '" + run.server->url("/linux/i386/history.xml") + "':\n";
    // Compares the start alone, which leaves the wording after the line break open.
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    // What came before is in its local place and was read.
    EXPECT_EQ(run.repository.summary, "The summary");
    std::ifstream library(run.local("library.xml"));
    EXPECT_TRUE(library.good());
}

TEST(RepositoryProduct, ElementsAndTheirAbsence)
{
    // An empty element leaves the value it follows.
    RepoBuilder repeated;
    // A second element of the same name follows the first, so the summary is met once as "first"
    // and once as empty.
    repeated.summary("first").field("summary", "").field("license", "kept").field("license", "");
    // Here the later element has text and wins: 4 becomes 12, with the blanks around the number
    // ignored.
    repeated.selfupdate(4).field("selfupdate_distributive_id", "  12 ");
    RepositoryRun run(repeated);
    // Set before init(), so that the check below can tell a setting that was emptied from one that
    // never had a value.
    run.config.set_value("distributive_collection", "old");
    run.init();
    EXPECT_EQ(run.repository.summary, "first");
    EXPECT_EQ(run.repository.license, "kept");
    EXPECT_EQ(run.repository.selfupdate_distributive_id, 12);
    // Absent collection empties the setting.
    EXPECT_EQ(run.config.get_value("distributive_collection", false), "");

    // Gets a name of its own first, to show that get_self_update_distributive replaces it.
    Distributive self;
    self.name = "untouched";
    ASSERT_TRUE(run.repository.get_self_update_distributive(self));
    EXPECT_EQ(self.distributive_id, 12);
    EXPECT_EQ(self.name, "Self update distributive");
    EXPECT_EQ(self.description, "");
    EXPECT_TRUE(self.selfupdate);

    // An id of 0 means there is no self update distributive: the call returns false and leaves its
    // argument alone, so self keeps the 12 from the first run.
    RepositoryRun none(RepoBuilder().selfupdate(0));
    none.init();
    EXPECT_FALSE(none.repository.get_self_update_distributive(self));
    EXPECT_EQ(self.distributive_id, 12);
}

// The name is checked after the root element and the version have been accepted, so the failure
// comes from parse_product_xml and not from the loader. An empty name is refused in the same way,
// which leaves a gap before the comma in the message.
TEST(RepositoryProduct, OtherProductIsRefused)
{
    RepositoryRun other(RepoBuilder().product("kelvane"));
    EXPECT_EQ(failure_of([&] { other.init(); }, "parse_product_xml at ../lib/Repository:"),
              "Provided repository is for product kelvane, not for zem");

    RepositoryRun unnamed(RepoBuilder().product(""));
    EXPECT_EQ(failure_of([&] { unnamed.init(); }, "parse_product_xml"),
              "Provided repository is for product , not for zem");
}


TEST(RepositoryCache, RemovalDeletesTheWholeCacheDirectory)
{
    RepositoryRun run(product_with_texts());
    run.config.set_value("cached_repo", run.cache_dir());
    run.init();
    // Also creates the cache directory itself, so it has to come before the file below: an
    // ofstream makes no directories. The nested levels make the removal go down a tree.
    std::filesystem::create_directories(run.cache_dir() + "linux/i386/1/5.0-1/hints");
    std::ofstream(run.cache_dir() + "product.xml") << "<product/>";

    run.repository.remove_cached_repository();
    EXPECT_FALSE(std::filesystem::exists(run.cache_dir()));
    EXPECT_TRUE(run.log.has("Removing repository cache", 5));

    // Without a path there is nothing to remove, and that is only a warning.
    run.repository.cached_repo_dir.clear();
    // An exception here would fail the test, so returning normally is part of the check.
    run.repository.remove_cached_repository();
    EXPECT_TRUE(run.log.has("[WARNING] Failed to get cached repository path", 5));
}

}
