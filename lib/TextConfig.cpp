/*
 * Keeps a product's settings in an XML file and fills the same store from the command line.
 * Loading parses the whole file before it stores a value, and the first file to name a setting
 * wins; saving builds a new document from values_to_save and replaces the file in one step. Values
 * the run sets for itself go through set_run_value, which remembers the user's own so that a save
 * writes that one back. is_persistent decides for loading, saving and printing alike which
 * settings count. The product must be set before a load or save, since it names the file.
 */
#include "TextConfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "InstallerException.h"
#include "Logger.h"
#include "PasswordMask.h"
#include "SafeFile.h"
#include "VisibleText.h"
#include "XmlHolders.h"
#include "XmlText.h"

const char TextConfig::default_settings_dir[] = "/etc/opt/zem/setup";

namespace {

struct XmlParserContextFree {
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
using XmlParserContextHolder = std::unique_ptr<xmlParserCtxt, XmlParserContextFree>;

// Why the parser refused the file, in words of our own: libxml2's messages
// quote names and bytes of the file, which can be a password.
std::string parse_failure_reason(int code)
{
    switch (code) {
    case XML_ERR_DOCUMENT_EMPTY:
        return "no XML element where the file starts";
    case XML_ERR_DOCUMENT_END:
        return "more content after the root element";
    case XML_ERR_TAG_NOT_FINISHED:
        return "the file ends inside an element";
    case XML_ERR_TAG_NAME_MISMATCH:
        return "an end tag that does not match its start tag";
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return "a reference to an undeclared entity";
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
    case XML_ERR_NAME_REQUIRED:
        return "an '&' or '<' that starts no reference or tag";
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return "a character that is not valid XML or not valid in the file's encoding";
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_ERR_LT_IN_ATTRIBUTE:
    case XML_ERR_SPACE_REQUIRED:
        return "a malformed tag";
    default:
        return "not well-formed XML (parser error " + std::to_string(code) + ")";
    }
}

InstallerException load_error(const std::string &file, const std::string &reason)
{
    return INSTALLER_EXCEPTION("load_text_config", "Failed to load config file - " + file + "\n\t" + reason);
}

// The settings file's document; nothing of libxml2 reaches the terminal, and
// a failure names the line and the reason, never what the file holds.
XmlDocHolder read_settings_file(const std::string &file)
{
    // Opened here, so that the bytes on disk are read and never inflated.
    safe_file::FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        throw load_error(file, std::strerror(errno));
    XmlParserContextHolder context(xmlNewParserCtxt());
    if (!context)
        throw load_error(file, "out of memory");
    // NONET keeps the parser from fetching anything over the network; the other two flags silence
    // its messages. Without the recover option a malformed file gives no document.
    XmlDocHolder doc(xmlCtxtReadFd(context.get(), fd.get(), file.c_str(), nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A document without a root is refused too, so load_text_config can use the root unchecked.
    if (doc && xmlDocGetRootElement(doc.get()))
        return doc;
    // The error lives in the context, so the message is built before the context goes.
    const xmlError *error = xmlCtxtGetLastError(context.get());
    if (!error || error->code == XML_ERR_OK)
        throw load_error(file, "no XML element where the file starts");
    std::string reason = parse_failure_reason(error->code);
    throw load_error(file, error->line > 0 ? "line " + std::to_string(error->line) + ": " + reason : reason);
}

// Settings that belong to one run. is_persistent refuses them, so a file that holds one does not
// set it and a save leaves it out.
const char *const run_time_settings[] = {
    "cached", "action", "installation_type", "reboot_required", "batch_mode", "update",
    "productname", "repository_cli", "logdir_current", "distributive_collection", "version",
    "release", "config_param_name", "config_param_value", "logfile", "nodeps", "components_cli",
};

std::string text_of(xmlNode *node)
{
    XmlCharHolder text(xmlNodeGetContent(node));
    return text ? std::string(reinterpret_cast<const char *>(text.get())) : std::string();
}

void add_text_child(xmlNode *parent, const char *name, const std::string &text)
{
    // xmlNewTextChild escapes what xmlNewChild would take for the start of a reference: the value
    // "a&b" stays that text and is read back unchanged.
    if (!xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str()))
        throw INSTALLER_EXCEPTION("save_text_config", "Failed to create the xml node");
}

InstallerException save_error(const std::string &file, const std::string &reason)
{
    return INSTALLER_EXCEPTION("save_text_config", "Failed to save config file '" + file + "':\n\t" + reason);
}

void write_settings_file(const std::string &file, const std::string &data)
{
    std::string::size_type slash = file.rfind('/');
    // A name without a slash lies in the current directory and "/x.xml" in the root, so neither
    // has a directory to create.
    if (slash != std::string::npos && slash > 0)
        if (int error = safe_file::create_directories(file.substr(0, slash)))
            throw save_error(file, std::strerror(error));
    // Owner only: the file can hold passwords.
    if (int error = safe_file::write_file_atomically(file, data, 0600))
        throw save_error(file, std::strerror(error));
}

// Options whose only effect is to store their argument in one setting.
struct SettingOption {
    const char *short_word;
    const char *long_word;
    const char *setting;
    const char *missing;
};

const SettingOption setting_options[] = {
    {"-d", "--downloaddir", "downloaddir", "should use -d {dir-path} or --downloaddir {dir-path}"},
    {"-l", "--logdir", "logdir", "should use -l {log-file-path} or --log {log-file-path}"},
    {"-c", "--components", "components",
     "should use -c {'list-of-componets'} or --components {'list-of-componets'}"},
    {"-u", "--update", "update", "should use -u {version} or --update {version}"},
    {nullptr, "--os_distributive_path", "os_distributive_path", "should use --os_distributive_path {path}"},
};

InstallerException argument_error(const std::string &message)
{
    return INSTALLER_EXCEPTION("parse_command_line_args", message);
}

const char *option_argument(int argc, const char *const argv[], int &position, const char *missing)
{
    // position already stands behind the option. The next word is taken whatever it looks like,
    // and position moves on so that the caller does not read it as an option.
    if (position >= argc)
        throw argument_error(missing);
    return argv[position++];
}

int verbosity_of(const char *text)
{
    // Text that starts with no number gives 0. A long can exceed an int, so 3000000000 becomes
    // INT_MAX rather than a wrapped value.
    long level = std::strtol(text, nullptr, 10);
    if (level > INT_MAX)
        return INT_MAX;
    if (level < INT_MIN)
        return INT_MIN;
    return static_cast<int>(level);
}

} // namespace

TextConfig::TextConfig(const std::string &default_dir) : default_dir(default_dir) {}

std::string TextConfig::get_config_file(const char *dir) const
{
    // A directory given by the caller comes first, then the one an earlier load was given, then
    // the default. With "/etc/opt/zem/setup" and product "abc" the file is
    // "/etc/opt/zem/setup/abc.xml".
    std::string file = dir ? dir : (config_dir.empty() ? default_dir : config_dir);
    file += "/";
    if (product.empty())
        throw INSTALLER_EXCEPTION("get_config_file", "Empty product variable");
    return file + product + ".xml";
}

bool TextConfig::load_text_config(const char *dir)
{
    std::string file = get_config_file(dir);
    struct stat status;
    // No file is no error, only false; a file that is there but cannot be parsed throws.
    if (stat(file.c_str(), &status) != 0)
        return false;

    XmlDocHolder doc = read_settings_file(file);
    xmlNode *root = xmlDocGetRootElement(doc.get());

    for (xmlNode *variable = root->children; variable; variable = variable->next) {
        if (!is_element(variable, "variable"))
            continue;
        // Fresh for each variable, so that a missing value element gives an empty value and not
        // the one before.
        std::string name, value;
        for (xmlNode *child = variable->children; child; child = child->next) {
            if (is_element(child, "name"))
                name = text_of(child);
            else if (is_element(child, "value"))
                value = text_of(child);
        }
        // Saved settings must beat the built-in defaults, but the first file
        // that names a setting keeps it.
        if (!is_persistent(name, value) || names_from_files.count(name))
            continue;
        set_value(name, value);
        // Recorded apart from the store, so a default that is already there does not block the
        // file's value. A name repeated within one file also keeps its first value.
        names_from_files.insert(name);
    }

    // Only after a full load: later calls without dir, a save among them, then use this directory.
    if (dir)
        config_dir = dir;
    return true;
}

void TextConfig::save_text_config(const char *dir)
{
    std::string file = get_config_file(dir);
    if (Logger *logger = get_logger())
        logger->log("saving config to '" + file + "'", 1);

    XmlDocHolder doc(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc)
        throw INSTALLER_EXCEPTION("save_text_config", "Failed to create the xml document tree");
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "config", nullptr);
    if (!root)
        throw INSTALLER_EXCEPTION("save_text_config", "Failed to create the xml node");
    xmlDocSetRootElement(doc.get(), root);

