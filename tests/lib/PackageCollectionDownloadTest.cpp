#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "Component.h"
#include "InstallerException.h"
#include "PackageCollection.h"
#include "RecordingProgress.h"
#include "TempDir.h"
#include "TestServer.h"
#include "TransportUnderTest.h"

namespace {

using Lines = std::vector<std::string>;

// The md5 of "zem-base 1.0\n", announced for a file of other content.
const char wrong_md5[] = "bcdb8e595a3cddd5d93c5d747f0ce62b";

bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Packages served over HTTP from a repository of the test's own into a fresh
// download directory.
struct DownloadRun {
    DownloadRun() : http("http", {"--root", repo.path()}), fetch(http.url())
    {
    }

    // Puts the file into the repository; the announced sum is its real one
    // unless md5 is given.
    ComponentPackage package(int id, const std::string &file, const std::string &content,
                             const char *md5 = nullptr)
    {
        std::string served = repo.write(file, content);
        std::string sum = md5 ? md5 : fetch.transport.get_file_md5(served.c_str());
        return ComponentPackage{id, file, sum, static_cast<uint32_t>(content.size()), ""};
    }

    Lines requests() const { return http.access_log(); }

    TempDir repo;
    TestServer http;
    TransportUnderTest fetch;
    RecordingProgress total;
    RecordingProgress item;
};

TEST(PackageCollectionDownload, PresentFileWithTheRightSumIsNotFetchedAgain)
{
    DownloadRun run;
    ComponentPackage base = run.package(1, "RPMS/zem-base-1.0-1.noarch.rpm", "zem-base 1.0\n");
    ComponentPackage agent = run.package(2, "RPMS/zem-agent-1.0-1.noarch.rpm", "zem-agent 1.0\n");
    // An announced sum in capitals is the same sum.
    for (char &c : agent.md5)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    run.fetch.downloads.write(base.file, "zem-base 1.0\n");

    PackageCollection packages(nullptr);
    packages.add_upgrade_package(10, base, base.file);
    packages.add_install_package(20, agent, agent.file);
    // The same package a second time is fetched once.
    packages.add_resolve_package(20, agent, agent.file);
    packages.download_packages(&run.fetch.transport, &run.total, &run.item);

    EXPECT_EQ(run.requests(), (Lines{"GET /RPMS/zem-agent-1.0-1.noarch.rpm 200 -"}));
    EXPECT_TRUE(run.fetch.logged("\tAlready have '" + run.fetch.local(base.file) + "' with correct md5sum " +
                                 base.md5));
    EXPECT_EQ(packages.get_downloaded_files(),
              (std::map<int, std::string>{{1, run.fetch.local(base.file)}, {2, run.fetch.local(agent.file)}}));
    EXPECT_EQ(run.total.texts, (Lines{"Gathering packages", "Checking already downloaded packages (1 of 2)",
                                      "Checking already downloaded packages (2 of 2)", "Downloading packages (1 of 1)"}));

    // A second call looks at nothing again.
    packages.download_packages(&run.fetch.transport, &run.total, &run.item);
    EXPECT_EQ(run.requests().size(), 1u);
    EXPECT_TRUE(run.fetch.logged("\tAlready checked '" + run.fetch.local(agent.file) + "'"));
}

TEST(PackageCollectionDownload, FetchedFileWithAnotherSumIsRemovedAndFails)
{
    DownloadRun run;
    ComponentPackage bad = run.package(3, "RPMS/zem-bad-1.0-1.noarch.rpm", "damaged\n", wrong_md5);
    PackageCollection packages(nullptr);
    packages.add_upgrade_package(10, bad, bad.file);

    std::string local = run.fetch.local(bad.file);
    try {
        packages.download_packages(&run.fetch.transport, &run.total, &run.item);
        FAIL() << "no failure";
    } catch (const InstallerException &error) {
        EXPECT_EQ(error.message, "Package file '" + local + "' has md5sum 'ea9192a6dd2a9c29db259d0f8811cf8d'"
                                 ", expected 'bcdb8e595a3cddd5d93c5d747f0ce62b'");
    }
    EXPECT_FALSE(exists(local));
    EXPECT_TRUE(packages.get_downloaded_files().empty());
}

TEST(PackageCollectionDownload, LocalRepositoryFileWithAnotherSumFailsAndStays)
{
    TransportUnderTest local("local");
    std::string file = "RPMS/zem-bad-1.0-1.noarch.rpm";
    std::string path = local.downloads.write(file, "damaged\n");
    PackageCollection packages(nullptr);
    packages.add_upgrade_package(10, ComponentPackage{3, file, wrong_md5, 8, ""}, file);
    RecordingProgress total;
    RecordingProgress item;

    try {
        packages.download_packages(&local.transport, &total, &item);
        FAIL() << "no failure";
    } catch (const InstallerException &error) {
        EXPECT_EQ(error.message, "Package file '" + path + "' has md5sum 'ea9192a6dd2a9c29db259d0f8811cf8d'"
                                 ", expected 'bcdb8e595a3cddd5d93c5d747f0ce62b'");
    }
    EXPECT_TRUE(exists(path));
}

TEST(PackageCollectionDownload, PackageWithoutSumIsFetchedEveryTimeAndTaken)
{
    DownloadRun run;
    ComponentPackage plain = run.package(4, "RPMS/zem-plain-1.0-1.noarch.rpm", "plain\n", "");
    run.fetch.downloads.write(plain.file, "plain\n");
    PackageCollection packages(nullptr);
    packages.add_upgrade_package(10, plain, plain.file);

    packages.download_packages(&run.fetch.transport, &run.total, &run.item);

    EXPECT_EQ(run.requests(), (Lines{"GET /RPMS/zem-plain-1.0-1.noarch.rpm 200 -"}));
    EXPECT_TRUE(exists(run.fetch.local(plain.file)));
}

}
