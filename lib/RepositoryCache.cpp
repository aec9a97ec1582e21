// The cached repository: the machine's own copy of the descriptions of
// what is installed, written whole or not at all.

#include "Repository.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>

#include <sys/stat.h>

#include "Config.h"
#include "Distributive.h"
#include "InstallerException.h"
#include "OSHelper.h"
#include "RepositoryShared.h"
#include "SafeFile.h"
#include "RepositoryName.h"
#include "StagedDirectory.h"
#include "XmlQuery.h"
#include "XmlText.h"
#include "Transport.h"

using namespace repository_shared;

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

xmlNode *add_text_child(xmlNode *parent, const char *name, const std::string &text)
{
    return xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

// Written whole or not at all, as name in the messages.
void save_cached_file(xmlDoc *doc, const std::string &path, const std::string &name)
{
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &size, "UTF-8", 1);
    XmlCharHolder text_holder(text);
    if (!text || size < 0) {
        const xmlError *error = xmlGetLastError();
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  "Failed to cache " + name + " - " +
                                      std::string(error && error->message ? error->message : "unknown error"));
    }
    if (int error = safe_file::write_file_atomically(
            path, std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size)), 0644, false))
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  "Failed to cache " + name + " - " + std::strerror(error));
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}

void Repository::write_cached_content(const Distributive &distributive, const std::string &path,
                                      const std::map<std::pair<int, std::string>, std::string> &hint_names)
{
    XmlDocHolder doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "update", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlNewProp(root, BAD_CAST "version", BAD_CAST "1.0");
    // A package id names one package in a content file; the pieces came from
    // several files, whose ids may meet.
    std::set<int> ids;
    int next_id = 1;
    for (const auto &entry : distributive.components)
        for (const ComponentPackage &package : entry.second.get_packages())
            next_id = std::max(next_id, package.package_id + 1);
    for (const auto &entry : distributive.components) {
        const Component &component = entry.second;
        if (component.get_packages().empty() && component.hints.empty())
            continue;
        xmlNode *element = xmlNewChild(root, nullptr, BAD_CAST "component", nullptr);
        add_text_child(element, "component_id", std::to_string(entry.first));
        if (!component.get_packages().empty()) {
            xmlNode *install = xmlNewChild(element, nullptr, BAD_CAST "install", nullptr);
            for (const ComponentPackage &package : component.get_packages()) {
                int id = ids.insert(package.package_id).second ? package.package_id : next_id++;
                ids.insert(id);
                xmlNode *item = xmlNewChild(install, nullptr, BAD_CAST "package", nullptr);
                add_text_child(item, "package_id", std::to_string(id));
                add_text_child(item, "file", safe_file::base_name(package.file));
                add_text_child(item, "md5", package.md5);
                add_text_child(item, "size", std::to_string(package.size));
                if (!package.upgrade_code.empty())
                    add_text_child(item, "upgrade_code", package.upgrade_code);
            }
        }
        if (!component.hints.empty()) {
            xmlNode *hints = xmlNewChild(element, nullptr, BAD_CAST "hints", nullptr);
            for (const auto &hint : component.hints) {
                auto name = hint_names.find({entry.first, hint.first});
                xmlNode *item =
                    add_text_child(hints, "hint", name == hint_names.end() ? hint.second : name->second);
                xmlNewProp(item, BAD_CAST "type", BAD_CAST hint.first.c_str());
            }
        }
    }
    os_helper->create_dest_dir(path);
    save_cached_file(doc.get(), path, "content.xml");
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
        // What the reading could not tell is not recorded: a removal from
        // this cache then refuses instead of erasing what it was told.
        if (!distributive.content_known) {
            log_line("\t\t* The content of update '" + installed.to_string() + "' is not known, will not record it",
                     10);
            continue;
        }
        // The cache's own record of the installed update is kept as it stands.
        std::string hints = distributive.cached_record.empty()
                                ? transport->get_local_path(base_dir + update_dir + "hints")
                                : distributive.cached_record + "hints";
        const std::string target = staged + update_dir + "hints";
        struct stat status;
        const bool own_hints = stat(hints.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        // Assembled content brings scripts of other updates, which join the
        // installed update's own; what an earlier cache kept there goes.
        if (own_hints || distributive.content_assembled)
            safe_file::remove_tree(target);
        if (own_hints) {
            // Copied onto an existing directory, the copy would land inside it.
            os_helper->create_dest_dir(target);
            os_helper->copy_dir(hints, target);
        } else {
            log_line("\t\t* Directory '" + hints + "' does not exist, will not copy anything", 10);
        }
        if (!distributive.content_assembled) {
            os_helper->copy_file(distributive.cached_record.empty()
                                     ? transport->get_local_path(base_dir + update_dir + "major/content.xml")
                                     : distributive.cached_record + "major/content.xml",
                                 staged + update_dir + "major/content.xml");
            continue;
        }

        // The content the installed components were found with, whole, so
        // that a run from the cache knows what the repository told.
        VersionRelease own = installed;
        own.modifier = VersionRelease::none;
        const std::string own_dir = distributive.make_update_prefix(own);
        std::map<std::pair<int, std::string>, std::string> hint_names;
        for (const auto &entry : distributive.components) {
            for (const auto &hint : entry.second.hints) {
                auto source = entry.second.hint_sources.find(hint.first);
                if (source == entry.second.hint_sources.end() ||
                    (source->second.update_dir == own_dir && source->second.cached_file.empty() && own_hints))
                    continue;
                const std::string local = source->second.cached_file.empty()
                                              ? transport->get_local_path(get_hints_path(source->second.update_dir,
                                                                                         hint.second))
                                              : source->second.cached_file;
                // Only the removal scripts were fetched, and only they are kept.
                struct stat present;
                if (stat(local.c_str(), &present) != 0)
                    continue;
                // Two updates may name different scripts alike.
                std::string name = hint.second;
                if (stat((target + separator + name).c_str(), &present) == 0 &&
                    file_text(target + separator + name) != file_text(local))
                    name = safe_file::base_name(source->second.update_dir) + "-" + name;
                os_helper->create_dest_dir(target + separator + name);
                os_helper->copy_file(local, target + separator + name);
                hint_names[{entry.first, hint.first}] = name;
            }
        }
        write_cached_content(distributive, staged + update_dir + "major/content.xml", hint_names);
    }

    std::string history_file = staged + platform_dir + "history.xml";
    os_helper->create_dest_dir(history_file);
    save_cached_file(cached.get(), history_file, "history.xml");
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
    os_helper->remove_dir(safe_file::without_final_slashes(cached_repo_dir));
}
