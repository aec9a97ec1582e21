/*
 * Turns the numeric distribution and vendor codes into short names by table lookup; a code outside
 * its table reads "unknown".
 */
#include "OSHelper.h"

namespace {

// Indexed by distribution code; codes without a short name read "unknown".
const char *const distribution_names[] = {
    "unknown", "unknown", "unknown", "RH73",    "RH90",    "FC1",     "FC2",     "FC3",    "FC4",
    "FC5",     "FC7",     "FC8",     "FC11",    "FC12",    "FC13",    "RHEL3",   "RHEL4",  "RHEL5",
    "RHEL5.1", "RHEL5.2", "RHEL5.3", "RHEL5.4", "RHEL5.5", "RHEL5.6", "RHEL5.7", "RHEL6",  "RHEL6.1",
    "SLES9",   "SLES10",  "SLES11",  "unknown", "W2K3",    "W2K8",
};

const char *const vendor_names[] = {"unknown", "RH", "SLES", "Microsoft"};

// N is deduced from the array, so the bound follows a table that grows. Codes -1 and N both give
// "unknown".
template <std::size_t N>
std::string name_of(const char *const (&names)[N], int code)
{
    return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : "unknown";
}

}

std::string OSHelper::get_distribution_name()
{
    return name_of(distribution_names, distribution);
}

std::string OSHelper::get_vendor_name()
{
    return name_of(vendor_names, vendor);
}
