/*
 * Detects the machine type and the Linux distribution, does the file work of an installation, and
 * runs external programs while collecting their output. Detection goes in order: machine, vendor,
 * then distribution, because the vendor decides which release file is read and which table it is
 * matched against. Commands pass through execute_command, which forks; the child side replaces
 * itself with the program, and the parent side reads two pipes until the child ends. Both sides
 * depend on signals being blocked before the fork and let through only inside pselect. Failures
 * are reported as InstallerException.
 */
#include "LinuxHelper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "InstallerException.h"
#include "Logger.h"
#include "SafeFile.h"
#include "ServerReleaseLine.h"
#include "StopSignals.h"

namespace {

// ---- Distribution detection ----

enum class ReleaseTest { starts_with, contains };

// One rule of a release table. Code 0 must not be used in an entry, since match_release_line
// returns 0 for a line that matches nothing.
struct ReleaseEntry
{
    ReleaseTest test;
    const char *text;
    int code;
};

// Order decides overlaps: the more specific text comes first.
const ReleaseEntry redhat_release_table[] = {
    {ReleaseTest::contains, "7.1", 1},
    {ReleaseTest::contains, "7.2", 2},
    {ReleaseTest::contains, "7.3", 3},
    {ReleaseTest::contains, "release 9 (Shrike)", 4},
    {ReleaseTest::contains, "3 (Taroon", 15},
    {ReleaseTest::contains, "4 (Nahant", 16},
    {ReleaseTest::contains, "5.1 (Tikanga", 18},
    {ReleaseTest::contains, "5.2 (Tikanga", 19},
    {ReleaseTest::contains, "5.3 (Tikanga", 20},
    {ReleaseTest::contains, "5.4 (Tikanga", 21},
    {ReleaseTest::starts_with, "Red Hat Enterprise Linux Server release 5.", 22},
    {ReleaseTest::contains, "5 (Tikanga", 17},
    {ReleaseTest::starts_with, "Red Hat Enterprise Linux Server release 6", 25},
    {ReleaseTest::contains, "1 (Yarrow)", 5},
    {ReleaseTest::contains, "2 (Tettnang)", 6},
    {ReleaseTest::contains, "3 (Heidelberg)", 7},
    {ReleaseTest::contains, "4 (Stentz)", 8},
    {ReleaseTest::contains, "Fedora release 7", 10},
    {ReleaseTest::contains, "Fedora release 8", 11},
    {ReleaseTest::contains, "Fedora release 11", 12},
    {ReleaseTest::contains, "Fedora release 12", 13},
    {ReleaseTest::contains, "Fedora release 13", 14},
    {ReleaseTest::contains, "CentOS release 3", 15},
    {ReleaseTest::contains, "CentOS release 4", 16},
    {ReleaseTest::contains, "CentOS release 5.1", 18},
    {ReleaseTest::contains, "CentOS release 5.2", 19},
    {ReleaseTest::contains, "CentOS release 5.3", 20},
    {ReleaseTest::contains, "CentOS release 5.4", 21},
    {ReleaseTest::contains, "CentOS release 5.", 22},
    {ReleaseTest::contains, "CentOS release 5", 17},
    {ReleaseTest::contains, "CentOS Linux release 6", 25},
    {ReleaseTest::contains, "CentOS release 6.", 25},
    {ReleaseTest::contains, "CloudLinux Server release 6.2", 25},
};

// Desktop and Server of one release share a code here. Matching is case-sensitive, so "SUSE LINUX"
// and "SUSE Linux" are different beginnings.
const ReleaseEntry suse_release_table[] = {
    {ReleaseTest::starts_with, "SUSE LINUX 10", 30},
    {ReleaseTest::starts_with, "SUSE LINUX Enterprise Server 9", 27},
    {ReleaseTest::starts_with, "SUSE Linux Enterprise Desktop 10", 28},
    {ReleaseTest::starts_with, "SUSE Linux Enterprise Server 10", 28},
    {ReleaseTest::starts_with, "SUSE Linux Enterprise Desktop 11", 29},
    {ReleaseTest::starts_with, "SUSE Linux Enterprise Server 11", 29},
};

// Returns the code of the first entry that fits, so moving an entry can change results. "Red Hat
// Enterprise Linux Server release 5.5 (Tikanga)" also contains "5 (Tikanga", which would give 17,
// but the "release 5." entry stands before it and gives 22. The array reference lets the compiler
// supply the table size, so entries can be added without a count to maintain.
template <std::size_t N>
int match_release_line(const ReleaseEntry (&table)[N], const std::string &line)
{
    for (const ReleaseEntry &entry : table) {
        // A line shorter than the text simply compares unequal, and position 0 is valid even in an
        // empty line, so blank lines need no test of their own.
        bool accepted = entry.test == ReleaseTest::starts_with ? line.compare(0, std::strlen(entry.text), entry.text) == 0
                                                               : line.find(entry.text) != std::string::npos;
        if (accepted)
            return entry.code;
    }
    return 0;
}

// Tests by really opening the file, so one that exists but may not be read counts as absent when
// the vendor is chosen.
bool can_read(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The lines of a text file, as std::getline gives them; none when the file
// cannot be read.
std::vector<std::string> file_lines(const std::string &path)
{
    std::vector<std::string> lines;
    // The "e" in the mode keeps the descriptor out of programs started later. A unique_ptr does
    // not call its deleter on null, so fclose is not reached when the open failed.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "re"), std::fclose);
    if (!file)
        return lines;
    std::string line;
    for (int c; (c = std::getc(file.get())) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // Keeps a last line that has no newline, without adding an empty one after a final newline:
    // "a\n" gives one line, "a\n\nb" gives "a", "" and "b".
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// ---- Paths ----

// Creates every directory above the last "/"; a "/" at index 0 or 1 never
// ends a prefix.
void make_parent_dirs(const std::string &path, const char *operation)
{
    // Works from the top down, as mkdir makes one level at a time: for /opt/zem/bin it makes /opt
    // and then /opt/zem. The last component is left alone unless a slash follows it.
    for (std::string::size_type slash = path.find('/', 2); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), safe_file::directory_mode) != 0 && errno != EEXIST)
            throw INSTALLER_EXCEPTION(operation,
                                      "Failed to create directory " + prefix + ": " + std::strerror(errno));
    }
}

// ---- Command execution ----

volatile sig_atomic_t child_exited = 0;

// Does no more than set the flag, because little else is allowed in a signal handler. The reaping
// is left to execute_command_parent.
extern "C" void on_child_exit(int)
{
    child_exited = 1;
}

// Adds O_NONBLOCK to the flags already set. It is applied to the read ends only, so the started
// program still has ordinary blocking output, while drain can stop at an empty pipe instead of
// hanging.
int set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

using safe_file::FileDescriptor;

struct Pipe
{
    FileDescriptor read_end;
    FileDescriptor write_end;

