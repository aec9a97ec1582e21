/*
 * Keeps two files that let a later run carry on where one was cut off: a list of the packages each
 * component got, inside the cache directory, and a mark of unfinished work beside it. Opening
 * reads both into memory; after that the run changes the memory and rewrites the mark as work
 * begins and ends. Around a package transaction the installed versions are asked for before and
 * after, and the difference goes into the list. At the end the account is settled: the mark is
 * written again while work is owed, and removed once none is.
 */
#include "InstallationRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <openssl/evp.h>

#include "Distributive.h"
#include "InstallerException.h"
#include "Logger.h"
#include "Package.h"
#include "PackageHelper.h"
#include "Repository.h"
#include "SafeFile.h"
#include "XmlHolders.h"
#include "XmlText.h"

namespace {

// Far more than any run's account; a larger file is no mark of ours.
constexpr off_t max_mark_size = 1 << 20;
// The installed packages of thousands of components.
constexpr off_t max_installed_size = 64 << 20;
const char installed_name[] = "installed.xml";

void log_line(const std::string &text, int level)
{
    // Without a logger the text is dropped and the caller goes on.
    if (Logger *logger = get_logger())
        logger->log(text, level);
}

void warn(const std::string &text)
{
    log_line("[WARNING] " + text, 0);
}

// The file's text, when the path names a regular file of at most limit
// bytes. Anything else planted there (a FIFO that would block the open, a
// link, a huge sparse file) is not read.
bool read_regular_file(const std::string &path, off_t limit, std::string &text)
{
    // The path is checked before the open and the descriptor after it, since the file behind a
    // name can change in between. lstat turns away links and devices unopened; fstat looks at what
    // was really opened.
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return false;
    safe_file::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open() || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    char buffer[65536];
    text.clear();
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
        // The size lstat gave may be out of date by now, so the text read so far is held to the
        // limit too. A file that grows past it gives false, with a part of it left in text.
        if (text.size() > static_cast<std::size_t>(limit))
            return false;
    }
}

// A script the record carries runs as root: only a mark that no one but us
// could have written is trusted with one.
bool written_by_us(const std::string &path)
{
    // A mark written with mode 0600 passes, while one with mode 0664 fails on the group's write
    // bit. lstat makes a link answer for its own owner and mode, not for those of its target.
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && status.st_uid == geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

const char hex_suffix[] = "-hex";

std::string hex(const std::string &data)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    // Each byte gives two digits, the high half first: '/' is 47, so 47 >> 4 is 2 and 47 & 15 is
    // 15, which makes "2f". The unsigned type keeps bytes above 127 from becoming negative
    // indexes.
    for (unsigned char c : data) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Accepts just what hex writes: an odd length or a character outside 0-9 and a-f, capitals
// included, gives false, and data is then not to be used. Empty text succeeds with empty data, so
// a caller that must tell a missing value from an empty one has to check for that.
bool unhex(const std::string &text, std::string &data)
{
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() % 2)
        return false;
    data.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        data += static_cast<char>(high * 16 + low);
    }
    return true;
}

// Gives 64 hexadecimal digits, or an empty string when the digest cannot be computed.
std::string sha256(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr))
        return std::string();
    return hex(std::string(reinterpret_cast<char *>(digest), size));
}

std::string file_text(const std::string &path)
{
    // A script that cannot be read, or is larger than a mark may be, throws. An empty text in its
    // place would go into the record as the script to run later.
    std::string text;
    if (!read_regular_file(path, max_mark_size, text))
        throw INSTALLER_EXCEPTION("record", "Failed to read the configuration script '" + path + "'");
    return text;
}

// -- writing and reading the two files ---------------------------------------

