#ifndef ZEM_MACHINE_LOCK_H
#define ZEM_MACHINE_LOCK_H

#include <string>

#include "SafeFile.h"

// Held for a whole run, so that one run at a time reads the repository,
// runs configuration scripts and changes the RPM database. The lock goes
// with the process, however it ends.
class MachineLock
{
public:
    // Creates the missing directories of the path. A lock that another
    // process holds is refused at once: InstallerException naming that
    // process.
    explicit MachineLock(const std::string &path);
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

private:
    // The lock file's directory is locked too: a cleanup that removes or
    // replaces the file leaves it, so a later run is still refused.
    safe_file::FileDescriptor directory;
    safe_file::FileDescriptor file;
};

#endif
