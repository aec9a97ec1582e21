#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "Config.h"
#include "InstallerException.h"
#include "MemoryConfig.h"
#include "SimpleLogger.h"
#include "TempDir.h"

namespace {

std::vector<std::string> file_lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SimpleLoggerTest : public ::testing::Test
{
protected:
    TempDir dir;
    MemoryConfig config;
    std::string path = dir.path() + "/run.log";

    void SetUp() override { config.set_value("logfile", path.c_str()); }
};

TEST_F(SimpleLoggerTest, StampsEveryLineAndEchoesByLevel)
{
    testing::internal::CaptureStdout();
    {
        SimpleLogger logger(&config);
        logger.log("headline", 0);
        logger.log("negative", -1);
        logger.log("detail", 1);
        config.set_verbose_level(5);
        logger.log("five", 5);
        logger.log("six", 6);
        logger.log("two\nlines", 0);
        logger.log("", 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Using log file '" + path + "'\nheadline\nnegative\nfive\ntwo\nlines\n\n");

    std::vector<std::string> lines = file_lines(path);
    ASSERT_EQ(lines.size(), 8u);
    const char *texts[] = {"headline", "negative", "detail", "five", "six", "two"};
    std::regex stamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\t)");
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_GE(lines[i].size(), 18u);
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 18), stamp)) << lines[i];
        EXPECT_EQ(lines[i].substr(18), texts[i]);
    }
    EXPECT_EQ(lines[6], "lines");
    EXPECT_EQ(lines[7].size(), 18u);
}

TEST_F(SimpleLoggerTest, FramedProtocolSilencesStandardOutput)
{
    config.set_value("batch_mode", "kqup2date");
    testing::internal::CaptureStdout();
    {
        SimpleLogger logger(&config);
        logger.log("quiet", 0);
        config.set_value("batch_mode", "KQUP2DATE");
        logger.log("loud", 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "loud\n");
    EXPECT_EQ(file_lines(path).size(), 2u);
}

TEST_F(SimpleLoggerTest, StartsTheFileEmpty)
{
    { std::ofstream(path) << "old run\n"; }
    testing::internal::CaptureStdout();
    { SimpleLogger(&config).log("new", 5); }
    testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = file_lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(18), "new");
}

TEST_F(SimpleLoggerTest, UnopenableFileFailsAfterAnnouncingIt)
{
    std::string missing = dir.path() + "/no/such/dir/run.log";
    config.set_value("logfile", missing.c_str());
    testing::internal::CaptureStdout();
    try {
        SimpleLogger logger(&config);
        testing::internal::GetCapturedStdout();
        FAIL() << "opened a file in a missing directory";
    } catch (const InstallerException &e) {
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using log file '" + missing + "'\n");
        EXPECT_EQ(e.message, "Failed to open '" + missing + "'");
        EXPECT_EQ(e.where.rfind("SimpleLogger at ../lib/SimpleLogger:", 0), 0u) << e.where;
    }
}

} // namespace