class Writer
{
public:
    // The document owns root and the nodes made under it, so the pointers that child returns last
    // only as long as the Writer.
    Writer(const char *root_name, const char *version) : doc(xmlNewDoc(BAD_CAST "1.0"))
    {
        root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST root_name, nullptr);
        xmlDocSetRootElement(doc.get(), root);
        set(root, "version", version);
    }
    // A text that XML cannot hold (a path with control characters) is
    // written in hexadecimal, marked so, and read back as it was.
    xmlNode *child(xmlNode *parent, const char *name, const std::string &text = std::string())
    {
        const bool plain = is_xml_text(text);
        const std::string written = plain ? text : hex(text);
        // xmlNewTextChild escapes characters such as & and < in the text, so the caller passes it
        // raw. An empty text goes in as null and leaves the element without content, which
        // node_text reads back as empty.
        xmlNode *node =
            xmlNewTextChild(parent, nullptr, BAD_CAST name, written.empty() ? nullptr : BAD_CAST written.c_str());
        if (!plain)
            xmlNewProp(node, BAD_CAST "encoding", BAD_CAST "hex");
        return node;
    }
    void set(xmlNode *node, const char *name, const std::string &value)
    {
        // An attribute has no place for the encoding note that child adds, so its name tells
        // instead: a value of "path" that XML cannot hold is written as "path-hex", where
        // attribute looks first.
        if (is_xml_text(value))
            xmlNewProp(node, BAD_CAST name, BAD_CAST value.c_str());
        else
            xmlNewProp(node, BAD_CAST(std::string(name) + hex_suffix).c_str(), BAD_CAST hex(value).c_str());
    }
    void set_version(xmlNode *node, const VersionRelease &version)
    {
        set(node, "version", version.version);
        set(node, "release", version.release);
    }
    std::string text()
    {
        xmlChar *text = nullptr;
        int size = 0;
        // The last argument asks for indented output; parse drops the blank nodes that this adds
        // between elements.
        xmlDocDumpFormatMemoryEnc(doc.get(), &text, &size, "UTF-8", 1);
        // The holder takes the buffer before the check, so it is freed on the throw as well.
        XmlCharHolder holder(text);
        if (!text || size < 0)
            throw INSTALLER_EXCEPTION("record", "Failed to write the record as XML");
        return std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size));
    }

    xmlNode *root;

private:
    XmlDocHolder doc;
};

std::string plain_attribute(xmlNode *node, const char *name)
{
    XmlCharHolder value(xmlGetProp(node, BAD_CAST name));
    return value ? std::string(reinterpret_cast<const char *>(value.get())) : std::string();
}

std::string attribute(xmlNode *node, const char *name)
{
    std::string value;
    // A missing "-hex" attribute reads as empty text, which unhex accepts. Only a decoded value
    // that is not empty is therefore preferred to the plain attribute.
    if (unhex(plain_attribute(node, (std::string(name) + hex_suffix).c_str()), value) && !value.empty())
        return value;
    return plain_attribute(node, name);
}

int number_attribute(xmlNode *node, const char *name)
{
    // A missing attribute, or one that is no plain number, gives 0 and not an error.
    return plain_decimal<int>(attribute(node, name)).value_or(0);
}

VersionRelease version_attributes(xmlNode *node)
{
    VersionRelease version;
    version.version = attribute(node, "version");
    version.release = attribute(node, "release");
    return version;
}

std::string node_text(xmlNode *node)
{
    XmlCharHolder value(xmlNodeGetContent(node));
    const std::string text = value ? std::string(reinterpret_cast<const char *>(value.get())) : std::string();
    std::string decoded;
    // Text marked as hexadecimal that does not decode is returned as it stands.
    if (plain_attribute(node, "encoding") == "hex" && unhex(text, decoded))
        return decoded;
    return text;
}

// Returns null for text that is not well-formed XML and for a document that declares entities,
// which Writer does not do; both callers then treat the file as no record. They also limit the
// text they pass, to 64 MiB at most, so its size fits the int.
XmlDocHolder parse(const std::string &text)
{
    XmlDocHolder doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (doc && declares_entities(doc.get()))
        doc.reset();
    return doc;
}

bool named(xmlNode *node, const char *name)
{
    // Among an element's children there can be text and comment nodes as well, so the type is
    // checked before the name.
    return node->type == XML_ELEMENT_NODE && is_element(node, name);
}

std::string action_of_kind(const std::string &kind)
{
    return kind == "erase" ? "uninstall" : kind;
}

}

void InstallationRecord::open(const std::string &cache_dir, PackageHelper *helper)
{
    package_helper = helper;
    // The final slashes must go first, since the mark's name is made by adding to this one:
    // "/a/cache/" gives the mark "/a/cache.unfinished" beside the cache and the list
    // "/a/cache/installed.xml" in it. The mark thus outlasts the cache's removal. An empty
    // directory gives empty paths, for which the reads and writes of both files return early.
    cache = safe_file::without_final_slashes(cache_dir);
    mark = cache.empty() ? std::string() : cache + ".unfinished";
    installed_file = cache.empty() ? std::string() : cache + "/" + installed_name;
    read_installed();
    read_mark();
}

// For the mark "/a/cache.unfinished" this gives "/a/.cache.unfinished.", the prefix that
// remove_leftovers clears. A script file written under it and left by a run cut off goes with the
// other leftovers.
std::string InstallationRecord::script_file_prefix() const
{
    return safe_file::parent_of(mark) + "/." + safe_file::base_name(mark) + ".";
}

