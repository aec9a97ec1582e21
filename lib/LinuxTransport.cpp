#include "LinuxTransport.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Config.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"
#include "SafeFile.h"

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

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

using Visit = std::function<bool(const std::string &)>;

// The entries below a directory, each directory before what it holds and
// entries in the order the directory keeps them, as find lists them; names
// match as find's -name matches them. Stops once visit takes a path.
bool walk_below(const std::string &directory, const std::string &pattern, const Visit &visit)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir)
        return false;
    const std::string prefix = directory.back() == '/' ? directory : directory + "/";
    while (struct dirent *entry = readdir(dir.get())) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        std::string path = prefix + name;
        if (fnmatch(pattern.c_str(), name, 0) == 0 && visit(path))
            return true;
        bool subdirectory = entry->d_type == DT_DIR;
        struct stat status;
        if (entry->d_type == DT_UNKNOWN)
            subdirectory = lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if (subdirectory && walk_below(path, pattern, visit))
            return true;
    }
    return false;
}

// find's search from one starting point: the point itself counts too, and a
// symbolic link given without a trailing "/" is not followed.
bool find_name(const std::string &start, const std::string &pattern, const Visit &visit)
{
    const std::string trimmed = safe_file::without_final_slashes(start);
    struct stat status;
    if (lstat(start.c_str(), &status) != 0)
        return false;
    if (fnmatch(pattern.c_str(), safe_file::base_name(trimmed).c_str(), 0) == 0 && visit(start))
        return true;
    return S_ISDIR(status.st_mode) && walk_below(start, pattern, visit);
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
        return config->get_cached_repo_dir() + path;
    return config->get_directory("downloaddir") + "/" + path;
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
    // under the same name.
    std::string directory = config->get_directory("downloaddir");
    std::string name = safe_file::base_name(path);
    log_line("\tExecuting 'find " + directory + " -name " + name + "'", 20);
    // Searched in-process: a child process per package cost more than the
    // search itself.
    return find_name(directory, name, [&](const std::string &candidate) {
        log_line("\t\tChecking '" + candidate + "'", 20);
        if (get_file_md5(candidate.c_str()) != md5)
            return false;
        log_line("\t\tCreating hard link from '" + candidate + "' to '" + local_path + "', will create hard link", 10);
        os_helper->create_dest_dir(local_path);
        if (link(candidate.c_str(), local_path.c_str()) != 0)
            throw INSTALLER_EXCEPTION("find_file", "Failed to create hard link from '" + candidate + "' to '" +
                                                       local_path + "':\n" + std::strerror(errno));
        return true;
    });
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