    bool open()
    {
        int ends[2];
        // With O_CLOEXEC the original descriptors vanish at the exec. The copies that dup2 puts on
        // standard output and standard error do not carry the flag and so stay open for the
        // program.
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
        return true;
    }
};

// Holds SIGCHLD and the stop signals back outside pselect, so that neither a
// child's end nor a stop can slip in between the test of its flag and the
// wait.
class ChildSignalBlock
{
public:
    // Has to be constructed before the fork: a child that ends at once then leaves SIGCHLD pending
    // until pselect lets it in, rather than having it arrive unseen before the wait.
    ChildSignalBlock()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGCHLD);
        add_stop_signals(held);
        sigprocmask(SIG_BLOCK, &held, &saved);
        // Starts from the old mask and removes exactly the signals held here, so others that were
        // blocked before stay blocked during the wait, while these get through even if they had
        // been blocked.
        waiting = saved;
        for (int signal = 1; signal < NSIG; ++signal)
            if (sigismember(&held, signal) == 1)
                sigdelset(&waiting, signal);
    }
    // Restores the old mask on the way out of execute_command, also when an exception leaves it. A
    // copy would restore the mask a second time, hence the deleted copy operations.
    ~ChildSignalBlock() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
    ChildSignalBlock(const ChildSignalBlock &) = delete;
    ChildSignalBlock &operator=(const ChildSignalBlock &) = delete;

    // The mask of the process before the block.
    const sigset_t &original() const { return saved; }
    // The mask to wait with: the original one, SIGCHLD let through.
    const sigset_t &while_waiting() const { return waiting; }