void InstallationRecord::remove_leftovers() const
{
    if (mark.empty())
        return;
    // A write cut off between its temporary file and the rename leaves
    // ".<name>.XXXXXX"; so does a script owed that was running.
    safe_file::remove_leftovers(safe_file::parent_of(mark), "." + safe_file::base_name(mark) + ".", S_IFREG);
    safe_file::remove_leftovers(cache, std::string(".") + installed_name + ".", S_IFREG);
}

// -- what the product installed ------------------------------------------------

void InstallationRecord::read_installed()
{
    installed.clear();
    struct stat status;
    if (installed_file.empty() || lstat(installed_file.c_str(), &status) != 0) {
        // Without a record (an earlier build's cache, or a cache removed by
        // hand) what the contents list, at the versions they list, is all
        // there is to tell what the product installed.
        complete = false;
        return;
    }
    std::string text;
    XmlDocHolder doc;
    // An unreadable file leaves doc null, and the root check below then handles it like one that
    // does not parse.
    if (read_regular_file(installed_file, max_installed_size, text))
        doc = parse(text);
    xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root || !named(root, "installed")) {
        warn("'" + installed_file + "' is no record of installed packages; the cache's contents tell them instead");
        complete = false;
        return;
    }
    // Only the exact text "false" makes the record incomplete; one without the attribute counts as
    // complete.
    complete = attribute(root, "complete") != "false";
    for (xmlNode *element = root->children; element; element = element->next) {
        if (!named(element, "component"))
            continue;
        // Elements with the same two ids fall into one record: their packages are joined and the
        // last name read stays.
        ComponentRecord &record =
            installed[{number_attribute(element, "distributive_id"), number_attribute(element, "component_id")}];
        record.name = attribute(element, "name");
        for (xmlNode *package = element->children; package; package = package->next)
            if (named(package, "package"))
                record.packages.push_back(RecordedPackage{attribute(package, "name"), version_attributes(package)});
    }
}

std::string InstallationRecord::installed_text() const
{
    Writer writer("installed", "1");
    writer.set(writer.root, "complete", complete ? "true" : "false");
    for (const auto &entry : installed) {
        // A component without packages is left out. Read back, it has no entry, and packages_of
        // then answers from complete alone.
        if (entry.second.packages.empty())
            continue;
        xmlNode *component = writer.child(writer.root, "component");
        writer.set(component, "distributive_id", std::to_string(entry.first.first));
        writer.set(component, "component_id", std::to_string(entry.first.second));
        writer.set(component, "name", entry.second.name);
        for (const RecordedPackage &package : entry.second.packages) {
            xmlNode *element = writer.child(component, "package");
            writer.set(element, "name", package.name);
            writer.set_version(element, package.version);
        }
    }
    return writer.text();
}

// Does nothing until something has changed. The flag is cleared only after the file has been
// replaced, so after an exception a later call tries again.
void InstallationRecord::write_installed()
{
    if (installed_file.empty() || !installed_changed)
        return;
    int error = safe_file::create_directories(cache);
    if (error == 0)
        error = safe_file::write_file_atomically(installed_file, installed_text(), 0644);
    if (error != 0)
        throw INSTALLER_EXCEPTION("record", "Failed to record the installed packages in '" + installed_file + "' - " +
                                                std::strerror(error));
    installed_changed = false;
}

// The result tells whether the list can be relied on, not whether it has packages. A component
// without an entry gives true and an empty list when the record is complete; when it is not, the
// result is false and the record cannot say what the component has.
bool InstallationRecord::packages_of(int distributive_id, int component_id,
                                     std::vector<RecordedPackage> &packages) const
{
    packages.clear();
    auto found = installed.find({distributive_id, component_id});
    if (found != installed.end()) {
        packages = found->second.packages;
        return true;
    }
    return complete;
}

std::vector<VersionRelease> InstallationRecord::versions_of(const std::string &name) const
{
    std::vector<VersionRelease> versions;
    // Without a helper the answer is the same as for a package that is not installed: no versions.
    if (package_helper)
        package_helper->get_installed_package_versions(PackageItem{name, "", ""}, versions, false);
    return versions;
}

// Adding a package the component already lists leaves a single entry, so the same transaction can
// be taken into the record twice without harm to it.
void InstallationRecord::add_package(const ComponentKey &key, const std::string &component,
                                     const RecordedPackage &package)
{
    ComponentRecord &record = installed[key];
    record.name = component;
    std::vector<RecordedPackage> &packages = record.packages;
    // One version of a name a component has, but for one kept beside it.
    if (std::find(packages.begin(), packages.end(), package) == packages.end())
        packages.push_back(package);
    installed_changed = true;
}

