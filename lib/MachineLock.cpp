#include "MachineLock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallerException.h"
#include "SafeFile.h"

namespace {

std::string system_error(const std::string &text)
{
    return text + ": " + std::strerror(errno);
}

// What the holder wrote into the file: its process and start time.
std::string holder_of(int fd)
{
    char text[256];
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    holder = holder.substr(0, holder.find('\n'));
    return holder.empty() ? "process unknown" : holder;
}

}

MachineLock::MachineLock(const std::string &path) : fd(-1)
{
    std::string directory = path.substr(0, path.rfind('/'));
    if (!directory.empty() && (errno = safe_file::create_directories(directory)) != 0)
        throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to create directory " + directory));
    // A link planted at the path would have the holder's text written
    // through it.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to open the lock file " + path));
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        throw INSTALLER_EXCEPTION("MachineLock", "The lock file " + path + " is not a regular file");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        std::string holder = holder_of(fd);
        close(fd);
        if (error == EWOULDBLOCK)
            throw INSTALLER_EXCEPTION("MachineLock", "Another run holds the lock " + path + " (" + holder +
                                                         "); one run at a time may change this machine");
        errno = error;
        throw INSTALLER_EXCEPTION("MachineLock", system_error("Failed to lock " + path));
    }

    char started[64];
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
    std::string holder = "process " + std::to_string(getpid()) + ", started " + started + "\n";
    // Only the refusal of a later run reads this; failing to write it is no
    // reason to stop.
    if (ftruncate(fd, 0) == 0) {
        ssize_t ignored = pwrite(fd, holder.data(), holder.size(), 0);
        (void)ignored;
    }
}

MachineLock::~MachineLock()
{
    close(fd);
}