    for (const auto &setting : values_to_save()) {
        // Checked before the file is written, so a refused setting leaves the old file as it was.
        // The error names the setting but not its value, which can be a password.
        if (!is_xml_text(setting.first) || !is_xml_text(setting.second))
            throw save_error(file, "the setting '" + setting.first + "' is not valid XML text");
        xmlNode *variable = xmlNewChild(root, nullptr, BAD_CAST "variable", nullptr);
        if (!variable)
            throw INSTALLER_EXCEPTION("save_text_config", "Failed to create the xml node");
        add_text_child(variable, "name", setting.first);
        add_text_child(variable, "value", setting.second);
    }

    xmlChar *buffer = nullptr;
    int size = 0;
    // The final 0 adds no line breaks or indentation. On failure the buffer stays null, which the
    // test below catches.
    xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "utf8", 0);
    XmlCharHolder text(buffer);
    if (!text || size < 0)
        throw save_error(file, "the settings could not be written as XML");
    write_settings_file(file, std::string(reinterpret_cast<const char *>(text.get()), static_cast<size_t>(size)));
}

std::vector<std::pair<std::string, std::string>> TextConfig::values_to_save()
{
    // The user's own values go back in place of those the run took for
    // itself, and the persistence rules judge what is written.
    std::map<std::string, std::string> saved = values;
    // With "repository" at "/srv/a" and the run's "cached" in its place, "/srv/a" is saved. A
    // value changed again since then no longer equals the run's and is kept; one the user never
    // had is dropped.
    for (const auto &taken : run_values) {
        auto found = saved.find(taken.first);
        if (found == saved.end() || found->second != taken.second.run)
            continue;
        if (taken.second.had_own)
            found->second = taken.second.own;
        else
            saved.erase(found);
    }
    std::vector<std::pair<std::string, std::string>> written;
    {
        // The rules read the store: for the while they see the saved values.
        struct SwapBack {
            std::map<std::string, std::string> &store, &kept;
            ~SwapBack() { std::swap(store, kept); }
        };
        // is_persistent looks up "repository" in the store: a "downloaddir" must be judged beside
        // the repository that is saved, not the one of this run.
        std::swap(values, saved);
        // Puts the run's values back when the block ends, also when a copy throws.
        SwapBack back{values, saved};
        // An empty value is left out, so the next load finds no such setting in the file.
        for (const auto &setting : values)
            if (!setting.second.empty() && is_persistent(setting.first, setting.second))
                written.push_back(setting);
    }

    return written;
}

