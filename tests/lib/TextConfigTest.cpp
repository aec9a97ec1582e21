#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "InstallerException.h"
#include "Logger.h"
#include "TempDir.h"
#include "TextConfig.h"
#include "Umask.h"

namespace fs = std::filesystem;

namespace {

class InspectableConfig : public TextConfig
{
public:
    explicit InspectableConfig(const std::string &default_dir = default_settings_dir) : TextConfig(default_dir)
    {
        set_product("zem");
    }
    const std::map<std::string, std::string> &all() const { return values; }
};

class RecordingLogger : public Logger
{
public:
    void log(const std::string &text, int level) override { lines.emplace_back(text, level); }
    std::vector<std::pair<std::string, int>> lines;
};

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned mode_of(const std::string &path)
{
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<std::string> entries_of(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string settings_file(const std::string &variables)
{
    std::string root = variables.empty() ? "<config/>" : "<config>" + variables + "</config>";
    return "<?xml version=\"1.0\" encoding=\"utf8\"?>\n" + root + "\n";
}

std::string variable(const std::string &name, const std::string &value)
{
    return "<variable><name>" + name + "</name><value>" + value + "</value></variable>";
}

const char *const run_time_names[] = {
    "cached", "action", "installation_type", "reboot_required", "batch_mode", "update",
    "productname", "repository_cli", "logdir_current", "distributive_collection", "version",
    "release", "config_param_name", "config_param_value", "logfile", "nodeps",
};

class TextConfigFile : public ::testing::Test
{
protected:
    TempDir dir;
    std::string file = dir.path() + "/zem.xml";
};

TEST_F(TextConfigFile, SavesPersistentSettingsInOneLineAndReadsThemBack)
{
    InspectableConfig config;
    config.set_value("proxy", "user@host:3128");
    config.set_value("downloaddir", "/var/d ir");
    config.set_value("Zeta", "a&b<c>\"d\" 'e'");
    config.set_value("password", "s3cr\xc3\xa9t");
    config.set_value("empty", "");
    for (const char *name : run_time_names)
        config.set_value(name, "x");
    config.save_text_config(dir.path().c_str());

    EXPECT_EQ(read_file(file),
              "<?xml version=\"1.0\" encoding=\"utf8\"?>\n"
              "<config><variable><name>Zeta</name><value>a&amp;b&lt;c&gt;\"d\" 'e'</value></variable>"
              "<variable><name>downloaddir</name><value>/var/d ir</value></variable>"
              "<variable><name>password</name><value>s3cr\xc3\xa9t</value></variable>"
              "<variable><name>proxy</name><value>user@host:3128</value></variable></config>\n");
    EXPECT_EQ(mode_of(file), 0600u);

    InspectableConfig loaded;
    EXPECT_TRUE(loaded.load_text_config(dir.path().c_str()));
    std::map<std::string, std::string> expected = {
        {"Zeta", "a&b<c>\"d\" 'e'"}, {"downloaddir", "/var/d ir"}, {"password", "s3cr\xc3\xa9t"},
        {"proxy", "user@host:3128"}};
    EXPECT_EQ(loaded.all(), expected);
}

TEST_F(TextConfigFile, LeavesOutRepositoryValuesOfTheRun)
{
    struct Case {
        const char *repository;
        std::string variables;
    } cases[] = {
        {"cached", variable("downloaddir", "/d")},
        {"standalone", ""},
        {"http://r/", variable("downloaddir", "/d") + variable("repository", "http://r/")},
        {"", variable("downloaddir", "/d")},
    };
    for (const Case &c : cases) {
        InspectableConfig config;
        config.set_value("downloaddir", "/d");
        config.set_value("repository", c.repository);
        config.save_text_config(dir.path().c_str());
        EXPECT_EQ(read_file(file), settings_file(c.variables)) << "repository=" << c.repository;
    }

    InspectableConfig nothing;
    nothing.set_value("mode", "");
    nothing.save_text_config(dir.path().c_str());
    EXPECT_EQ(read_file(file), "<?xml version=\"1.0\" encoding=\"utf8\"?>\n<config/>\n");
}

// A run from the cache or from beside the program takes a repository and a
// download directory for itself; the next run must find the user's own.
TEST_F(TextConfigFile, SavesTheUsersOwnValuesOverThoseTheRunTookForItself)
{
    const std::string cache = dir.path() + "/cached_repo/";
    dir.write("cached_repo/product.xml", "");
    const std::string own = variable("downloaddir", "/d") + variable("repository", "http://r/");
    struct Case {
        const char *name;
        std::vector<const char *> args;
        // Set by the run itself after the command line, as the entry point does.
        bool standalone;
        // Set again after the run took its values, as the configure screen does.
        std::map<std::string, std::string> changed;
        std::string saved;
    } cases[] = {
        {"uninstall from the cache", {"--uninstall"}, false, {}, own},
        {"cached repository option", {"-r", "cached"}, false, {}, own},
        {"cached repository as a bare setting", {"repository=cached"}, false, {}, own},
        {"own repository given with the cached run", {"-r", "ftp://o/", "--uninstall"}, false, {},
         variable("downloaddir", "/d") + variable("repository", "ftp://o/")},
        {"run beside the program", {}, true, {}, own},
        {"download directory changed during the run", {"--uninstall"}, false, {{"downloaddir", "/new"}},
         variable("downloaddir", "/new") + variable("repository", "http://r/")},
        {"repository changed during the run", {"--uninstall"}, false, {{"repository", "http://n/"}},
         variable("downloaddir", "/d") + variable("repository", "http://n/")},
    };
    for (const Case &c : cases) {
        InspectableConfig config;
        config.set_value("cached_repo", cache);
        config.set_value("downloaddir", "/d");
        config.set_value("repository", "http://r/");
        std::vector<const char *> argv = {"zem-setup"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(config.parse_command_line_args(static_cast<int>(argv.size()), argv.data(), "")) << c.name;
        if (c.standalone) {
            config.set_run_value("repository", "standalone");
            config.set_run_value("downloaddir", "/program");
        }
        for (const auto &setting : c.changed)
            config.set_value(setting.first, setting.second);
        config.save_text_config(dir.path().c_str());
        EXPECT_EQ(read_file(file), settings_file(variable("cached_repo", cache) + c.saved)) << c.name;
    }

    // Without a repository of the user's own, none is saved.
    InspectableConfig config;
    config.set_value("cached_repo", cache);
    config.set_value("downloaddir", "/d");
    const char *argv[] = {"zem-setup", "--uninstall"};
    ASSERT_TRUE(config.parse_command_line_args(2, argv, ""));
    EXPECT_EQ(config.get_value("downloaddir", true), cache);
    config.save_text_config(dir.path().c_str());
    EXPECT_EQ(read_file(file), settings_file(variable("cached_repo", cache) + variable("downloaddir", "/d")));
}

TEST_F(TextConfigFile, LoadSkipsRunTimeSettingsAndReadsOddVariables)
{
    std::string run_time;
    for (const char *name : run_time_names)
        run_time += variable(name, "from-file");
    dir.write("zem.xml", "<?xml version=\"1.0\"?>\n<settings>\n  " + run_time +
                             variable("repository", "standalone") +
                             "<variable><name>novalue</name></variable>"
                             "<variable><value>nameless</value></variable>"
                             "<variable><name>first</name><name>twice</name><value>1</value><value>2</value>"
                             "<comment>ignored</comment></variable>"
                             "<variable><name>text</name><value>a&amp;b<![CDATA[<c>]]> d</value></variable>"
                             "<other><name>ignored</name><value>x</value></other>\n"
                             "</settings>\n");
    InspectableConfig config;
    ASSERT_TRUE(config.load_text_config(dir.path().c_str()));
    std::map<std::string, std::string> expected = {
        {"novalue", ""}, {"", "nameless"}, {"twice", "2"}, {"text", "a&b<c> d"}};
    EXPECT_EQ(config.all(), expected);
}

TEST_F(TextConfigFile, DownloadDirectoryOfAStandaloneRunIsNotLoaded)
{
    dir.write("zem.xml", settings_file(variable("downloaddir", "/from/file") + variable("libdir", "/lib")));
    InspectableConfig config;
    config.set_value("repository", "standalone");
    config.set_value("downloaddir", "/standalone");
    ASSERT_TRUE(config.load_text_config(dir.path().c_str()));
    EXPECT_EQ(config.get_value("downloaddir", true), "/standalone");
    EXPECT_EQ(config.get_value("libdir", true), "/lib");
}

TEST_F(TextConfigFile, FileBeatsDefaultsAndTheFirstFileBeatsTheSecond)
{
    TempDir beside;
    beside.write("zem.xml", settings_file(variable("downloaddir", "/beside") + variable("login", "")));
    dir.write("zem.xml", settings_file(variable("downloaddir", "/system") + variable("login", "admin") +
                                       variable("proxy", "p:3128")));

    InspectableConfig config;
    config.set_value("downloaddir", "/var/opt/zem/setup/downloads");
    config.set_value("libdir", "/opt/zem/setup/lib");
    config.set_value("login", "default");
    EXPECT_TRUE(config.load_text_config(beside.path().c_str()));
    EXPECT_TRUE(config.load_text_config(dir.path().c_str()));
    EXPECT_EQ(config.get_value("downloaddir", true), "/beside");
    EXPECT_EQ(config.get_value("login", true), "");
    EXPECT_EQ(config.get_value("proxy", true), "p:3128");
    EXPECT_EQ(config.get_value("libdir", true), "/opt/zem/setup/lib");

    // Loading again changes nothing; the command line still wins.
    config.set_value("proxy", "cli:1");
    EXPECT_TRUE(config.load_text_config(dir.path().c_str()));
    EXPECT_EQ(config.get_value("proxy", true), "cli:1");
    EXPECT_EQ(config.get_value("login", true), "");
}

TEST_F(TextConfigFile, BrokenFileFailsAndKeepsWhatWasLoaded)
{
    dir.write("good/zem.xml", settings_file(variable("libdir", "/good")));
    InspectableConfig config;
    ASSERT_TRUE(config.load_text_config((dir.path() + "/good").c_str()));

    struct Case {
        const char *content;
        const char *reason;
    };
    // The line and the reason, never the file's own text.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<config><variable><name>lib", "line 2: the file ends inside an element"},
        {"<config><variable><name>n</name><value>secret-1</valu></variable></config>",
         "line 1: an end tag that does not match its start tag"},
        {"<config>\n<variable><value>&secret-2;</value></variable></config>",
         "line 2: a reference to an undeclared entity"},
        {"not xml at all\n", "line 1: no XML element where the file starts"},
        {"", "line 1: no XML element where the file starts"},
    };
    for (const Case &c : cases) {
        dir.write("zem.xml", c.content);
        try {
            config.load_text_config(dir.path().c_str());
            ADD_FAILURE() << "loaded: " << c.content;
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "Failed to load config file - " + file + "\n\t" + c.reason);
            EXPECT_EQ(e.where.rfind("load_text_config at ../lib/TextConfig:", 0), 0u) << e.where;
        }
    }
    EXPECT_EQ(config.get_value("libdir", true), "/good");
    // The broken file's directory did not become the one "no directory" means.
    EXPECT_EQ(config.get_config_file(nullptr), dir.path() + "/good/zem.xml");
}

TEST_F(TextConfigFile, NoDirectoryMeansTheLastFileLoaded)
{
    TempDir fallback;
    std::string default_dir = fallback.path() + "/etc/opt/zem/setup";
    InspectableConfig config(default_dir);
    EXPECT_EQ(config.get_config_file(nullptr), default_dir + "/zem.xml");

    // Nothing loaded yet: the default directory, created on demand.
    EXPECT_FALSE(config.load_text_config(dir.path().c_str()));
    config.set_value("proxy", "p:1");
    config.save(nullptr);
    EXPECT_EQ(read_file(default_dir + "/zem.xml"), settings_file(variable("proxy", "p:1")));

    dir.write("zem.xml", settings_file(""));
    EXPECT_TRUE(config.load(dir.path().c_str()));
    EXPECT_FALSE(config.load_text_config((dir.path() + "/missing").c_str()));
    EXPECT_TRUE(config.load(nullptr));
    config.set_value("proxy", "p:2");
    config.save(nullptr);
    EXPECT_EQ(read_file(file), settings_file(variable("proxy", "p:2")));
    EXPECT_EQ(read_file(default_dir + "/zem.xml"), settings_file(variable("proxy", "p:1")));
}

TEST_F(TextConfigFile, ComposesThePathFromDirectoryAndProduct)
{
    InspectableConfig config;
    EXPECT_EQ(config.get_config_file("/a/b/"), "/a/b//zem.xml");
    EXPECT_EQ(config.get_config_file(""), "/zem.xml");
    EXPECT_EQ(config.get_config_file(nullptr), "/etc/opt/zem/setup/zem.xml");

    config.set_product("");
    try {
        config.get_config_file("/a");
        FAIL() << "empty product accepted";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "Empty product variable");
        EXPECT_EQ(e.where.rfind("get_config_file at ../lib/TextConfig:", 0), 0u) << e.where;
    }
}

TEST_F(TextConfigFile, ReplacesTheFileWholeOrNotAtAll)
{
    dir.write("zem.xml", "old content that is longer than the new one, much longer, really\n");
    chmod(file.c_str(), 0644);
    InspectableConfig config;
    config.set_value("mode", "console");
    config.save_text_config(dir.path().c_str());
    EXPECT_EQ(read_file(file), settings_file(variable("mode", "console")));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"zem.xml"});

    // A target that cannot be replaced leaves it, and no temporary file, behind.
    TempDir other;
    other.write("zem.xml/keep", "kept");
    try {
        config.save_text_config(other.path().c_str());
        FAIL() << "replaced a directory";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "Failed to save config file '" + other.path() + "/zem.xml':\n\tIs a directory");
        EXPECT_EQ(e.where.rfind("save_text_config at ../lib/TextConfig:", 0), 0u) << e.where;
    }
    EXPECT_EQ(entries_of(other.path()), std::vector<std::string>{"zem.xml"});
    EXPECT_EQ(read_file(other.path() + "/zem.xml/keep"), "kept");

    // Text the file could not hold: the old file stays as it was.
    // Stray continuation bytes, an overlong form, a surrogate, past U+10FFFF,
    // and a sequence cut short at the end.
    for (const char *bad : {"latin\xe9", "bell\x07", "/tmp/d\x98\x9e", "\xc1\xbf", "\xed\xa0\x80",
                            "\xf4\x90\x80\x80", "euro\xe2\x82"}) {
        InspectableConfig odd;
        odd.set_value("mode", "console");
        odd.set_value("vt", bad);
        try {
            odd.save_text_config(dir.path().c_str());
            ADD_FAILURE() << "saved " << bad;
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, "Failed to save config file '" + file + "':\n\tthe setting 'vt' is not valid XML text");
        }
        EXPECT_EQ(read_file(file), settings_file(variable("mode", "console")));
    }

    // Longer sequences that are whole are kept byte for byte.
    for (const char *good : {"euro \xe2\x82\xac", "clef \xf0\x9d\x84\x9e", "\xef\xbf\xbd", "\xf4\x8f\xbf\xbd"}) {
        InspectableConfig saved;
        saved.set_value("vt", good);
        saved.save_text_config(dir.path().c_str());
        InspectableConfig loaded;
        ASSERT_TRUE(loaded.load_text_config(dir.path().c_str()));
        EXPECT_EQ(loaded.get_value("vt", false), good);
    }

    // A directory that cannot be created.
    std::string blocked = other.path() + "/zem.xml/keep/sub";
    try {
        config.save_text_config(blocked.c_str());
        FAIL() << "saved below a file";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message.rfind("Failed to save config file '" + blocked + "/zem.xml':\n\t", 0), 0u)
            << e.message;
    }
}

