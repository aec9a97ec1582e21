#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "FailureOf.h"
#include "MachineLock.h"
#include "TempDir.h"

namespace {

TEST(MachineLock, SecondHolderIsRefusedNamingTheFirstUntilItGoes)
{
    TempDir dir;
    std::string path = dir.path() + "/var/opt/setup/run.lock";
    {
        MachineLock first(path);
        std::string message = failure_of([&] { MachineLock second(path); }, "MachineLock");
        std::string expected = "Another run holds the lock " + path + " (process " + std::to_string(getpid()) +
                               ", started ";
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        EXPECT_NE(message.find("); one run at a time may change this machine"), std::string::npos) << message;

        struct stat status;
        ASSERT_EQ(stat((dir.path() + "/var/opt/setup").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0022, 0u);
    }
    EXPECT_EQ(failure_of([&] { MachineLock again(path); }, "MachineLock"), "");
}

// A cleanup that removes the lock file, or puts another file in its place,
// does not let a second run in.
TEST(MachineLock, HoldsWhenItsFileIsRemovedOrReplaced)
{
    struct Case {
        const char *name;
        void (*clean_up)(const std::string &path);
        const char *holder;
    };
    const Case cases[] = {
        {"removed", [](const std::string &path) { unlink(path.c_str()); }, "process unknown"},
        {"replaced",
         [](const std::string &path) {
             std::ofstream(path + ".new") << "not a holder\n";
             rename((path + ".new").c_str(), path.c_str());
         },
         "not a holder"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.path() + "/setup/run.lock";
        {
            MachineLock first(path);
            c.clean_up(path);
            EXPECT_EQ(failure_of([&] { MachineLock second(path); }, "MachineLock"),
                      "Another run holds the lock " + path + " (" + c.holder +
                          "); one run at a time may change this machine")
                << c.name;
        }
        EXPECT_EQ(failure_of([&] { MachineLock again(path); }, "MachineLock"), "") << c.name;
    }
}

TEST(MachineLock, LinkAtThePathIsNotFollowed)
{
    TempDir dir;
    std::string victim = dir.write("victim", "victim\n");
    std::string path = dir.path() + "/run.lock";
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    std::string message = failure_of([&] { MachineLock lock(path); }, "MachineLock");
    EXPECT_EQ(message.rfind("Failed to open the lock file " + path + ": ", 0), 0u) << message;
    std::ifstream in(victim);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "victim");
}

} // namespace