private:
    sigset_t saved;
    sigset_t waiting;
};

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

enum ReadResult { read_data, read_nothing_yet, read_closed };

// One read; end of file and every error but EAGAIN close the stream.
ReadResult read_some(FileDescriptor &fd, std::string &into)
{
    char buffer[1024];
    ssize_t count = read(fd.get(), buffer, sizeof buffer - 1);
    if (count > 0) {
        // Appends by count and not as a C string, so zero bytes in the output are kept.
        into.append(buffer, static_cast<std::size_t>(count));
        return read_data;
    }
    // An interrupted read leaves the stream open too, since nothing has been learnt about its end.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return read_nothing_yet;
    fd.reset();
    return read_closed;
}

// Takes everything already in the pipe without waiting for its end of file,
// which a background grandchild may hold off for ever.
void drain(FileDescriptor &fd, std::string &into)
{
    // Relies on the descriptor being non-blocking: the loop ends at the first read that brings no
    // data, be it an empty pipe, the end of file or an error.
    while (fd.is_open() && read_some(fd, into) == read_data) {
    }
    fd.reset();
}

// Runs in the forked child and must not return, or the child would carry on as a second installer.
// For the same reason exceptions are swallowed here, and both they and a failed exec end in
// _exit(1). The caller sees a failed exec as exit status 1 with the message in the error output.
[[noreturn]] void execute_command_child(Pipe &output_pipe, Pipe &error_pipe, const char *const arguments[],
                                        const sigset_t &signal_mask, bool stop_held) noexcept
{
    try {
        dup2(error_pipe.write_end.get(), STDERR_FILENO);
        dup2(output_pipe.write_end.get(), STDOUT_FILENO);
        // Descriptors up to 2 are spared because they may be the standard streams just put in
        // place.
        for (Pipe *p : {&output_pipe, &error_pipe})
            for (FileDescriptor *fd : {&p->read_end, &p->write_end})
                if (fd->get() > STDERR_FILENO)
                    fd->reset();

        // The program gets the dispositions and the mask of a fresh process.
        std::signal(SIGPIPE, SIG_DFL);
        // execute_command ignores SIGPIPE in the parent, and an ignored signal stays ignored
        // across an exec, so it has to be reset by hand. A handler would be reset by the exec
        // itself, but SIGCHLD is set here before the mask is opened.
        std::signal(SIGCHLD, SIG_DFL);
        // A stop passed on before the exec must reach the program, not the
        // run's handler; one held back is kept from the program anyway.
        if (!stop_held)
            default_stop_signals();
        // Comes after the dispositions: a signal that arrived since the fork is pending until here
        // and is delivered at this call, under the settings just made.
        sigprocmask(SIG_SETMASK, &signal_mask, nullptr);

        // Searches PATH when the name has no slash, and returns only on failure.
        execvp(arguments[0], const_cast<char *const *>(arguments));

        static const char failed[] = "Failed to execv\n";
        ssize_t ignored = write(STDERR_FILENO, failed, sizeof failed - 1);
        (void)ignored;
        log_line("\t\t* LinuxHelper::execute_command_child - failed to execv", 20);
        flush_log();
    } catch (...) {
    }
    // Unlike exit, this skips the exit handlers and stdio buffers inherited from the parent, which
    // belong to the parent's own end.
    _exit(1);
}