// Takes the package from every component that lists it, since a package gone from the machine is
// gone for all of them. A component whose last package goes loses its entry too.
void InstallationRecord::remove_package(const RecordedPackage &package)
{
    for (auto entry = installed.begin(); entry != installed.end();) {
        std::vector<RecordedPackage> &packages = entry->second.packages;
        auto found = std::find(packages.begin(), packages.end(), package);
        if (found != packages.end()) {
            packages.erase(found);
            installed_changed = true;
        }
        // erase returns the entry after the erased one; stepping on from an erased iterator would
        // be undefined.
        entry = packages.empty() ? installed.erase(entry) : std::next(entry);
    }
}

// Goes by the versions on the machine now and those noted before, not by the plan, so a
// transaction that failed or stopped half way is recorded by what it did. An upgrade from 1.0 to
// 2.0 has 1.0 before and 2.0 now: 2.0 is added and 1.0 removed. Had 2.0 been there before, it
// would not be added.
void InstallationRecord::take_transaction_into_record()
{
    for (const JournalPackage &package : transaction.packages) {
        // Packages of this kind are not entered as a component's own, nor are the versions they
        // replace removed.
        if (package.kind == "resolve")
            continue;
        const std::vector<VersionRelease> now = versions_of(package.name);
        const std::vector<VersionRelease> &before = transaction.before[package.name];
        auto has = [](const std::vector<VersionRelease> &list, const VersionRelease &version) {
            return std::find(list.begin(), list.end(), version) != list.end();
        };
        const RecordedPackage target{package.name, package.version};
        if (package.kind == "erase") {
            // A removal that left the version in place keeps it in the record, so it is still
            // known as the product's.
            if (!has(now, package.version))
                remove_package(target);
            continue;
        }
        // What was there before stays someone else's, unless the record
        // says the product installed it.
        if (has(now, package.version) && !has(before, package.version))
            add_package({package.owner.distributive_id, package.owner.component_id}, package.owner.component, target);
        for (const VersionRelease &replaced : before)
            if (!has(now, replaced))
                remove_package(RecordedPackage{package.name, replaced});
    }
}

// Tells what is left of a recorded package. With 1.0 recorded and 1.1 alone on the machine it
// gives 1.1; with both there it gives just 1.0; with no version of the name it gives an empty
// list.
std::vector<RecordedPackage> InstallationRecord::on_machine(const RecordedPackage &package) const
{
    const std::vector<VersionRelease> now = versions_of(package.name);
    if (std::find(now.begin(), now.end(), package.version) != now.end())
        return {package};
    std::vector<RecordedPackage> present;
    for (const VersionRelease &version : now)
        present.push_back(RecordedPackage{package.name, version});
    return present;
}

// Works out a component's packages when no record tells them, from the files it lists and the
// versions on the machine. The component must be an element of distributives and not a copy,
// because the search below tells it from the others by its address.
std::vector<RecordedPackage> InstallationRecord::from_content(const std::vector<Distributive> &distributives,
                                                              const Component &component) const
{
    std::vector<RecordedPackage> packages;
    const bool shows = !component.get_installed_versions().empty();
    for (const ComponentPackage &listed : component.get_packages()) {
        Package file(listed.package_id, listed.file);
        const std::string name = file.get_name();
        VersionRelease version;
        try {
            version = file.get_version();
        } catch (const InstallerException &) {
            // A file name without a version tells no package.
            continue;
        }
        const std::vector<VersionRelease> now = versions_of(name);
        if (shows) {
            // The component the machine shows has its packages at whichever
            // version it shows them, a newer update's too.
            for (const VersionRelease &present : now)
                packages.push_back(RecordedPackage{name, present});
            continue;
        }
        // Left behind by a component whose own package went: only what no
        // component the machine shows lists, at the version listed.
        if (!component.detected_by_own_package() || std::find(now.begin(), now.end(), version) == now.end())
            continue;
        // The name alone decides here: another component that the machine shows claims the package
        // whatever version it lists, in whichever distributive it is.
        bool elsewhere = false;
        for (const Distributive &distributive : distributives)
            for (const auto &entry : distributive.components)
                if (&entry.second != &component && !entry.second.get_installed_versions().empty())
                    for (const ComponentPackage &theirs : entry.second.get_packages())
                        elsewhere = elsewhere || Package(theirs.package_id, theirs.file).get_name() == name;
        if (!elsewhere)
            packages.push_back(RecordedPackage{name, version});
    }
    return packages;
}

