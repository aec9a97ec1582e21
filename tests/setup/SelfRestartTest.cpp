/*
 * Forks a child that replaces itself through restart_program, then judges from its output and exit
 * status which zem-setup was started or why none was. restart_in_child sets up the child's PATH
 * and directory, and script writes small programs that print a text and exit with 7. Only absolute
 * PATH entries count, and a restart that fails throws InstallerException with the process still
 * running.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "InstallerException.h"
#include "MachineLock.h"
#include "SelfRestart.h"
#include "TempDir.h"

namespace {

// status is the exit code, or -1 if the pipe could not be made or a signal ended the child. The
// child exits with 90 when chdir fails and with 3 when it is still running after restart_program;
// other codes come from the started program.
struct ChildRun {
    int status;
    std::string output;
};

// Runs the restart in a child process whose standard output is a pipe, with
// PATH set as given (null: unset) and the working directory dir. Output the
// child wrote without flushing must survive the restart.
ChildRun restart_in_child(const char *path, const std::string &dir, char *const argv[])
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {-1, "pipe failed"};
    // Text still buffered here would be copied by fork and turn up again in the child's pipe.
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(90);
        if (path)
            setenv("PATH", path, 1);
        else
            unsetenv("PATH");
        std::cout << "pending record\n";
        MachineLock lock(dir + "/run.lock");
        try {
            restart_program("zem-setup", argv, lock);
        } catch (InstallerException &e) {
            std::cout << "failed: " << e.message << "\n";
        }
        // What the run starts next must not take itself for the restart.
        std::cout << (std::getenv("ZEM_SETUP_AFTER_SELF_UPDATE") ? "mark left\n" : "no mark\n");
        std::cout.flush();
        _exit(3);
    }
    // While the parent held a write end, read would never report end of file. The wait follows the
    // loop because a child that fills the pipe blocks until it is read.
    close(pipe_fds[1]);
    std::string output;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string script(const TempDir &dir, const std::string &relative, const std::string &text)
{
    std::string file = dir.write(relative, "#!/bin/sh\necho '" + text + "'\nexit 7\n");
    chmod(file.c_str(), 0755);
    return file;
}

// A shell started under the name zem-setup prints its own command line with the NUL separators
// turned into spaces, hence the space at the end of the expected output. tr needs its full path
// because the test's PATH does not lead to it.
char arg0[] = "zem-setup", arg1[] = "-c", arg2[] = "/usr/bin/tr '\\0' ' ' < /proc/$$/cmdline; echo";
char *const show_arguments[] = {arg0, arg1, arg2, nullptr};

char plain0[] = "zem-setup", plain1[] = "--install";
char *const install_arguments[] = {plain0, plain1, nullptr};

TEST(SelfRestart, StartsTheProgramOfAnAbsolutePathEntryWithTheSameArguments)
{
    TempDir dir;
    // The same name in the working directory and a relative entry must never run.
    script(dir, "zem-setup", "from the current directory");
    script(dir, "relative/zem-setup", "from a relative entry");
    std::filesystem::create_directories(dir.path() + "/bin");
    std::filesystem::create_symlink("/bin/sh", dir.path() + "/bin/zem-setup");
    // The leading colon makes an empty entry, which by PATH convention means the current
    // directory.
    std::string path = ":.:relative:" + dir.path() + "/bin";

    ChildRun run = restart_in_child(path.c_str(), dir.path(), show_arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "pending record\nzem-setup -c /usr/bin/tr '\\0' ' ' < /proc/$$/cmdline; echo \n");
}

TEST(SelfRestart, SkipsEntriesWithoutAnExecutableFile)
{
    TempDir dir;
    // A directory of the right name and a file without execute permission are both passed over;
    // status 7 shows that the third entry's script ran.
    std::filesystem::create_directories(dir.path() + "/empty/zem-setup");
    dir.write("plain/zem-setup", "#!/bin/sh\necho not executable\n");
    script(dir, "good/zem-setup", "restarted");
    std::string path = dir.path() + "/empty:" + dir.path() + "/plain:" + dir.path() + "/good";

    ChildRun run = restart_in_child(path.c_str(), dir.path(), install_arguments);
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, "pending record\nrestarted\n");
}

TEST(SelfRestart, NothingStartedTellsWhy)
{
    TempDir dir;
    script(dir, "zem-setup", "from the current directory");
    script(dir, "relative/zem-setup", "from a relative entry");
    // Executable files that the system cannot start.
    std::string foreign = dir.write("foreign/zem-setup", "built for another machine\n");
    chmod(foreign.c_str(), 0755);
    // Starting a script whose interpreter is missing fails with ENOENT although the script exists,
    // so the expected message names the script.
    std::string no_shell = dir.write("no-shell/zem-setup", "#!/nonexistent-zem-shell\n");
    chmod(no_shell.c_str(), 0755);
    struct Case {
        std::string path;  // "(unset)": no PATH at all
        std::string message;
    } cases[] = {
        {"(unset)", "'zem-setup' was not found in PATH: PATH is not set"},
        {"", "'zem-setup' was not found in the absolute entries of PATH ''"},
        {"relative:.:", "'zem-setup' was not found in the absolute entries of PATH 'relative:.:'"},
        {"/nonexistent-zem-dir", "'zem-setup' was not found in the absolute entries of PATH '/nonexistent-zem-dir'"},
        {dir.path() + "/foreign:/bin", "cannot execute '" + foreign + "': Exec format error"},
        {dir.path() + "/no-shell", "cannot execute '" + no_shell + "': No such file or directory"},
    };
    for (const Case &c : cases) {
        ChildRun run = restart_in_child(c.path == "(unset)" ? nullptr : c.path.c_str(), dir.path(), install_arguments);
        EXPECT_EQ(run.status, 3) << c.path;
        EXPECT_EQ(run.output, "pending record\nfailed: " + c.message + "\nno mark\n") << c.path;
    }
}

}
