/*
 * Works out the directory part of the path a program was started by, and folds redundant
 * separators in such a path.
 */
#include "ProgramDirectory.h"

#include "OSHelper.h"

namespace {

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    // Each search starts again at the front, so whole runs collapse: "///" becomes "//", then "/".
    // This ends only while to does not contain from.
    for (std::string::size_type at = text.find(from); at != std::string::npos; at = text.find(from))
        text.replace(at, from.size(), to);
}

}

std::string program_directory(const char *argv0, OSHelper &os_helper)
{
    std::string path = argv0 ? argv0 : "";
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (path[0] == '/')
        return path.substr(0, slash + 1);
    return os_helper.get_absolute_path(path.substr(0, slash)) + "/";
}

std::string normalize_program_directory(std::string directory)
{
    replace_all(directory, "/./", "/");
    replace_all(directory, "//", "/");
    return directory;
}