bool TextConfig::is_persistent(const std::string &name, const std::string &value) const
{
    for (const char *run_time : run_time_settings)
        if (name == run_time)
            return false;
    if (name == "repository" && (value == "cached" || value == "standalone"))
        return false;
    if (name == "downloaddir" && get_value("repository", false) == "standalone")
        return false;
    return true;
}

void TextConfig::set_run_value(const std::string &name, const std::string &value)
{
    // Only the first call for a name looks at the store: by the second the store holds the run's
    // value, which must not be taken for the user's. With "/srv/a" in the store, calls with
    // "cached" and then "standalone" leave own at "/srv/a" and run at "standalone".
    if (!run_values.count(name)) {
        auto found = values.find(name);
        RunValue &taken = run_values[name];
        taken.had_own = found != values.end();
        if (taken.had_own)
            taken.own = found->second;
    }
    run_values[name].run = value;
    set_value(name, value);
}

bool TextConfig::remove_settings(const char *)
{
    return true;
}

std::string TextConfig::get_cached_repo_dir()
{
    return get_directory("cached_repo");
}

bool TextConfig::has_cached_repo()
{
    std::string dir;
    try {
        // An InstallerException here counts as having no cache.
        dir = get_cached_repo_dir();
    } catch (const InstallerException &) {
        return false;
    }
    struct stat status;
    // The name is glued on, so the directory has to end in "/".
    return stat((dir + "product.xml").c_str(), &status) == 0;
}