// Fills in only the components that have no entry, so what transactions have recorded is kept and
// not guessed again.
void InstallationRecord::take_from_content(const std::vector<Distributive> &distributives, bool contents_known)
{
    for (const Distributive &distributive : distributives) {
        if (distributive.selfupdate || distributive.get_installed_version().empty())
            continue;
        for (const auto &entry : distributive.components) {
            const ComponentKey key(distributive.distributive_id, entry.first);
            if (installed.count(key))
                continue;
            for (const RecordedPackage &package : from_content(distributives, entry.second))
                add_package(key, entry.second.name, package);
        }
    }
    // While the contents are not known the record stays incomplete, and the next refresh_cache
    // comes here again. The change is flagged even when no package was added, because complete is
    // itself written to the file.
    complete = contents_known;
    installed_changed = true;
}

// -- the mark ----------------------------------------------------------------

void InstallationRecord::read_mark()
{
    was_unfinished = false;
    struct stat status;
    if (mark.empty() || lstat(mark.c_str(), &status) != 0)
        return;
    // Whatever lies at the path counts as a run left unfinished, even when the steps below cannot
    // make out what it owes.
    was_unfinished = true;
    std::string text;
    if (!read_regular_file(mark, max_mark_size, text)) {
        // Still a mark, of a run unknown: a plain one takes its place, so
        // that it lasts until the cache is brought up to date.
        warn("'" + mark + "' is not a regular file of at most " + std::to_string(max_mark_size) +
             " bytes; it is replaced");
        int error = safe_file::remove_tree(mark);
        // A lone newline is read at the next start as a plain mark with an empty log name and no
        // components, and that branch sets refresh again.
        if (error == 0)
            error = safe_file::write_file_atomically(mark, "\n", 0600);
        if (error != 0)
            warn("Failed to replace '" + mark + "' - " + std::strerror(error));
        refresh = true;
        return;
    }
    if (text.compare(0, 1, "<") != 0) {
        // An earlier build's mark: the log, then the components it was
        // configuring; its cache was not brought to the machine.
        std::istringstream in(text);
        // The text "/a/log", "web", "db" on three lines gives the log "/a/log" and owes web and
        // db; blank lines after the first are passed over.
        std::getline(in, previous_log_file);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                owed.push_back(line);
        refresh = true;
        return;
    }
    XmlDocHolder doc = parse(text);
    xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root || !named(root, "unfinished")) {
        warn("'" + mark + "' is not a record of an unfinished run that this program reads; what it owes is not known");
        refresh = true;
        return;
    }
    const bool trusted = written_by_us(mark);
    for (xmlNode *element = root->children; element; element = element->next) {
        if (named(element, "log")) {
            previous_log_file = node_text(element);
        } else if (named(element, "component")) {
            owed.push_back(node_text(element));
        } else if (named(element, "refresh")) {
            refresh = true;
        } else if (named(element, "uninstall")) {
            whole_uninstall = true;
        } else if (named(element, "ran")) {
            // Scripts that went through in the run that left this mark; ran_before uses each entry
            // once to skip the script.
            ran.insert({attribute(element, "type"), number_attribute(element, "component_id"),
                        attribute(element, "digest")});
        } else if (named(element, "transaction")) {
            has_transaction = true;
            transaction.action = attribute(element, "action");
            transaction.install_priority = number_attribute(element, "priority");
            for (xmlNode *item = element->children; item; item = item->next) {
                if (!named(item, "package"))
                    continue;
                JournalPackage package;
                package.kind = attribute(item, "kind");
                package.name = attribute(item, "name");
                package.version = version_attributes(item);
                package.path = attribute(item, "path");
                package.local_file = attribute(item, "file");
                package.md5 = attribute(item, "md5");
                package.size = plain_decimal<std::uint64_t>(attribute(item, "size")).value_or(0);
                package.upgrade_code = attribute(item, "upgrade_code");
                package.owner.distributive_id = number_attribute(item, "distributive_id");
                package.owner.component_id = number_attribute(item, "component_id");
                package.owner.component = attribute(item, "component");
                // The list belongs to the name, not to the one package. The mark repeats it under
                // each package of that name, so versions already taken are passed over; two
                // packages that both carry 1.0 give it once.
                std::vector<VersionRelease> &before = transaction.before[package.name];
                for (xmlNode *old = item->children; old; old = old->next)
                    if (named(old, "before") &&
                        std::find(before.begin(), before.end(), version_attributes(old)) == before.end())
                        before.push_back(version_attributes(old));
                transaction.packages.push_back(package);
            }
        } else if (named(element, "script")) {
            OwedScript script;
            script.planned.type = attribute(element, "type");
            script.planned.component_id = number_attribute(element, "component_id");
            script.planned.component = attribute(element, "component");
            script.planned.argument = attribute(element, "argument");
            // A text that does not decode drops the script, since a part of it must not be run. An
            // empty text decodes and stays.
            if (!unhex(node_text(element), script.text))
                continue;
            if (!trusted) {
                warn("'" + mark + "' may have been written by another user: the " + script.planned.type +
                     " script of component '" + script.planned.component + "' it names is not run");
                continue;
            }
            scripts.push_back(script);
        }
    }
}