TEST_F(TextConfigFile, SaveCreatesClosedDirectoriesAndReplacesALinkAtTheFile)
{
    InspectableConfig config;
    config.set_value("mode", "console");
    Umask open_to_all(0);
    const std::string settings = dir.path() + "/etc/opt/zem/setup";
    config.save_text_config(settings.c_str());
    for (const char *made : {"/etc", "/etc/opt", "/etc/opt/zem", "/etc/opt/zem/setup"})
        EXPECT_EQ(permissions_of(dir.path() + made), 0755u) << made;
    EXPECT_EQ(permissions_of(settings + "/zem.xml"), 0600u);

    const std::string victim = dir.write("victim", "precious");
    std::filesystem::remove(settings + "/zem.xml");
    std::filesystem::create_symlink(victim, settings + "/zem.xml");
    config.save_text_config(settings.c_str());
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(read_file(settings + "/zem.xml"), settings_file(variable("mode", "console")));
}

TEST_F(TextConfigFile, SaveIsLoggedOnlyOnceTheLogExists)
{
    InspectableConfig config;
    config.save_text_config(dir.path().c_str());

    RecordingLogger logger;
    set_logger(&logger);
    config.save_text_config(dir.path().c_str());
    set_logger(nullptr);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].first, "saving config to '" + file + "'");
    EXPECT_EQ(logger.lines[0].second, 1);
}