// Collects output until the child is reaped, then returns its exit status, or throws when a signal
// ended it or it cannot be waited for. The end of the child is what finishes the loop, not the end
// of its output, so a grandchild that keeps the pipes open does not hold up the run.
int execute_command_parent(Pipe &output_pipe, Pipe &error_pipe, pid_t child, std::string &output,
                           std::string &error_output, const ChildSignalBlock &signals, bool held)
{
    // As long as the parent held a write end itself, reading would never report end of file.
    output_pipe.write_end.reset();
    error_pipe.write_end.reset();
    FileDescriptor &out = output_pipe.read_end;
    FileDescriptor &err = error_pipe.read_end;

    int status = 0;
    bool reaped = false;
    bool stop_passed_on = false;
    bool all_closed_logged = false;
    for (;;) {
        // A stopped run waits for its script; the script is told, and may
        // end early or finish its work. A held stop is kept from it.
        if (stop_signal() && !stop_passed_on && !held) {
            // A stop typed at the terminal goes to the whole foreground process group, so the
            // child has it already and a second one is not sent.
            if (!stop_signal_from_terminal())
                kill(child, stop_signal());
            stop_passed_on = true;
        }
        // The flag is shared with every other child of the process, so it
        // only says that this one may have ended.
        if (child_exited) {
            // SIGCHLD is blocked here, so the flag cannot change between the test and this reset.
            // An end that comes later stays pending and wakes the next pselect.
            child_exited = 0;
            // Must not block, because the flag may stand for another child: the result is then 0
            // and the loop goes on reading. A negative result leaves the loop for the waitpid
            // below, which reports the error.
            pid_t result = waitpid(child, &status, WNOHANG);
            if (result == child) {
                reaped = true;
                break;
            }
            if (result < 0)
                break;
        }
        // A script that closed its output is waited for as one that writes:
        // pselect on no descriptor waits for its end or a stop alone.
        if (!out.is_open() && !err.is_open() && !all_closed_logged) {
            log_line("\t\t* All fd are closed", 1);
            all_closed_logged = true;
        }

        fd_set ready;
        FD_ZERO(&ready);
        int highest = -1;
        for (FileDescriptor *fd : {&out, &err})
            if (fd->is_open()) {
                FD_SET(fd->get(), &ready);
                highest = std::max(highest, fd->get());
            }
        // Swaps the mask and waits in one atomic step. With both pipes closed, highest is -1, the
        // count passed is 0, and only a signal ends the wait. An interrupted wait gives EINTR and
        // falls through to the top, where the flags are tested.
        int count = pselect(highest + 1, &ready, nullptr, nullptr, nullptr, &signals.while_waiting());
        if (count > 0) {
            if (out.is_open() && FD_ISSET(out.get(), &ready))
                read_some(out, output);
            if (err.is_open() && FD_ISSET(err.get(), &ready))
                read_some(err, error_output);
        } else if (count < 0 && errno != EINTR) {
            log_line("\t\t* LinuxHelper::execute_command_parent - Error in select()", 1);
            // Giving up on the output does not give up on the child: it is still waited for below,
            // and its exit status still counts.
            out.reset();
            err.reset();
            break;
        }
    }

    // Output written just before the child ended can still be in the pipes after it has been
    // reaped, so it is fetched before the status is judged.
    drain(err, error_output);
    drain(out, output);

    // A child can be reaped only once. Waiting again after the loop did so would fail and turn a
    // finished command into an error.
    if (!reaped) {
        pid_t result;
        do
            result = waitpid(child, &status, 0);
        while (result < 0 && errno == EINTR);
        if (result != child)
            throw INSTALLER_EXCEPTION("execute_command_parent", "Failed to execute hint - error in waitpid()");
    }

    // Has to be tested before the exit status is taken, since WEXITSTATUS means something only for
    // a child that exited by itself.
    if (WIFSIGNALED(status))
        throw INSTALLER_EXCEPTION("execute_command_parent",
                                  "Failed to execute hint - got signal " + std::to_string(WTERMSIG(status)));
    int exit_status = WEXITSTATUS(status);
    log_line("\t\t* LinuxHelper::execute_command_parent - process exited with retcode " + std::to_string(exit_status), 20);
    return exit_status;
}

}

