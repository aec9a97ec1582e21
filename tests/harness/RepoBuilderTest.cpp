/*
 * Builds package repositories in temporary directories and checks the files that come out. The
 * same calls can reach the builder in two ways, directly through RepoBuilder or as command line
 * words given to the zem-repo-builder program, and the first test requires both to produce the
 * same tree. The helpers run the program and read a finished tree into a map, so the tests compare
 * paths and contents without caring about directory order. Calls are given in order, since some,
 * such as component, are refused before the call they depend on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LinuxHelper.h"
#include "LogCapture.h"
#include "RepoBuilder.h"
#include "TempDir.h"

namespace {

// Reads a whole tree into memory, keyed by the path relative to dir, so that trees under different
// roots can be compared with ==. Directories themselves are left out, so an empty one makes no
// difference.
std::map<std::string, std::string> files_below(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[std::filesystem::relative(entry.path(), dir).string()] = text.str();
    }
    return files;
}

// Runs the built program with the given words and returns the result of execute_command, with the
// error text in error_output. What the program prints to standard output is dropped.
int run_front_end(const std::vector<std::string> &words, std::string &error_output)
{
    LogCapture log;
    LinuxHelper os;
    // Holds borrowed pointers only: program and words must stay alive and unchanged until the
    // command has run.
    std::vector<const char *> arguments;
    std::string program = std::string(ZEM_BINARY_DIR) + "/tests/zem-repo-builder";
    arguments.push_back(program.c_str());
    for (const std::string &word : words)
        arguments.push_back(word.c_str());
    // An argument vector in the exec style ends with a null pointer.
    arguments.push_back(nullptr);
    std::string output;
    return os.execute_command(arguments.data(), output, error_output);
}

TEST(RepoBuilderFrontEnd, WritesWhatTheCallsWrite)
{
    // Each entry is a call name followed by its arguments, in the order a repository is built up.
    // This one list feeds both the builder and the command line, so a call added here is checked
    // on both ways in.
    const std::vector<std::vector<std::string>> calls = {
        {"collection", "zem_mn"},
        {"selfupdate", "9"},
        {"distributive", "1", "Server", "The server"},
        {"component", "220", "Management server", "action=install", "install_priority=10", "x=1=2"},
        {"dependency", "220", "-"},
        {"branch", "main"},
        {"update", "1.0", "1", "major minor", "date=2010-01-01"},
        {"carries", "220", "1.0", "1"},
        {"package", "220", "1", "zem-mn-1.0-1.i386.rpm", "md5=0123", "size=10"},
        {"content", "minor"},
        {"hint", "220", "post_install", "post.sh"},
        {"fork", "hot"},
        {"update", "1.0.1", "1", ""},
        {"end_fork"},
        {"field", "description", "a <b> & \"c\""},
        {"product_release", "6.0", "First", "1:1.0:1"},
        {"vt", "Server", "1.0", "main", "xen"},
        {"format", "vtcompat.xml", "2.0"},
        {"omit", "product.xml"},
    };
    TempDir dir;
    RepoBuilder builder;
    // The layout has to match the one given to write below, or the two trees would differ in their
    // paths.
    std::vector<std::string> words = {dir.path() + "/cli", "--layout", "standalone"};
    for (const auto &call : calls) {
        builder.apply(call);
        // The call name becomes an option and its arguments follow as plain words: the branch
        // entry turns into "--branch" and "main".
        words.push_back("--" + call[0]);
        words.insert(words.end(), call.begin() + 1, call.end());
    }
    builder.write(dir.path() + "/direct", RepoBuilder::Layout::standalone);

    std::string error_output;
    ASSERT_EQ(run_front_end(words, error_output), 0) << error_output;
    // Indexing this map below adds an empty entry for a path that is not there. A missing file
    // therefore fails the text search instead of crashing, but the tree comparison and the counts
    // have to come before it.
    std::map<std::string, std::string> written = files_below(dir.path() + "/cli");
    EXPECT_EQ(written, files_below(dir.path() + "/direct"));
    EXPECT_EQ(written.count("installer/product.xml"), 0u);
    // The path is made of the distributive number 1, then version and release joined as 1.0-1,
    // then the update kind.
    EXPECT_EQ(written.count("installer/linux/i386/1/1.0-1/minor/content.xml"), 1u);
    // A word with "=" after something other than a plain name is a value.
    EXPECT_NE(written["installer/linux/i386/library.xml"].find("<x>1=2</x>"), std::string::npos);
    // Markup characters given as a field value have to arrive in the XML as text.
    EXPECT_NE(written["installer/linux/i386/history.xml"].find("a &lt;b&gt; &amp; &quot;c&quot;"),
              std::string::npos);
}

TEST(RepoBuilderFiles, PackagesAndScriptsGoIntoTheUpdate)
{
    TempDir dir;
    std::string source = dir.write("built/zem-mn-1.0-1.noarch.rpm", "package a");
    // One source file is added under two package ids, once with its checksum computed and once
    // with it given, so both forms can be compared in the same content.xml.
    std::vector<std::string> words = {dir.path() + "/cli",
                                      "--distributive", "1", "Server",
                                      "--branch", "main",
                                      "--update", "1.0", "1",
                                      "--package_file", "220", "1", source, "upgrade_code=U1",
                                      "--package_file", "220", "2", source, "md5=given",
                                      "--script", "220", "preinstall", "pre.sh", "echo \"$1\"\n"};
    std::string error_output;
    ASSERT_EQ(run_front_end(words, error_output), 0) << error_output;

    std::map<std::string, std::string> written = files_below(dir.path() + "/cli");
    EXPECT_EQ(written["linux/i386/1/1.0-1/files/zem-mn-1.0-1.noarch.rpm"], "package a");
    EXPECT_EQ(written["linux/i386/1/1.0-1/hints/pre.sh"], "echo \"$1\"\n");
    // Without the indentation between the elements.
    std::string content;
    // Spaces inside tags go as well, which is why the hint element is looked for below as
    // "<hinttype=".
    for (char c : written["linux/i386/1/1.0-1/major/content.xml"])
        if (c != '\n' && c != ' ')
            content += c;
    // md5sum of "package a"; a given field wins over the computed one.
    EXPECT_NE(content.find("<package_id>1</package_id><file>zem-mn-1.0-1.noarch.rpm</file>"
                           "<upgrade_code>U1</upgrade_code><md5>c538e1fb42d5be621487f61a3eaf727d</md5>"
                           "<size>9</size>"),
              std::string::npos)
        << content;
    // Only the given field is replaced: the size is still the 9 bytes counted from the file.
    EXPECT_NE(content.find("<md5>given</md5><size>9</size>"), std::string::npos) << content;
    EXPECT_NE(content.find("<hinttype=\"preinstall\">pre.sh</hint>"), std::string::npos) << content;

    // Beside the program, packages lie in the product word's directory.
    words[0] = dir.path() + "/standalone";
    // The option and its value go in right after the directory, ahead of the calls.
    words.insert(words.begin() + 1, {"--layout", "standalone"});
    ASSERT_EQ(run_front_end(words, error_output), 0) << error_output;
    written = files_below(dir.path() + "/standalone");
    EXPECT_EQ(written["zem/zem-mn-1.0-1.noarch.rpm"], "package a");
    EXPECT_EQ(written["installer/linux/i386/1/1.0-1/hints/pre.sh"], "echo \"$1\"\n");
    EXPECT_EQ(written.count("installer/linux/i386/1/1.0-1/files/zem-mn-1.0-1.noarch.rpm"), 0u);

    RepoBuilder builder;
    EXPECT_THROW(builder.distributive(1, "Server").branch("main").update("1.0", "1").package_file(
                     220, 1, dir.path() + "/missing.rpm"),
                 std::invalid_argument);
}

TEST(RepoBuilderFrontEnd, RefusesWhatItCannotBuild)
{
    TempDir dir;
    // The words follow the target directory, and error is a part of the expected error output, not
    // the whole of it.
    struct Case {
        std::vector<std::string> words;
        const char *error;
    };
    const Case cases[] = {
        {{"--distributive", "1", "S", "--bogus"}, "unknown call 'bogus'"},
        {{"--component", "1", "C"}, "component before any distributive"},
        {{"--distributive", "x", "S"}, "distributive: not a number: x"},
        {{"stray"}, "expected --CALL, got stray"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> words = {dir.path() + "/tree"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::string error_output;
        EXPECT_EQ(run_front_end(words, error_output), 1) << c.error;
        EXPECT_NE(error_output.find(c.error), std::string::npos) << error_output;
    }
    // All cases name the same target, so this one check shows that none of them left a partly
    // built tree.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/tree"));
}

}
