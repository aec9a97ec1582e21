/*
 * Runs real programs through LinuxHelper::execute_command and checks the exit status, both output
 * streams, the log lines and the state the calling process is left in. Commands go through run,
 * which passes an argument vector, or run_line, which passes one string for the helper to split;
 * both hand back a Result. One test uses a real RunLogFile, since its child must read the log from
 * disk; the others hold a LogCapture while the command runs. The scripts rely on sh, common
 * command line tools and /proc, so they need Linux.
 */
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "InstallerException.h"
#include "LinuxHelper.h"
#include "LogCapture.h"
#include "MachineLock.h"
#include "RunLogFile.h"
#include "TempDir.h"

namespace {

struct Result {
    int status;
    std::string output, error;
};

// The vector holds pointers, not copies, so the argument strings must live until the call returns.
// The null pointer added at the end marks the end of the list; callers must not pass one
// themselves.
Result run(std::initializer_list<const char *> arguments)
{
    std::vector<const char *> vector(arguments);
    vector.push_back(nullptr);
    LinuxHelper helper;
    Result result;
    result.status = helper.execute_command(vector.data(), result.output, result.error);
    return result;
}

Result run_line(const std::string &command_line)
{
    LinuxHelper helper;
    Result result;
    result.status = helper.execute_command(command_line, result.output, result.error);
    return result;
}

// The iterator's own descriptor on the directory is counted as well. It adds one to each result,
// so two counts can be compared, but a single one is not exact.
std::size_t open_descriptors()
{
    std::size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(ExecuteCommand, CollectsBothStreamsAndTheExitStatus)
{
    LogCapture log;
    Result r = run({"sh", "-c", "printf 'to out'; printf 'to err' >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "to out");
    EXPECT_EQ(r.error, "to err");
    EXPECT_TRUE(log.has("\t\t* LinuxHelper::execute_command - executing\n\t\t\t\t\t\t sh -c printf 'to out'; "
                        "printf 'to err' >&2; exit 3",
                        20));
    EXPECT_TRUE(log.has("\t\t* LinuxHelper::execute_command_parent - process exited with retcode 3", 20));

    // The result strings are emptied first.
    LinuxHelper helper;
    // The program true prints nothing, so any text found afterwards could only be the old one.
    std::string output = "old", error = "old";
    const char *arguments[] = {"true", nullptr};
    EXPECT_EQ(helper.execute_command(arguments, output, error), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(error, "");
}

TEST(ExecuteCommand, CommandLineIsSplitAtBlanksOnly)
{
    LogCapture log;
    // printf repeats its format for each argument, so the brackets show where the line was split.
    // A run of blanks separates once and a leading blank is dropped, but a trailing blank adds an
    // empty last argument: "x " gives [x][]. Tabs, quotes and $ reach the program unchanged, as no
    // shell is involved.
    struct Case {
        const char *line, *output;
    } cases[] = {
        {"printf [%s] -f a b", "[-f][a][b]"},
        {"printf  [%s]  -f  a", "[-f][a]"},
        {" printf [%s] x", "[x]"},
        {"printf [%s] x ", "[x][]"},
        {"printf [%s] a\tb", "[a\tb]"},
        {"printf [%s] 'a b'", "['a][b']"},
        {"printf [%s] $HOME;", "[$HOME;]"},
    };
    for (const Case &c : cases) {
        Result r = run_line(c.line);
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.error;
        EXPECT_EQ(r.output, c.output) << c.line;
    }
}

TEST(ExecuteCommand, ProgramThatCannotStart)
{
    LogCapture log;
    // An empty line ends like an unknown program. Status 1 alone could also come from a program
    // that ran, so the error text is what tells the two apart.
    for (const char *line : {"zem-no-such-program --help", "", "/nonexistent/bin/tool"}) {
        Result r = run_line(line);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.output, "") << line;
        EXPECT_EQ(r.error, "Failed to execv\n") << line;
    }
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A started program may read the log: it is complete up to the start. The
// run's files (its log, its lock) are not the program's to keep open.
TEST(ExecuteCommand, ProgramSeesTheLogSoFarAndInheritsNoFileOfTheRun)
{
    TempDir dir;
    std::string log_file = dir.path() + "/run.log";
    RunLogFile run_log(log_file);
    MachineLock lock(dir.path() + "/run.lock");
    get_logger()->log("before the command", 5);

    // Exactly one is expected: none would mean the line had not reached the file before the start,
    // two that it had been written again.
    Result seen = run({"/bin/cat", log_file.c_str()});
    EXPECT_EQ(occurrences(seen.output, "\tbefore the command\n"), 1u) << seen.output;
    EXPECT_EQ(occurrences(seen.output, "\t /bin/cat " + log_file + "\n"), 1u) << seen.output;

    // $$ is the shell's own process id, and ls -l prints the target of each descriptor, so an
    // inherited log or lock would show up with the directory's path.
    Result descriptors = run({"/bin/sh", "-c", "ls -l /proc/$$/fd"});
    ASSERT_EQ(descriptors.status, 0) << descriptors.error;
    EXPECT_EQ(descriptors.output.find(dir.path()), std::string::npos) << descriptors.output;

    // The child that cannot start logs that, and only that.
    EXPECT_EQ(run({"/nonexistent/bin/tool"}).status, 1);
    get_logger()->flush();
    std::string log = run_log.written();
    EXPECT_EQ(occurrences(log, "\tbefore the command\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, "\t /nonexistent/bin/tool\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, "\t\t* LinuxHelper::execute_command_child - failed to execv\n"), 1u) << log;
}

TEST(ExecuteCommand, ChildEndedBySignal)
{
    LogCapture log;
    try {
        // SIGKILL cannot be caught, so the shell ends by a signal and has no exit status to
        // return.
        run({"sh", "-c", "printf partial; kill -9 $$"});
        FAIL() << "signal not reported";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "Failed to execute hint - got signal 9");
        // rfind with position 0 matches only at the start, which leaves open whatever follows the
        // colon.
        EXPECT_EQ(e.where.rfind("execute_command_parent at ../lib/LinuxHelper:", 0), 0u) << e.where;
    }
}

TEST(ExecuteCommand, LargeOutputOnBothStreams)
{
    LogCapture log;
    // A Linux pipe holds 65536 bytes by default. In "error first" a parent that waited for output
    // alone would hang, because the child blocks after 65536 of its 100000 error bytes. The 40000
    // and 30000 of the last case fit, so the child can exit before anything is read. tr turns the
    // zero bytes into a letter for each stream, which exposes mixed streams.
    struct Case {
        const char *what, *script;
        std::size_t output_size, error_size;
    } cases[] = {
        // Both streams at once, each beyond a pipe's capacity.
        {"together",
         "head -c 300000 /dev/zero | tr '\\0' o & head -c 200000 /dev/zero | tr '\\0' e >&2; wait", 300000, 200000},
        // Error output first: the parent must keep reading the error pipe
        // while output waits.
        {"error first", "head -c 100000 /dev/zero | tr '\\0' e >&2; head -c 70000 /dev/zero | tr '\\0' o", 70000,
         100000},
        // Written at once and left in the pipes when the child ends.
        {"left in the pipes", "head -c 40000 /dev/zero | tr '\\0' o; head -c 30000 /dev/zero | tr '\\0' e >&2", 40000,
         30000},
    };
    for (const Case &c : cases) {
        Result r = run({"sh", "-c", c.script});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, std::string(c.output_size, 'o')) << c.what;
        EXPECT_EQ(r.error, std::string(c.error_size, 'e')) << c.what;
    }
}

TEST(ExecuteCommand, BackgroundGrandchildHoldingThePipesDoesNotBlock)
{
    LogCapture log;
    // The grandchild keeps both pipes open for far longer than any test runs.
    Result r = run({"sh", "-c", "sleep 1000 & echo $!; printf 'done' >&2"});
    // This is the shell's status. The pipes never reach end of file here, so the end of the child
    // itself has to finish the call.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "done");
    pid_t grandchild = std::atoi(r.output.c_str());
    // Must stop the test before the kill below, since kill with process id 0 signals the whole
    // process group, this test included.
    ASSERT_GT(grandchild, 0) << r.output;
    EXPECT_EQ(kill(grandchild, SIGKILL), 0);
}

TEST(ExecuteCommand, AnotherChildEndingDoesNotCutTheOutputShort)
{
    LogCapture log;
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The copy only waits to be killed. It leaves through _exit so that it can never go on to
        // run the remaining tests.
        pause();
        _exit(0);
    }
    // The command ends the other child, so its SIGCHLD arrives while the
    // command still has output to give.
    std::string script = "kill -9 " + std::to_string(other) + "; sleep 0.3; printf 'after'";
    Result r = run({"sh", "-c", script.c_str()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "after");
    int status;
    // Succeeds only if execute_command left this child unreaped; had it waited for any child,
    // waitpid would return -1 here.
    EXPECT_EQ(waitpid(other, &status, 0), other);
}

TEST(ExecuteCommand, LeavesTheProcessAsItShould)
{
    LogCapture log;
    std::size_t before = open_descriptors();
    // SigIgn and SigBlk of the started program itself, in hexadecimal.
    Result r = run({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(open_descriptors(), before);

    unsigned long long ignored = 0, blocked = 0;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // A line looks like "SigIgn:" followed by a tab and hexadecimal digits; strtoull skips the
        // tab.
        unsigned long long mask = std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 16);
        (line.rfind("SigIgn", 0) == 0 ? ignored : blocked) = mask;
    }
    // Signal n is bit n - 1, so SIGPIPE, number 13, is mask 0x1000. Ignored and blocked signals
    // survive an exec, so the child has to undo the parent's settings before it starts the
    // program.
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r.output;
    EXPECT_EQ(blocked & (1ull << (SIGCHLD - 1)), 0u) << r.output;

    // In the parent the dispositions stay, and nothing stays blocked.
    struct sigaction action;
    // With a null new action the call only reads the current one; sigprocmask below is used the
    // same way.
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
    sigaction(SIGCHLD, nullptr, &action);
    // Neither default nor ignored means that a handler function is installed. SA_NOCLDSTOP keeps
    // it from running when a child is merely stopped.
    EXPECT_NE(action.sa_handler, SIG_DFL);
    EXPECT_NE(action.sa_handler, SIG_IGN);
    EXPECT_TRUE(action.sa_flags & SA_NOCLDSTOP);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGCHLD));
}

}
