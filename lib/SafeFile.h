#ifndef ZEM_SAFE_FILE_H
#define ZEM_SAFE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

// Writes that never follow a link planted at the target: the data goes into
// a new file beside the target (mkstemp creates it with O_EXCL) that is then
// renamed over it, so the target is either the old file or the whole new one.
// Each returns 0 or the errno of the step that failed; nothing is left behind
// on failure.
namespace safe_file {

// Directories this program creates: never writable by group or others,
// whatever the umask.
constexpr mode_t directory_mode = 0755;

// A file descriptor closed when it goes or is replaced.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd; }
    bool is_open() const { return fd >= 0; }
    void reset(int new_fd = -1);

private:
    int fd;
};

// Creates dir and every missing directory above it (mode directory_mode).
int create_directories(const std::string &dir);

// sync: the file reaches the disk before the rename and the rename before
// the return. Without it the caller syncs a whole tree at once.
int write_file_atomically(const std::string &path, const std::string &data, mode_t mode, bool sync = true);

// The copy gets the source's permission bits without group/other write.
int copy_file_atomically(const std::string &source, const std::string &destination, bool sync = false);

// Copies the directory tree source to destination (created when missing):
// regular files and directories only. follow_links: a link in the source
// that leads to a regular file is copied as that file; otherwise links are
// left out.
int copy_tree(const std::string &source, const std::string &destination, bool follow_links);

// Removes path and everything below it; a link is removed, never followed.
// A missing path is no error.
int remove_tree(const std::string &path);

// The directory the path's last component is in: what comes before its
// last slash, "/" or, without a slash, ".".
std::string parent_of(const std::string &path);
// The path's last component: what follows its last slash.
std::string base_name(const std::string &path);
// The path without its final slashes; "/" stays "/".
std::string without_final_slashes(std::string path);

// Whether the path, its links and "." and ".." resolved (a part that does
// not exist yet taken as the directory it would be), is the root directory.
bool is_root_directory(const std::string &path);
// Whether the directory path is dir or lies below it, however either is
// spelled and whatever mounts lead from one to the other.
bool lies_within(const std::string &path, const std::string &dir);

// How the names of what this program makes in directory beside an entry
// named name begin: ".", the name and marker, to which reserve more bytes
// follow (the six characters mkstemp and mkdtemp fill in, an ending). Where
// that would be longer than the directory takes, the name is cut at the
// start of a character and followed by "~" and the SHA-256 of the whole
// name (upper-case hexadecimal), so that the names still belong to that one
// entry.
std::string own_name_prefix(const std::string &directory, const std::string &name, const std::string &marker,
                            std::size_t reserve);

// Removes what a run that died left in directory: the entries named prefix,
// the six letters or digits that mkstemp and mkdtemp fill in, and one of the
// endings, that are of the type (S_IFREG or S_IFDIR) and owned by this
// process's user. A link is never followed nor removed; nothing else in the
// directory is touched.
void remove_leftovers(const std::string &directory, const std::string &prefix, mode_t type,
                      const std::vector<std::string> &endings = {""});

// fsync of a directory, so that renames in it are on the disk.
int sync_directory(const std::string &dir);

}

#endif
