/*
 * Checks where SimpleLogger sends its lines: to a new log file in full, and to standard output
 * depending on the level, a hold and the batch mode. The fixture points the logfile setting into a
 * temporary directory, and a logger opens that file as it is constructed. Lines may be held in
 * memory, so a test that reads the whole log lets the logger go out of scope first. Standard
 * output is captured ahead of construction, because the constructor announces the file there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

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
    // Has to be declared before path, whose initialiser uses it: members are initialised in the
    // order of declaration.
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
        // Takes effect while the logger lives: level 1 above was not echoed, 5 now is and 6 is
        // not. The file gets them all the same.
        config.set_verbose_level(5);
        logger.log("five", 5);
        logger.log("six", 6);
        logger.log("two\nlines", 0);
        logger.log("", 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Using log file '" + path + "'\nheadline\nnegative\nfive\ntwo\nlines\n\n");

    std::vector<std::string> lines = file_lines(path);
    // Seven calls give eight lines, since one message spans two and only its first line is
    // stamped.
    ASSERT_EQ(lines.size(), 8u);
    const char *texts[] = {"headline", "negative", "detail", "five", "six", "two"};
    // Seventeen characters of date and time plus a tab make the 18 that the offsets below cut off.
    std::regex stamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\t)");
    for (size_t i = 0; i < 6; ++i) {
        // Guards the cuts below: substr(18) throws on a line shorter than 18 characters.
        ASSERT_GE(lines[i].size(), 18u);
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 18), stamp)) << lines[i];
        EXPECT_EQ(lines[i].substr(18), texts[i]);
    }
    EXPECT_EQ(lines[6], "lines");
    EXPECT_EQ(lines[7].size(), 18u);
}

TEST_F(SimpleLoggerTest, HeldEchoLeavesLinesToTheFileUntilReleased)
{
    testing::internal::CaptureStdout();
    {
        SimpleLogger logger(&config);
        logger.hold_echo(true);
        logger.log("under the screens", 0);
        // Releasing does not bring back what was held: the line logged before stays out of the
        // echo for good.
        logger.hold_echo(false);
        logger.log("after them", 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using log file '" + path + "'\nafter them\n");
    std::vector<std::string> lines = file_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(18), "under the screens");
}

TEST_F(SimpleLoggerTest, FramedProtocolSilencesStandardOutput)
{
    // Set before construction, so even the announcement of the file is missing from the output.
    config.set_value("batch_mode", "kqup2date");
    testing::internal::CaptureStdout();
    {
        SimpleLogger logger(&config);
        logger.log("quiet", 0);
        // The upper case form does not count as this mode. The echo returns with the next line, so
        // the setting is not fixed at construction.
        config.set_value("batch_mode", "KQUP2DATE");
        logger.log("loud", 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "loud\n");
    EXPECT_EQ(file_lines(path).size(), 2u);
}

// Another run's log, or a link planted where this run's log is to go, is
// never written: the run does not start.
TEST_F(SimpleLoggerTest, NeverWritesAnExistingFileOrThroughALink)
{
    std::string victim = dir.path() + "/victim";
    std::string absent = dir.path() + "/absent";
    struct Case {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"earlier log", [&] { std::ofstream(path) << "old run\n"; }},
        {"link to a file", [&] { symlink(victim.c_str(), path.c_str()); }},
        {"dangling link", [&] { symlink(absent.c_str(), path.c_str()); }},
    };
    for (const Case &c : cases) {
        std::ofstream(victim) << "victim\n";
        // Clears the obstacle of the previous round. unlink takes away a link itself and leaves
        // its target alone.
        unlink(path.c_str());
        c.plant();
        testing::internal::CaptureStdout();
        try {
            SimpleLogger logger(&config);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "Failed to open '" + path + "'") << c.name;
        }
        // Ends the capture, since GoogleTest allows one at a time and the next round starts
        // another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(file_lines(victim), std::vector<std::string>{"victim"}) << c.name;
        // Creating a file through the dangling link would bring this one into being.
        EXPECT_FALSE(std::filesystem::exists(absent)) << c.name;
    }
}

TEST_F(SimpleLoggerTest, FileIsForNoOtherUserWhateverTheUmask)
{
    // With a umask of 0 the mode asked for at creation arrives unchanged, so the 0640 below must
    // come from the logger.
    mode_t saved = umask(0);
    testing::internal::CaptureStdout();
    { SimpleLogger(&config).log("line", 5); }
    testing::internal::GetCapturedStdout();
    // Put back before the assertions, as a failing ASSERT leaves the function and would keep 0 for
    // later tests.
    umask(saved);
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Lines are held back, but every line reaches the file once: on flush, when
// the logger goes, and past a large amount; the echo is never held back.
TEST_F(SimpleLoggerTest, EveryLineReachesTheFileOnceInOrder)
{
    testing::internal::CaptureStdout();
    std::vector<std::string> expected;
    {
        SimpleLogger logger(&config);
        logger.log("first", 0);
        logger.flush();
        expected.push_back("first");
        ASSERT_EQ(file_lines(path).size(), 1u);
        // Nothing is held now, so this flush must not write the first line a second time.
        logger.flush();
        std::string big(1000, 'x');
        for (int i = 0; i < 200; ++i) {
            logger.log(big + std::to_string(i), 20);
            expected.push_back(big + std::to_string(i));
        }
        // Read while the logger is open and without another flush: more than the one flushed line
        // must have arrived by itself.
        EXPECT_GT(file_lines(path).size(), 1u) << "200 KB held back";
        logger.log("last", 0);
        expected.push_back("last");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using log file '" + path + "'\nfirst\nlast\n");
    std::vector<std::string> lines = file_lines(path);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(18), expected[i]) << i;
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
        // The announcement goes out before the attempt to open, so it is there although
        // construction failed.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using log file '" + missing + "'\n");
        EXPECT_EQ(e.message, "Failed to open '" + missing + "'");
        // With position 0, rfind tests for a prefix, so what follows the colon is left open.
        EXPECT_EQ(e.where.rfind("SimpleLogger at ../lib/SimpleLogger:", 0), 0u) << e.where;
    }
}

} // namespace
