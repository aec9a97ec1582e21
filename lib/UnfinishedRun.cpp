#include "UnfinishedRun.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "InstallerException.h"
#include "Logger.h"
#include "SafeFile.h"

namespace {

std::string one_line(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}

UnfinishedRun::UnfinishedRun(const std::string &cache_dir) : mark(cache_dir)
{
    while (mark.size() > 1 && mark.back() == '/')
        mark.pop_back();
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
    std::ifstream in(mark);
    if (!in.is_open())
        return false;
    log_file.clear();
    components.clear();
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
