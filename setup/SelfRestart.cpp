#include "SelfRestart.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Logger.h"

namespace {

const char restart_mark[] = "ZEM_SETUP_AFTER_SELF_UPDATE";

bool is_executable_file(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

}

int restart_program(const char *name, char *const argv[])
{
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
            setenv(restart_mark, "1", 1);
            execv(candidate.c_str(), argv);
            unsetenv(restart_mark);
            return -1;
        }
    }
    return -1;
}

bool started_by_self_update()
{
    static const bool restarted = [] {
        bool marked = std::getenv(restart_mark) != nullptr;
        unsetenv(restart_mark);
        return marked;
    }();
    return restarted;
}
