#ifndef ZEM_STAGED_DIRECTORY_H
#define ZEM_STAGED_DIRECTORY_H

#include <string>

// A directory rebuilt whole or not at all: the new content is written into a
// fresh directory beside it, starting as a copy of the current one, and
// swapped in by one rename at commit. Without commit (an error on the way)
// the current directory stays as it was and the new one is removed. A link
// in place of the directory is replaced, never followed.
class StagedDirectory
{
public:
    // dir: the directory's path followed by "/". A path without the final
    // "/" names files glued to it, not a directory: then each file is still
    // written whole, but in place and without the swap.
    explicit StagedDirectory(const std::string &dir);
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory &) = delete;
    StagedDirectory &operator=(const StagedDirectory &) = delete;

    // Where the new content goes, ending like dir.
    const std::string &root() const { return staging_root; }
    // Syncs the new content, swaps it in and removes the old one.
    void commit();

private:
    void start_from_current();

    std::string final_dir;
    std::string staging_dir;
    std::string staging_root;
};

#endif