// ---- Construction ----

LinuxHelper::LinuxHelper() : LinuxHelper("/", ::uname)
{
}

// The root and the uname function can be replaced, so that detection reads another tree or machine
// name. The root applies to the release files and /proc/cpuinfo; the file operations use their
// paths as given.
LinuxHelper::LinuxHelper(const std::string &system_root, UnameFunction uname_function)
    : system_root(system_root), uname_function(std::move(uname_function))
{
}

// Strips the final slashes of the root, so path must begin with one: "/" becomes empty and gives
// /etc/redhat-release, "/mnt/" gives /mnt/etc/redhat-release.
std::string LinuxHelper::system_file(const char *path) const
{
    std::string root = system_root;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + path;
}

// ---- Detection ----

void LinuxHelper::init(Config *config)
{
    log_line("Function LinuxHelper::init", 1);
    detect_system();
    package_helper.init(config);
}

// An unknown machine type throws in the first step, before vendor and distribution are looked at.
void LinuxHelper::detect_system()
{
    hardware_type = get_hardware_type();
    detect_vendor();
    log_line("Detected next OS Vendor: " + get_vendor_name(), 10);
    detect_distribution();
}

// Folds the 32-bit x86 names into one, so i586 gives "i386". The results are string literals and
// stay valid without an owner.
const char *LinuxHelper::get_hardware_type()
{
    struct utsname name;
    if (uname_function(&name) != 0)
        throw INSTALLER_EXCEPTION("get_hardware_type", std::string("Failed to call 'uname' - ") + std::strerror(errno));

    std::string machine = name.machine;
    if (machine == "i686" || machine == "i586" || machine == "i386")
        return "i386";
    if (machine == "x86_64")
        return "x86_64";
    if (machine == "ia64")
        return "ia64";
    throw INSTALLER_EXCEPTION("get_hardware_type", "Unknown machine type - " + machine);
}

// Unlike get_hardware_type, lets the installation go on when uname fails; it throws only on a
// machine name it has read and does not accept, such as x86_64.
void LinuxHelper::check_sup_arch()
{
    struct utsname name;
    if (uname_function(&name) != 0)
        return;
    if (std::strncmp(name.machine, "i386", 4) == 0 || std::strncmp(name.machine, "i686", 4) == 0)
        return;
    throw INSTALLER_EXCEPTION("check_sup_arch", std::string("Unable to install 32bit distribution on top of ") +
                                                    name.machine + " system");
}

// The SuSE file is tried first and wins if both exist. With neither readable, vendor keeps its
// value.
void LinuxHelper::detect_vendor()
{
    if (can_read(system_file("/etc/SuSE-release")))
        vendor = 2;
    else if (can_read(system_file("/etc/redhat-release")))
        vendor = 1;
}

// A line that matches nothing keeps the code of an earlier line: real release
// files carry version lines and blank lines after the product line.
void LinuxHelper::detect_distribution()
{
    if (vendor == 1) {
        for (const std::string &line : file_lines(system_file("/etc/redhat-release"))) {
            int code = match_release_line(redhat_release_table, line);
            // The table has the first say; ServerReleaseLine is asked only about lines it does not
            // know.
            if (code == 0)
                code = ServerReleaseLine(line).code;
            if (code != 0)
                distribution = code;
        }

        // Reached when no line gave a code. Only the first line of the fallback file is used, and
        // an empty or unreadable file leaves distribution at 0.
        if (distribution == 0) {
            std::vector<std::string> fallback = file_lines(system_file("/etc/brannock-release"));
            if (!fallback.empty())
                distribution = ServerReleaseLine(fallback.front()).code;
        }
    } else if (vendor == 2) {
        for (const std::string &line : file_lines(system_file("/etc/SuSE-release"))) {
            int code = match_release_line(suse_release_table, line);
            if (code != 0)
                distribution = code;
        }
    }
    log_line("Detected next OS Distribution: " + get_distribution_name(), 10);
}

// ---- Paths, files and directories ----

