/*
 * Adds a refusal of unsupported distributions to the generic operating-system set-up.
 */
#include "ZEMLinuxHelper.h"

#include "Config.h"
#include "InstallerException.h"

void ZEMLinuxHelper::init(Config *config)
{
    LinuxHelper::init(config);
    // Runs after the base detection, whose result get_distribution reports; an unsupported system
    // leaves init by exception.
    check_distribution(config);
}

void ZEMLinuxHelper::check_distribution(Config *config)
{
    // Only the exact value "yes" skips the check.
    if (config->get_value("skip_distr_check", false) == "yes")
        return;
    // RHEL 3 to 5.6, RHEL 6 and 6.1, SLES 9 to 11; not 24, RHEL 5.7.
    int code = get_distribution();
    if ((code >= 15 && code <= 23) || (code >= 25 && code <= 29))
        return;
    throw INSTALLER_EXCEPTION("init", "Unsupported Linux distribution.\nZEM 6.0 can be installed on RHEL 3, RHEL 4, "
                                      "RHEL 5, RHEL 6, CentOS 3, CentOS 4, CentOS 5, CentOS 6, SLES9, SLES 10, "
                                      "SLES11 only.");
}