TEST_F(TextConfigFile, CachedRepositoryIsWhereItsProductFileIs)
{
    InspectableConfig config;
    EXPECT_FALSE(config.has_cached_repo());

    config.set_value("cached_repo", dir.path() + "/cached_repo/");
    EXPECT_FALSE(config.has_cached_repo());
    dir.write("cached_repo/product.xml", "");
    EXPECT_TRUE(config.has_cached_repo());
    EXPECT_EQ(config.get_cached_repo_dir(), dir.path() + "/cached_repo/");

    // A name without its final "/" names the same directory, not files beside it.
    config.set_value("cached_repo", dir.path() + "/cached_repo");
    EXPECT_TRUE(config.has_cached_repo());
    EXPECT_EQ(config.get_cached_repo_dir(), dir.path() + "/cached_repo/");
    config.set_value("cached_repo", dir.path() + "/other");
    dir.write("otherproduct.xml", "");
    EXPECT_FALSE(config.has_cached_repo());
}

TEST_F(TextConfigFile, RemovingSettingsKeepsTheFile)
{
    dir.write("zem.xml", settings_file(""));
    InspectableConfig config;
    EXPECT_TRUE(config.remove_settings(dir.path().c_str()));
    EXPECT_TRUE(fs::exists(file));
}

TEST(TextConfigDump, ListsPersistentSettingsWithPasswordsHidden)
{
    InspectableConfig config;
    config.set_value("productname", "Brannock Zemlane");
    config.set_value("nodeps", "");
    config.set_value("mode", "console");
    config.set_value("login", "");
    config.set_value("password", "secret");
    config.set_value("proxy_password", "");
    config.set_value("repository", "ftp://admin:secret@repo.example/zem");
    config.set_value("proxy", "http://me:pw@proxy:3128");
    config.set_value("components", "a&b <c>");
    config.set_value("batch_mode", "print_config");
    EXPECT_EQ(config.print_config(),
              "<config>\n"
              "  <components>a&b <c></components>\n"
              "  <login></login>\n"
              "  <mode>console</mode>\n"
              "  <password>********</password>\n"
              "  <proxy>http://me:********@proxy:3128</proxy>\n"
              "  <proxy_password></proxy_password>\n"
              "  <repository>ftp://admin:********@repo.example/zem</repository>\n"
              "</config>\n");

    config.set_value("repository", "standalone");
    config.set_value("downloaddir", "/here");
    EXPECT_EQ(config.print_config().find("repository>"), std::string::npos);
    EXPECT_EQ(config.print_config().find("downloaddir"), std::string::npos);
}

} // namespace
