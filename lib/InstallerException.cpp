/*
 * Turns an operation, a source path and a line into the short text that names the place of an
 * error, dropping directory and extension.
 */
#include "InstallerException.h"


std::string installer_where(const char *operation, const char *file, int line)
{
    std::string path(file);
    std::string::size_type slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);

    // Framework classes are named as the build sees them from setup/.
    std::string source = name;
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // The slash in "/lib" keeps a directory such as /src/mylib out, and the size test keeps size()
    // - 4 from wrapping round.
    if (dir == "lib" || (dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/lib") == 0))
        source = "../lib/" + name;

    return std::string(operation) + " at " + source + ":" + std::to_string(line);
}
