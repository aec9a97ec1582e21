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
    // The walk starts at the parent and ends at the first branch met, even when that branch lacks
    // the child: the result is then empty, and no outer branch is asked.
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

// xmlNewTextChild escapes characters such as "&" and "<" in the text, which xmlNewChild expects to
// be escaped already. The new node belongs to the parent's tree; it is returned so that a caller
// can hang attributes on it, as the hints do with their type.
xmlNode *add_text_child(xmlNode *parent, const char *name, const std::string &text)
{
    return xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

// Written whole or not at all, as name in the messages.
void save_cached_file(xmlDoc *doc, const std::string &path, const std::string &name)
{
    // The document is first dumped to memory, so a serialization failure is thrown before anything
    // at path is touched.
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &size, "UTF-8", 1);
    // The buffer is allocated by libxml2. The holder takes it over before the check below, so the
    // throws in this function release it too.
    XmlCharHolder text_holder(text);
    // A negative size has to be stopped here: the cast to std::size_t further down would turn it
    // into a huge length.
    if (!text || size < 0) {
        const xmlError *error = xmlGetLastError();
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  "Failed to cache " + name + " - " +
                                      std::string(error && error->message ? error->message : "unknown error"));
    }
    // The result is an error number, zero for success, which strerror turns into the message text.
    if (int error = safe_file::write_file_atomically(
            path, std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size)), 0644, false))
        throw INSTALLER_EXCEPTION("update_cached_repository",
                                  "Failed to cache " + name + " - " + std::strerror(error));
}

