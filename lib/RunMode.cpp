/*
 * Copies the settings into a plain value, so a later change to the configuration leaves a mode
 * already read as it was.
 */
#include "RunMode.h"

#include "Config.h"

RunMode RunMode::read(const Config &config)
{
    RunMode mode;
    mode.action = config.get_value("action", false);
    mode.repairing = config.get_value("installation_type", false) == "repair";
    mode.listing = mode.action == "list";
    mode.cache_only = config.get_value("repository", false) == "cached";
    mode.update = config.get_value("update", false);
    return mode;
}
