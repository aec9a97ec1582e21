/*
 * Turns the XML descriptions of a package repository into the installer's objects: distributives,
 * components, branches of updates, product releases, and the packages and hints of one update.
 * init has to run first: it sets the path prefixes and downloads product.xml, the library and the
 * history, whose local copies the getters then parse. Parsed outlines are kept by local path and
 * reused while the file on disk keeps its identity; the component index over the history belongs
 * to one such outline and is rebuilt with it. The content of an update is fetched on demand by
 * process_update and handed to read_content, which fills the components of the caller's
 * Distributive.
 */
#include "Repository.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <list>
#include <memory>
#include <set>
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
#include "RepositoryShared.h"

using namespace repository_shared;

namespace {


// A fault of one element, told with the element, its parent and the file.
InstallerException element_fault(const char *operation, const XmlOutline &file, Index node,
                                 const std::string &fault)
{
    // The root element has no parent; the message then shows an empty name in its place.
    Index parent = file.parent(node);
    return InstallerException(installer_where(operation, __FILE__, __LINE__),
                              "Element '" + file.name(node) + "' of '" +
                                  (parent == XmlOutline::none ? std::string() : file.name(parent)) + "' " + fault +
                                  " in file " + file.url());
}

// The text of an element the format requires to hold some. Reading on with a
// missing version would give a value that fails later, far from its cause.
std::string required_text(const char *operation, const XmlOutline &file, Index node)
{
    // Only an element without text is refused here; what the text says is left to the caller.
    std::optional<std::string> text = file.text(node);
    if (!text)
        throw element_fault(operation, file, node, "has no text");
    return *text;
}

// An id, size or priority. A text that does not fit is refused: cut short or
// wrapped it would merge two ids or lift a download bound without a word.
template <typename Number = int>
Number number_of(const char *operation, const XmlOutline &file, Index node)
{
    // The range follows from the template argument: int for ids and priorities, std::uint64_t for
    // sizes. So 5000000000 is accepted as a size, while the same digits in a component_id are
    // refused.
    std::optional<Number> value = plain_decimal<Number>(file.string(node));
    if (!value)
        throw element_fault(operation, file, node,
                            "is not a whole number from " + std::to_string(std::numeric_limits<Number>::min()) +
                                " to " + std::to_string(std::numeric_limits<Number>::max()));
    return *value;
}

// An id names one thing within its scope: of two with one id, one would be
// dropped without a word.
void check_new_id(std::set<int> &seen, const char *operation, const XmlOutline &file, Index node, int id)
{
    // insert tells whether the id was new, so testing and recording are one step. The scope within
    // which an id must be unique is the set the caller passes, for instance one per call of
    // get_components.
    if (!seen.insert(id).second)
        throw element_fault(operation, file, node, "repeats the id " + std::to_string(id));
}

// Either part may be empty, as for an update element that has no version or release child.
VersionRelease version_release(const std::string &version, const std::string &release)
{
    VersionRelease value;
    value.version = version;
    value.release = release;
    return value;
}


// Whether some child of that name has the number as its value, as an XPath
// predicate such as [distributive_id=3] compares them.
bool has_numbered_child(const XmlOutline &file, Index element, const char *name, int number)
{
    // One matching child is enough, so an element with the ids 3 and 4 is selected by either. The
    // values are compared as doubles: "3.0" matches 3, and a text that is no number gives NaN,
    // which equals nothing.
    for (Index child = file.first_child(element); child != XmlOutline::none; child = file.next_sibling(child))
        if (file.is(child, name) && xpath_number(file.string(child)) == number)
            return true;
    return false;
}

// The elements /<root>/distributives/distributive[distributive_id=id]
// selects, in document order.
std::vector<Index> distributives_with_id(const XmlOutline &file, int id)
{
    // Several elements may carry the same id, so the result is a list. It is empty for an unknown
    // id, which is not an error here.
    std::vector<Index> found;
    const Index none = XmlOutline::none;
    // The root's own name is not tested, because load_outline has already refused a file with
    // another root.
    for (Index list = file.first_child(file.root()); list != none; list = file.next_sibling(list)) {
        if (!file.is(list, "distributives"))
            continue;
        for (Index node = file.first_child(list); node != none; node = file.next_sibling(node))
            if (file.is(node, "distributive") && has_numbered_child(file, node, "distributive_id", id))
                found.push_back(node);
    }
    return found;
}

// Whether some child of that name has exactly that text, as an XPath
// predicate such as [version=$version] compares them.
bool has_child_text(const XmlOutline &file, Index element, const char *name, const std::string &text)
{
    // Compared as text, not as numbers: "1.0" and "1.00" differ here, unlike the ids in
    // has_numbered_child.
    for (Index child = file.first_child(element); child != XmlOutline::none; child = file.next_sibling(child))
        if (file.is(child, name) && file.string(child) == text)
            return true;
    return false;
}

// Whether the element sits at the end of the path of names, nearest parent
// last, as an XPath step list such as //library/distributives/distributive
// selects it.
bool has_ancestry(const XmlOutline &file, Index element, std::initializer_list<const char *> names)
{
    // Climbs from the element while the names are read from back to front, so the last name is the
    // element's own. The first name need not be the root of the file; whatever lies above it is
    // not looked at.
    Index node = element;
    for (auto name = std::rbegin(names); name != std::rend(names); ++name) {
        if (node == XmlOutline::none || !file.is(node, *name))
            return false;
        node = file.parent(node);
    }
    return true;
}

// What tells that a file is no longer the one parsed: a new download writes
// a new inode or at least new times and size.
std::vector<long long> identity_of(const std::string &path)
{
    // An empty result means that the file could not be examined. load_local_outline takes it as
    // matching nothing and reads the file anew.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return {};
    // The nanoseconds tell apart two writes within one second. The change time is included because
    // it moves on even when a rewritten file gets its old modification time back.
    return {static_cast<long long>(status.st_dev),         static_cast<long long>(status.st_ino),
            static_cast<long long>(status.st_size),        static_cast<long long>(status.st_mtim.tv_sec),
            static_cast<long long>(status.st_mtim.tv_nsec), static_cast<long long>(status.st_ctim.tv_sec),
            static_cast<long long>(status.st_ctim.tv_nsec)};
}


// The default result serves load_xml_file, where libxml2 fails without a ReadResult to report.
InstallerException load_failure(const std::string &local,
                                XmlOutline::ReadResult result = XmlOutline::ReadResult::not_xml)
{
    std::string message = "Failed to load file - " + local;
    if (result == XmlOutline::ReadResult::declares_entities)
        message += " - the file declares entities";
    return INSTALLER_EXCEPTION("load_xml_file", message);
}

// The checks of the root element every description file passes.
void check_root(const std::string &root_name, const std::string &name, const std::optional<std::string> &version)
{
    if (name != root_name)
        throw INSTALLER_EXCEPTION("load_xml_file", "Incorrect " + root_name + ".xml file format");
    if (!version)
        throw INSTALLER_EXCEPTION("load_xml_file",
                                  "Incorrect " + root_name + ".xml file format - root node is missing version attribute");
    // Compared as a number, so "1" and "1.0" both pass. A text that does not start with a number
    // reads as 0 and is refused as another version.
    double value = std::strtod(version->c_str(), nullptr);
    if (value == 1.0)
        return;

    // A lower version is refused as well, but a newer installer would not help there, so the
    // advice to upgrade is added for a higher one alone.
    std::ostringstream message;
    message << "Repository version is " << value << " and current installer supports " << 1.0 << "\n";
    if (value > 1.0)
        message << "You need to upgrade installer first\n"
                << "Self updates are not implemented currenlty\n";
    throw INSTALLER_EXCEPTION("load_xml_file", message.str());
}

}


