/*
 * Finds out which virtualization products a machine has and draws the product's decisions from
 * that. Detection queries packages and the running kernel's modules, raises the flags and writes
 * "vt" and the repository addresses into the config. The component rules and
 * perform_virtualization_check only read those flags, so detection has to come first; without it
 * each machine looks like one without virtualization. The closing note goes by the installed
 * versions in the distributives instead.
 */
#include "ZEMUIHelper.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Config.h"
#include "Distributive.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"
#include "PackageHelper.h"
#include "PasswordMask.h"
#include "VersionRelease.h"

namespace {

// The maker's download server; a repository naming it is taken for a
// default of an earlier run.
const char default_repository_host[] = "repo.brannock.example";
// Both addresses contain the host name that choose_default_repository searches for, so either one
// is recognised as a default in a later run.
const std::string agent_repository = std::string("http://") + default_repository_host + "/zem/repo/agent";
const std::string management_node_repository = std::string("http://") + default_repository_host + "/zem/repo/mn";

VersionRelease version_of(const char *version, const char *release)
{
    VersionRelease value;
    value.version = version;
    value.release = release;
    return value;
}

// Descending, so that lower_bound finds the greatest entry not above a version.
using TorqVersions = std::map<VersionRelease, std::string, std::greater<VersionRelease>>;
const TorqVersions torq_versions = {
    {version_of("4.0.0", "0"), "TORQ4"},
    {version_of("5.0.0", "0"), "TORQ5"},
    {version_of("6.0.0", "0"), "DAX6"},
};

// get_final_note filters by the range from kelvane_id to calderra_agent_id, so these four ids have
// to stay together in this order.
const int kelvane_id = 219;
const int management_server_id = 220;
const int brannock_server_agent_id = 221;
const int calderra_agent_id = 222;

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

bool query(PackageHelper *packages, const char *name, std::vector<VersionRelease> &versions)
{
    PackageItem item;
    item.name = name;
    // Callers use versions.front() and versions.back() right after a true result, so they count on
    // at least one entry then.
    return packages->get_installed_package_versions(item, versions, false);
}

// The machine's name for the login address: the domain name when it has
// one, else the host name; empty when the host name cannot be had.
std::string machine_name()
{
    // Room for 1024 characters, and always terminated even when a name
    // fills it.
    char name[1025] = {};
    // The size passed is one less than the buffer, which leaves room for the terminator.
    if (getdomainname(name, sizeof name - 1) == 0) {
        name[sizeof name - 1] = '\0';
        // Linux reports "(none)" while no domain name is set, so that counts as having none.
        if (name[0] != '\0' && std::strcmp(name, "(none)") != 0)
            return name;
    }
    // Clears what the domain name query left behind before the buffer is used again.
    std::memset(name, 0, sizeof name);
    if (gethostname(name, sizeof name - 1) != 0) {
        log_line(std::string("Failed to call 'gethostname' - ") + std::strerror(errno), 2);
        return std::string();
    }
    name[sizeof name - 1] = '\0';
    return name;
}

}

// The normal case: the real file system root and the system's own uname.
ZEMUIHelper::ZEMUIHelper() : ZEMUIHelper("/", ::uname)
{
}

// All flags start false and detection only ever raises them, so a probe that finds nothing has
// nothing to reset.
ZEMUIHelper::ZEMUIHelper(const std::string &system_root, UnameFunction uname_function)
    : calderra_installed(false), brannock_server_installed(false), orv40_installed(false), orv40_up_to_date(false),
      zem45beta_installed(false), system_root(system_root), uname_function(std::move(uname_function))
{
}

PackageHelper *ZEMUIHelper::package_helper() const
{
    const OSHelper *os = os_helper;
    return os->get_package_helper();
}

// ---- Detection ----

void ZEMUIHelper::determin_installed_virtualization_technologies()
{
    // A TORQ machine counts as having both products, so the single probes are left out there.
    // Otherwise Calderra and Brannock Server are looked for independently, and both flags can end
    // up set.
    log_line("Determining installed virtualization technologies", 2);
    PackageHelper *packages = package_helper();

    log_line("\tChecking if this is TORQ", 10);
    if (is_torq()) {
        calderra_installed = true;
        brannock_server_installed = true;
    } else {
        log_line("\t\tThis is not TORQ", 10);
        log_line("\tChecking if Calderra is installed", 10);
        std::vector<VersionRelease> versions;
        if (query(packages, "calderra-release", versions)) {
            log_line("\t\tCalderra " + versions.front().to_string() +
                         " is installed, will install ZEM Agent for Calderra and ZEM Kelvane by default",
                     10);
            calderra_installed = true;
            // Starts at the lowest value and is overwritten step by step: 4.8.0 passes through all
            // three and ends at MERV47. The comparisons are strict, so 4.7.0 with release 0 stays
            // at MERV46.
            config->set_value("vt", "MERV40");
            if (versions.back() > version_of("4.6.0", "0"))
                config->set_value("vt", "MERV46");
            if (versions.back() > version_of("4.7.0", "0"))
                config->set_value("vt", "MERV47");
        } else {
            log_line("\t\tCalderra is not installed, will not install ZEM Agent for Calderra by default", 10);
        }
        check_brannock_server();
        // The older management products matter only beside Calderra, so their flags stay false on
        // other machines.
        if (calderra_installed)
            check_calderra_management();
    }
    // Has to be last, because the choice depends on both product flags.
    choose_default_repository();
}