// Builds the mark anew from memory, so whatever read_mark took in and nothing has settled since is
// written again and stays owed.
std::string InstallationRecord::mark_text() const
{
    Writer writer("unfinished", "2");
    // Until this run has named its own log, the one of the run before is carried on.
    writer.child(writer.root, "log", log_file.empty() ? previous_log_file : log_file);
    for (const std::string &component : owed)
        writer.child(writer.root, "component", component);
    if (refresh)
        writer.child(writer.root, "refresh");
    if (whole_uninstall)
        writer.child(writer.root, "uninstall");
    if (has_transaction) {
        xmlNode *element = writer.child(writer.root, "transaction");
        writer.set(element, "action", transaction.action);
        writer.set(element, "priority", std::to_string(transaction.install_priority));
        for (const JournalPackage &package : transaction.packages) {
            xmlNode *item = writer.child(element, "package");
            writer.set(item, "kind", package.kind);
            writer.set(item, "name", package.name);
            writer.set_version(item, package.version);
            writer.set(item, "path", package.path);
            writer.set(item, "file", package.local_file);
            writer.set(item, "md5", package.md5);
            writer.set(item, "size", std::to_string(package.size));
            writer.set(item, "upgrade_code", package.upgrade_code);
            writer.set(item, "distributive_id", std::to_string(package.owner.distributive_id));
            writer.set(item, "component_id", std::to_string(package.owner.component_id));
            writer.set(item, "component", package.owner.component);
            auto before = transaction.before.find(package.name);
            if (before != transaction.before.end())
                for (const VersionRelease &version : before->second)
                    writer.set_version(writer.child(item, "before"), version);
        }
    }
    for (const OwedScript &script : scripts) {
        // A script that is done is left out, which is how it stops being owed. One set aside is
        // still written, without that flag, so a later run finds it owed as before.
        if (script.done)
            continue;
        xmlNode *element = writer.child(writer.root, "script", hex(script.text));
        writer.set(element, "type", script.planned.type);
        writer.set(element, "component_id", std::to_string(script.planned.component_id));
        writer.set(element, "component", script.planned.component);
        writer.set(element, "argument", script.planned.argument);
    }
    // The two sets are the scripts an earlier run passed and this one has not met again, and those
    // this run has passed. With either left out, a run cut off once more could repeat a script
    // that already ran.
    std::set<RanScript> all(ran);
    all.insert(ran_here.begin(), ran_here.end());
    for (const RanScript &script : all) {
        xmlNode *element = writer.child(writer.root, "ran");
        writer.set(element, "type", std::get<0>(script));
        writer.set(element, "component_id", std::to_string(std::get<1>(script)));
        writer.set(element, "digest", std::get<2>(script));
    }
    return writer.text();
}

void InstallationRecord::write_mark()
{
    if (mark.empty())
        return;
    const std::string text = mark_text();
    // read_regular_file would refuse a larger mark at the next start, so the step fails now
    // instead. Script texts take two characters a byte: 524288 bytes of them alone fill the
    // 1048576 allowed.
    int error = text.size() > static_cast<std::size_t>(max_mark_size) ? EFBIG : 0;
    // A slash at position 0 puts the mark in the root directory, where there is no parent to
    // create.
    const std::string::size_type slash = mark.rfind('/');
    if (error == 0 && slash != std::string::npos && slash > 0)
        error = safe_file::create_directories(mark.substr(0, slash));
    // Owner only: it holds the texts of the scripts owed.
    if (error == 0)
        error = safe_file::write_file_atomically(mark, text, 0600);
    if (error != 0)
        throw INSTALLER_EXCEPTION("record", "Failed to record the run in '" + mark + "' - " + std::strerror(error));
    marked_here = true;
}