namespace repository_shared {

// Without a logger the line is dropped, so callers need no check of their own.
void log_line(const std::string &text, int level)
{
    if (Logger *logger = get_logger())
        logger->log(text, level);
}

// The distributive id of the nearest enclosing distributive element; 0 when
// it has none.
// An id that is no plain number in range names no distributive: wrapped, it
// would name another one.
int enclosing_distributive_id(xmlDoc *doc, xmlNode *node)
{
    for (xmlNode *parent = node->parent; parent; parent = parent->parent) {
        if (!is_element(parent, "distributive"))
            continue;
        // The nearest distributive decides, by its first distributive_id child. If it has no such
        // child the answer is 0, and a distributive further out is not tried.
        for (xmlNode *child = parent->children; child; child = child->next)
            if (is_element(child, "distributive_id"))
                return plain_decimal<int>(element_string(doc, child)).value_or(0);
        return 0;
    }
    return 0;
}

// Same walk as the overload above, but a distributive_id that is no plain int is refused with an
// exception naming the operation instead of counting as 0.
int enclosing_distributive_id(const char *operation, const XmlOutline &file, Index node)
{
    for (Index parent = file.parent(node); parent != XmlOutline::none; parent = file.parent(parent)) {
        if (!file.is(parent, "distributive"))
            continue;
        for (Index child = file.first_child(parent); child != XmlOutline::none; child = file.next_sibling(child))
            if (file.is(child, "distributive_id"))
                return number_of(operation, file, child);
        // A distributive without an id ends the search, so 0 stands both for "no id" and for "no
        // enclosing distributive".
        return 0;
    }
    return 0;
}

}

// The pointers stay null until init sets them, so a method that goes through config, transport or
// os_helper must not be called before it.
Repository::Repository() : selfupdate_distributive_id(0), transport(nullptr), config(nullptr), os_helper(nullptr)
{
}

bool Repository::is_local_copy_layout() const
{
    // Decides where product.xml lies: directly under base_dir for these two kinds, under the
    // platform directory for the others. base_dir is empty for "cached" and the installer
    // directory for "standalone".
    std::string kind = config->get_value("repository", true);
    return kind == "cached" || kind == "standalone";
}

bool Repository::reads_cache_only() const
{
    // Narrower than is_local_copy_layout: a standalone repository has the same layout for
    // product.xml but does not count as the cache.
    return config->get_value("repository", true) == "cached";
}

// May be called again for another repository: what was kept from the former one is dropped before
// anything is read. The path prefixes must be set before parse_product_xml, which builds its path
// from them, and that call comes before the other downloads so that a repository for another
// product is refused first.
void Repository::init(Config *config, Transport *transport, OSHelper *os_helper, UIProgress *progress)
{
    this->config = config;
    this->transport = transport;
    this->os_helper = os_helper;
    // parse_product_xml sets these three just where product.xml has the element. Without the
    // reset, a repository that lacks one would show the value of the former repository.
    summary.clear();
    license.clear();
    selfupdate_distributive_id = 0;
    // Another repository may lie at the same local paths.
    outlines.clear();
    // A path marked as fetched belongs to the former repository; kept, the mark would make
    // process_update skip a download it needs.
    content_fetches.clear();
    // The index holds node numbers of this outline, so the two are dropped together.
    indexed_history.reset();
    component_index.clear();

    const std::string separator(1, os_helper->get_path_separator());
    base_dir = config->get_value("repository", true) == "standalone" ? "installer" + separator : std::string();
    std::string family = os_helper->get_os_family();
    // Windows uses the i386 directory whatever the machine is; elsewhere the real architecture
    // names the directory.
    std::string machine = family == "windows" ? "i386" : os_helper->get_arch();
    platform_dir = family + separator + machine + separator;
    // For a standalone repository on Windows this gives installer, windows and i386, each followed
    // by the separator. For other kinds the first part is missing.
    prefix = base_dir + platform_dir;

    parse_product_xml(progress);
    transport->download_file(library_path(), progress);
    transport->download_file(history_path(), progress);
    cached_repo_dir = config->get_cached_repo_dir();
}