std::string LinuxHelper::get_absolute_path(const std::string &path)
{
    // Two leading backslashes count as absolute as well. Other paths are joined to the working
    // directory as text, so ".." and links are not resolved, and an empty path gives the directory
    // with a final slash.
    if (path.compare(0, 1, "/") == 0 || path.compare(0, 2, "\\\\") == 0)
        return path;
    char directory[4096];
    if (!getcwd(directory, sizeof directory))
        throw INSTALLER_EXCEPTION("get_absolute_path",
                                  std::string("Failed to determin current working directory: ") + std::strerror(errno));
    return std::string(directory) + "/" + path;
}

bool LinuxHelper::is_root()
{
    // Takes the real user, not the effective one, so a set-user-ID start by an ordinary user does
    // not count as root.
    return getuid() == 0;
}

// Takes the path of a file to be written: its last component is not created unless a slash follows
// it.
void LinuxHelper::create_dest_dir(const std::string &path)
{
    make_parent_dirs(path, "create_dest_dir");
}

// Copied in-process; a link at the destination is replaced, never written through.
void LinuxHelper::copy_file(const std::string &source, const std::string &destination)
{
    create_dest_dir(destination);
    if (int error = safe_file::copy_file_atomically(source, destination))
        throw INSTALLER_EXCEPTION("copy_file",
                                  "Failed to copy " + source + " to " + destination + " - " + std::strerror(error));
}

void LinuxHelper::copy_dir(const std::string &source, const std::string &destination)
{
    // As a recursive copy does, onto an existing directory the copy lands inside it.
    std::string target = destination;
    struct stat status;
    // lstat does not follow links, so a link to a directory at the destination does not count as
    // an existing directory. Copying /tmp/data onto an existing /opt makes the target /opt/data.
    if (lstat(destination.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        target += "/" + safe_file::base_name(safe_file::without_final_slashes(source));
    }
    // stat follows links, so the source may be a link to a directory. A source of another kind is
    // reported as ENOTDIR, before anything is copied.
    int error = stat(source.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (error == 0)
        error = safe_file::copy_tree(source, target, true);
    if (error != 0)
        throw INSTALLER_EXCEPTION("copy_dir",
                                  "Failed to copy " + source + " to " + destination + " - " + std::strerror(error));
}

// A file that is already gone counts as removed. Directories are refused by unlink and need
// remove_dir.
void LinuxHelper::remove_file(const std::string &path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw INSTALLER_EXCEPTION("remove_file", "Failed to remove file '" + path + "':\n" + std::strerror(errno));
}

void LinuxHelper::remove_dir(const std::string &path)
{
    std::string output, error_output;
    // The array form keeps a path with blanks as one argument, and "--" keeps a path that begins
    // with a dash from being read as an option. With -f a missing directory is no error.
    const char *arguments[] = {"rm", "-rf", "--", path.c_str(), nullptr};
    if (execute_command(arguments, output, error_output) != 0)
        throw INSTALLER_EXCEPTION("remove_dir", "Failed to remove dir " + path + " = " + error_output);
}

void LinuxHelper::create_sym_link(const std::string &source, const std::string &directory)
{
    std::string::size_type slash = source.rfind('/');
    // The link takes the last component of the source: /opt/zem/bin/tool with directory /usr/bin
    // gives /usr/bin/tool.
    std::string link = directory + "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
    make_parent_dirs(link, "create_sym_link");
    log_line("   creating sym link from " + source + " to " + link, 20);
    // An entry that already has this name is left as it is, whatever it points to, and counts as
    // success.
    if (symlink(source.c_str(), link.c_str()) != 0 && errno != EEXIST)
        throw INSTALLER_EXCEPTION("create_sym_link", "Failed to execute symlink(" + source + ", " + link +
                                                         "): " + std::strerror(errno));
}

void LinuxHelper::chmod_x(const std::string &path)
{
    // Sets the whole mode, not just the execute bits, so earlier permissions are lost.
    if (chmod(path.c_str(), 0755) != 0)
        throw INSTALLER_EXCEPTION("chmod_x", "Failed to chmod +x " + path + ": " + std::strerror(errno));
}

// more_than_one is assigned on success, but intel is only ever set to true, so the caller must
// clear it first.
void LinuxHelper::get_cpu_info(bool &more_than_one, bool &intel)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(system_file("/proc/cpuinfo").c_str(), "re"), std::fclose);
    if (!file)
        throw INSTALLER_EXCEPTION("get_cpu_info", "Failed to open /proc/cpuinfo");

    // A long line arrives in several pieces; each piece is tested on its own.
    char piece[32];
    int processors = 0;
    while (std::fgets(piece, sizeof piece, file.get())) {
        if (std::strncmp(piece, "processor\t:", 11) == 0)
            ++processors;
        if (std::strstr(piece, "GenuineIntel"))
            intel = true;
    }
    more_than_one = processors > 1;
}

