/*
 * Refuses, by throwing, repository text that carries path syntax; both checks return silently when
 * the text passes, and both build their message with refusal.
 */
#include "RepositoryName.h"

#include <sstream>

#include "InstallerException.h"

namespace {

bool has_parent_component(const std::string &name)
{
    std::istringstream parts(name);
    std::string part;
    // Whole components are compared, so "a/../b" is refused while "a..b/c" passes.
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return true;
    return false;
}

std::string refusal(const char *what, const std::string &value)
{
    return std::string("Refused ") + what + " '" + value + "' from the repository";
}

}

void check_repository_file_name(const char *what, const std::string &name)
{
    if (name.empty() || name[0] == '/' || has_parent_component(name))
        throw INSTALLER_EXCEPTION("check_repository_file_name", refusal(what, name));
}

void check_repository_version_text(const char *what, const std::string &text)
{
    if (text.find('/') != std::string::npos)
        throw INSTALLER_EXCEPTION("check_repository_version_text", refusal(what, text));
}
