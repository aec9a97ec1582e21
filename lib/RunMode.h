#ifndef ZEM_RUN_MODE_H
#define ZEM_RUN_MODE_H

#include <string>

class Config;

// What a run is asked to do, as the settings and the user's answers tell it:
// read in one place, where the run settles it, never piecemeal.
struct RunMode
{
    // "install", "install_components", "install_updates", "list",
    // "uninstall", or empty before the full screen's choice.
    std::string action;
    bool repairing = false;
    bool listing = false;
    // The repository is the cache directory: the run reads nothing else.
    bool cache_only = false;
    // The version the command line names (-u), or empty.
    std::string update;

    static RunMode read(const Config &config);
    // A batch run is asked for its components by name.
    bool batch() const { return !action.empty(); }
    // Neither a listing nor a run from the cache writes the cache.
    bool may_refresh_cache() const { return !listing && !cache_only; }
};

#endif
