/*
 * Runs package downloads from a real HTTP server, or from a local directory, and checks what is
 * fetched, what is reused and what is refused. A test puts files into the served tree, adds
 * packages to a collection and starts the download. The collection first looks for right copies in
 * the download directory, then has the transport fetch the rest and compares the sums. The
 * server's access log shows what crossed the network, the collection's map what was recorded, and
 * the progress recorders what the user was shown.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Component.h"
#include "FailureOf.h"
#include "PackageCollection.h"
#include "RecordingProgress.h"
#include "TempDir.h"
#include "TestServer.h"
#include "TransportUnderTest.h"

namespace {

// Contents and their MD5 sums, worked out with md5sum.
const char content_a[] = "package a";
const char md5_a[] = "c538e1fb42d5be621487f61a3eaf727d";
const char content_b[] = "package b";
const char md5_b[] = "4a14de59c2fb79703f31e3f5d7310d14";
const char content_c[] = "package c";
const char md5_c[] = "4a843285b6f410164075f8857a0ba4fc";

// A package file of distributive 1, or of another one.
std::string path_of(const std::string &name, int distributive = 1)
{
    // Distributives differ only in the directory: for "zem-a" and 2 this gives
    // "linux/i386/2/1.0-1/files/zem-a-1.0-1.i386.rpm". Two of them can thus hold different files
    // under one file name.
    return "linux/i386/" + std::to_string(distributive) + "/1.0-1/files/" + name + "-1.0-1.i386.rpm";
}

ComponentPackage package(int id, const std::string &name, const std::string &md5, int distributive = 1)
{
    // The 9 is the announced size in bytes, the length of "package a" and its like. It is an upper
    // bound, so shorter contents pass.
    return ComponentPackage{id, path_of(name, distributive), md5, 9, "u" + std::to_string(id)};
}

// A missing file reads as an empty string.
std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A repository tree served over HTTP and a transport downloading from it.
struct DownloadRun {
    DownloadRun() : server("http", {"--root", served.path()}), t(server.url("")), packages(nullptr) {}

    void serve(const std::string &name, const std::string &content, int distributive = 1)
    {
        // Writes to the server's tree; the download directory is a separate one.
        served.write(path_of(name, distributive), content);
    }
    // A copy already in the download directory.
    void present(const std::string &name, const std::string &content) { t.downloads.write(path_of(name), content); }
    std::string local(const std::string &name, int distributive = 1) const
    {
        return t.local(path_of(name, distributive));
    }
    // Failures are passed on to the caller, which is what the refusal tests look at.
    void download() { packages.download_packages(&t.transport, &total, &item); }
    std::vector<std::string> fetched() const
    {
        std::vector<std::string> gets;
        // Keeps a log line up to its second space, that is the method and the path, and drops what
        // follows.
        for (const std::string &line : server.access_log())
            gets.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        return gets;
    }
    // The whole text and the level have to match, not just a part of the line.
    bool logged(const std::string &text, int level) const
    {
        for (const RecordingLogger::Line &line : t.log.lines)
            if (line.text == text && line.level == level)
                return true;
        return false;
    }

    // The order of these members matters. The server is started on the path of the served tree,
    // and the transport is given the server's address, so each must be built before the next. They
    // are destroyed in reverse, the server before its tree.
    TempDir served;
    TestServer server;
    TransportUnderTest t;
    PackageCollection packages;
    RecordingProgress total, item;
};

TEST(PackageCollectionDownload, ReusesWhatIsPresentAndCountsTheRest)
{
    DownloadRun run;
    run.serve("zem-a", content_a);
    run.serve("zem-b", content_b);
    run.serve("zem-c", content_c);
    run.present("zem-b", content_b);
    // Added in the order c, b, a and at mixed priorities, so that the path order expected below
    // cannot come from the order of adding.
    run.packages.add_upgrade_package(10, package(3, "zem-c", md5_c), path_of("zem-c"));
    run.packages.add_install_package(10, package(2, "zem-b", md5_b), path_of("zem-b"));
    run.packages.add_upgrade_package(20, package(1, "zem-a", md5_a), path_of("zem-a"));

    run.download();

    // Only the two missing files crossed the network, in path order.
    EXPECT_EQ(run.fetched(), (std::vector<std::string>{"GET /" + path_of("zem-a"), "GET /" + path_of("zem-c")}));
    EXPECT_EQ(read(run.local("zem-a")), content_a);
    EXPECT_EQ(read(run.local("zem-c")), content_c);
    EXPECT_TRUE(run.logged("\tAlready have '" + run.local("zem-b") + "' with correct md5sum " + md5_b, 10));
    const std::map<std::string, std::string> recorded{{path_of("zem-a"), run.local("zem-a")},
                                                      {path_of("zem-b"), run.local("zem-b")},
                                                      {path_of("zem-c"), run.local("zem-c")}};
    // The map leads from the repository path to the local file, and includes the package that was
    // already present.
    EXPECT_EQ(run.packages.get_downloaded_files(), recorded);

    EXPECT_EQ(run.total.texts, (std::vector<std::string>{
                                   "Gathering packages",
                                   "Checking already downloaded packages (1 of 3)",
                                   "Checking already downloaded packages (2 of 3)",
                                   "Checking already downloaded packages (3 of 3)",
                                   "Downloading packages (1 of 2)",
                                   "Downloading packages (2 of 2)",
                               }));
    // The first number counts what is finished before the current step, so checking three packages
    // runs from 0 to 2 of 3. The position goes back to {0, 0} after each phase, and the download
    // phase counts only the two missing files.
    EXPECT_EQ(run.total.positions, (std::vector<std::pair<int, int>>{
                                       {0, 100}, {0, 3}, {1, 3}, {2, 3}, {0, 0}, {0, 2}, {1, 2}, {0, 0}}));
    EXPECT_EQ(run.total.polls, 3);
    // The item line names the package being checked, then the transport's file names.
    EXPECT_EQ(std::vector<std::string>(run.item.texts.begin(), run.item.texts.begin() + 4),
              (std::vector<std::string>{"", "zem-a", "zem-b", "zem-c"}));

    // A second call on the same collection looks at nothing again.
    run.total.texts.clear();
    run.download();
    // The access log covers both calls, so 2 means that the second one fetched nothing.
    EXPECT_EQ(run.fetched().size(), 2u);
    EXPECT_TRUE(run.logged("\tAlready checked '" + run.local("zem-a") + "'", 10));
    // The checking phase runs again, but no downloading text follows it.
    EXPECT_EQ(run.total.texts.back(), "Checking already downloaded packages (3 of 3)");
}

TEST(PackageCollectionDownload, WhichListsAreFetched)
{
    DownloadRun run;
    // Each file holds its name; the sums worked out with md5sum.
    std::map<std::string, std::string> sums{
        {"zem-a", "4dc01d4f3b3ab4074d44e8a2126c37d6"},    {"zem-b", "db875df5a7b32df07f1c49eec34dee00"},
        {"zem-c", "0910ca5f04a0672191e3a8dfd70b27e6"},    {"zem-docs", "33740c4148f74d4c5f90af7bc56c267b"},
        {"zem-lib", "86d0f590098a721bd661a54f56291810"},  {"zem-lone", "5a7f1b586978b71f5167763889713c24"}};
    // The package that must not be fetched is served too, so its absence from the log is due to
    // the selection and not to a missing file.
    for (const auto &[name, sum] : sums)
        run.serve(name, name);
    // One id given to several files, as the content files of several
    // distributives do, names several packages; one file listed again, at
    // another priority and id, is fetched once.
    run.packages.add_upgrade_package(10, package(1, "zem-a", sums["zem-a"]), path_of("zem-a"));
    // Has the same id as zem-a but another path: both must be fetched.
    run.packages.add_install_package(10, package(1, "zem-b", sums["zem-b"]), path_of("zem-b"));
    run.packages.add_resolve_package(10, package(2, "zem-lib", sums["zem-lib"]), path_of("zem-lib"));
    run.packages.add_upgrade_package(20, package(1, "zem-c", sums["zem-c"]), path_of("zem-c"));
    // The file already added at priority 10 with id 2, now with id 7.
    run.packages.add_upgrade_package(20, package(7, "zem-lib", sums["zem-lib"]), path_of("zem-lib"));
    // Resolve packages of a priority with nothing to install are not fetched.
    run.packages.add_resolve_package(30, package(3, "zem-lone", sums["zem-lone"]), path_of("zem-lone"));
    // Download-only packages are fetched though nothing is installed with them.
    run.packages.add_download_only_package(40, "docs", package(4, "zem-docs", sums["zem-docs"]), path_of("zem-docs"));

    run.download();

    std::vector<std::string> gets;
    std::map<std::string, std::string> recorded;
    // In path order, as the requests are made; zem-lone is left out.
    for (const char *name : {"zem-a", "zem-b", "zem-c", "zem-docs", "zem-lib"}) {
        gets.push_back("GET /" + path_of(name));
        recorded[path_of(name)] = run.local(name);
    }
    EXPECT_EQ(run.fetched(), gets);
    EXPECT_EQ(run.packages.get_downloaded_files(), recorded);
}

// Two files of one name-version-release with different bytes: a transaction
// would take one of them without a word.
TEST(PackageCollectionDownload, OneFileNameWithTwoSums)
{
    // The second file, of another distributive, at a later priority.
    struct Case {
        const char *name;
        bool installed;  // otherwise only fetched
        const char *content;
        const char *md5;
        bool refused;
    };
    const Case cases[] = {
        {"other bytes installed", true, content_b, md5_b, true},
        {"other bytes only fetched", false, content_b, md5_b, false},
        {"same bytes", true, content_a, md5_a, false},
        {"same sum in capitals", true, content_a, "C538E1FB42D5BE621487F61A3EAF727D", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRun run;
        run.serve("zem-a", content_a);
        run.serve("zem-a", c.content, 2);
        run.packages.add_upgrade_package(10, package(1, "zem-a", md5_a), path_of("zem-a"));
        // Same name, version and release as the first package, but in the directory of
        // distributive 2.
        ComponentPackage second = package(1, "zem-a", c.md5, 2);
        // Two sums under one file name clash only when both files are to be installed. A file that
        // is merely fetched never meets the other in a transaction.
        if (c.installed)
            run.packages.add_install_package(30, second, second.file);
        else
            run.packages.add_download_only_package(30, "docs", second, second.file);
        // Even with equal bytes the two have different paths, so the second gets a local file of
        // its own.
        if (!c.refused) {
            run.download();
            EXPECT_EQ(read(run.local("zem-a", 2)), c.content);
            continue;
        }
        EXPECT_EQ(failure_of([&] { run.download(); }, "download_packages at ../lib/PackageCollection:"),
                  "The repository gives two different packages under one file name, '" + path_of("zem-a") +
                      "' and '" + path_of("zem-a", 2) +
                      "' (their MD5 sums differ): only one of them could be installed");
        // The clash is found before the first request goes out.
        EXPECT_TRUE(run.fetched().empty());
    }
}

// Any file served under the name would pass: nothing is fetched at all.
TEST(PackageCollectionDownload, PackageWithoutSumIsRefused)
{
    DownloadRun run;
    run.serve("zem-a", content_a);
    run.serve("zem-b", content_b);
    run.packages.add_upgrade_package(10, package(1, "zem-a", md5_a), path_of("zem-a"));
    run.packages.add_upgrade_package(20, package(2, "zem-b", ""), path_of("zem-b"));
    EXPECT_EQ(failure_of([&] { run.download(); }, "download_packages at ../lib/PackageCollection:"),
              "The repository gives no MD5 sum for package '" + path_of("zem-b") + "'");
    // zem-a has a sum and comes first in path order, yet it is not requested either: the sums are
    // looked at for the whole collection before anything is fetched.
    EXPECT_TRUE(run.fetched().empty());
    EXPECT_TRUE(run.packages.get_downloaded_files().empty());
}

TEST(PackageCollectionDownload, NothingToFetch)
{
    DownloadRun run;
    run.download();
    EXPECT_EQ(run.total.texts, std::vector<std::string>{"Gathering packages"});
    // With no packages, what remains is the opening position and the reset after each of the two
    // phases.
    EXPECT_EQ(run.total.positions, (std::vector<std::pair<int, int>>{{0, 100}, {0, 0}, {0, 0}}));
    EXPECT_EQ(run.item.texts, std::vector<std::string>{""});
    EXPECT_TRUE(run.t.log.lines.empty());
}

TEST(PackageCollectionDownload, FetchedFileMustHaveTheAnnouncedSum)
{
    DownloadRun run;
    // At 7 bytes this stays within the announced 9, so the size lets it through and the sum has to
    // catch it.
    run.serve("zem-a", "damaged");
    run.serve("zem-b", content_b);
    run.packages.add_upgrade_package(10, package(1, "zem-a", md5_a), path_of("zem-a"));
    run.packages.add_upgrade_package(10, package(2, "zem-b", md5_b), path_of("zem-b"));

    std::string message = failure_of([&] { run.download(); }, "download_packages at ../lib/PackageCollection:");
    EXPECT_EQ(message, "MD5 sum mismatch for '" + run.local("zem-a") + "': expected " + md5_a +
                           ", got 46cc0df55d22d6eb6c37cabbc09f5193");
    // The damaged file is gone and nothing after it was fetched.
    EXPECT_FALSE(std::ifstream(run.local("zem-a")).good());
    // zem-a comes first in path order, and the failure ends the run before zem-b is requested.
    EXPECT_EQ(run.fetched().size(), 1u);
    EXPECT_TRUE(run.packages.get_downloaded_files().empty());
}

// The announced size bounds the fetch; a package without a size has no
// bound of its own.
TEST(PackageCollectionDownload, FetchStopsPastTheAnnouncedSize)
{
    DownloadRun run;
    // 24 bytes in all, against the 9 announced.
    run.serve("zem-a", std::string(content_a) + ", and then some");
    run.packages.add_upgrade_package(10, package(1, "zem-a", md5_a), path_of("zem-a"));
    EXPECT_EQ(failure_of([&] { run.download(); }, "curl_download_file"),
              "Error while downloading '" + run.server.url("/" + path_of("zem-a")) + "':\nfile larger than 9 bytes");
    // What had arrived before the fetch was stopped is not left in the download directory.
    EXPECT_FALSE(std::ifstream(run.local("zem-a")).good());

    // A new collection, because the size belongs to the package entry. The 0 given below stands
    // for no announced size, and the same 24 bytes are then accepted on their sum.
    PackageCollection unsized(nullptr);
    // md5sum of the longer content.
    unsized.add_upgrade_package(10, ComponentPackage{1, path_of("zem-a"), "caab1793d9a322e97fc6d4667bcff5c2", 0, "u1"},
                                path_of("zem-a"));
    unsized.download_packages(&run.t.transport, &run.total, &run.item);
    EXPECT_EQ(read(run.local("zem-a")), std::string(content_a) + ", and then some");
}

// The transport's own find_file takes a sum only in its exact digits. The check after the fetch
// must be more lenient, or a repository listing its sums in capitals could deliver nothing.
TEST(PackageCollectionDownload, SumComparedWithoutRegardToCase)
{
    DownloadRun run;
    run.serve("zem-a", content_a);
    run.packages.add_upgrade_package(10, package(1, "zem-a", "C538E1FB42D5BE621487F61A3EAF727D"), path_of("zem-a"));
    run.download();
    EXPECT_EQ(read(run.local("zem-a")), content_a);
}

TEST(PackageCollectionDownload, LocalRepositoryFileIsChecked)
{
    // For this kind download_file is content with any file that is there, so the collection's
    // comparison afterwards is what notices the damage.
    TransportUnderTest t("local");
    std::string file = t.downloads.write(path_of("zem-a"), "damaged");
    PackageCollection packages(nullptr);
    packages.add_upgrade_package(10, package(1, "zem-a", md5_a), path_of("zem-a"));
    RecordingProgress total, item;

    std::string message = failure_of([&] { packages.download_packages(&t.transport, &total, &item); },
                                     "download_packages at ../lib/PackageCollection:");
    EXPECT_EQ(message, "MD5 sum mismatch for '" + file + "': expected " + md5_a +
                           ", got 46cc0df55d22d6eb6c37cabbc09f5193");
    // The repository's own file stays where it is.
    EXPECT_EQ(read(file), "damaged");

    // With the right content the file is taken as it is.
    t.downloads.write(path_of("zem-a"), content_a);
    // The same collection is used again: the failed attempt must not have marked the package as
    // checked.
    packages.download_packages(&t.transport, &total, &item);
    EXPECT_EQ(packages.get_downloaded_files().at(path_of("zem-a")), file);
}

TEST(PackageCollectionDownload, MissingLocalFileAndCancelStop)
{
    TransportUnderTest t("local");
    PackageCollection packages(nullptr);
    packages.add_upgrade_package(10, package(1, "zem-a", md5_a), path_of("zem-a"));
    RecordingProgress total, item;
    EXPECT_EQ(failure_of([&] { packages.download_packages(&t.transport, &total, &item); },
                         "download_file at ../lib/LinuxTransport:"),
              "File " + t.local(path_of("zem-a")) + " is not available");

    // The file is still missing, so getting the quit exception instead of the earlier failure
    // shows that the cancel request is noticed before the transport is asked for the file.
    total.cancel = true;
    EXPECT_THROW(packages.download_packages(&t.transport, &total, &item), UIQuitException);
}

}
