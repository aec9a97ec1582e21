#include "Repository.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <sys/stat.h>

#include "Config.h"
#include "Distributive.h"
#include "InstallerException.h"
#include "Logger.h"
#include "OSHelper.h"
#include "PackageHelper.h"
#include "RepositoryName.h"
#include "SafeFile.h"
#include "StagedDirectory.h"
#include "Transport.h"
#include "XmlQuery.h"
#include "XmlText.h"

namespace {

void log_line(const std::string &text, int level)
{
    if (Logger *logger = get_logger())
        logger->log(text, level);
}

const char *file_of(xmlDoc *doc)
{
    return doc->URL ? reinterpret_cast<const char *>(doc->URL) : "";
}

// The text of an element the format requires to hold some. Reading on with a
// missing version would give a value that fails later, far from its cause.
std::string required_text(const char *operation, xmlDoc *doc, xmlNode *node)
{
    std::optional<std::string> text = element_text(doc, node);
    if (!text) {
        std::string parent = node->parent ? reinterpret_cast<const char *>(node->parent->name) : "";
        throw InstallerException(installer_where(operation, __FILE__, __LINE__),
                                 "Element '" + std::string(reinterpret_cast<const char *>(node->name)) + "' of '" +
                                     parent + "' has no text in file " + file_of(doc));
    }
    return *text;
}

VersionRelease version_release(const std::string &version, const std::string &release)
{
    VersionRelease value;
    value.version = version;
    value.release = release;
    return value;
}

// The distributive id of the nearest enclosing distributive element; 0 when
// it has none.
int enclosing_distributive_id(xmlDoc *doc, xmlNode *node)
{
    for (xmlNode *parent = node->parent; parent; parent = parent->parent) {
        if (!is_element(parent, "distributive"))
            continue;
        for (xmlNode *child = parent->children; child; child = child->next)
            if (is_element(child, "distributive_id"))
                return element_int(doc, child);
        return 0;
    }
    return 0;
}

// One description file for one reader: parsed and checked when made, freed
// with the parser cleaned up when the reader is done, on every path.
struct ParsedFile {
    XmlParserCleanup cleanup;
    XmlDocHolder doc;
    xmlNode *root = nullptr;

    ParsedFile(Repository &repository, const std::string &path, const char *root_name)
    {
        repository.load_xml_file(path, root_name, doc, root);
    }
    xmlDoc *get() const { return doc.get(); }
};

}


Repository::Repository() : selfupdate_distributive_id(0), transport(nullptr), config(nullptr), os_helper(nullptr)
{
}

bool Repository::is_local_copy_layout() const
{
    std::string kind = config->get_value("repository", true);
    return kind == "cached" || kind == "standalone";
}

void Repository::init(Config *config, Transport *transport, OSHelper *os_helper, UIProgress *progress)
{
    this->config = config;
    this->transport = transport;
    this->os_helper = os_helper;
    summary.clear();
    license.clear();
    selfupdate_distributive_id = 0;

    const std::string separator(1, os_helper->get_path_separator());
    base_dir = config->get_value("repository", true) == "standalone" ? "installer" + separator : std::string();
    std::string family = os_helper->get_os_family();
    std::string machine = family == "windows" ? "i386" : os_helper->get_arch();
    platform_dir = family + separator + machine + separator;
    prefix = base_dir + platform_dir;

    parse_product_xml(progress);
    transport->download_file(library_path(), progress);
    transport->download_file(history_path(), progress);
    cached_repo_dir = config->get_cached_repo_dir();
}