bool ZEMUIHelper::is_torq()
{
    PackageHelper *packages = package_helper();
    std::vector<VersionRelease> versions;
    // The second package name is asked for only when the first is not installed.
    if (!query(packages, "brannock-server-bm-release", versions) &&
        !query(packages, "brannock-server-bm-mac-release", versions))
        return false;

    // With the keys descending, 5.3.0 passes over 6.0.0 and stops at 5.0.0, giving TORQ5; 7.0.0
    // stops at once at 6.0.0, giving DAX6.
    TorqVersions::const_iterator found = torq_versions.lower_bound(versions.back());
    // A version below 4.0.0 has no entry and is not taken for TORQ, so the caller goes on to the
    // single probes.
    if (found == torq_versions.end())
        return false;
    log_line("\t\t" + found->second + " " + versions.front().to_string() +
                 " is installed, will install ZEM Agent for Calderra, ZEM Kelvane and ZEM Agent for Brannock Server "
                 "by default",
             10);
    config->set_value("vt", found->second);
    return true;
}

void ZEMUIHelper::check_brannock_server()
{
    log_line("\tChecking if Brannock Server is installed", 10);
    struct utsname system;
    if (uname_function(&system) != 0)
        throw INSTALLER_EXCEPTION("determin_installed_virtualization_technologies",
                                  std::string("Failed to call 'uname' - ") + std::strerror(errno));
    // Built from the release of the running kernel, so a module installed for another kernel does
    // not count.
    std::string module = std::string("/lib/modules/") + system.release + "/extra/brannock/bnk_hypervisor.ko";
    log_line("\t\tChecking if file '" + module + "' exists.", 10);

    std::string root = system_root;
    // The module path brings its own leading slash: "/" shrinks to an empty root and "/tmp/root/"
    // to "/tmp/root".
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    struct stat status;
    // Any failure of stat counts as not installed, not just a missing file.
    if (stat((root + module).c_str(), &status) == 0) {
        log_line("\t\tBrannock Server is installed, will install ZEM Agent for Brannock Server by default", 10);
        brannock_server_installed = true;
    } else {
        log_line("\t\tBrannock Server is not installed, will not install ZEM Agent for Brannock Server by default",
                 10);
    }
}

// The earlier management products that can sit on a Calderra machine.
void ZEMUIHelper::check_calderra_management()
{
    PackageHelper *packages = package_helper();
    log_line("\tChecking if Brannock Orvelle 4.0 is installed", 10);
    std::vector<VersionRelease> versions;
    if (query(packages, "calderra-tools", versions)) {
        log_line("\t\tORV " + versions.front().to_string() + " is installed", 10);
        orv40_installed = true;
        // Strictly newer: release 472 of 4.0.0 itself is not up to date, and
        // perform_virtualization_check then refuses the machine.
        if (versions.back() > version_of("4.0.0", "472")) {
            orv40_up_to_date = true;
            log_line("Brannock Orvelle 4.0 software is up to date", 2);
        }
        // Once Orvelle is found the beta is not looked for, so one detection never sets both
        // flags.
        return;
    }

    log_line("\tChecking if Brannock Zemlane 4.5 Beta is installed", 10);
    // Only this exact version and release is the beta; any other zem-release leaves the flag
    // alone.
    if (query(packages, "zem-release", versions) && versions.back() == version_of("4.5", "1195.6")) {
        zem45beta_installed = true;
        log_line("Brannock Zemlane 4.5 Beta is installed", 2);
    }
}

void ZEMUIHelper::choose_default_repository()
{
    std::string default_repository = agent_repository;
    // The agent repository serves a machine with either product; the management one is for a
    // machine with neither.
    if (!brannock_server_installed && !calderra_installed) {
        log_line("No virtualization techologies found on the node, Management Server will be installed by default",
                 10);
        default_repository = management_node_repository;
    }
    // Stored in any case, even when the operator's own address stays in use below.
    config->set_value("repository_default", default_repository);

    std::string repository = config->get_value("repository", false);
    // An address given on the command line is never replaced. A configured one gives way only when
    // it is empty or names the default host, so that a default saved for the other kind of machine
    // is corrected; any other host is kept.
    if (config->get_value("repository_cli", false).empty() &&
        (repository.empty() || repository.find(default_repository_host) != std::string::npos)) {
        // The address may carry a user:password part.
        log_line("Current 'repository' value: " + mask_address_password(repository), 10);
        log_line("Setting 'repository' value to " + default_repository, 10);
        config->set_value("repository", default_repository);
    }
}