namespace {

// Joins the parts as a sentence would: one stays as it is, two give "a and b", three give "a, b
// and c". No parts give an empty text.
std::string listed(const std::vector<std::string> &parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

bool removal_script(const OwedScript &script)
{
    return script.planned.type == "preuninstall" || script.planned.type == "postuninstall";
}

}

// Returns a text that names the installation work put aside, empty when there is none. Nothing is
// given up yet: the components stay in owed and the scripts are only flagged, in memory, until
// begin_whole_uninstall drops both. Scripts of a removal are not flagged and remain owed.
std::string InstallationRecord::set_aside_installation_work()
{
    std::vector<std::string> parts;
    for (const std::string &name : owed)
        parts.push_back("the installation of '" + name + "'");
    for (OwedScript &script : scripts)
        if (!script.done && !removal_script(script)) {
            script.set_aside = true;
            parts.push_back("the " + script.planned.type + " script of '" + script.planned.component + "'");
        }
    return listed(parts);
}

// Names the open transaction first and then the scripts neither done nor set aside. Packages of
// kind "resolve" are left out of the names, and owed components or a cache refresh are not
// mentioned, so an empty text does not mean that owes is false.
std::string InstallationRecord::owed_work() const
{
    std::vector<std::string> parts;
    if (has_transaction) {
        std::string names;
        for (const JournalPackage &package : transaction.packages)
            if (package.kind != "resolve")
                names += (names.empty() ? "" : ", ") + package.name + "-" + package.version.to_string();
        const std::string action = action_of_kind(transaction.action);
        parts.push_back("the " + std::string(action == "uninstall" ? "removal" : action == "upgrade" ? "upgrade"
                                                                                                      : "installation") +
                        " of " + names);
    }
    for (const OwedScript &script : scripts)
        if (!script.done && !script.set_aside)
            parts.push_back("the " + script.planned.type + " script of '" + script.planned.component + "'");
    return listed(parts);
}

// Decides in settle whether the mark stays. A script set aside counts until it is erased, and so
// do scripts that already ran, because a later run needs their entries to skip them.
bool InstallationRecord::owes() const
{
    return !owed.empty() || refresh || whole_uninstall || has_transaction || !ran.empty() || !ran_here.empty() ||
           std::any_of(scripts.begin(), scripts.end(), [](const OwedScript &script) { return !script.done; });
}

// -- the run's own account ---------------------------------------------------

void InstallationRecord::begin_run(const std::string &log, const std::vector<std::string> &components)
{
    log_file = log;
    // Components an earlier run still owes are kept, and a name in both lists is held once.
    for (const std::string &name : components)
        if (std::find(owed.begin(), owed.end(), name) == owed.end())
            owed.push_back(name);
    write_mark();
}

// Changes memory alone; the mark on disk names these components until it is next written.
void InstallationRecord::drop_components(const std::set<std::string> &names)
{
    owed.erase(std::remove_if(owed.begin(), owed.end(), [&](const std::string &name) { return names.count(name); }),
               owed.end());
}

void InstallationRecord::begin_whole_uninstall(const std::string &log)
{
    log_file = log;
    // What the product was to install is no longer owed.
    owed.clear();
    // Only flagged scripts go, so set_aside_installation_work has to come first if installation
    // scripts are to be dropped; the others stay owed.
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(), [](const OwedScript &script) { return script.set_aside; }),
                  scripts.end());
    whole_uninstall = true;
    write_mark();
}

// The index is a position in scripts, and at throws std::out_of_range past the end. The script is
// flagged and not erased, so the other positions hold until a call such as scripts_end takes
// entries out.
void InstallationRecord::script_done(std::size_t index)
{
    scripts.at(index).done = true;
    write_mark();
}

void InstallationRecord::owe_refresh()
{
    // Written at once, so the need for a refresh is on disk even if this run gets no further.
    refresh = true;
    write_mark();
}

void InstallationRecord::finished()
{
    // The list comes before the mark's removal: if writing it throws, the mark is still there and
    // the work stays owed.
    write_installed();
    owed.clear();
    refresh = whole_uninstall = has_transaction = false;
    transaction = Transaction();
    scripts.clear();
    ran.clear();
    ran_here.clear();
    // A mark that is already gone counts as removed. Another failure is only logged, since the
    // work itself is complete, but the next start will find the mark.
    if (mark.empty() || unlink(mark.c_str()) == 0 || errno == ENOENT)
        return;
    // Kept before the message is built, as the calls in between may change errno.
    int error = errno;
    log_line("[WARNING] Failed to remove '" + mark + "' - " + std::strerror(error), 1);
}

// A transaction still open here did not reach transaction_ended, so what it did to the machine is
// taken into the list now. It remains open and owed, and the mark is written with it. The mark
// goes only when owes finds nothing left.
void InstallationRecord::settle()
{
    if (has_transaction)
        take_transaction_into_record();
    write_installed();
    if (owes())
        write_mark();
    else
        finished();
}

void InstallationRecord::refresh_cache(Repository *repository, std::vector<Distributive> &distributives,
                                       bool contents_known)
{
    // The update comes first and refresh is cleared last, so an exception on the way leaves the
    // refresh owed. The mark on disk keeps asking for it until the mark is next written or
    // removed.
    repository->update_cached_repository(distributives);
    if (!complete)
        take_from_content(distributives, contents_known);
    write_installed();
    refresh = false;
}