// For callers that need a libxml2 tree instead of an outline. doc owns the tree and root points
// into it, so root is valid just as long as doc keeps that tree. When this throws, root is left as
// it was.
void Repository::load_xml_file(const std::string &path, const std::string &root_name, XmlDocHolder &doc,
                               xmlNode *&root)
{
    // The outline reader refuses what no reader may take (a file that is not
    // plain XML as it lies on disk, entity declarations, a wrong root or
    // version); a file it took (the outline is kept) is taken here as well.
    load_outline(path, root_name);
    std::string local = transport->get_local_path(path);
    // No network, no external DTD or entity loading, no entity substitution;
    // parser messages would only garble the screen.
    doc.reset(xmlReadFile(local.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // The outline reader has accepted the file, yet this second read can still fail, for instance
    // when the file was replaced in between.
    if (!doc)
        throw load_failure(local);
    root = xmlDocGetRootElement(doc.get());
}

std::shared_ptr<const XmlOutline> Repository::load_outline(const std::string &path, const std::string &root_name)
{
    // Maps the repository path to its local copy and does not download it, so the caller must have
    // fetched the file before.
    return load_local_outline(transport->get_local_path(path), root_name);
}

// The result is shared with the cache: it stays valid for the caller even when a later call drops
// the entry because the file has changed.
std::shared_ptr<const XmlOutline> Repository::load_local_outline(const std::string &local,
                                                                 const std::string &root_name)
{
    // Taken before the file is read. If the file is replaced during the read, the stored identity
    // is the older one and the next call reads again; taken afterwards, old content could pass for
    // the new file.
    std::vector<long long> identity = identity_of(local);
    auto cached = outlines.find(local);
    if (cached == outlines.end() || identity.empty() || cached->second.identity != identity) {
        // emplace below keeps an entry it finds, so the outdated one has to go first. If the read
        // then throws, no old outline is left behind for this path.
        if (cached != outlines.end())
            outlines.erase(cached);
        auto outline = std::make_shared<XmlOutline>();
        // Counts real reads of a file, not calls answered from the cache.
        ++outline_reads;
        XmlOutline::ReadResult read = outline->read(local);
        xmlCleanupParser();
        if (read != XmlOutline::ReadResult::read)
            throw load_failure(local, read);
        cached = outlines.emplace(local, CachedOutline{outline, identity}).first;
    }
    const XmlOutline &file = *cached->second.outline;
    // Runs on cached outlines too, because the expected root name comes from the caller: a file
    // cached by one call is still refused when another call asks for it as a different kind.
    check_root(root_name, file.name(file.root()), file.attribute(file.root(), "version"));
    return cached->second.outline;
}

void Repository::parse_product_xml(UIProgress *progress)
{
    // Kept in a member because the place depends on the kind of repository; see
    // is_local_copy_layout.
    product_xml_path = (is_local_copy_layout() ? base_dir : prefix) + "product.xml";
    transport->download_file(product_xml_path, progress);

    std::shared_ptr<const XmlOutline> outline = load_outline(product_xml_path, "product");
    const XmlOutline &file = *outline;

    std::string name, collection;
    for (Index child = file.first_child(file.root()); child != XmlOutline::none; child = file.next_sibling(child)) {
        if (file.is(child, "desc")) {
            for (Index item = file.first_child(child); item != XmlOutline::none; item = file.next_sibling(item)) {
                // An element without text counts as absent: summary and license stay as init
                // cleared them, and a missing name goes into the product check at the end as an
                // empty string.
                std::optional<std::string> text = file.text(item);
                if (!text)
                    continue;
                if (file.is(item, "name"))
                    name = *text;
                else if (file.is(item, "distributive_collection"))
                    collection = *text;
                else if (file.is(item, "summary"))
                    summary = *text;
                else if (file.is(item, "license"))
                    license = *text;
            }
        } else if (file.is(child, "selfupdate_distributive_id")) {
            // Without this element the id stays 0 from init, which stands for "no self update
            // distributive".
            selfupdate_distributive_id = number_of("parse_product_xml", file, child);
        }
    }

    // Set even when the element is absent, so an empty value replaces the one of a repository
    // opened before.
    config->set_value("distributive_collection", collection);
    if (name != config->get_product())
        throw INSTALLER_EXCEPTION("parse_product_xml",
                                  "Provided repository is for product " + name + ", not for " + config->get_product());
}

bool Repository::get_self_update_distributive(Distributive &out)
{
    // out is left untouched when the repository has no such distributive.
    if (selfupdate_distributive_id == 0)
        return false;
    out = Distributive(selfupdate_distributive_id, "Self update distributive", "", true);
    return true;
}

void Repository::get_distributives(std::vector<Distributive> &out)
{
    out.clear();
    std::shared_ptr<const XmlOutline> outline = load_outline(library_path(), "library");
    const XmlOutline &file = *outline;

    bool any = false;
    std::set<int> ids;
    // Goes over every element of the file instead of walking down from the root, since
    // has_ancestry accepts the path at any depth.
    for (Index node = 0; node < file.size(); ++node) {
        if (!has_ancestry(file, node, {"library", "distributives", "distributive"}))
            continue;
        // Distinguishes a file without distributives from one that has some: an incomplete entry
        // throws below, so after the loop a false value means that none was there.
        any = true;
        int id = 0;
        std::string name, description;
        for (Index child = file.first_child(node); child != XmlOutline::none; child = file.next_sibling(child)) {
            if (file.is(child, "distributive_id")) {
                id = number_of("get_distributives", file, child);
            } else if (file.is(child, "name") || file.is(child, "description")) {
                std::optional<std::string> text = file.text(child);
                if (text)
                    (file.is(child, "name") ? name : description) = *text;
            }
        }
        // 0 stands for a missing id, so a distributive_id of 0 is refused too. The description may
        // be missing.
        if (id == 0 || name.empty())
            throw INSTALLER_EXCEPTION("get_distributives", "Incomplete product definition id=" + std::to_string(id) +
                                                               ", name='" + name + "'");
        check_new_id(ids, "get_distributives", file, node, id);
        // The last argument marks the self update distributive by comparing with the id from
        // product.xml, which is why parse_product_xml has to come before.
        out.push_back(Distributive(id, name.c_str(), description.c_str(), id == selfupdate_distributive_id));
    }
    if (!any)
        throw INSTALLER_EXCEPTION("get_distributives", "Empty product list in library.xml");
}

// Adds to the caller's map without clearing it, and an entry with the same id is replaced. An
// unknown distributive id leaves the map as it is and raises no error.
void Repository::get_components(int distributive_id, std::map<int, Component> &components)
{
    std::shared_ptr<const XmlOutline> outline = load_outline(library_path(), "library");
    const XmlOutline &file = *outline;

    const Index none = XmlOutline::none;
    // One set for all elements with this distributive id, so a component id may not repeat across
    // them either.
    std::set<int> ids;
    for (Index node : distributives_with_id(file, distributive_id)) {
        for (Index group = file.first_child(node); group != none; group = file.next_sibling(group)) {
            if (!file.is(group, "components"))
                continue;
            for (Index item = file.first_child(group); item != none; item = file.next_sibling(item)) {
                if (!file.is(item, "component"))
                    continue;
                // The id is known only after parsing, and by then the component is stored. When
                // the check throws, the caller's map holds a partial list.
                check_new_id(ids, "get_components", file, item, parse_component_node(file, item, components));
            }
        }
    }
}

int Repository::parse_component_node(const XmlOutline &file, Index node, std::map<int, Component> &components)
{
    // Values for children that are absent. A component without a component_id is stored under 0,
    // so a second one of that sort is refused by check_new_id as a repeated 0.
    int id = 0, install_priority = 0, super_component_id = 0, action = Component::action_none;
    std::string name, type, description, major_package, upgrade_code;
    bool hidden = false, many_versions = false;

    for (Index child = file.first_child(node); child != XmlOutline::none; child = file.next_sibling(child)) {
        if (file.is(child, "component_id"))
            id = number_of("parse_component_node", file, child);
        else if (file.is(child, "name"))
            name = file.string(child);
        else if (file.is(child, "type"))
            type = file.string(child);
        else if (file.is(child, "description"))
            description = file.string(child);
        else if (file.is(child, "action")) {
            // A word other than these two is no error; it leaves the action as it was, action_none
            // by default.
            std::string word = file.string(child);
            if (word == "download")
                action = Component::action_download;
            else if (word == "install")
                action = Component::action_install;
        } else if (file.is(child, "install_priority"))
            install_priority = number_of("parse_component_node", file, child);
        else if (file.is(child, "super_component_id"))
            super_component_id = number_of("parse_component_node", file, child);
        else if (file.is(child, "hidden"))
            hidden = file.flag(child);
        else if (file.is(child, "major_package"))
            major_package = file.string(child);
        else if (file.is(child, "major_package_upgrade_code"))
            upgrade_code = file.string(child);
        else if (file.is(child, "can_have_many_versions"))
            many_versions = file.flag(child);
    }
    // Assignment replaces an entry the caller already had. The id is returned so that
    // get_components can test it for repetition.
    components[id] = Component(id, name, description, type, major_package, upgrade_code, install_priority,
                               many_versions, hidden, action, super_component_id);
    return id;
}

// The key is the component that is needed and the list holds those that need it: a record with
// required 5 and dependent 7 gives dependents[5] = {7}. Records are taken from the whole library,
// not from one distributive.
void Repository::get_component_dependencies(std::map<int, std::vector<int>> &dependents)
{
    dependents.clear();
    std::shared_ptr<const XmlOutline> outline = load_outline(library_path(), "library");
    const XmlOutline &file = *outline;

    for (Index node = 0; node < file.size(); ++node) {
        if (!has_ancestry(file, node, {"library", "component_dependencies", "component_dependency"}))
            continue;
        // -1 marks a missing child. Such a record is not dropped: it is filed under the key -1 or
        // puts -1 into a list.
        int required = -1, dependent = -1;
        for (Index child = file.first_child(node); child != XmlOutline::none; child = file.next_sibling(child)) {
            if (file.is(child, "required_component_id"))
                required = number_of("get_component_dependencies", file, child);
            else if (file.is(child, "dependent_component_id"))
                dependent = number_of("get_component_dependencies", file, child);
        }
        dependents[required].push_back(dependent);
    }
}

// Appends to branches without clearing it. An empty installed version means that nothing is
// installed, so no update is left out for being too old.
void Repository::get_branches(int distributive_id, std::vector<BranchUpdates> &branches,
                              const VersionRelease &installed)
{
    std::shared_ptr<const XmlOutline> outline = load_outline(history_path(), "history");
    const XmlOutline &file = *outline;

    // Serves the log alone; the selection itself is made by distributives_with_id and the loop
    // below.
    std::string expression =
        "/history/distributives/distributive[distributive_id=" + std::to_string(distributive_id) + "]/branch";
    log_line("\tStoring updates for it (" + expression + ")", 15);
    const Index none = XmlOutline::none;
    for (Index node : distributives_with_id(file, distributive_id)) {
        for (Index child = file.first_child(node); child != none; child = file.next_sibling(child)) {
            if (!file.is(child, "branch"))
                continue;
            BranchUpdates branch;
            // A top branch starts with found = false: until the installed version turns up in it,
            // only an update with major content can open it.
            process_branch_node(file, child, installed, false, branch);
            // A branch that yields no updates, for instance because it holds nothing newer than
            // the installed version, is not offered.
            if (branch.updates.empty())
                continue;
            log_line("\tAdding branch " + branch.name, 15);
            branches.push_back(branch);
        }
    }
}

// Collects the updates of one branch that can follow the installed version and calls itself for
// branches forked from an update. found says that there is already a base to build on: the
// installed update or one taken earlier on the way here. It is passed by value, so a fork starts
// with the state at its own place and cannot change that of its parent.
void Repository::process_branch_node(const XmlOutline &file, Index branch, const VersionRelease &installed,
                                     bool found, BranchUpdates &out)
{
    const Index none = XmlOutline::none;
    for (Index child = file.first_child(branch); child != none; child = file.next_sibling(child)) {
        if (file.is(child, "name")) {
            std::optional<std::string> name = file.text(child);
            // A name element has to hold text; a branch with no name element at all passes with an
            // empty name.
            if (!name)
                throw INSTALLER_EXCEPTION("process_branch_node", "Failed to get branch name from repository");
            out.name = *name;
            log_line("\t\tProcessing branch " + out.name, 15);
            continue;
        }
        if (!file.is(child, "updates"))
            continue;

        for (Index node = file.first_child(child); node != none; node = file.next_sibling(node)) {
            if (!file.is(node, "update"))
                continue;
            std::string version, release, description, date;
            bool has_major = false, has_minor = false;
            std::uint64_t size_minor = 0, size_major = 0;
            // Forks are put aside until the other children are read: how they are treated depends
            // on found, which this update's version decides, and the version may stand after the
            // fork in the file.
            std::vector<Index> forks;
            std::map<int, VersionRelease> components;
            for (Index item = file.first_child(node); item != none; item = file.next_sibling(item)) {
                if (file.is(item, "version"))
                    version = required_text("process_branch_node", file, item);
                else if (file.is(item, "release"))
                    release = required_text("process_branch_node", file, item);
                else if (file.is(item, "description"))
                    description = file.string(item);
                else if (file.is(item, "date"))
                    date = file.string(item);
                else if (file.is(item, "has_major"))
                    has_major = file.flag(item);
                else if (file.is(item, "has_minor"))
                    has_minor = file.flag(item);
                else if (file.is(item, "size_minor"))
                    size_minor = number_of<std::uint64_t>("process_branch_node", file, item);
                else if (file.is(item, "size_major"))
                    size_major = number_of<std::uint64_t>("process_branch_node", file, item);
                else if (file.is(item, "branch"))
                    forks.push_back(item);
                else if (file.is(item, "components"))
                    parse_update_components(file, item, components);
            }

            VersionRelease update = version_release(version, release);
            log_line("\tProcessing update " + update.to_string(), 15);
            // Relies on updates standing in order, oldest first. With 2.0 installed and the
            // updates 1.0, 2.0 and 3.0, the first is skipped as older, the second sets found
            // without being added, and 3.0 is taken even if it has minor content alone.
            if (update == installed) {
                found = true;
            } else if ((installed.empty() || update > installed) && (found || has_major)) {
                // Coming from outside this branch, the first update taken is
                // installed from its major content.
                if (!found) {
                    // A minor update needs its predecessor, which is not installed here. With 2.0
                    // installed and a branch holding 3.0 (minor) and 4.0 (major and minor), 3.0 is
                    // skipped, 4.0 is offered as major alone, and updates after it may again be
                    // minor.
                    has_minor = false;
                    found = true;
                }
                out.updates.push_back(Update(update, description.c_str(), has_major, has_minor, date.c_str(),
                                             size_minor, size_major, components));
                log_line("\tAdding update " + update.to_string() + (has_major ? " major" : "") +
                             (has_minor ? " minor" : ""),
                         15);
            }

            // Forks are followed even when this update was not taken itself, because the installed
            // version may lie inside one of them.
            for (Index fork : forks) {
                BranchUpdates sub_branch;
                process_branch_node(file, fork, installed, found, sub_branch);
                if (!sub_branch.updates.empty())
                    out.add_branch(sub_branch);
            }
        }
    }
}

// Reads which component versions one update carries. versions is keyed by component id, and a
// later entry for the same id replaces the earlier one.
void Repository::parse_update_components(const XmlOutline &file, Index components,
                                         std::map<int, VersionRelease> &versions)
{
    const Index none = XmlOutline::none;
    for (Index node = file.first_child(components); node != none; node = file.next_sibling(node)) {
        if (!file.is(node, "component"))
            continue;
        int id = -1;
        std::string version, release;
        for (Index item = file.first_child(node); item != none; item = file.next_sibling(item)) {
            if (file.is(item, "component_id"))
                id = number_of("parse_update_components", file, item);
            else if (file.is(item, "version"))
                version = required_text("parse_update_components", file, item);
            else if (file.is(item, "release"))
                release = required_text("parse_update_components", file, item);
        }
        // An entry without a component_id is passed over. Version and release may be absent and
        // then stay empty, but an element that is present without text has already thrown.
        if (id != -1)
            versions[id] = version_release(version, release);
    }
}

namespace {

// The distributive's update element of that version in a history file.
// Named by an operation, a distributive id that is no plain number in range
// is refused; else it names no distributive, as the cache refresh reads it.
Index find_update(const XmlOutline &file, int distributive_id, const VersionRelease &version,
                  const char *refusing = nullptr)
{
    // Gives the first match in document order. Version and release are tested before the
    // distributive, so with refusing set, a malformed distributive id is noticed only above an
    // update of the wanted version.
    for (Index update = 0; update < file.size(); ++update) {
        if (!file.is(update, "update") || !has_child_text(file, update, "version", version.version) ||
            !has_child_text(file, update, "release", version.release))
            continue;
        if (refusing) {
            if (enclosing_distributive_id(refusing, file, update) == distributive_id)
                return update;
            continue;
        }
        // The same climb as in enclosing_distributive_id, except that a malformed id counts as 0
        // and the search goes on with the next update instead of throwing.
        Index parent = file.parent(update);
        while (parent != XmlOutline::none && !file.is(parent, "distributive"))
            parent = file.parent(parent);
        if (parent == XmlOutline::none)
            continue;
        int id = 0;
        for (Index child = file.first_child(parent); child != XmlOutline::none; child = file.next_sibling(child))
            if (file.is(child, "distributive_id")) {
                id = plain_decimal<int>(file.string(child)).value_or(0);
                break;
            }
        if (id == distributive_id)
            return update;
    }
    return XmlOutline::none;
}

// The flag of the last child of that name; false when there is none.
bool child_flag(const XmlOutline &file, Index element, const char *name)
{
    // The last child wins, as in process_branch_node, so both give the same answer when a flag is
    // repeated.
    bool value = false;
    for (Index child = file.first_child(element); child != XmlOutline::none; child = file.next_sibling(child))
        if (file.is(child, name))
            value = file.flag(child);
    return value;
}

}

bool Repository::update_has_major(int distributive_id, const VersionRelease &version)
{
    // A version with the modifier bigger or smaller, as get_distributive_version can return, is
    // just a bound and names no update, so there is nothing to look up.
    if (version.empty() || version.modifier != VersionRelease::none)
        return false;
    std::shared_ptr<const XmlOutline> outline = load_outline(history_path(), "history");
    const XmlOutline &file = *outline;
    Index update = find_update(file, distributive_id, version, "update_has_major");
    // An update the history does not know gives false, just like one without major content.
    return update != XmlOutline::none && child_flag(file, update, "has_major");
}

// Gives the chain of updates back from the given one, which comes first, to the start of its line.
// Suppose a branch has 1.0, 2.0 and 3.0, and a fork hangs from 2.0 with 2.1 and 2.2: asked for
// 2.2, the result is 2.2, 2.1, 2.0, 1.0, without 3.0. An unknown version gives an empty list.
std::vector<Repository::UpdateStep> Repository::updates_leading_to(int distributive_id, const VersionRelease &version)
{
    std::shared_ptr<const XmlOutline> outline = load_outline(history_path(), "history");
    const XmlOutline &file = *outline;
    const Index none = XmlOutline::none;
    std::vector<UpdateStep> path;
    for (Index update = find_update(file, distributive_id, version); update != none;) {
        VersionRelease value = read_version_release(file, update);
        // A sub-branch hung below a branch before its first update hangs from
        // an empty update, which stands for no release.
        if (!value.version.empty() || !value.release.empty())
            path.push_back(
                UpdateStep{value, child_flag(file, update, "has_major"), child_flag(file, update, "has_minor")});
        // Finds the preceding update by running from the start of the list up to the current one
        // and keeping the last update seen. Other elements in between are ignored.
        const Index list = file.parent(update);
        Index previous = none;
        for (Index child = file.first_child(list); child != none && child != update; child = file.next_sibling(child))
            if (file.is(child, "update"))
                previous = child;
        if (previous != none) {
            update = previous;
            continue;
        }
        // At the start of a list the way leads up through its branch. For a fork the element above
        // is the update that carries it, and the walk goes on there; for a top branch it is no
        // update, and the walk ends.
        const Index branch = file.parent(list);
        const Index above = branch == none ? none : file.parent(branch);
        update = above != none && file.is(above, "update") ? above : none;
    }
    return path;
}

VersionRelease Repository::read_version_release(const XmlOutline &file, Index element)
{
    // A missing child leaves its part empty, so an element with neither gives an empty version. A
    // child without text throws.
    VersionRelease value;
    for (Index child = file.first_child(element); child != XmlOutline::none; child = file.next_sibling(child)) {
        if (file.is(child, "version"))
            value.version = required_text("read_version_release", file, child);
        else if (file.is(child, "release"))
            value.release = required_text("read_version_release", file, child);
    }
    return value;
}

const std::vector<Repository::ComponentIndex> &
Repository::history_components(const std::shared_ptr<const XmlOutline> &history)
{
    // Comparing pointers is enough: load_local_outline hands out the same object while the file is
    // unchanged and a new one after a new read. indexed_history keeps the old outline alive, so a
    // new one cannot turn up at the same address.
    if (indexed_history == history)
        return component_index;
    indexed_history = history;
    component_index.clear();

    const XmlOutline &file = *history;
    const Index none = XmlOutline::none;
    for (Index list = file.first_child(file.root()); list != none; list = file.next_sibling(list)) {
        if (!file.is(list, "distributives"))
            continue;
        for (Index node = file.first_child(list); node != none; node = file.next_sibling(node)) {
            if (!file.is(node, "distributive"))
                continue;
            ComponentIndex entry;
            // Kept as doubles, as XPath compares them. A text that is no number becomes NaN and
            // later matches no distributive.
            for (Index child = file.first_child(node); child != none; child = file.next_sibling(child))
                if (file.is(child, "distributive_id"))
                    entry.distributive_ids.push_back(xpath_number(file.string(child)));
            // Every component at any depth below the distributive, by each
            // whole number its component_id children give.
            for (Index component = node + 1; component < file.subtree_end(node); ++component) {
                if (!file.is(component, "component"))
                    continue;
                for (Index child = file.first_child(component); child != none; child = file.next_sibling(child)) {
                    if (!file.is(child, "component_id"))
                        continue;
                    double number = xpath_number(file.string(child));
                    // Has to come before the cast, since converting a double outside the range of
                    // int is undefined. The negated form also rejects NaN. "7.0" is kept as 7,
                    // "7.5" is dropped.
                    if (!(number >= INT_MIN && number <= INT_MAX) || number != std::floor(number))
                        continue;
                    std::vector<Index> &found = entry.components[static_cast<int>(number)];
                    // A component whose component_id children give the same number twice would
                    // otherwise be listed twice. Comparing with the last entry suffices, as its
                    // children are handled in one go.
                    if (found.empty() || found.back() != component)
                        found.push_back(component);
                }
            }
            component_index.push_back(std::move(entry));
        }
    }
    return component_index;
}

// Calls visit for each place in the distributive's history that lists the component, in document
// order, with the component's version and that of the update listing it.
void Repository::each_listing(int distributive_id, int component_id,
                              const std::function<bool(const VersionRelease &, const VersionRelease &)> &visit)
{
    std::shared_ptr<const XmlOutline> outline = load_outline(history_path(), "history");
    const XmlOutline &file = *outline;
    // The index is walked by reference while visit runs, so visit must not cause it to be rebuilt
    // or call init.
    for (const ComponentIndex &entry : history_components(outline)) {
        bool matches = false;
        for (double id : entry.distributive_ids)
            matches = matches || id == distributive_id;
        auto listed = entry.components.find(component_id);
        if (!matches || listed == entry.components.end())
            continue;
        for (Index node : listed->second) {
            // Two steps up from the component: its parent is the components list, and the parent
            // of that is the update. Where there is no such element, visit gets an empty update
            // version.
            Index parent = file.parent(node);
            Index update = parent == XmlOutline::none ? XmlOutline::none : file.parent(parent);
            VersionRelease update_version =
                update == XmlOutline::none ? VersionRelease() : read_version_release(file, update);
            // A false from visit ends the whole walk, not just this distributive element.
            if (!visit(read_version_release(file, node), update_version))
                return;
        }
    }
}

// Infers the update of a distributive from the version of one installed component. If no update
// lists exactly that version, the answer is the nearest update with a modifier. Say update 10
// carries 1.0 and update 12 carries 3.0: an installed 2.0 gives lower = 10 and upper = 12, hence
// 10 with the modifier bigger.
VersionRelease Repository::get_distributive_version(int distributive_id, int component_id,
                                                    const VersionRelease &component_version)
{
    VersionRelease upper, lower;
    each_listing(distributive_id, component_id,
                 [&](const VersionRelease &carried, const VersionRelease &update_version) {
                     if (carried == component_version) {
                         // Setting both bounds makes the comparison after the walk return this
                         // update without a modifier, whatever bounds were found before.
                         upper = lower = update_version;
                         return false;
                     }
                     if (carried > component_version) {
                         // Keeps the oldest update that carries a newer component; the branch
                         // below keeps the newest update that carries an older one. Together they
                         // close in on the installed state from both sides.
                         if (upper.empty() || upper > update_version)
                             upper = update_version;
                     } else if (carried < component_version) {
                         if (lower.empty() || lower < update_version)
                             lower = update_version;
                     }
                     return true;
                 });
    log_line("\t\tget_distributive_version:\n\t\t\t\t\tupdate_version_upper=" + upper.to_string() +
                 "\n\t\t\t\t\tupdate_version_lower=" + lower.to_string(),
             10);

    // Also covers a component that is not listed at all: both bounds are then empty, and so is the
    // result.
    if (upper == lower)
        return upper;
    // The lower bound is preferred. The upper one is used only when the installed component is
    // older than all listed ones, and then with the modifier smaller.
    if (!lower.empty()) {
        lower.modifier = VersionRelease::bigger;
        return lower;
    }
    upper.modifier = VersionRelease::smaller;
    return upper;
}

// The version of the component as of an update that need not list it itself: the newest listing
// not beyond that update counts. If the component is listed at updates 10 and 14, asking for 12
// gives the version from 10; asking for 9 gives an empty version.
VersionRelease Repository::component_version_at(int distributive_id, int component_id,
                                                const VersionRelease &update_version)
{
    VersionRelease at, carried_at;
    each_listing(distributive_id, component_id,
                 [&](const VersionRelease &carried, const VersionRelease &listed_at) {
                     // Listings from all branches of the distributive take part and are ranked by
                     // version alone. Of two listings at the same version the first one stays, as
                     // the comparison is strict.
                     if (!(listed_at > update_version) && (at.empty() || listed_at > at)) {
                         at = listed_at;
                         carried_at = carried;
                     }
                     return true;
                 });
    return carried_at;
}

// Appends to out. With an empty list of distributives every release is given; otherwise just those
// that would bring at least one installed distributive forward.
void Repository::get_product_releases(std::vector<ProductRelease> &out, std::vector<Distributive> &distributives)
{
    std::shared_ptr<const XmlOutline> outline = load_outline(history_path(), "history");
    const XmlOutline &file = *outline;

    const Index none = XmlOutline::none;
    for (Index node = 0; node < file.size(); ++node) {
        if (!file.is(node, "product_release"))
            continue;
        ProductRelease release;
        for (Index child = file.first_child(node); child != none; child = file.next_sibling(child)) {
            if (file.is(child, "name")) {
                release.name = required_text("get_product_releases", file, child);
            } else if (file.is(child, "description")) {
                release.description = required_text("get_product_releases", file, child);
            } else if (file.is(child, "distributive")) {
                // A distributive entry without an id is filed under 0. A repeated id replaces the
                // entry before it.
                int id = 0;
                for (Index item = file.first_child(child); item != none; item = file.next_sibling(item))
                    if (file.is(item, "distributive_id"))
                        id = number_of("get_product_releases", file, item);
                release.versions[id] = read_version_release(file, child);
            }
        }

        if (distributives.empty()) {
            out.push_back(release);
            continue;
        }
        for (const Distributive &distributive : distributives) {
            auto found = release.versions.find(distributive.distributive_id);
            // The release says nothing about this distributive or names no version for it, so it
            // cannot count as an upgrade of it.
            if (found == release.versions.end() || found->second.empty())
                continue;
            const VersionRelease &installed = distributive.get_installed_version();
            // A distributive that is not installed does not make a release relevant, nor does one
            // that is already at or beyond the release.
            if (!installed.empty() && installed < found->second) {
                out.push_back(release);
                // One distributive is enough; going on would add the same release once more for
                // the next match.
                break;
            }
        }
    }
}

std::unique_ptr<VtCompatTable> Repository::load_vtcompat(UIProgress *progress)
{
    // Lies above the platform directories for the other kinds of repository too, unlike
    // product.xml. Just the standalone layout puts a directory in front of it, as base_dir is
    // empty for the rest.
    vtcompat_xml_path = (is_local_copy_layout() ? base_dir : std::string()) + "vtcompat.xml";
    transport->download_file(vtcompat_xml_path, progress);

    std::shared_ptr<const XmlOutline> outline = load_outline(vtcompat_xml_path, "vtcompat");
    return std::make_unique<VtCompatTable>(*outline);
}

// ---- Update content ----

void Repository::process_major_update(Distributive *distributive, const VersionRelease &version,
                                      UIProgress *progress)
{
    // A major update fetches and reads major/content.xml alone.
    process_update(distributive, version, progress, true);
}

void Repository::process_minor_update(Distributive *distributive, const VersionRelease &version,
                                      UIProgress *progress)
{
    // A minor update reads minor/content.xml, but process_update fetches the major content as
    // well, so both must be obtainable.
    process_update(distributive, version, progress, false);
}

void Repository::process_update(Distributive *distributive, const VersionRelease &version, UIProgress *progress,
                                bool major)
{
    log_line("processing update " + version.version + "-" + version.release + " " + (major ? "major" : "minor"), 10);
    // Done before anything is fetched, so that data of an update processed earlier does not mix
    // with this one. After a failed download the components therefore stay cleared.
    for (auto &entry : distributive->components)
        entry.second.clear_update_data();

    const std::string separator(1, os_helper->get_path_separator());
    const std::string update_dir = prefix + distributive->make_update_prefix(version) + separator;
    const std::string major_path = update_dir + "major/content.xml";
    const std::string minor_path = update_dir + "minor/content.xml";
    // A content file the run has fetched already is read again from its copy;
    // one that failed is asked for again, as the user may have mended the
    // repository meanwhile.
    for (const std::string &path : major ? std::vector<std::string>{major_path}
                                         : std::vector<std::string>{minor_path, major_path}) {
        // An empty value marks a fetch that succeeded. An entry with text in it does not count as
        // fetched and leads to a new download.
        auto fetched = content_fetches.find(path);
        if (fetched != content_fetches.end() && fetched->second.empty())
            continue;
        transport->download_file(path, progress);
        // Reached just when download_file has returned, so an exception from it leaves the path
        // unmarked. operator[] creates the entry on the first fetch.
        content_fetches[path].clear();
    }

    // Goes through load_outline, so a content file that has not changed on disk is not parsed
    // again.
    read_content(distributive, version, load_outline(major ? major_path : minor_path, "update"));
}

// Fills the distributive's components from one content file and returns the ids it lists. It does
// not clear earlier data; process_update does that before it calls. cache_dir is needed only to
// give hints a local path and may be empty.
std::set<int> Repository::read_content(Distributive *distributive, const VersionRelease &version,
                                       const std::shared_ptr<const XmlOutline> &outline, const std::string &cache_dir)
{
    const XmlOutline &file = *outline;
    distributive->content_file = file.url();

    // One pass over the content: each component element is found again by
    // the value of its first component_id, as number(component_id) gives it.
    const Index none = XmlOutline::none;
    // Each component_id with its id and the number XPath gives it, read once.
    struct ComponentId {
        Index node;
        int id;
        double number;
    };
    // All ids are read and checked before a component is touched, so a malformed or repeated id
    // throws while the distributive's components are still unchanged.
    std::vector<ComponentId> ids;
    std::map<double, std::vector<Index>> by_number;
    std::set<int> component_ids;
    for (Index component = file.first_child(file.root()); component != none;
         component = file.next_sibling(component)) {
        if (!file.is(component, "component"))
            continue;
        bool first = true;
        for (Index child = file.first_child(component); child != none; child = file.next_sibling(child)) {
            if (!file.is(child, "component_id"))
                continue;
            // The same text is read in two ways: the strict int is the key into the distributive's
            // components, the XPath number selects the elements that belong to it.
            int id = number_of("process_update", file, child);
            double number = xpath_number(file.string(child));
            check_new_id(component_ids, "process_update", file, child, id);
            ids.push_back(ComponentId{child, id, number});
            // Only the first component_id makes an element findable. An element with the ids 4 and
            // 5 is filed under 4; 5 still gets its component entry, but no packages or hints. NaN
            // must stay out because it would break the ordering std::map relies on.
            if (first && !std::isnan(number))
                by_number[number].push_back(component);
            first = false;
        }
    }

    const std::vector<Index> nothing;
    // Shared by all components, so a package id has to be unique in the whole content file and not
    // just within its component.
    std::set<int> package_ids;
    for (const ComponentId &entry : ids) {
        std::string id_text = file.string(entry.node);
        // operator[] adds a blank component when the library gave none for this id.
        Component &component = distributive->components[entry.id];
        // NaN would be taken for any key of the map; it selects nothing.
        auto selected = std::isnan(entry.number) ? by_number.end() : by_number.find(entry.number);
        process_component_update(file, selected == by_number.end() ? nothing : selected->second, distributive,
                                 version, &component, id_text.c_str(), package_ids);
    }

    const std::string update_dir = distributive->make_update_prefix(version);
    const std::string separator(1, os_helper->get_path_separator());
    // The second loop needs the hints that the first one has stored, and it sets listed just after
    // the packages and hints of all ids were read without an exception.
    std::set<int> listed;
    for (const ComponentId &entry : ids) {
        listed.insert(entry.id);
        Component &component = distributive->components[entry.id];
        component.listed = true;
        // hint_sources has the same keys as hints, the hint types. No separator is put between
        // cache_dir and update_dir, so cache_dir has to end with one. Without a cache_dir the
        // local path stays empty.
        for (const auto &hint : component.hints)
            component.hint_sources[hint.first] =
                HintSource{update_dir, cache_dir.empty() ? std::string()
                                                         : cache_dir + update_dir + separator + "hints" + separator +
                                                               hint.second};
    }
    return listed;
}

// Adds the packages and then the hints of the selected elements to the component. package_ids is
// carried from call to call by read_content, which makes the test for repeated ids cover the whole
// file.
void Repository::process_component_update(const XmlOutline &file, const std::vector<Index> &selected,
                                          Distributive *distributive, const VersionRelease &version,
                                          Component *component, const char *component_id_text,
                                          std::set<int> &package_ids)
{
    log_line(std::string("\tcomponent ") + component_id_text, 10);
    const Index none = XmlOutline::none;

    for (Index element : selected) {
        for (Index install = file.first_child(element); install != none; install = file.next_sibling(install)) {
            if (!file.is(install, "install"))
                continue;
            for (Index package = file.first_child(install); package != none; package = file.next_sibling(package)) {
                if (!file.is(package, "package"))
                    continue;
                int package_id = 0;
                std::string name, path, md5, upgrade_code;
                std::uint64_t size = 0;
                bool skip = false;
                for (Index child = file.first_child(package); child != none; child = file.next_sibling(child)) {
                    if (file.is(child, "package_id")) {
                        package_id = number_of("process_component_update", file, child);
                    } else if (file.is(child, "file")) {
                        name = file.string(child);
                        // An empty file name must leave the path empty; otherwise the directory
                        // alone would look like a path and pass the completeness check below.
                        path = name.empty() ? std::string() : get_package_file_path(distributive, version, name);
                    } else if (file.is(child, "md5")) {
                        md5 = file.string(child);
                    } else if (file.is(child, "size")) {
                        size = number_of<std::uint64_t>("process_component_update", file, child);
                    } else if (file.is(child, "condition")) {
                        skip = condition_not_met(file, child);
                    } else if (file.is(child, "upgrade_code")) {
                        upgrade_code = file.string(child);
                    }
                }
                // Comes before the checks for completeness and repetition. So several variants of
                // a package may share one package_id, as long as the conditions leave just one of
                // them on this system.
                if (skip)
                    continue;
                // 0 stands for a missing id and is refused as such. md5 and size are not required
                // here: they stay empty and 0 when absent.
                if (path.empty() || package_id == 0)
                    throw INSTALLER_EXCEPTION("process_component_update",
                                              "Incomplete package definition:\n   size=" + std::to_string(size) +
                                                  "\n   file='" + path + "'\n   md5='" + md5 +
                                                  "'\n   package_id=" + std::to_string(package_id));
                check_new_id(package_ids, "process_component_update", file, package, package_id);
                check_repository_file_name("package file name", name);
                log_line("\t\tpackage " + path, 10);
                component->add_package(package_id, path, md5, size, upgrade_code);
            }
        }
    }

    for (Index element : selected) {
        for (Index hints = file.first_child(element); hints != none; hints = file.next_sibling(hints)) {
            if (!file.is(hints, "hints"))
                continue;
            for (Index hint = file.first_child(hints); hint != none; hint = file.next_sibling(hint)) {
                if (!file.is(hint, "hint"))
                    continue;
                std::string name = file.string(hint);
                std::optional<std::string> type = file.attribute(hint, "type");
                // The type is the key under which the hint is stored, so a hint without one could
                // not be found again.
                if (!type)
                    throw INSTALLER_EXCEPTION("process_component_update",
                                              "Hint '" + name + "' has no type in file " + file.url());
                check_repository_file_name("hint file name", name);
                log_line("\t\thint " + name + ", type " + *type, 10);
                // One hint per type: a later one of the same type replaces the earlier.
                component->hints[*type] = name;
            }
        }
    }
}

bool Repository::condition_not_met(const XmlOutline &file, Index condition)
{
    const Index none = XmlOutline::none;
    // A condition without children it knows is met, so the package is taken.
    bool not_met = false;
    for (Index child = file.first_child(condition); child != none; child = file.next_sibling(child)) {
        if (file.is(child, "os_distr")) {
            not_met = file.string(child) != os_helper->get_distribution_name();
        } else if (file.is(child, "os_vendor")) {
            not_met = file.string(child) != os_helper->get_vendor_name();
        } else if (file.is(child, "arch")) {
            not_met = file.string(child) != os_helper->get_arch();
        } else if (file.is(child, "installed_package")) {
            // Starts as not met and is cleared only by an installed version that fits, so a
            // package that is absent or has another version leaves the condition unmet.
            not_met = true;
            std::string name, version, release;
            for (Index item = file.first_child(child); item != none; item = file.next_sibling(item)) {
                if (file.is(item, "name"))
                    name = file.string(item);
                else if (file.is(item, "version"))
                    version = file.string(item);
                else if (file.is(item, "release"))
                    release = file.string(item);
            }
            std::vector<VersionRelease> installed;
            // Asks by name alone; version and release are compared below, where an empty one can
            // stand for whatever is installed.
            os_helper->get_package_helper()->get_installed_package_versions(PackageItem{name, "", ""}, installed,
                                                                            false);
            if (installed.empty()) {
                log_line("    package '" + name + "' is not installed", 15);
                continue;
            }
            log_line("    package '" + name + "' installed versions:", 15);
            for (const VersionRelease &candidate : installed) {
                log_line("      " + candidate.version + " " + candidate.release, 15);
                // A version or release the condition leaves out fits everything. With version 2.0
                // and no release, both 2.0-1 and 2.0-5 fit; with release 5 added, just the second
                // does.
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
    // A standalone repository keeps its packages in one directory named after the product, so
    // neither the prefix nor the version enters the path. Elsewhere the file lies in the files
    // directory of its update.
    std::string path = config->get_value("repository", true) == "standalone"
                           ? config->get_product() + separator + file
                           : prefix + distributive->make_update_prefix(version) + separator + "files" + separator +
                                 file;
    return os_helper->to_native_path(path);
}

std::string Repository::get_hints_path(const std::string &update_dir, const std::string &file)
{
    const std::string separator(1, os_helper->get_path_separator());
    // Hints lie under the prefix for a standalone repository as well, unlike packages. update_dir
    // is the update's directory without the prefix, as read_content stores it in a HintSource.
    return prefix + update_dir + separator + "hints" + separator + file;
}
