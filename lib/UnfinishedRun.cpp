#include "UnfinishedRun.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallerException.h"
#include "Logger.h"
#include "SafeFile.h"

namespace {

// Far more than the log name and the component names of any run.
constexpr off_t max_mark_size = 1 << 20;

void warn(const std::string &text)
{
    if (Logger *logger = get_logger())
        logger->log("[WARNING] " + text, 0);
}

// The mark's text, when the path names a regular file of at most
// max_mark_size bytes. Anything else planted there (a FIFO that would block
// the open, a link, a huge sparse file) is not read.
bool read_regular_mark(const std::string &path, std::string &text)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > max_mark_size)
        return false;
    safe_file::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open() || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    char buffer[4096];
    text.clear();
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > static_cast<std::size_t>(max_mark_size))
            return false;
    }
}

std::string one_line(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}

UnfinishedRun::UnfinishedRun(const std::string &cache_dir) : mark(safe_file::without_final_slashes(cache_dir))
{
    if (!mark.empty())
        mark += ".unfinished";
}

void UnfinishedRun::record(const std::string &log_file, const std::vector<std::string> &components) const
{
    if (mark.empty())
        return;
    std::string text = one_line(log_file) + "\n";
    for (const std::string &component : components)
        text += one_line(component) + "\n";
    std::string::size_type slash = mark.rfind('/');
    int error = slash == std::string::npos || slash == 0 ? 0 : safe_file::create_directories(mark.substr(0, slash));
    if (error == 0)
        error = safe_file::write_file_atomically(mark, text, 0644);
    if (error != 0)
        throw INSTALLER_EXCEPTION("record", "Failed to record the run in '" + mark + "' - " + std::strerror(error));
}

bool UnfinishedRun::read(std::string &log_file, std::vector<std::string> &components) const
{
    if (mark.empty())
        return false;
    struct stat status;
    if (lstat(mark.c_str(), &status) != 0)
        return false;
    log_file.clear();
    components.clear();
    std::string text;
    if (!read_regular_mark(mark, text)) {
        // Still a mark, of a run unknown: a plain one takes its place, so
        // that it lasts until the cache is brought up to date.
        warn("'" + mark + "' is not a regular file of at most " + std::to_string(max_mark_size) +
             " bytes; it is replaced");
        int error = safe_file::remove_tree(mark);
        if (error == 0)
            error = safe_file::write_file_atomically(mark, "\n", 0644);
        if (error != 0)
            warn("Failed to replace '" + mark + "' - " + std::strerror(error));
        return true;
    }
    std::istringstream in(text);
    std::getline(in, log_file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            components.push_back(line);
    return true;
}

void UnfinishedRun::clear() const
{
    if (mark.empty() || unlink(mark.c_str()) == 0 || errno == ENOENT)
        return;
    int error = errno;
    if (Logger *logger = get_logger())
        logger->log("[WARNING] Failed to remove '" + mark + "' - " + std::strerror(error), 1);
}
