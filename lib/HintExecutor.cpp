/*
 * Gives the base runner hooks that do nothing: a group passes through with no script run, no
 * progress text and no script planned, so there is work only where a derived class overrides a
 * hook.
 */
#include "HintExecutor.h"

// All pointers start null. init fills only the first three; component_flags and journal stay null
// until they are assigned directly, so an override must not follow them before that.
HintExecutor::HintExecutor() : config(nullptr), os_helper(nullptr), transport(nullptr), component_flags(nullptr), journal(nullptr)
{
}

void HintExecutor::init(Config *config, OSHelper *os_helper, Transport *transport)
{
    this->config = config;
    this->os_helper = os_helper;
    this->transport = transport;
}

bool HintExecutor::skip_package_check(Component *)
{
    return false;
}

void HintExecutor::begin_hints(int, PackagesByType &, std::vector<PackageItem> &, std::vector<PackageItem> &,
                               std::vector<PackageItem> &, UIProgress *, UIProgress *, const std::string &)
{
}

void HintExecutor::end_hints(int, PackagesByType &, std::vector<PackageItem> &, std::vector<PackageItem> &,
                             std::vector<PackageItem> &, UIProgress *, UIProgress *, const std::string &)
{
}

void HintExecutor::process_hint(const std::string &, const std::string &, Component *, UIProgress *,
                                const std::string &)
{
}

std::string HintExecutor::get_progress_text(const std::string &, int)
{
    return std::string();
}

std::vector<PlannedScript> HintExecutor::planned_scripts(const std::string &)
{
    return std::vector<PlannedScript>();
}

void HintExecutor::run_owed_script(const PlannedScript &, UIProgress *)
{
}
