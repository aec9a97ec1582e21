/*
 * Joins the shared ZEM detection to the batch interface. init sets the flags that
 * on_requested_component later reads, so it has to run before components are requested.
 */
#include "ZEMBatchUIHelper.h"

#include "Component.h"
#include "Logger.h"

void ZEMBatchUIHelper::init(Config *config, OSHelper *os_helper)
{
    // Detection takes no arguments and works on the config and os_helper members, so the base
    // set-up goes first.
    BatchUIHelper::init(config, os_helper);
    determin_installed_virtualization_technologies();
}

void ZEMBatchUIHelper::on_requested_component(Component *component)
{
    // The first group of ids depends on Calderra, the second on Brannock Server; other ids pass
    // without a word.
    switch (component->component_id) {
    case 205:
    case 212:
    case 219:
    case 222:
        if (!calderra_installed)
            get_logger()->log("[WARNING] Brannock Calderra Containers software is not installed or its version is "
                              "not suitable (should be at least 4.0 + update 400006), but component '" +
                                  component->name + "' is selected to be installed.",
                              0);
        break;
    case 206:
    case 221:
        if (!brannock_server_installed)
            get_logger()->log("[WARNING] Brannock Server is not installed or its version is not suitable, but "
                              "component '" + component->name + "' is selected to be installed.",
                              0);
        break;
    default:
        break;
    }
}

bool ZEMBatchUIHelper::show_installed_version(std::vector<Distributive> *distributives,
                                              ComponentDependenciesChecker *checker)
{
    // Throws when the machine is refused, and then no installed versions are reported.
    perform_virtualization_check();
    return BatchUIHelper::show_installed_version(distributives, checker);
}
