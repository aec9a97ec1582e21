#include "StagedDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallerException.h"
#include "Logger.h"
#include "SafeFile.h"

namespace {

InstallerException failure(const std::string &dir, const std::string &step, int error)
{
    return INSTALLER_EXCEPTION("StagedDirectory",
                               "Failed to " + step + " '" + dir + "' - " + std::strerror(error));
}

// The new content is built in ".", the directory's name (shortened where it
// is long), this marker and mkdtemp's six characters, a name that marks it
// as this program's own.
const char staging_marker[] = ".zem-setup-new-";
// Where the old content goes on a file system without the exchange.
const char old_ending[] = ".old";

std::string staging_prefix(const std::string &dir)
{
    return safe_file::own_name_prefix(safe_file::parent_of(dir), safe_file::base_name(dir), staging_marker,
                                      std::strlen("XXXXXX") + std::strlen(old_ending));
}

}

StagedDirectory::StagedDirectory(const std::string &dir)
{
    if (dir.empty() || dir.back() != '/') {
        staging_root = dir;
        return;
    }
    final_dir = safe_file::without_final_slashes(dir);
    const std::string parent = safe_file::parent_of(final_dir);
    if (int error = safe_file::create_directories(parent))
        throw failure(parent, "create directory", error);
    // Beside the root ("/" is its own parent) or beside ".", the new directory
    // would be inside the one it starts as a copy of, and the copy would take
    // in itself.
    struct stat status;
    if (lstat(final_dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        safe_file::lies_within(parent, final_dir))
        throw INSTALLER_EXCEPTION("StagedDirectory",
                                  "Failed to copy '" + final_dir + "' - the copy would be inside it");
    // What a run that died while building left beside the directory.
    const std::string prefix = staging_prefix(final_dir);
    safe_file::remove_leftovers(parent, prefix, S_IFDIR, {"", old_ending});

    std::string::size_type slash = final_dir.rfind('/');
    std::string name = final_dir.substr(0, slash == std::string::npos ? 0 : slash + 1) + prefix + "XXXXXX";
    if (!mkdtemp(&name[0]))
        throw failure(final_dir, "create a directory beside", errno);
    staging_dir = name;
    staging_root = staging_dir + "/";
    // The destructor does not run for a constructor that throws.
    try {
        start_from_current();
    } catch (...) {
        safe_file::remove_tree(staging_dir);
        throw;
    }
}

void StagedDirectory::start_from_current()
{
    if (chmod(staging_dir.c_str(), safe_file::directory_mode) != 0)
        throw failure(staging_dir, "set the mode of", errno);
    struct stat status;
    if (lstat(final_dir.c_str(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        // Files of earlier runs that are not written again stay.
        if (int error = safe_file::copy_tree(final_dir, staging_dir, false))
            throw failure(final_dir, "copy", error);
    } else if (Logger *logger = get_logger()) {
        logger->log("[WARNING] '" + final_dir + "' is not a directory, it is replaced by one", 5);
    }
}

StagedDirectory::~StagedDirectory()
{
    if (!staging_dir.empty())
        safe_file::remove_tree(staging_dir);
}

void StagedDirectory::commit()
{
    if (staging_dir.empty())
        return;
    int fd = open(staging_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw failure(staging_dir, "open", errno);
    // One sync of the file system instead of one per file.
    int synced = syncfs(fd) == 0 ? 0 : errno;
    close(fd);
    if (synced != 0)
        throw failure(staging_dir, "sync", synced);

    struct stat status;
    bool present = lstat(final_dir.c_str(), &status) == 0;
    // Exchanged, the old directory takes the staging name and is removed there.
    int result = present ? renameat2(AT_FDCWD, staging_dir.c_str(), AT_FDCWD, final_dir.c_str(), RENAME_EXCHANGE)
                         : rename(staging_dir.c_str(), final_dir.c_str());
    std::string old_dir = staging_dir;
    if (result != 0 && present && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the exchange: two renames, a short gap between.
        old_dir = staging_dir + old_ending;
        result = rename(final_dir.c_str(), old_dir.c_str());
        if (result == 0 && (result = rename(staging_dir.c_str(), final_dir.c_str())) != 0) {
            int error = errno;
            rename(old_dir.c_str(), final_dir.c_str());
            errno = error;
        }
    }
    if (result != 0)
        throw failure(final_dir, "replace", errno);
    staging_dir.clear();
    if (present)
        safe_file::remove_tree(old_dir);
    safe_file::sync_directory(safe_file::parent_of(final_dir));
}