void Repository::load_xml_file(const std::string &path, const std::string &root_name, XmlDocHolder &doc,
                               xmlNode *&root)
{
    std::string local = transport->get_local_path(path);
    // No network, no external DTD or entity loading, no entity substitution;
    // parser messages would only garble the screen.
    doc.reset(xmlReadFile(local.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc)
        throw INSTALLER_EXCEPTION("load_xml_file", "Failed to load file - " + local);
    root = xmlDocGetRootElement(doc.get());

    if (!root || xmlStrcmp(root->name, BAD_CAST root_name.c_str()) != 0)
        throw INSTALLER_EXCEPTION("load_xml_file", "Incorrect " + root_name + ".xml file format");
    std::optional<std::string> version = attribute_text(root, "version");
    if (!version)
        throw INSTALLER_EXCEPTION("load_xml_file",
                                  "Incorrect " + root_name + ".xml file format - root node is missing version attribute");
    double value = std::strtod(version->c_str(), nullptr);
    if (value == 1.0)
        return;

    std::ostringstream message;
    message << "Repository version is " << value << " and current installer supports " << 1.0 << "\n";
    if (value > 1.0)
        message << "You need to upgrade installer first\n"
                << "Self updates are not implemented currenlty\n";
    throw INSTALLER_EXCEPTION("load_xml_file", message.str());
}

void Repository::parse_product_xml(UIProgress *progress)
{
    product_xml_path = (is_local_copy_layout() ? base_dir : prefix) + "product.xml";
    transport->download_file(product_xml_path, progress);

    ParsedFile file(*this, product_xml_path, "product");

    std::string name, collection;
    for (xmlNode *child = file.root->children; child; child = child->next) {
        if (is_element(child, "desc")) {
            for (xmlNode *item = child->children; item; item = item->next) {
                std::optional<std::string> text = element_text(file.get(), item);
                if (!text)
                    continue;
                if (is_element(item, "name"))
                    name = *text;
                else if (is_element(item, "distributive_collection"))
                    collection = *text;
                else if (is_element(item, "summary"))
                    summary = *text;
                else if (is_element(item, "license"))
                    license = *text;
            }
        } else if (is_element(child, "selfupdate_distributive_id")) {
            selfupdate_distributive_id = element_int(file.get(), child);
        }
    }

    config->set_value("distributive_collection", collection);
    if (name != config->get_product())
        throw INSTALLER_EXCEPTION("parse_product_xml",
                                  "Provided repository is for product " + name + ", not for " + config->get_product());
}

bool Repository::get_self_update_distributive(Distributive &out)
{
    if (selfupdate_distributive_id == 0)
        return false;
    out = Distributive(selfupdate_distributive_id, "Self update distributive", "", true);
    return true;
}

void Repository::get_distributives(std::vector<Distributive> &out)
{
    out.clear();
    ParsedFile file(*this, library_path(), "library");

    XmlQuery query(file.get(), "//library/distributives/distributive");
    if (query.nodes().empty())
        throw INSTALLER_EXCEPTION("get_distributives", "Empty product list in library.xml");
    for (xmlNode *node : query.nodes()) {
        int id = 0;
        std::string name, description;
        for (xmlNode *child = node->children; child; child = child->next) {
            if (is_element(child, "distributive_id")) {
                id = element_int(file.get(), child);
            } else if (is_element(child, "name") || is_element(child, "description")) {
                std::optional<std::string> text = element_text(file.get(), child);
                if (text)
                    (is_element(child, "name") ? name : description) = *text;
            }
        }
        if (id == 0 || name.empty())
            throw INSTALLER_EXCEPTION("get_distributives", "Incomplete product definition id=" + std::to_string(id) +
                                                               ", name='" + name + "'");
        out.push_back(Distributive(id, name.c_str(), description.c_str(), id == selfupdate_distributive_id));
    }
}

void Repository::get_components(int distributive_id, std::map<int, Component> &components)
{
    ParsedFile file(*this, library_path(), "library");

    XmlQuery query(file.get(), "/library/distributives/distributive[distributive_id=" +
                                  std::to_string(distributive_id) + "]/components/component");
    for (xmlNode *node : query.nodes())
        parse_component_node(file.get(), node, components);
}

void Repository::parse_component_node(xmlDoc *doc, xmlNode *node, std::map<int, Component> &components)
{
    int id = 0, install_priority = 0, super_component_id = 0, action = Component::action_none;
    std::string name, type, description, major_package, upgrade_code;
    bool hidden = false, many_versions = false;

    for (xmlNode *child = node->children; child; child = child->next) {
        if (is_element(child, "component_id"))
            id = element_int(doc, child);
        else if (is_element(child, "name"))
            name = element_string(doc, child);
        else if (is_element(child, "type"))
            type = element_string(doc, child);
        else if (is_element(child, "description"))
            description = element_string(doc, child);
        else if (is_element(child, "action")) {
            std::string word = element_string(doc, child);
            if (word == "download")
                action = Component::action_download;
            else if (word == "install")
                action = Component::action_install;
        } else if (is_element(child, "install_priority"))
            install_priority = element_int(doc, child);
        else if (is_element(child, "super_component_id"))
            super_component_id = element_int(doc, child);
        else if (is_element(child, "hidden"))
            hidden = element_flag(doc, child);
        else if (is_element(child, "major_package"))
            major_package = element_string(doc, child);
        else if (is_element(child, "major_package_upgrade_code"))
            upgrade_code = element_string(doc, child);
        else if (is_element(child, "can_have_many_versions"))
            many_versions = element_flag(doc, child);
    }
    components[id] = Component(id, name, description, type, major_package, upgrade_code, install_priority,
                               many_versions, hidden, action, super_component_id);
}

void Repository::get_component_dependencies(std::map<int, std::vector<int>> &dependents)
{
    dependents.clear();
    ParsedFile file(*this, library_path(), "library");

    XmlQuery query(file.get(), "//library/component_dependencies/component_dependency");
    for (xmlNode *node : query.nodes()) {
        int required = -1, dependent = -1;
        for (xmlNode *child = node->children; child; child = child->next) {
            if (is_element(child, "required_component_id"))
                required = element_int(file.get(), child);
            else if (is_element(child, "dependent_component_id"))
                dependent = element_int(file.get(), child);
        }
        dependents[required].push_back(dependent);
    }
}

void Repository::get_branches(int distributive_id, std::vector<BranchUpdates> &branches,
                              const VersionRelease &installed)
{
    ParsedFile file(*this, history_path(), "history");

    std::string expression =
        "/history/distributives/distributive[distributive_id=" + std::to_string(distributive_id) + "]/branch";
    log_line("\tStoring updates for it (" + expression + ")", 15);
    XmlQuery query(file.get(), expression);
    for (xmlNode *node : query.nodes()) {
        BranchUpdates branch;
        process_branch_node(file.get(), node, installed, false, branch);
        if (branch.updates.empty())
            continue;
        log_line("\tAdding branch " + branch.name, 15);
        branches.push_back(branch);
    }
}

void Repository::process_branch_node(xmlDoc *doc, xmlNode *branch, const VersionRelease &installed, bool found,
                                     BranchUpdates &out)
{
    for (xmlNode *child = branch->children; child; child = child->next) {
        if (is_element(child, "name")) {
            std::optional<std::string> name = element_text(doc, child);
            if (!name)
                throw INSTALLER_EXCEPTION("process_branch_node", "Failed to get branch name from repository");
            out.name = *name;
            log_line("\t\tProcessing branch " + out.name, 15);
            continue;
        }
        if (!is_element(child, "updates"))
            continue;

        for (xmlNode *node = child->children; node; node = node->next) {
            if (!is_element(node, "update"))
                continue;
            std::string version, release, description, date;
            bool has_major = false, has_minor = false;
            int size_minor = 0, size_major = 0;
            std::vector<xmlNode *> forks;
            std::map<int, VersionRelease> components;
            for (xmlNode *item = node->children; item; item = item->next) {
                if (is_element(item, "version"))
                    version = required_text("process_branch_node", doc, item);
                else if (is_element(item, "release"))
                    release = required_text("process_branch_node", doc, item);
                else if (is_element(item, "description"))
                    description = element_string(doc, item);
                else if (is_element(item, "date"))
                    date = element_string(doc, item);
                else if (is_element(item, "has_major"))
                    has_major = element_flag(doc, item);
                else if (is_element(item, "has_minor"))
                    has_minor = element_flag(doc, item);
                else if (is_element(item, "size_minor"))
                    size_minor = element_int(doc, item);
                else if (is_element(item, "size_major"))
                    size_major = element_int(doc, item);
                else if (is_element(item, "branch"))
                    forks.push_back(item);
                else if (is_element(item, "components"))
                    parse_update_components(doc, item, components);
            }

            VersionRelease update = version_release(version, release);
            log_line("\tProcessing update " + update.to_string(), 15);
            if (update == installed) {
                found = true;
            } else if ((installed.empty() || update > installed) && (found || has_major)) {
                // Coming from outside this branch, the first update taken is
                // installed from its major content.
                if (!found) {
                    has_minor = false;
                    found = true;
                }
                out.updates.push_back(Update(update, description.c_str(), has_major, has_minor, date.c_str(),
                                             size_minor, size_major, components));
                log_line("\tAdding update " + update.to_string() + (has_major ? " major" : "") +
                             (has_minor ? " minor" : ""),
                         15);
            }

            for (xmlNode *fork : forks) {
                BranchUpdates sub_branch;
                process_branch_node(doc, fork, installed, found, sub_branch);
                if (!sub_branch.updates.empty())
                    out.add_branch(sub_branch);
            }
        }
    }
}

void Repository::parse_update_components(xmlDoc *doc, xmlNode *components, std::map<int, VersionRelease> &versions)
{
    for (xmlNode *node = components->children; node; node = node->next) {
        if (!is_element(node, "component"))
            continue;
        int id = -1;
        std::string version, release;
        for (xmlNode *item = node->children; item; item = item->next) {
            if (is_element(item, "component_id"))
                id = element_int(doc, item);
            else if (is_element(item, "version"))
                version = required_text("parse_update_components", doc, item);
            else if (is_element(item, "release"))
                release = required_text("parse_update_components", doc, item);
        }
        if (id != -1)
            versions[id] = version_release(version, release);
    }
}

bool Repository::update_has_major(int distributive_id, const VersionRelease &version)
{
    if (version.modifier != VersionRelease::none)
        return false;
    ParsedFile file(*this, history_path(), "history");

    XmlQuery query(file.get(), "//update[version=$version and release=$release]",
                   {{"version", version.version}, {"release", version.release}});
    for (xmlNode *update : query.nodes()) {
        if (enclosing_distributive_id(file.get(), update) != distributive_id)
            continue;
        bool has_major = false;
        for (xmlNode *child = update->children; child; child = child->next)
            if (is_element(child, "has_major"))
                has_major = element_flag(file.get(), child);
        return has_major;
    }
    return false;
}

VersionRelease Repository::read_version_release(xmlDoc *doc, xmlNode *element)
{
    VersionRelease value;
    for (xmlNode *child = element->children; child; child = child->next) {
        if (is_element(child, "version"))
            value.version = required_text("read_version_release", doc, child);
        else if (is_element(child, "release"))
            value.release = required_text("read_version_release", doc, child);
    }
    return value;
}

VersionRelease Repository::get_distributive_version(int distributive_id, int component_id,
                                                    const VersionRelease &component_version)
{
    VersionRelease upper, lower;
    {
        ParsedFile file(*this, history_path(), "history");

        XmlQuery query(file.get(), "/history/distributives/distributive[distributive_id=" +
                                      std::to_string(distributive_id) + "]//component[component_id=" +
                                      std::to_string(component_id) + "]");
        for (xmlNode *node : query.nodes()) {
            VersionRelease carried = read_version_release(file.get(), node);
            xmlNode *update = node->parent ? node->parent->parent : nullptr;
            VersionRelease update_version = update ? read_version_release(file.get(), update) : VersionRelease();
            if (carried == component_version) {
                upper = lower = update_version;
                break;
            }
            if (carried > component_version) {
                if (upper.empty() || upper > update_version)
                    upper = update_version;
            } else if (carried < component_version) {
                if (lower.empty() || lower < update_version)
                    lower = update_version;
            }
        }
    }
    log_line("\t\tget_distributive_version:\n\t\t\t\t\tupdate_version_upper=" + upper.to_string() +
                 "\n\t\t\t\t\tupdate_version_lower=" + lower.to_string(),
             10);

    if (upper == lower)
        return upper;
    if (!lower.empty()) {
        lower.modifier = VersionRelease::bigger;
        return lower;
    }
    upper.modifier = VersionRelease::smaller;
    return upper;
}

void Repository::get_product_releases(std::vector<ProductRelease> &out, std::vector<Distributive> &distributives)
{
    ParsedFile file(*this, history_path(), "history");

    XmlQuery query(file.get(), "//product_release");
    for (xmlNode *node : query.nodes()) {
        ProductRelease release;
        for (xmlNode *child = node->children; child; child = child->next) {
            if (is_element(child, "name")) {
                release.name = required_text("get_product_releases", file.get(), child);
            } else if (is_element(child, "description")) {
                release.description = required_text("get_product_releases", file.get(), child);
            } else if (is_element(child, "distributive")) {
                int id = 0;
                for (xmlNode *item = child->children; item; item = item->next)
                    if (is_element(item, "distributive_id"))
                        id = element_int(file.get(), item);
                release.versions[id] = read_version_release(file.get(), child);
            }
        }

        if (distributives.empty()) {
            out.push_back(release);
            continue;
        }
        for (const Distributive &distributive : distributives) {
            auto found = release.versions.find(distributive.distributive_id);
            if (found == release.versions.end() || found->second.empty())
                continue;
            const VersionRelease &installed = distributive.get_installed_version();
            if (!installed.empty() && installed < found->second) {
                out.push_back(release);
                break;
            }
        }
    }
}

std::unique_ptr<VtCompatTable> Repository::load_vtcompat(UIProgress *progress)
{
    vtcompat_xml_path = (is_local_copy_layout() ? base_dir : std::string()) + "vtcompat.xml";
    transport->download_file(vtcompat_xml_path, progress);

    ParsedFile file(*this, vtcompat_xml_path, "vtcompat");
    return std::make_unique<VtCompatTable>(file.get(), file.root);
}

// ---- Update content ----

void Repository::process_major_update(Distributive *distributive, const VersionRelease &version,
                                      UIProgress *progress)
{
    process_update(distributive, version, progress, true);
}

void Repository::process_minor_update(Distributive *distributive, const VersionRelease &version,
                                      UIProgress *progress)
{
    process_update(distributive, version, progress, false);
}

void Repository::process_update(Distributive *distributive, const VersionRelease &version, UIProgress *progress,
                                bool major)
{
    log_line("processing update " + version.version + "-" + version.release + " " + (major ? "major" : "minor"), 10);
    for (auto &entry : distributive->components)
        entry.second.clear_update_data();

    const std::string separator(1, os_helper->get_path_separator());
    const std::string update_dir = prefix + distributive->make_update_prefix(version) + separator;
    const std::string major_path = update_dir + "major/content.xml";
    const std::string minor_path = update_dir + "minor/content.xml";
    if (!major)
        transport->download_file(minor_path, progress);
    transport->download_file(major_path, progress);

    ParsedFile file(*this, major ? major_path : minor_path, "update");
    XmlQuery query(file.get(), "/update/component/component_id");
    for (xmlNode *node : query.nodes()) {
        std::string id_text = element_string(file.get(), node);
        Component &component = distributive->components[element_int(file.get(), node)];
        process_component_update(file.get(), distributive, version, &component, id_text.c_str());
    }
}

void Repository::process_component_update(xmlDoc *doc, Distributive *distributive, const VersionRelease &version,
                                          Component *component, const char *component_id_text)
{
    log_line(std::string("\tcomponent ") + component_id_text, 10);
    const std::map<std::string, std::string> id{{"id", component_id_text}};
    const std::string selected_component = "/update/component[number(component_id)=number($id)]";

    XmlQuery packages(doc, selected_component + "/install/package", id);
    for (xmlNode *package : packages.nodes()) {
        int package_id = 0;
        std::string name, file, md5, upgrade_code;
        uint32_t size = 0;
        bool skip = false;
        for (xmlNode *child = package->children; child; child = child->next) {
            if (is_element(child, "package_id")) {
                package_id = element_int(doc, child);
            } else if (is_element(child, "file")) {
                name = element_string(doc, child);
                file = name.empty() ? std::string() : get_package_file_path(distributive, version, name);
            } else if (is_element(child, "md5")) {
                md5 = element_string(doc, child);
            } else if (is_element(child, "size")) {
                size = static_cast<uint32_t>(std::strtoul(element_string(doc, child).c_str(), nullptr, 10));
            } else if (is_element(child, "condition")) {
                skip = condition_not_met(doc, child);
            } else if (is_element(child, "upgrade_code")) {
                upgrade_code = element_string(doc, child);
            }
        }
        if (skip)
            continue;
        if (file.empty() || package_id == 0)
            throw INSTALLER_EXCEPTION("process_component_update",
                                      "Incomplete package definition:\n   size=" + std::to_string(size) +
                                          "\n   file='" + file + "'\n   md5='" + md5 +
                                          "'\n   package_id=" + std::to_string(package_id));
        check_repository_file_name("package file name", name);
        log_line("\t\tpackage " + file, 10);
        component->add_package(package_id, file, md5, size, upgrade_code);
    }

    XmlQuery hints(doc, selected_component + "/hints/hint", id);
    for (xmlNode *hint : hints.nodes()) {
        std::string file = element_string(doc, hint);
        std::optional<std::string> type = attribute_text(hint, "type");
        if (!type)
            throw INSTALLER_EXCEPTION("process_component_update",
                                      "Hint '" + file + "' has no type in file " + file_of(doc));
        check_repository_file_name("hint file name", file);
        log_line("\t\thint " + file + ", type " + *type, 10);
        component->hints[*type] = file;
    }
}

bool Repository::condition_not_met(xmlDoc *doc, xmlNode *condition)
{
    bool not_met = false;
    for (xmlNode *child = condition->children; child; child = child->next) {
        if (is_element(child, "os_distr")) {
            not_met = element_string(doc, child) != os_helper->get_distribution_name();
        } else if (is_element(child, "os_vendor")) {
            not_met = element_string(doc, child) != os_helper->get_vendor_name();
        } else if (is_element(child, "arch")) {
            not_met = element_string(doc, child) != os_helper->get_arch();
        } else if (is_element(child, "installed_package")) {
            not_met = true;
            std::string name, version, release;
            for (xmlNode *item = child->children; item; item = item->next) {
                if (is_element(item, "name"))
                    name = element_string(doc, item);
                else if (is_element(item, "version"))
                    version = element_string(doc, item);
                else if (is_element(item, "release"))
                    release = element_string(doc, item);
            }
            std::vector<VersionRelease> installed;
            os_helper->get_package_helper()->get_installed_package_versions(PackageItem{name, "", ""}, installed,
                                                                            false);
            if (installed.empty()) {
                log_line("    package '" + name + "' is not installed", 15);
                continue;
            }
            log_line("    package '" + name + "' installed versions:", 15);
            for (const VersionRelease &candidate : installed) {
                log_line("      " + candidate.version + " " + candidate.release, 15);
                if ((!version.empty() && candidate.version != version) ||
                    (!release.empty() && candidate.release != release))
                    continue;
                log_line("      this version fits", 15);
                not_met = false;
                break;
            }
        }
    }
    return not_met;
}

std::string Repository::get_package_file_path(Distributive *distributive, const VersionRelease &version,
                                              const std::string &file)
{
    const std::string separator(1, os_helper->get_path_separator());
    std::string path = config->get_value("repository", true) == "standalone"
                           ? config->get_product() + separator + file
                           : prefix + distributive->make_update_prefix(version) + separator + "files" + separator +
                                 file;
    return os_helper->to_native_path(path);
}

std::string Repository::get_hints_path(const std::string &update_dir, const std::string &file)
{
    const std::string separator(1, os_helper->get_path_separator());
    return prefix + update_dir + separator + "hints" + separator + file;
}

// ---- Cached repository ----

namespace {

// The text of the last child of that name of the update's nearest enclosing
// branch; empty when there is none.
std::string enclosing_branch_text(xmlDoc *doc, xmlNode *update, const char *name)
{
    for (xmlNode *parent = update->parent; parent; parent = parent->parent) {
        if (!is_element(parent, "branch"))
            continue;
        std::string text;
        for (xmlNode *child = parent->children; child; child = child->next)
            if (is_element(child, name))
                text = element_string(doc, child);
        return text;
    }
    return std::string();
}

void add_text_child(xmlNode *parent, const char *name, const std::string &text)
{
    xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

}

void Repository::update_cached_repository(std::vector<Distributive> &distributives)
{
    log_line("Updating repository cache", 5);
    if (config->get_value("repository", true) == "cached") {
        log_line("Successfully updated repository cache", 5);
        return;
    }
    cached_repo_dir = config->get_cached_repo_dir();
    const std::string separator(1, os_helper->get_path_separator());
    // Built beside the cache and swapped in whole: a refresh that fails half
    // way (a full disk) keeps the previous cache.
    StagedDirectory cache(cached_repo_dir);
    const std::string &staged = cache.root();

    os_helper->copy_file(transport->get_local_path(product_xml_path), staged + "product.xml");
    os_helper->copy_file(transport->get_local_path(library_path()), staged + platform_dir + "library.xml");
    if (!vtcompat_xml_path.empty())
        os_helper->copy_file(transport->get_local_path(vtcompat_xml_path), staged + "vtcompat.xml");

    ParsedFile history(*this, history_path(), "history");
    log_line("\tCreating history.xml", 10);
    XmlDocHolder cached(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *root = xmlNewDocNode(cached.get(), nullptr, BAD_CAST "history", nullptr);
    xmlDocSetRootElement(cached.get(), root);
    xmlNewProp(root, BAD_CAST "version", BAD_CAST "1");
    xmlNode *list = xmlNewChild(root, nullptr, BAD_CAST "distributives", nullptr);

    for (const Distributive &distributive : distributives) {
        log_line("\tProcessing distributive '" + distributive.name + "'", 10);
        xmlNode *element = xmlNewChild(list, nullptr, BAD_CAST "distributive", nullptr);
        add_text_child(element, "distributive_id", std::to_string(distributive.distributive_id));
        const VersionRelease &installed = distributive.get_installed_version();
        log_line("\t\tSearching for update '" + installed.to_string() + "'", 10);

        XmlQuery query(history.get(), "//update[version=$version and release=$release]",
                       {{"version", installed.version}, {"release", installed.release}});
        xmlNode *update = nullptr;
        for (xmlNode *candidate : query.nodes()) {
            if (enclosing_distributive_id(history.get(), candidate) == distributive.distributive_id) {
                update = candidate;
                break;
            }
        }
        if (!update)
            continue;

        std::string branch_id = enclosing_branch_text(history.get(), update, "branch_id");
        std::string branch_name = enclosing_branch_text(history.get(), update, "name");
        log_line("\t\tFound update branch_id=" + branch_id + ", branch_name=" + branch_name, 10);
        xmlNode *branch = xmlNewChild(element, nullptr, BAD_CAST "branch", nullptr);
        add_text_child(branch, "branch_id", branch_id);
        add_text_child(branch, "name", branch_name);
        add_text_child(branch, "desc", enclosing_branch_text(history.get(), update, "desc"));
        xmlNode *updates = xmlNewChild(branch, nullptr, BAD_CAST "updates", nullptr);
        xmlAddChild(updates, xmlDocCopyNode(update, cached.get(), 1));

        const std::string update_dir = platform_dir + std::to_string(distributive.distributive_id) + separator +
                                       installed.version + "-" + installed.release + separator;
        check_repository_version_text("update version", installed.version);
        check_repository_version_text("update release", installed.release);
        os_helper->copy_file(transport->get_local_path(base_dir + update_dir + "major/content.xml"),
                             staged + update_dir + "major/content.xml");
        std::string hints = transport->get_local_path(base_dir + update_dir + "hints");
        struct stat status;
        if (stat(hints.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            // Copied onto an existing directory, the copy would land inside it.
            std::string target = staged + update_dir + "hints";
            safe_file::remove_tree(target);
            os_helper->create_dest_dir(target);
            os_helper->copy_dir(hints, target);
        } else {
            log_line("\t\t* Directory '" + hints + "' does not exist, will not copy anything", 10);
        }
    }

    std::string history_file = staged + platform_dir + "history.xml";
    os_helper->create_dest_dir(history_file);
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(cached.get(), &text, &size, "UTF-8", 1);
    std::unique_ptr<xmlChar, void (*)(void *)> text_holder(text, xmlFree);
    if (!text || size < 0) {
        const xmlError *error = xmlGetLastError();
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  "Failed to cache history.xml - " +
                                      std::string(error && error->message ? error->message : "unknown error"));
    }
    if (int error = safe_file::write_file_atomically(
            history_file, std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size)), 0644,
            false))
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  std::string("Failed to cache history.xml - ") + std::strerror(error));
    cache.commit();
    log_line("Successfully updated repository cache", 5);
}

void Repository::remove_cached_repository()
{
    if (cached_repo_dir.empty()) {
        log_line("[WARNING] Failed to get cached repository path", 5);
        return;
    }
    log_line("Removing repository cache", 5);
    // With its final "/" a link there would lead the removal into the
    // directory it points to.
    std::string dir = cached_repo_dir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    os_helper->remove_dir(dir);
}
