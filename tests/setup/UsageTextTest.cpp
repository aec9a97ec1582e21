/*
 * Compares the usage text, byte for byte, with what the command-line parser prints for a help
 * request and for an unknown option. parse_output runs the parser with standard output captured
 * and expects it to return false in both cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "TextConfig.h"
#include "UsageText.h"

namespace {

// Tabs, column spacing and spelling are part of the comparison, so a change to the usage text has
// to be repeated here exactly.
const std::string expected_usage =
    "USAGE: zem-setup [options]\n"
    "\n"
    "options:\n"
    "  -h | --help                              - display this message\n"
    "  -v | --verbose                           - verbose output\n"
    "  -r | --repository repository-address     - address of the repository\n"
    "                                             if <local> - than it is assumed that files are allready in download folder\n"
    "  -d | --downloaddir dir-path              - local directory where files from the repository will be downloaded\n"
    "  -l | --logdir dir-path\t\t\t\t\t- path to folder where logs will be stored\n"
    "  --nodeps                                 - if not empty, dependency check will be skipped\n"
    "\n"
    "batch mode options:\n"
    "  --install [-c components] [-u updates]   - perform installation/upgrade in batch mode\n"
    "  -c | --components 'list-of-componets'    - coma separated list of component to install\n"
    "  -u | --update version                    - version to install/upgrade to\n"
    "  --list                                   - list available updates and components\n"
    "  --uninstall                              - uninstall whole product\n";

// argv includes the program name, as main would receive it, but has no closing null pointer; the
// parser gets the count instead.
std::string parse_output(std::vector<const char *> argv)
{
    TextConfig config;
    config.set_product("zem");
    config.set_value("cached_repo", "/nonexistent/cached_repo/");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(config.parse_command_line_args(static_cast<int>(argv.size()), argv.data(), usage_text));
    return testing::internal::GetCapturedStdout();
}

TEST(UsageText, HelpAndErrorsPrintItWhole)
{
    EXPECT_EQ(parse_output({"zem-setup", "--help"}), expected_usage + "\n");
    // --nodeps is a known option, so the error lists -q alone, followed by the whole usage text.
    EXPECT_EQ(parse_output({"zem-setup", "--nodeps", "-q"}),
              "Wrong command-line arguments: \n\tunknown option -q\n\n" + expected_usage + "\n");
}

} // namespace
