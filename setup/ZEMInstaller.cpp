/*
 * Passes the cross-component check on to the generic installer unchanged.
 */
#include "ZEMInstaller.h"

void ZEMInstaller::check_cross_requirements(bool also_clear)
{
    Installer::check_cross_requirements(also_clear);
}
