#include "MachineLock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallerException.h"

namespace {

// A path replaced between its open and its lock is opened again, so often.
const int lock_attempts = 10;

std::string system_error(const std::string &text)
{
    return text + ": " + std::strerror(errno);
}

// What the holder wrote into the lock file: its process and start time.
std::string holder_of(const std::string &path)
{
    safe_file::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    char text[256];
    ssize_t got = fd.is_open() ? pread(fd.get(), text, sizeof text - 1, 0) : 0;
    std::string holder(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    holder = holder.substr(0, holder.find('\n'));
    return holder.empty() ? "process unknown" : holder;
}

// Whether the path, looked up now, still names the open file.
bool still_named(int fd, const std::string &path, bool follow)
{
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || (follow ? stat(path.c_str(), &named) : lstat(path.c_str(), &named)) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The descriptor of the handed-over number when it is open on the path,
// else -1. Whatever it is, no program the run starts gets it.
int handed_over_descriptor(const std::string &number, const std::string &path, bool follow)
{
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int fd = std::stoi(number);
    if (fd <= STDERR_FILENO || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return still_named(fd, path, follow) ? fd : -1;
}

// Opens the path with open_path and locks it, again while the path comes
// to name another file in between. A handed-over descriptor is tried
// first: locking it again keeps the lock it holds, and fails like any
// other while another run holds it.
template <typename Open>
void open_locked(safe_file::FileDescriptor &fd, const std::string &path, const std::string &lock_path, bool follow,
                 int handed_over, Open open_path)
{
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        fd.reset(attempt == 0 && handed_over >= 0 ? handed_over : open_path());
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            fd.reset();
            if (error == EWOULDBLOCK)
                throw INSTALLER_EXCEPTION("MachineLock", "Another run holds the lock " + lock_path + " (" +
                                                             holder_of(lock_path) +
                                                             "); one run at a time may change this machine");
            errno = error;
            throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to lock " + path));
        }
        if (still_named(fd.get(), path, follow))
            return;
    }
    fd.reset();
    throw INSTALLER_EXCEPTION("MachineLock", "Failed to lock " + path + ": it is replaced again and again");
}

}

MachineLock::MachineLock(const std::string &path, const std::string &handed_over)
{
    const std::string directory_path = safe_file::parent_of(path);
    if ((errno = safe_file::create_directories(directory_path)) != 0)
        throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to create directory " + directory_path));

    // "<directory> <file>", as keep_across_exec writes it.
    std::string::size_type blank = handed_over.find(' ');
    int handed_directory = -1, handed_file = -1;
    if (blank != std::string::npos) {
        handed_directory = handed_over_descriptor(handed_over.substr(0, blank), directory_path, true);
        handed_file = handed_over_descriptor(handed_over.substr(blank + 1), path, false);
    }

    open_locked(directory, directory_path, path, true, handed_directory, [&] {
        int fd = open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to open the directory " + directory_path));
        return fd;
    });
    // The file alone still keeps out a run of an earlier build. A link
    // planted at the path would have the holder's text written through it.
    open_locked(file, path, path, false, handed_file, [&] {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0)
            throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to open the lock file " + path));
        struct stat status;
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(fd);
            throw INSTALLER_EXCEPTION("MachineLock", "The lock file " + path + " is not a regular file");
        }
        return fd;
    });

    char started[64];
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
    std::string holder = "process " + std::to_string(getpid()) + ", started " + started + "\n";
    // Only the refusal of a later run reads this; failing to write it is no
    // reason to stop.
    if (ftruncate(file.get(), 0) == 0) {
        ssize_t ignored = pwrite(file.get(), holder.data(), holder.size(), 0);
        (void)ignored;
    }
}

std::string MachineLock::keep_across_exec()
{
    fcntl(directory.get(), F_SETFD, 0);
    fcntl(file.get(), F_SETFD, 0);
    return std::to_string(directory.get()) + " " + std::to_string(file.get());
}

void MachineLock::close_on_exec()
{
    fcntl(directory.get(), F_SETFD, FD_CLOEXEC);
    fcntl(file.get(), F_SETFD, FD_CLOEXEC);
}
