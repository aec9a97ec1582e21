#include "SelfRestart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "InstallerException.h"
#include "Logger.h"
#include "MachineLock.h"
#include "StopSignals.h"

namespace {

// Its value names the lock's descriptors.
const char restart_mark[] = "ZEM_SETUP_AFTER_SELF_UPDATE";

struct RestartMark
{
    bool found;
    std::string value;
};

const RestartMark &restart_mark_found()
{
    static const RestartMark mark = [] {
        const char *value = std::getenv(restart_mark);
        RestartMark found{value != nullptr, value ? value : ""};
        unsetenv(restart_mark);
        return found;
    }();
    return mark;
}

bool is_executable_file(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

}

void restart_program(const char *name, char *const argv[], MachineLock &lock)
{
    // A stop from here on waits for the restarted program, which takes it at
    // its first stopping point; one noted already stops the run here.
    HeldStopSignals held;
    stop_if_signalled();
    std::cout.flush();
    std::fflush(stdout);
    flush_log();

    // A relative or empty entry would start whatever file of that name lies
    // in the current directory, as root.
    const char *path = std::getenv("PATH");
    std::string entries = path ? path : "";
    std::string::size_type start = 0;
    while (start <= entries.size()) {
        std::string::size_type colon = entries.find(':', start);
        std::string entry = entries.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        start = colon == std::string::npos ? entries.size() + 1 : colon + 1;
        if (entry.empty() || entry[0] != '/')
            continue;
        std::string candidate = entry + "/" + name;
        if (is_executable_file(candidate)) {
            setenv(restart_mark, lock.keep_across_exec().c_str(), 1);
            execv(candidate.c_str(), argv);
            const int error = errno;
            lock.close_on_exec();
            unsetenv(restart_mark);
            throw INSTALLER_EXCEPTION("restart_program", "cannot execute '" + candidate + "': " + std::strerror(error));
        }
    }
    throw INSTALLER_EXCEPTION("restart_program", "'" + std::string(name) + "' was not found in " +
                                                     (path ? "the absolute entries of PATH '" + entries + "'"
                                                           : std::string("PATH: PATH is not set")));
}

bool started_by_self_update()
{
    return restart_mark_found().found;
}

std::string handed_over_lock()
{
    return restart_mark_found().value;
}