std::string file_text(const std::string &path)
{
    // Binary mode keeps the bytes as they are: the text is compared with other scripts and written
    // out again unchanged.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}

// Works in two passes. The first reads the scripts into memory and settles which components can be
// recorded and under which file names; the second rebuilds hints_dir and writes content.xml from
// those decisions. Returns the number of script files written, not of hints or components; the
// caller logs a note when it is zero.
int Repository::write_cached_content(const Distributive &distributive, const std::string &path,
                                     const std::string &hints_dir)
{
    const std::string separator(1, os_helper->get_path_separator());
    XmlDocHolder doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "update", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlNewProp(root, BAD_CAST "version", BAD_CAST "1.0");
    // A package id names one package in a content file; the pieces came from
    // several files, whose ids may meet.
    std::set<int> ids;
    // Ends one above the highest package id of all components, so an id handed out later cannot
    // meet one that is still to come.
    int next_id = 1;
    for (const auto &entry : distributive.components)
        for (const ComponentPackage &package : entry.second.get_packages())
            next_id = std::max(next_id, package.package_id + 1);
    // The scripts are read before the directory is written anew: a record of
    // the cache may be where they come from.
    std::map<std::string, std::string> scripts;
    // Component id to hint type to file name in hints_dir. A component without an entry here gets
    // no element in content.xml.
    std::map<int, std::map<std::string, std::string>> names;
    for (const auto &entry : distributive.components) {
        const Component &component = entry.second;
        // With neither packages nor hints there is nothing to record, so the component is left
        // out.
        if (component.get_packages().empty() && component.hints.empty())
            continue;
        // Only the removal scripts were fetched; without one of them the
        // record would claim what it cannot do.
        std::map<std::string, std::string> named;
        std::map<std::string, std::string> texts;
        bool whole = true;
        for (const auto &hint : component.hints) {
            // A hint without a known source leaves local empty and is treated below like a script
            // that is not on disk.
            auto source = component.hint_sources.find(hint.first);
            std::string local;
            if (source != component.hint_sources.end())
                local = source->second.cached_file.empty()
                            ? transport->get_local_path(get_hints_path(source->second.update_dir, hint.second))
                            : source->second.cached_file;
            struct stat present;
            // The name is kept even when the script turns out not to be at hand, so a hint of
            // another kind than removal is still listed in content.xml, without a file beside it.
            named[hint.first] = hint.second;
            if (local.empty() || stat(local.c_str(), &present) != 0 || !S_ISREG(present.st_mode)) {
                whole = whole && !is_removal_script(hint.first);
                continue;
            }
            std::string text = file_text(local);
            // Two updates may name different scripts alike.
            auto taken = scripts.find(hint.second);
            // Only a name already taken with different text gets the prefix; the same text under
            // the same name shares one file. If two components bring a differing "remove.sh", the
            // later one is stored as its update directory's base name, a "-" and "remove.sh". A
            // non-empty local implies that source was found, so it can be dereferenced here.
            if (taken != scripts.end() && taken->second != text)
                named[hint.first] = safe_file::base_name(source->second.update_dir) + "-" + hint.second;
            texts[named[hint.first]] = text;
        }
        if (!whole) {
            log_line("\t\t* The removal scripts of component '" + component.name +
                         "' are not at hand, will not record it",
                     10);
            continue;
        }
        // The scripts join the common map only once the component is accepted, so a rejected one
        // leaves no files behind. insert keeps entries already present, which by the renaming
        // above hold the same text.
        scripts.insert(texts.begin(), texts.end());
        names[entry.first] = named;
    }
    // Clears scripts of an earlier record that nothing names any more. This is possible only now
    // that every text needed is in memory.
    safe_file::remove_tree(hints_dir);
    for (const auto &script : scripts) {
        const std::string target = hints_dir + separator + script.first;
        os_helper->create_dest_dir(target);
        if (int error = safe_file::write_file_atomically(target, script.second, 0644, false))
            throw INSTALLER_EXCEPTION("update_cached_repository",
                                      "Failed to cache " + target + " - " + std::strerror(error));
    }

    for (const auto &listed : names) {
        const int component_id = listed.first;
        // Every key of names was taken from distributive.components, so at() finds it.
        const Component &component = distributive.components.at(component_id);
        xmlNode *element = xmlNewChild(root, nullptr, BAD_CAST "component", nullptr);
        add_text_child(element, "component_id", std::to_string(component_id));
        if (!component.get_packages().empty()) {
            xmlNode *install = xmlNewChild(element, nullptr, BAD_CAST "install", nullptr);
            for (const ComponentPackage &package : component.get_packages()) {
                // The first package with an id keeps it, a later one gets a fresh number. With ids
                // 3, 7 and 3, next_id starts at 8 and the packages are written as 3, 7 and 8.
                int id = ids.insert(package.package_id).second ? package.package_id : next_id++;
                ids.insert(id);
                xmlNode *item = xmlNewChild(install, nullptr, BAD_CAST "package", nullptr);
                add_text_child(item, "package_id", std::to_string(id));
                // Just the file name is recorded, without the directory it had in its repository.
                add_text_child(item, "file", safe_file::base_name(package.file));
                add_text_child(item, "md5", package.md5);
                add_text_child(item, "size", std::to_string(package.size));
                if (!package.upgrade_code.empty())
                    add_text_child(item, "upgrade_code", package.upgrade_code);
            }
        }
        if (!listed.second.empty()) {
            xmlNode *hints = xmlNewChild(element, nullptr, BAD_CAST "hints", nullptr);
            for (const auto &hint : listed.second) {
                xmlNode *item = add_text_child(hints, "hint", hint.second);
                xmlNewProp(item, BAD_CAST "type", BAD_CAST hint.first.c_str());
            }
        }
    }
    os_helper->create_dest_dir(path);
    save_cached_file(doc.get(), path, "content.xml");
    return static_cast<int>(scripts.size());
}

// Copies the product and library files as they stand, then builds a reduced history.xml holding,
// for each distributive, just the update installed, and writes that update's content beside it.
// Nothing replaces the present cache until the commit at the end, which an exception on the way
// never reaches.
void Repository::update_cached_repository(std::vector<Distributive> &distributives)
{
    log_line("Updating repository cache", 5);
    // Such a run has the cache as its only source, so there is nothing newer to write into it.
    if (reads_cache_only()) {
        log_line("Successfully updated repository cache", 5);
        return;
    }
    // Kept in the member because remove_cached_repository takes its path from there.
    cached_repo_dir = config->get_cached_repo_dir();
    const std::string separator(1, os_helper->get_path_separator());
    // Built beside the cache and swapped in whole: a refresh that fails half
    // way (a full disk) keeps the previous cache.
    StagedDirectory cache(cached_repo_dir);
    // Refers into cache and is valid as long as it lives. The paths below are appended without a
    // separator, so the root has to end in one.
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

        // Version and release are bound as XPath variables rather than pasted into the expression,
        // so quotes in them cannot break the query.
        XmlQuery query(history.get(), "//update[version=$version and release=$release]",
                       {{"version", installed.version}, {"release", installed.release}});
        xmlNode *update = nullptr;
        // Different distributives may have an update of the same version and release; the
        // enclosing distributive's id decides, and the first match is taken.
        for (xmlNode *candidate : query.nodes()) {
            if (enclosing_distributive_id(history.get(), candidate) == distributive.distributive_id) {
                update = candidate;
                break;
            }
        }
        // The distributive then stays in history.xml with its id alone and gets no content.
        // read_cached_content finds no update for it and reports no record.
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
        // The node still belongs to the history document, so a deep copy made for the new document
        // is attached; each document then frees its own nodes.
        xmlAddChild(updates, xmlDocCopyNode(update, cached.get(), 1));

        // For distributive 5 at version 1.2, release 3, this is platform_dir followed by
        // "5/1.2-3/", with the platform's own separator.
        const std::string update_dir = platform_dir + std::to_string(distributive.distributive_id) + separator +
                                       installed.version + "-" + installed.release + separator;
        // Both texts become part of a directory name, so they are checked before the first file is
        // written under update_dir.
        check_repository_version_text("update version", installed.version);
        check_repository_version_text("update release", installed.release);
        // Written from what this run read of each component: a record of an
        // earlier run is never carried forward as it stands.
        if (write_cached_content(distributive, staged + update_dir + "major/content.xml", staged + update_dir + "hints") ==
            0)
            log_line("\t\t* Directory '" + transport->get_local_path(base_dir + update_dir + "hints") +
                         "' does not exist, will not copy anything",
                     10);
    }

    // read_cached_content looks for this file first and takes its absence to mean that there is no
    // cache.
    std::string history_file = staged + platform_dir + "history.xml";
    os_helper->create_dest_dir(history_file);
    save_cached_file(cached.get(), history_file, "history.xml");
    cache.commit();
    log_line("Successfully updated repository cache", 5);
}

void Repository::remove_cached_repository()
{
    // An empty path must not reach remove_dir. The case is only logged, and the caller carries on
    // without an exception.
    if (cached_repo_dir.empty()) {
        log_line("[WARNING] Failed to get cached repository path", 5);
        return;
    }
    log_line("Removing repository cache", 5);
    // With its final "/" a link there would lead the removal into the
    // directory it points to.
    os_helper->remove_dir(safe_file::without_final_slashes(cached_repo_dir));
}
