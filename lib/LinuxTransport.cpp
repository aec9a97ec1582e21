#include "LinuxTransport.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "Config.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"

namespace {

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

bool leaves_repository(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return true;
    for (std::string::size_type start = 0;;) {
        std::string::size_type slash = path.find('/', start);
        std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        if (path.compare(start, end - start, "..") == 0)
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

std::string base_name(const std::string &path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}

bool LinuxTransport::is_remote_repository()
{
    std::string repository = config->get_value("repository", true);
    return repository != "local" && repository != "standalone" && repository != "cached";
}

std::string LinuxTransport::get_local_path(const std::string &path)
{
    if (leaves_repository(path))
        throw INSTALLER_EXCEPTION("get_local_path", "Repository path '" + path + "' leads outside the repository");
    if (config->get_value("repository", true) == "cached")
        return config->get_cached_repo_dir() + "/" + path;
    return config->get_value("downloaddir", true) + "/" + path;
}

bool LinuxTransport::find_file(const std::string &path, const std::string &md5)
{
    if (md5.empty())
        return false;
    std::string local_path = get_local_path(path);
    if (get_file_md5(local_path.c_str()) == md5)
        return true;
    if (!is_remote_repository())
        return false;

    // A stale copy never survives: the caller fetches the file afresh.
    os_helper->remove_file(local_path);

    // A package fetched earlier for another update lies elsewhere in the tree
    // under the same name; no shell sees the directory or the name.
    std::string directory = config->get_value("downloaddir", true);
    std::string name = base_name(path);
    log_line("\tExecuting 'find " + directory + " -name " + name + "'", 20);
    const char *arguments[] = {"find", directory.c_str(), "-name", name.c_str(), nullptr};
    std::string output, error_output;
    try {
        os_helper->execute_command(arguments, output, error_output);
    } catch (const InstallerException &) {
        return false;
    }

    for (std::string::size_type start = 0, end; (end = output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string candidate = output.substr(start, end - start);
        log_line("\t\tChecking '" + candidate + "'", 20);
        if (get_file_md5(candidate.c_str()) != md5)
            continue;
        log_line("\t\tCreating hard link from '" + candidate + "' to '" + local_path + "', will create hard link", 10);
        os_helper->create_dest_dir(local_path);
        if (link(candidate.c_str(), local_path.c_str()) != 0)
            throw INSTALLER_EXCEPTION("find_file", "Failed to create hard link from '" + candidate + "' to '" +
                                                       local_path + "':\n" + std::strerror(errno));
        return true;
    }
    return false;
}

void LinuxTransport::download_file(const std::string &path, UIProgress *progress, std::uint64_t max_size)
{
    std::string local_path = get_local_path(path);
    if (is_remote_repository()) {
        log_line("Downloading file " + path + " to " + local_path, 1);
        curl_download_file(path, local_path, progress, max_size);
        return;
    }
    struct stat status;
    if (stat(local_path.c_str(), &status) != 0)
        throw INSTALLER_EXCEPTION("download_file", "File " + local_path + " is not available");
}

std::string LinuxTransport::make_repository_url(const std::string &path)
{
    return config->get_value("repository", true) + "/" + path;
}
