#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TextConfig.h"

namespace {

class InspectableConfig : public TextConfig
{
public:
    const std::map<std::string, std::string> &all() const { return values; }
};

const char usage[] = "USAGE\n";

std::string wrong(const std::string &message)
{
    return "Wrong command-line arguments: \n\t" + message + "\n\nUSAGE\n\n";
}

using Settings = std::map<std::string, std::optional<std::string>>;

struct Case {
    const char *name;
    std::vector<const char *> args;
    bool cached_available;
    bool result;
    std::string output;
    // Every setting that changes; nullopt only documents one that must not.
    Settings settings;
    int verbose = 0;
};

const std::string cached_dir_marker = "<cached>";

std::vector<Case> cases()
{
    const std::string cached = cached_dir_marker;
    return {
        {"no arguments", {}, true, true, "", {}},
        {"help", {"-h", "--bogus"}, false, false, "USAGE\n\n", {}},
        {"long help", {"--help"}, false, false, "USAGE\n\n", {}},
        {"verbose", {"-v", "5"}, false, true, "", {}, 5},
        {"verbose stops at a non-digit", {"--verbose", " -12x"}, false, true, "", {}, -12},
        {"verbose without digits", {"-v", "abc"}, false, true, "", {}, 0},
        {"repository", {"-r", "http://h/r"}, false, true, "",
         {{"repository", "http://h/r"}, {"repository_cli", "http://h/r"}}},
        {"cached repository", {"--repository", "cached"}, true, true, "",
         {{"repository", "cached"}, {"downloaddir", cached}, {"repository_cli", std::nullopt}}},
        {"cached repository missing", {"-r", "cached"}, false, false, wrong("cached repository is not available"),
         {{"repository", std::nullopt}}},
        {"an option argument may look like an option", {"-d", "-v"}, false, true, "", {{"downloaddir", "-v"}}},
        {"setting options",
         {"--downloaddir", "/d", "-l", "/l", "-c", "a, b", "-u", "1.0-2", "--os_distributive_path", "/os", "--nodeps",
          "--vt", "3"},
         false, true, "",
         {{"downloaddir", "/d"}, {"logdir", "/l"}, {"components", "a, b"}, {"components_cli", "a, b"},
          {"update", "1.0-2"}, {"os_distributive_path", "/os"}, {"nodeps", "1"}, {"vt", "3"}}},
        {"long setting options", {"--logdir", "/l", "--components", "c", "--update", "u"}, false, true, "",
         {{"logdir", "/l"}, {"components", "c"}, {"components_cli", "c"}, {"update", "u"}}},
        // A later one wins, told apart from a value the settings files gave.
        {"components as a bare setting", {"-c", "a", "components=b"}, false, true, "",
         {{"components", "b"}, {"components_cli", "b"}}},
        {"vt without a version", {"--vt"}, false, true, "", {{"vt", "old"}}},
        {"install", {"--install"}, true, true, "", {{"action", "install"}, {"repository", std::nullopt}}},
        {"list", {"--list"}, false, true, "", {{"action", "list"}}},
        {"uninstall with a cached repository", {"--uninstall"}, true, true, "",
         {{"action", "uninstall"}, {"repository", "cached"}, {"downloaddir", cached}}},
        {"uninstall without one", {"--uninstall"}, false, true, "",
         {{"action", "uninstall"}, {"repository", std::nullopt}, {"downloaddir", std::nullopt}}},
        {"uninstall from a named repository beside the cache", {"--uninstall", "-r", "http://h/r"}, true, true, "",
         {{"action", "uninstall"}, {"repository", "http://h/r"}, {"repository_cli", "http://h/r"},
          {"downloaddir", std::nullopt}}},
        {"uninstall from a repository named first", {"-r", "http://h/r", "--uninstall"}, true, true, "",
         {{"action", "uninstall"}, {"repository", "http://h/r"}, {"repository_cli", "http://h/r"},
          {"downloaddir", std::nullopt}}},
        {"uninstall from the cache named", {"--uninstall", "-r", "cached"}, true, true, "",
         {{"action", "uninstall"}, {"repository", "cached"}, {"downloaddir", cached}}},
        {"bare settings", {"batch_mode=kqup2date", "x=", "a=b=c", "--repository=x", "-r", "later"}, false, true, "",
         {{"batch_mode", "kqup2date"}, {"x", ""}, {"a", "b=c"}, {"--repository", "x"}, {"repository", "later"},
          {"repository_cli", "later"}}},
        {"bare cached repository", {"repository=cached"}, true, true, "",
         {{"repository", "cached"}, {"downloaddir", cached}}},
        {"bare cached repository missing", {"repository=cached"}, false, false,
         wrong("cached repository is not available"), {{"repository", "cached"}}},
        {"list then install", {"--list", "--install"}, false, false,
         wrong("--install and --list options are exclusive"), {{"action", "list"}}},
        {"uninstall then list", {"--uninstall", "--list"}, false, false,
         wrong("--list and --uninstall options are exclusive"), {{"action", "uninstall"}}},
        {"install twice", {"--install", "--install"}, false, false,
         wrong("--install and --install options are exclusive"), {{"action", "install"}}},
        {"install then uninstall", {"--install", "--uninstall"}, false, false,
         wrong("--uninstall and --install options are exclusive"), {{"action", "install"}}},
        {"bare action then list", {"action=install", "--list"}, false, false,
         wrong("--list and --install options are exclusive"), {{"action", "install"}}},
        {"verbose missing", {"-v"}, false, false, wrong("should use -v {number} or -verbose {number}"), {}},
        {"repository missing", {"-r"}, false, false,
         wrong("should use -r {repository-address} or --repository {repository-address}"), {}},
        {"downloaddir missing", {"-d"}, false, false, wrong("should use -d {dir-path} or --downloaddir {dir-path}"),
         {}},
        {"logdir missing", {"--logdir"}, false, false, wrong("should use -l {log-file-path} or --log {log-file-path}"),
         {}},
        {"components missing", {"-c"}, false, false,
         wrong("should use -c {'list-of-componets'} or --components {'list-of-componets'}"), {}},
        {"update missing", {"--update"}, false, false, wrong("should use -u {version} or --update {version}"), {}},
        {"os path missing", {"--os_distributive_path"}, false, false,
         wrong("should use --os_distributive_path {path}"), {}},
        {"empty name", {"=x"}, false, false, wrong("unknown option =x"), {}},
        {"unknown dash option", {"-x"}, false, false, wrong("unknown option -x"), {}},
        {"no combined form", {"-vx"}, false, false, wrong("unknown option -vx"), {}},
        {"case matters", {"-H"}, false, false, wrong("unknown option -H"), {}},
        {"address password is not echoed", {"http://u:secret@h/r"}, false, false,
         wrong("unknown option http://u:********@h/r"), {}},
        {"error before help", {"-d", "/kept", "--bogus", "-h"}, false, false, wrong("unknown option --bogus"),
         {{"downloaddir", "/kept"}}},
    };
}

TEST(TextConfigCommandLine, AppliesOptionsAndReportsErrors)
{
    TempDir dir;
    std::string cached_repo = dir.path() + "/cached_repo/";
    dir.write("cached_repo/product.xml", "");

    for (const Case &c : cases()) {
        InspectableConfig config;
        config.set_product("zem");
        config.set_value("cached_repo", c.cached_available ? cached_repo : dir.path() + "/none/");
        config.set_value("vt", "old");
        std::map<std::string, std::string> before = config.all();

        std::vector<const char *> argv = {"zem-setup"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing::internal::CaptureStdout();
        bool result = config.parse_command_line_args(static_cast<int>(argv.size()), argv.data(), usage);
        std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_EQ(config.get_verbose_level(), c.verbose) << c.name;

        std::map<std::string, std::string> expected = before;
        for (const auto &setting : c.settings) {
            if (!setting.second)
                continue;
            expected[setting.first] = *setting.second == cached_dir_marker ? config.get_value("cached_repo", true)
                                                                           : *setting.second;
        }
        EXPECT_EQ(config.all(), expected) << c.name;
    }
}

} // namespace