// ---- Commands ----

int LinuxHelper::execute_command(const std::string &command_line, std::string &output, std::string &error_output)
{
    // Blanks only separate; the text after the last blank is always taken.
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (std::string::size_type blank = command_line.find(' '); blank != std::string::npos;
         blank = command_line.find(' ', start)) {
        if (blank > start)
            pieces.push_back(command_line.substr(start, blank - start));
        start = blank + 1;
    }
    pieces.push_back(command_line.substr(start));

    // Holds pointers into pieces, which must therefore stay unchanged until the call returns.
    std::vector<const char *> arguments;
    for (const std::string &piece : pieces)
        arguments.push_back(piece.c_str());
    arguments.push_back(nullptr);
    return execute_command(arguments.data(), output, error_output);
}

// Expects a list that ends in null and names the program first. Returns the exit status, non-zero
// included, and leaves judging it to the caller; exceptions stand for a command that could not be
// run or was ended by a signal.
int LinuxHelper::execute_command(const char *const arguments[], std::string &output, std::string &error_output)
{
    std::string text;
    for (const char *const *argument = arguments; *argument; ++argument)
        text += std::string(" ") + *argument;
    log_line("\t\t* LinuxHelper::execute_command - executing\n\t\t\t\t\t\t" + text, 20);
    // A stopped run starts nothing more, unless the stop waits for this
    // script to run.
    const bool held = stop_signal_held();
    if (!held)
        stop_if_signalled();

    Pipe output_pipe, error_pipe;
    if (!output_pipe.open() || !error_pipe.open())
        throw INSTALLER_EXCEPTION("execute_command", "Failed to create pipe");
    set_nonblocking(output_pipe.read_end.get());
    set_nonblocking(error_pipe.read_end.get());

    // Cleared before the fork, so that a mark left by an earlier child is dropped without losing
    // the end of the new one.
    child_exited = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_child_exit;
    sigemptyset(&action.sa_mask);
    // SA_NOCLDSTOP leaves the flag alone when a child is merely suspended.
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    ChildSignalBlock signals;
    // Buffered output would otherwise be written a second time by the child,
    // and the program it starts may read the log.
    std::cout.flush();
    // With null, flushes the open stdio output streams, not just standard output.
    std::fflush(nullptr);
    flush_log();
    pid_t child = fork();
    if (child < 0)
        throw INSTALLER_EXCEPTION("execute_command", "Failed to fork");
    if (child == 0)
        execute_command_child(output_pipe, error_pipe, arguments, signals.original(), held);

    // The caller's strings are emptied only once the child runs; when the pipes or the fork fail
    // they keep their old contents.
    output.clear();
    error_output.clear();
    int exit_status;
    try {
        exit_status = execute_command_parent(output_pipe, error_pipe, child, output, error_output, signals, held);
    } catch (const InstallerException &) {
        // A script ended by the stop signal passed on is the stop, no failure of its own.
        if (!held)
            stop_if_signalled();
        throw;
    }
    // Catches a stop that came while the script ran but did not end it, before its exit status is
    // handed back as an ordinary result.
    if (!held)
        stop_if_signalled();
    return exit_status;
}
