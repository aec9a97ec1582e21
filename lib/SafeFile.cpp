/*
 * Writes, copies and removes files and directory trees, and answers questions about paths. The
 * operations that return int give 0 or an errno value. Both atomic writers go through
 * write_through_temp, which fills a temporary file beside the target and renames it over the
 * target, so a reader sees the old content or the new; copy_tree uses the same route for each
 * file. own_name_prefix builds name beginnings that fit the file system's limit, and
 * remove_leftovers deletes entries that carry such a beginning plus a random part. Directory
 * identity is decided by device and inode, not by path text.
 */
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace safe_file {

namespace {

// A new file beside the target, removed unless it was renamed into place.
class TempFile
{
public:
    // "/a/b.conf" gives "/a/.b.conf.XXXXXX". Staying in the target's directory matters because
    // rename does not work across file systems. mkostemp writes the chosen characters into name
    // itself, which the later rename and unlink rely on.
    explicit TempFile(const std::string &target)
    {
        std::string::size_type slash = target.rfind('/');
        std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
        name = target.substr(0, start) + "." + target.substr(start) + ".XXXXXX";
        fd = mkostemp(&name[0], O_CLOEXEC);
        created = fd >= 0;
    }
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (created && !committed)
            unlink(name.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    int get() const { return fd; }
    int close()
    {
        int result = ::close(fd);
        // Cleared even when close fails, so the destructor does not close a descriptor number that
        // may have been given out again.
        fd = -1;
        return result;
    }
    int rename_to(const std::string &target)
    {
        int result = ::rename(name.c_str(), target.c_str());
        committed = result == 0;
        return result;
    }

private:
    std::string name;
    int fd;
    bool created;
    bool committed = false;
};

int write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // write may take only part: with 4 of 10 bytes taken, the loop goes on with the 6 that
        // start at data + 4.
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The steps every atomic write ends with; fill writes the data.
template <typename Fill>
int write_through_temp(const std::string &path, mode_t mode, bool sync, Fill fill)
{
    TempFile temp(path);
    // errno is copied into the result before temp's destructor runs, so its close and unlink
    // cannot change the error returned.
    if (temp.get() < 0)
        return errno;
    // mkostemp creates the file for its owner only. fchmod ignores the umask, so the file has
    // exactly this mode before it gets its final name.
    if (fchmod(temp.get(), mode) != 0)
        return errno;
    if (int error = fill(temp.get()))
        return error;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (sync && fsync(temp.get()) != 0)
        return errno;
    // A full disk can show up only here on some file systems.
    if (temp.close() != 0)
        return errno;
    if (temp.rename_to(path) != 0)
        return errno;
    // Syncing the directory makes the rename itself durable. An error from here is returned
    // although the new file is already in place.
    return sync ? sync_directory(parent_of(path)) : 0;
}

} // namespace

void FileDescriptor::reset(int new_fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = new_fd;
}

int create_directories(const std::string &dir)
{
    // "/a/b" makes "/a" and then "/a/b"; starting at 1 skips the leading slash. The last round has
    // slash at npos, where substr gives the whole path.
    for (std::string::size_type slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string prefix = dir.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), directory_mode) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

int write_file_atomically(const std::string &path, const std::string &data, mode_t mode, bool sync)
{
    return write_through_temp(path, mode, sync, [&data](int fd) { return write_all(fd, data.data(), data.size()); });
}

int copy_file_atomically(const std::string &source, const std::string &destination, bool sync)
{
    FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (in.get() < 0 || fstat(in.get(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    // The mask drops write permission for group and others and the special bits: 0664 becomes
    // 0644, 04755 becomes 0755.
    return write_through_temp(destination, status.st_mode & 0755, sync, [&in](int fd) {
        // Large reads: the copy should cost no more than the disk does.
        std::vector<char> buffer(128 * 1024);
        for (;;) {
            ssize_t got = read(in.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got == 0)
                return 0;
            if (int error = write_all(fd, buffer.data(), static_cast<std::size_t>(got)))
                return error;
        }
    });
}

int copy_tree(const std::string &source, const std::string &destination, bool follow_links)
{
    // A directory already there is merged into: files with the same names are replaced and others
    // stay. The first error ends the copy and leaves what was copied so far.
    if (mkdir(destination.c_str(), directory_mode) != 0) {
        struct stat status;
        if (errno != EEXIST)
            return errno;
        // An existing link there is not a directory of ours.
        if (lstat(destination.c_str(), &status) != 0)
            return errno;
        if (!S_ISDIR(status.st_mode))
            return ENOTDIR;
    }
    std::error_code error;
    fs::directory_iterator entries(source, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const std::string from = source + "/" + name, to = destination + "/" + name;
        // The link itself is examined, so a link to a directory is never descended into, even with
        // follow_links, and cannot lead the recursion in a circle.
        fs::file_status own = entries->symlink_status(error);
        if (error)
            break;
        // A separate error variable, so a link without a target is skipped instead of ending the
        // loop through error.
        std::error_code dangling;
        bool file = fs::is_regular_file(own) ||
                    (follow_links && fs::is_symlink(own) && fs::is_regular_file(entries->status(dangling)));
        int result = 0;
        if (fs::is_directory(own))
            result = copy_tree(from, to, follow_links);
        else if (file)
            result = copy_file_atomically(from, to);
        if (result != 0)
            return result;
    }
    return error ? error.value() : 0;
}

std::string parent_of(const std::string &path)
{
    // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string without_final_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

namespace {

bool same_file(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}

bool is_root_directory(const std::string &path)
{
    std::error_code error;
    // Resolves links and ".." even when the end of the path does not exist: "/gone/.." is
    // recognised as the root without a "/gone".
    const fs::path resolved = fs::weakly_canonical(path, error);
    struct stat status, root;
    return stat(error ? path.c_str() : resolved.c_str(), &status) == 0 && stat("/", &root) == 0 &&
           same_file(status, root);
}

// True also when path is dir itself; false when path cannot be opened as a directory. From
// "/a/b/c" with dir "/a" the walk compares c, b and then a.
bool lies_within(const std::string &path, const std::string &dir)
{
    struct stat target, current;
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (stat(dir.c_str(), &target) != 0 || !fd.is_open() || fstat(fd.get(), &current) != 0)
        return false;
    // Up by "..", as the kernel resolves it, to the root, whose ".." is itself.
    while (!same_file(current, target)) {
        struct stat above;
        // openat runs as the argument, before reset closes the descriptor it starts from.
        fd.reset(openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.is_open() || fstat(fd.get(), &above) != 0 || same_file(above, current))
            return false;
        current = above;
    }
    return true;
}

int remove_tree(const std::string &path)
{
    std::error_code error;
    // Links are removed, not followed, and a path that does not exist counts as success.
    fs::remove_all(path, error);
    return error ? error.value() : 0;
}

namespace {

std::string sha256_text(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    char text[2 * EVP_MAX_MD_SIZE + 1];
    // Only an allocation inside OpenSSL can fail either.
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        OPENSSL_buf2hexstr_ex(text, sizeof text, nullptr, digest, length, '\0') != 1)
        throw std::bad_alloc();
    return text;
}

}

std::string own_name_prefix(const std::string &directory, const std::string &name, const std::string &marker,
                            std::size_t reserve)
{
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 on failure or when there is no limit; NAME_MAX then stands in.
    const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::string whole = "." + name + marker;
    // Names that fit keep the form earlier runs left behind.
    if (whole.size() + reserve <= name_max)
        return whole;
    // The digest covers the whole name, so two long names that agree up to the cut still get
    // different prefixes.
    const std::string digest = "~" + sha256_text(name);
    // With a limit of 255, a marker of 5 and a reserve of 6, 255 - (1 + 65 + 5 + 6) leaves 178
    // bytes of the name. std::min keeps the unsigned subtraction from wrapping around.
    std::size_t cut = name_max - std::min(name_max, 1 + digest.size() + marker.size() + reserve);
    // Steps back over UTF-8 continuation bytes so that the cut does not split a character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
        --cut;
    return "." + name.substr(0, cut) + digest + marker;
}

namespace {

// The six characters mkstemp and mkdtemp put in place of XXXXXX.
bool is_template_filling(const std::string &text)
{
    if (text.size() != 6)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool is_leftover_name(const std::string &name, const std::string &prefix, const std::vector<std::string> &endings)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = name.substr(prefix.size());
    for (const std::string &ending : endings)
        if (rest.size() == 6 + ending.size() && rest.compare(6, std::string::npos, ending) == 0 &&
            is_template_filling(rest.substr(0, 6)))
            return true;
    return false;
}

}

void remove_leftovers(const std::string &directory, const std::string &prefix, mode_t type,
                      const std::vector<std::string> &endings)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory.c_str()), closedir);
    if (!dir)
        return;
    while (struct dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat status;
        // The entry must match by name, by its own type with links not followed, and by owner.
        // Failures to remove it are not reported.
        if (!is_leftover_name(name, prefix, endings) ||
            fstatat(dirfd(dir.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            (status.st_mode & S_IFMT) != type || status.st_uid != geteuid())
            continue;
        if (type == S_IFDIR)
            remove_tree(directory + "/" + name);
        else
            unlinkat(dirfd(dir.get()), name.c_str(), 0);
    }
}

int sync_directory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The error is saved before close, which could overwrite errno.
    int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

}
