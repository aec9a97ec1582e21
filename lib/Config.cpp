#include "Config.h"

#include "InstallerException.h"

std::string Config::get_value(const char *name, bool required) const
{
    auto found = values.find(name);
    if (found != values.end())
        return found->second;
    if (required)
        throw INSTALLER_EXCEPTION("get_value", std::string("Variable '") + name + "' is empty");
    return std::string();
}

void Config::set_value(const char *name, const char *value)
{
    values[name] = value;
    ++change_count;
}