void InstallationRecord::remove_cache(Repository *repository)
{
    repository->remove_cached_repository();
    // The record went with the cache.
    installed.clear();
    // With the cache gone, an empty and complete record says that nothing is installed. Clearing
    // installed_changed keeps finished from creating the cache directory again just to write the
    // list.
    complete = true;
    installed_changed = false;
    finished();
}

// -- RunJournal --------------------------------------------------------------

InstallationRecord::RanScript InstallationRecord::ran_key(const PlannedScript &script, const std::string &text) const
{
    // The digest stands for the script's text, so a script whose text has changed counts as a
    // different one and runs. Its path is not part of the key.
    return RanScript(script.type, script.component_id, sha256(text));
}

void InstallationRecord::scripts_begin(const std::vector<PlannedScript> &planned)
{
    // The first script's type speaks for the whole group. Groups that do not begin with "post"
    // need nothing here, as script_ended notes their scripts one by one.
    if (planned.empty() || planned.front().type.compare(0, 4, "post") != 0)
        return;
    // The pre scripts of this group are carried through.
    ran_here.clear();
    std::vector<OwedScript> owed_here;
    for (const PlannedScript &script : planned)
        owed_here.push_back(OwedScript{script, file_text(script.file), false});
    // When transaction_begins has already put these scripts on the list, the mark holds them and
    // needs no second write. The number, order, types, components and texts must all agree, and
    // none may be done.
    const bool same = owed_here.size() == scripts.size() &&
                      std::equal(owed_here.begin(), owed_here.end(), scripts.begin(),
                                 [](const OwedScript &a, const OwedScript &b) {
                                     return !b.done && a.planned.type == b.planned.type &&
                                            a.planned.component_id == b.planned.component_id && a.text == b.text;
                                 });
    if (same)
        return;
    // The files were all read before this point, so one that cannot be read throws while the list
    // is still as it was.
    scripts = owed_here;
    write_mark();
}

// Gives true for a pre script that the unfinished run already passed with the same text, so that
// it is not run twice. The entry is used up: a second script with the same key gives false.
bool InstallationRecord::ran_before(const PlannedScript &script)
{
    if (ran.empty() || script.type.compare(0, 3, "pre") != 0)
        return false;
    const RanScript key = ran_key(script, file_text(script.file));
    if (!ran.erase(key))
        return false;
    // Moving the key keeps it in the mark, which holds both sets, so its text does not change and
    // no write is needed.
    ran_here.insert(key);
    return true;
}

void InstallationRecord::script_ended(const PlannedScript &script, bool succeeded)
{
    // A failed script is not noted, so a post script stays owed and a pre script runs again next
    // time.
    if (!succeeded)
        return;
    if (script.type.compare(0, 4, "post") != 0) {
        ran_here.insert(ran_key(script, file_text(script.file)));
        write_mark();
        return;
    }
    // One call settles one entry, the first not yet done of this type and component; a component
    // with two such scripts needs a call for each.
    for (OwedScript &owed_script : scripts)
        if (!owed_script.done && owed_script.planned.type == script.type &&
            owed_script.planned.component_id == script.component_id) {
            owed_script.done = true;
            write_mark();
            return;
        }
}

void InstallationRecord::scripts_end()
{
    // No write is needed, as the mark already leaves out scripts that are done. Positions given to
    // script_done before this no longer hold.
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(), [](const OwedScript &script) { return script.done; }),
                  scripts.end());
}

void InstallationRecord::transaction_begins(const std::string &action, int install_priority,
                                            const std::vector<JournalPackage> &packages,
                                            const std::vector<PlannedScript> &post)
{
    transaction = Transaction();
    transaction.action = action;
    transaction.install_priority = install_priority;
    transaction.packages = packages;
    // Has to run before the packages change, because these versions are what
    // take_transaction_into_record later compares with. Each name is asked for once, however many
    // packages share it.
    for (const JournalPackage &package : packages)
        if (!transaction.before.count(package.name))
            transaction.before[package.name] = versions_of(package.name);
    has_transaction = true;
    ran_here.clear();
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(), [](const OwedScript &script) { return script.done; }),
                  scripts.end());
    // The scripts that follow the transaction are added behind those still owed, with their full
    // texts, so a run cut off after the packages changed can still run them without the files.
    for (const PlannedScript &script : post)
        scripts.push_back(OwedScript{script, file_text(script.file), false});
    write_mark();
}

void InstallationRecord::transaction_ended()
{
    // The list is written before the mark drops the transaction. A run cut off between the two
    // writes finds it in the mark again and compares once more, which gives the same record. The
    // other way round, its packages could be missing from the list with nothing left to tell of
    // them.
    take_transaction_into_record();
    has_transaction = false;
    transaction = Transaction();
    write_installed();
    write_mark();
}