// ---- Component rules and closing note ----

bool ZEMUIHelper::is_default_component(int component_id)
{
    // Kelvane and the Calderra agent go with Calderra, the Brannock Server agent with its own
    // product. Every other id is a default only on a machine without either product.
    switch (component_id) {
    case kelvane_id:
    case calderra_agent_id:
        return calderra_installed;
    case brannock_server_agent_id:
        return brannock_server_installed;
    default:
        return !calderra_installed && !brannock_server_installed;
    }
}

bool ZEMUIHelper::is_always_installed_component(int component_id)
{
    if (config->get_value("skip_always_installed_components_check", false) == "yes")
        return false;
    // Narrower than is_default_component: Kelvane is a default on a Calderra machine but not
    // compulsory, and of the remaining components only the Management Server can be compulsory.
    switch (component_id) {
    case calderra_agent_id:
        return calderra_installed;
    case brannock_server_agent_id:
        return brannock_server_installed;
    case management_server_id:
        return !calderra_installed && !brannock_server_installed;
    default:
        return false;
    }
}

std::string ZEMUIHelper::get_final_note(const std::vector<Distributive> *distributives)
{
    // A component that no distributive lists is missing here, and reading it with [] below gives
    // false.
    std::map<int, bool> installed;
    for (const Distributive &distributive : *distributives)
        for (const auto &entry : distributive.components)
            if (entry.first >= kelvane_id && entry.first <= calderra_agent_id)
                installed[entry.first] = !entry.second.installed_versions.empty();

    std::string note;
    if (installed[management_server_id]) {
        std::string name = machine_name();
        // Without a machine name there is no address to offer, so the login line is left out.
        if (!name.empty())
            note = "To log in to Brannock Zemlane Control Center, open http://" + name + " in your browser.\n";
    }
    bool calderra_agent = installed[calderra_agent_id];
    bool brannock_server_agent = installed[brannock_server_agent_id];
    if (calderra_agent || brannock_server_agent) {
        // The text so far ends in a line break, so one more makes a blank line between the
        // paragraphs.
        if (!note.empty())
            note += "\n";
        // Each part below ends in a blank, so the sentence joins up with one agent or both: "with
        // ZEM Agent for Calderra and ZEM Agent for Brannock Server installed".
        note += "To manage the physical server with ";
        if (calderra_agent)
            note += "ZEM Agent for Calderra ";
        if (brannock_server_agent)
            note += std::string(calderra_agent ? "and " : "") + "ZEM Agent for Brannock Server ";
        note += "installed, register it in your Brannock Zemlane Control Center.\n";
    }
    if (installed[kelvane_id]) {
        if (!note.empty())
            note += "\n";
        note += "The ZEM Kelvane component installed, you can manage Containers with the corresponding offline "
                "management enabled by opening http://<Container_IP_address>:4643 in your browser.";
    }
    return note;
}

// ---- Refusals ----

void ZEMUIHelper::perform_virtualization_check()
{
    // This setting turns off all the refusals below, not just those about missing virtualization.
    if (config->get_value("skip_virtualization_installed_check", false) == "yes")
        return;
    std::string action = config->get_value("action", false);
    // Listing and uninstalling stay possible on a machine where an installation would be refused.
    if (action == "uninstall" || action == "list")
        return;

    // The first rule that matches throws, so the operator sees one reason at a time. The
    // management node is refused with either product; the two rules after it concern only Calderra
    // machines and hold for any other collection.
    if (calderra_installed || brannock_server_installed) {
        std::string collection = config->get_value("distributive_collection", true);
        if (collection == "zem_mn")
            throw INSTALLER_EXCEPTION("perform_virtualization_check",
                                      std::string("ZEM Management Node should not be installed on top of node with "
                                                  "virtualization technology.\n") +
                                          (calderra_installed ? "You can create special container and install "
                                                                "Management Node into it."
                                                              : "You can create special virtual machine and install "
                                                                "Management Node into it."));
        if (calderra_installed && orv40_installed && !orv40_up_to_date)
            throw INSTALLER_EXCEPTION("perform_virtualization_check",
                                      "ZEM Agent cannot be installed on node with non up-to-date ORV 4.0 "
                                      "installation. Please install ORV 4.0 HF12 and restart Brannock Zemlane "
                                      "setup.\n");
        if (calderra_installed && zem45beta_installed)
            throw INSTALLER_EXCEPTION("perform_virtualization_check",
                                      "ZEM Agent cannot be installed on node with ZEM 4.5 Beta installation. Please "
                                      "uninstall ZEM 4.5 Beta and restart Brannock Zemlane setup.\n");
        // Keeps the last rule for machines without either product.
        return;
    }

    // The reverse case: an agent needs a product to manage. Collections other than "zem_agent"
    // pass here.
    if (config->get_value("distributive_collection", true) == "zem_agent")
        throw INSTALLER_EXCEPTION("perform_virtualization_check",
                                  "ZEM Agent cannot be installed on top of node without virtualization technology.\n");
}
