/*
 * Takes the machine-wide lock several times over and checks who is let in, what a refused run is
 * told, and how the lock passes to a program restarted by exec. The competing holders live in this
 * one process, so the tests depend on a lock that tells openings of a file apart, not processes. A
 * holder has two descriptors, one for the directory and one for the file in it, and lets go when
 * it is destroyed; the inner blocks end a holder's life at a chosen point.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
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
    // None of these directories exists yet; the lock has to make them.
    std::string path = dir.path() + "/var/opt/setup/run.lock";
    {
        MachineLock first(path);
        std::string message = failure_of([&] { MachineLock second(path); }, "MachineLock");
        std::string expected = "Another run holds the lock " + path + " (process " + std::to_string(getpid()) +
                               ", started ";
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The start time that follows is left out of the comparison.
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        EXPECT_NE(message.find("); one run at a time may change this machine"), std::string::npos) << message;

        struct stat status;
        ASSERT_EQ(stat((dir.path() + "/var/opt/setup").c_str(), &status), 0);
        // Neither the group nor others may write in the directory made for the lock.
        EXPECT_EQ(status.st_mode & 0022, 0u);
    }
    // An empty message means that nothing was thrown: the first holder went with its block.
    EXPECT_EQ(failure_of([&] { MachineLock again(path); }, "MachineLock"), "");
}

// A cleanup that removes the lock file, or puts another file in its place,
// does not let a second run in.
TEST(MachineLock, HoldsWhenItsFileIsRemovedOrReplaced)
{
    struct Case {
        const char *name;
        void (*clean_up)(const std::string &path);
        // What the refusal says about the holder comes from the file now at the path: its text if
        // there is one, "process unknown" if there is none.
        const char *holder;
    };
    const Case cases[] = {
        {"removed", [](const std::string &path) { unlink(path.c_str()); }, "process unknown"},
        {"replaced",
         [](const std::string &path) {
             // The temporary stream is closed at the end of this statement, so the text is on file
             // before the rename puts it in place.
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
            // The file at the path is no longer the one the first holder opened, and still the
            // second is refused: the lock does not rest on that file alone.
            EXPECT_EQ(failure_of([&] { MachineLock second(path); }, "MachineLock"),
                      "Another run holds the lock " + path + " (" + c.holder +
                          "); one run at a time may change this machine")
                << c.name;
        }
        // Once the holder is gone, neither a missing file nor a foreign one keeps the next run
        // out.
        EXPECT_EQ(failure_of([&] { MachineLock again(path); }, "MachineLock"), "") << c.name;
    }
}

// F_GETFD gives -1 on a closed descriptor, and -1 has FD_CLOEXEC set.
::testing::AssertionResult open_with_close_on_exec(int fd, bool set)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags == -1)
        return ::testing::AssertionFailure() << "descriptor " << fd << " is not open";
    // The parameter is the state the caller expects: true for a descriptor that exec closes, false
    // for one it leaves open.
    if (((flags & FD_CLOEXEC) != 0) != set)
        return ::testing::AssertionFailure() << "descriptor " << fd << (set ? " is kept across" : " is closed on")
                                             << " exec";
    return ::testing::AssertionSuccess();
}

// The restart after a self-update goes on with the lock: the descriptors
// handed over are kept across the exec and taken over by the restarted
// program, which a second run's descriptors never are.
TEST(MachineLock, HandedOverLockIsTakenOverAndNoOtherIs)
{
    TempDir dir;
    std::string path = dir.path() + "/setup/run.lock";
    const std::string refused = "Another run holds the lock " + path + " (process " + std::to_string(getpid());
    MachineLock first(path);
    // The text handed over is two decimal numbers, the directory's descriptor and then the file's.
    // Producing it also clears their close-on-exec flags.
    std::istringstream handed(first.keep_across_exec());
    int directory = -1, file = -1;
    handed >> directory >> file;
    // Numbers up to 2 are the standard streams; this also catches text that could not be read as a
    // number.
    ASSERT_GT(directory, 2);
    ASSERT_GT(file, 2);
    EXPECT_TRUE(open_with_close_on_exec(directory, false));
    EXPECT_TRUE(open_with_close_on_exec(file, false));

    // The restarted program has the very descriptions; copies of them stand in here.
    int directory_copy = dup(directory), file_copy = dup(file);
    {
        // Duplicates share the open file description, and so the lock, with the originals. They
        // start without the close-on-exec flag, so finding it set below shows that the constructor
        // did it.
        MachineLock restarted(path, std::to_string(directory_copy) + " " + std::to_string(file_copy));
        // Nothing the restarted run starts gets them.
        EXPECT_TRUE(open_with_close_on_exec(directory_copy, true));
        EXPECT_TRUE(open_with_close_on_exec(file_copy, true));
    }

    // Descriptors of a second run, or any others, let no run in.
    int other_file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Opens the same directory anew, which gives a description of its own that does not carry the
    // lock.
    int other_directory = open((dir.path() + "/setup").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int unrelated = open(dir.write("unrelated", "").c_str(), O_RDONLY | O_CLOEXEC);
    struct Case {
        const char *name;
        std::string handed_over;
    };
    const Case cases[] = {
        {"its own opening of the files", std::to_string(other_directory) + " " + std::to_string(other_file)},
        {"the two the other way round", std::to_string(file) + " " + std::to_string(directory)},
        {"another file", std::to_string(unrelated) + " " + std::to_string(unrelated)},
        {"the standard streams", "1 2"},
        {"closed ones", "900 901"},
        {"no numbers", "a b"},
        {"one number", std::to_string(file)},
        {"signed numbers", "+" + std::to_string(directory) + " +" + std::to_string(file)},
    };
    // The restarted holder has come and gone by now, and the first must still be holding. Reading
    // numbers from a stream would accept "+5", so the signed case asks for a stricter reading.
    for (const Case &c : cases) {
        std::string message = failure_of([&] { MachineLock second(path, c.handed_over); }, "MachineLock");
        EXPECT_EQ(message.rfind(refused, 0), 0u) << c.name << ": " << message;
    }
    close(other_file);
    close(other_directory);
    close(unrelated);

    // A restart that did not happen.
    first.close_on_exec();
    // The first holder still has its descriptors, but programs it starts from here on no longer
    // inherit them.
    EXPECT_TRUE(open_with_close_on_exec(directory, true));
    EXPECT_TRUE(open_with_close_on_exec(file, true));
}

TEST(MachineLock, LinkAtThePathIsNotFollowed)
{
    TempDir dir;
    std::string victim = dir.write("victim", "victim\n");
    std::string path = dir.path() + "/run.lock";
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    // The open fails outright on a symbolic link. The system's reason after the colon is not
    // compared.
    std::string message = failure_of([&] { MachineLock lock(path); }, "MachineLock");
    EXPECT_EQ(message.rfind("Failed to open the lock file " + path + ": ", 0), 0u) << message;
    std::ifstream in(victim);
    std::string line;
    std::getline(in, line);
    // The holder's details would have been written here had the link been followed.
    EXPECT_EQ(line, "victim");
}

} // namespace
