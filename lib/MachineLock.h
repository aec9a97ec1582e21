#ifndef ZEM_MACHINE_LOCK_H
#define ZEM_MACHINE_LOCK_H

#include <string>

#include "SafeFile.h"

// Held for a whole run, so that one run at a time reads the repository,
// runs configuration scripts and changes the RPM database. The lock goes
// with the process, however it ends; only the restart after a self-update
// takes it along.
class MachineLock
{
public:
    // Creates the missing directories of the path. A lock that another
    // process holds is refused at once: InstallerException naming that
    // process. handed_over is what keep_across_exec gave the program this
    // process was before its restart: descriptors of this lock are taken
    // over as they are, anything else in it counts for nothing.
    explicit MachineLock(const std::string &path, const std::string &handed_over = "");
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    // Right before the exec of the restart: the descriptors stay open
    // across it; the text names them for the restarted program.
    std::string keep_across_exec();
    // After an exec that failed: no program started later gets them.
    void close_on_exec();

private:
    // The lock file's directory is locked too: a cleanup that removes or
    // replaces the file leaves it, so a later run is still refused.
    safe_file::FileDescriptor directory;
    safe_file::FileDescriptor file;
};

#endif
