/*
 * Derives a package's name and version purely from its file name by counting separators from the
 * right. For "dir/my-tool-1.2-3.i386.rpm" the name is "my-tool", the version "1.2" and the release
 * "3".
 */
#include "Package.h"

#include "InstallerException.h"

namespace {

// The last occurrence of c before position pos, or npos.
std::string::size_type find_before(const std::string &text, char c, std::string::size_type pos)
{
    // At position 0, pos - 1 would wrap round to npos and rfind would search the whole text.
    if (pos == std::string::npos || pos == 0)
        return std::string::npos;
    return text.rfind(c, pos - 1);
}

}

std::string Package::get_name() const
{
    // Counting from the right keeps dashes inside the name. With fewer than two dashes the whole
    // file name is kept, less its directories.
    std::string::size_type second_last = find_before(filename, '-', filename.rfind('-'));
    std::string name = second_last == std::string::npos ? filename : filename.substr(0, second_last);

    std::string::size_type separator = name.find_last_of("/\\");
    if (separator != std::string::npos)
        name.erase(0, separator + 1);
    return name;
}

VersionRelease Package::get_version() const
{
    std::string::size_type p1 = filename.rfind('-');
    std::string::size_type p2 = find_before(filename, '-', p1);
    // In the usual form the last dot precedes "rpm" and the one before it the architecture, which
    // bounds the release.
    std::string::size_type d1 = filename.rfind('.');
    std::string::size_type d2 = find_before(filename, '.', d1);
    if (p1 == std::string::npos || p2 == std::string::npos || d1 == std::string::npos)
        throw INSTALLER_EXCEPTION("get_version", "Failed to get package version: package (id=" + std::to_string(id) +
                                                     ", filename=" + filename + ") does not seems to be an rpm one");

    VersionRelease result;
    result.version = filename.substr(p2 + 1, p1 - p2 - 1);
    // The release stops before the architecture, unless that dot lies before it.
    if (d2 == std::string::npos || d2 < p1 + 1)
        result.release = filename.substr(p1 + 1);
    else
        result.release = filename.substr(p1 + 1, d2 - p1 - 1);
    return result;
}