std::string TextConfig::print_config() const
{
    std::string dump = "<config>\n";
    for (const auto &setting : values) {
        const std::string &name = setting.first;
        if (!is_persistent(name, setting.second))
            continue;
        // An empty password is shown empty, so that one can see it is not set.
        bool secret = (name == "password" || name == "proxy_password") && !setting.second.empty();
        // Other values can carry a password inside an address, so they are masked as well.
        std::string shown = secret ? password_mask : visible_text(mask_address_password(setting.second));
        dump += "  <" + name + ">" + shown + "</" + name + ">\n";
    }
    return dump + "</config>\n";
}

bool TextConfig::parse_command_line_args(int argc, const char *const argv[], const char *usage)
{
    bool cached_available = has_cached_repo();
    bool use_cached = false, uninstall_cached = false;
    try {
        for (int position = 1; position < argc;) {
            std::string arg = argv[position++];
            if (arg == "-h" || arg == "--help") {
                std::cout << usage << std::endl;
                return false;
            }
            apply_argument(arg, argc, argv, position, cached_available, use_cached, uninstall_cached);
        }
    } catch (const InstallerException &e) {
        std::cout << "Wrong command-line arguments: \n\t" << visible_text(e.message) << "\n\n" << usage << std::endl;
        // What the arguments before the wrong one set stays in the store.
        return false;
    }

    // A repository named for the removal is read beside the cache's record:
    // it may know what the record does not.
    if (use_cached || (uninstall_cached && get_value("repository_cli", false).empty())) {
        // Done after the loop, so the order of the arguments does not matter: "--uninstall -r
        // addr" and "-r addr --uninstall" both keep addr. As run values, the cache and its
        // directory are not saved over the user's own.
        set_run_value("repository", "cached");
        set_run_value("downloaddir", get_cached_repo_dir());
    }
    return true;
}

void TextConfig::apply_argument(const std::string &arg, int argc, const char *const argv[], int &position,
                                bool cached_available, bool &use_cached, bool &uninstall_cached)
{
    auto take_action = [this, &arg](const char *action) {
        // A second action is refused even when it repeats the first: --install twice fails.
        std::string current = get_value("action", false);
        if (!current.empty())
            throw argument_error(arg + " and --" + current + " options are exclusive");
        set_value("action", action);
    };
    auto choose_cached = [&] {
        use_cached = true;
        if (!cached_available)
            throw argument_error("cached repository is not available");
    };

    for (const SettingOption &option : setting_options) {
        if ((option.short_word && arg == option.short_word) || arg == option.long_word) {
            set_value(option.setting, option_argument(argc, argv, position, option.missing));
            // Told apart from the names the settings file remembers.
            if (std::string(option.setting) == "components")
                set_value("components_cli", get_value("components", false));
            return;
        }
    }

    if (arg == "-v" || arg == "--verbose") {
        set_verbose_level(verbosity_of(
            option_argument(argc, argv, position, "should use -v {number} or -verbose {number}")));
    } else if (arg == "-r" || arg == "--repository") {
        std::string address = option_argument(argc, argv, position,
                                              "should use -r {repository-address} or --repository {repository-address}");
        if (address == "cached") {
            choose_cached();
        } else {
            set_value("repository", address);
            // A run-time setting that tells parse_command_line_args an address was named, so that
            // --uninstall alone does not switch to the cache.
            set_value("repository_cli", address);
        }
    } else if (arg == "--nodeps") {
        set_value("nodeps", "1");
    } else if (arg == "--install") {
        take_action("install");
    } else if (arg == "--list") {
        take_action("list");
    } else if (arg == "--uninstall") {
        take_action("uninstall");
        // Without a cache the removal goes on with the repository that is set.
        uninstall_cached = cached_available;
    } else if (arg == "--vt") {
        if (position < argc)
            set_value("vt", argv[position++]);
    } else {
        // The first "=" splits: "x=a=b" sets x to "a=b". The value may be empty, the name may not.
        std::string::size_type equals = arg.find('=');
        if (equals == std::string::npos || equals == 0)
            throw argument_error("unknown option " + mask_address_password(arg));
        std::string name = arg.substr(0, equals);
        std::string value = arg.substr(equals + 1);
        if (name == "repository" && value == "cached") {
            // A run value, so that the repository the user had is still the one saved.
            set_run_value(name, value);
            choose_cached();
        } else {
            set_value(name, value);
            if (name == "components")
                set_value("components_cli", value);
        }
    }
}
