/*
 * Keeps the settings of a run as strings under their names and derives checked values from them.
 * Lookups go through get_value, which distinguishes an absent name from a present one and hands a
 * present empty string on unchanged. On top of it sit the component name sets and the directory
 * checks: get_directory refuses unusable values and completes the cache path, while
 * check_directories runs the checks for both directories early. Where a directory is refused, the
 * message names the setting to change.
 */
#include "Config.h"

#include <sys/stat.h>

#include "InstallerException.h"
#include "SafeFile.h"

std::string Config::get_value(const char *name, bool required) const
{
    // Presence in the map decides, not the text: a setting stored as an empty string is returned
    // even when required is true, so callers that need text test for it themselves, as
    // get_directory does.
    auto found = values.find(name);
    if (found != values.end())
        return found->second;
    if (required)
        throw INSTALLER_EXCEPTION("get_value", std::string("Variable '") + name + "' is empty");
    return std::string();
}

namespace {

std::set<std::string> component_names(const std::string &components)
{
    std::set<std::string> names;
    if (components.empty())
        return names;
    // Cuts at commas and trims blanks but not TABs: "a, b c ,a" gives the two names "a" and "b c",
    // the repeat merging in the set. A piece with nothing but blanks enters as an empty name.
    for (std::string::size_type start = 0;;) {
        const std::string::size_type comma = components.find(',', start);
        const std::string piece =
            components.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::string::size_type first = piece.find_first_not_of(' ');
        names.insert(first == std::string::npos ? std::string()
                                                : piece.substr(first, piece.find_last_not_of(' ') - first + 1));
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

}

std::set<std::string> Config::get_component_names() const
{
    return component_names(get_value("components", false));
}

std::set<std::string> Config::get_given_component_names() const
{
    return component_names(get_value("components_cli", false));
}

void Config::set_value(const char *name, const char *value)
{
    values[name] = value;
    ++change_count;
}

std::string Config::get_directory(const char *name) const
{
    std::string value = get_value(name, true);
    if (value.empty())
        throw INSTALLER_EXCEPTION("get_directory", empty_directory_message(name));
    if (std::string(name) != "cached_repo")
        return value;
    // The cache is refreshed by a copy made beside it: beside the root, or
    // beside a name that ends in "." or "..", is inside it.
    if (safe_file::is_root_directory(value))
        throw INSTALLER_EXCEPTION("get_directory",
                                  "The cache directory (setting 'cached_repo') must not be the root directory");
    const std::string last = safe_file::base_name(safe_file::without_final_slashes(value));
    if (last == "." || last == "..")
        throw INSTALLER_EXCEPTION("get_directory",
                                  "The cache directory (setting 'cached_repo') must not end in '.' or '..'");
    // Its files are named by the directory name followed directly by their
    // own: without the final "/" they would land beside it, in its parent.
    if (value.back() != '/')
        value += '/';
    return value;
}

void Config::check_directories() const
{
    const std::string problem = download_directory_problem(get_value("downloaddir", true));
    if (!problem.empty())
        throw INSTALLER_EXCEPTION("get_directory", problem);
    get_directory("cached_repo");
}

std::string Config::download_directory_problem(const std::string &value)
{
    if (value.empty())
        return empty_directory_message("downloaddir");
    // The downloads create what is missing below what exists.
    for (std::string::size_type slash = value.find('/', 1);; slash = value.find('/', slash + 1)) {
        // For "/a/b/c" the parts tried are "/a", "/a/b" and, with slash at npos, the whole value.
        // The search began at position 1, so a leading slash gives no empty part.
        const std::string part = value.substr(0, slash);
        struct stat status;
        // A part that stat cannot reach ends the walk with no problem reported, whatever the
        // reason it failed.
        if (stat(part.c_str(), &status) != 0)
            return std::string();
        if (!S_ISDIR(status.st_mode))
            return "The download directory (setting 'downloaddir') '" + value + "' cannot be used: '" + part +
                   "' is not a directory";
        if (slash == std::string::npos)
            return std::string();
    }
}

std::string Config::empty_directory_message(const std::string &name)
{
    std::string what = name == "cached_repo" ? "cache directory" : "download directory";
    return "The " + what + " (setting '" + name + "') must not be empty";
}
