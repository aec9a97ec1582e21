/*
 * Exercises the file operations of LinuxHelper on a real file system: resolving paths, making
 * directories, copying, removing, linking, setting modes and reading cpuinfo. A test builds its
 * tree in a TempDir, calls the helper and then looks at the disk with std::filesystem, stat or
 * read_file, so the helper is not asked about its own work. Failing calls run inside failure_of,
 * which gets the origin text built by in() and returns the message to compare. Where relative
 * paths matter, a WorkingDirectory is declared after the TempDir, so that it is destroyed before
 * the directory it points to.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FailureOf.h"
#include "LinuxHelper.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "Umask.h"
#include "WorkingDirectory.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, without an error. The texts expected
// below are not empty, so a match also proves that the file exists.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The where text of a failure of operation.
std::string in(const char *operation)
{
    return std::string(operation) + " at ../lib/LinuxHelper:";
}

// rfind with position 0 can match at index 0 and nowhere else, so the rest of the text is not
// searched.
bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.rfind(prefix, 0) == 0;
}

TEST(LinuxHelperFiles, AbsolutePath)
{
    TempDir dir;
    LinuxHelper helper;
    WorkingDirectory inside(dir.path());
    // Read back from the system, not taken from dir.path(): the kernel reports the directory with
    // links resolved, which may differ from the name it was entered by.
    std::string cwd = fs::current_path().string();
    // A leading "/" or a double backslash makes a path absolute and leaves it untouched. One
    // backslash is an ordinary character of a name. The rest is plain joining with "/", so the
    // empty path gives the directory with a trailing slash.
    struct Case {
        std::string path, expected;
    } cases[] = {
        {"tmp/x", cwd + "/tmp/x"},
        {"/a", "/a"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\single", cwd + "/\\single"},
        {"", cwd + "/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(helper.get_absolute_path(c.path), c.expected) << c.path;
}

TEST(LinuxHelperFiles, AbsolutePathWithoutWorkingDirectory)
{
    TempDir dir;
    LinuxHelper helper;
    std::string gone = dir.path() + "/gone";
    fs::create_directory(gone);
    WorkingDirectory inside(gone);
    // Removed only after it was entered: the process then stands in a directory without a name,
    // and asking for its path fails with ENOENT.
    fs::remove(gone);
    EXPECT_EQ(failure_of([&] { helper.get_absolute_path("x"); }, in("get_absolute_path")),
              "Failed to determin current working directory: No such file or directory");
}

TEST(LinuxHelperFiles, CreateDestDirCreatesTheDirectoriesAboveTheLastSlash)
{
    TempDir dir;
    const std::string &root = dir.path();
    LinuxHelper helper;
    // Serves as a parent that is not a directory in the last check.
    dir.write("file", "plain");
    WorkingDirectory inside(root);

    // What follows the last slash counts as a file name, so c is left out here, while the trailing
    // slash of the next call makes c a directory too. That call also meets a and a/b already in
    // place, which is no error.
    helper.create_dest_dir(root + "/a/b/c");
    EXPECT_TRUE(fs::is_directory(root + "/a/b"));
    EXPECT_FALSE(fs::exists(root + "/a/b/c"));

    helper.create_dest_dir(root + "/a/b/c/");
    EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));

    // The first slash stands at index 2, so "xy" is a prefix of its own and is created before
    // "xy/z".
    helper.create_dest_dir("xy/z/w");
    EXPECT_TRUE(fs::is_directory(root + "/xy/z"));
    EXPECT_FALSE(fs::exists(root + "/xy/z/w"));

    // A "/" at index 1 never ends a prefix, so x itself is not created.
    EXPECT_EQ(failure_of([&] { helper.create_dest_dir("x/y/z"); }, in("create_dest_dir")),
              "Failed to create directory x/y: No such file or directory");
    EXPECT_FALSE(fs::exists(root + "/x"));

    // The existing entry "file" is passed over although it is no directory; the failure comes from
    // the first prefix below it, and the message names that one.
    EXPECT_EQ(failure_of([&] { helper.create_dest_dir(root + "/file/b/c"); }, in("create_dest_dir")),
              "Failed to create directory " + root + "/file/b: Not a directory");
}

TEST(LinuxHelperFiles, CopyFile)
{
    TempDir dir;
    const std::string &root = dir.path();
    LogCapture log;
    LinuxHelper helper;
    std::string source = dir.write("src/pkg 1.rpm", "package");

    // Neither new dir nor sub exists yet, so the copy has to make them. The spaces would split the
    // paths if they went unquoted through a shell.
    helper.copy_file(source, root + "/new dir/sub/pkg copy.rpm");
    EXPECT_EQ(read_file(root + "/new dir/sub/pkg copy.rpm"), "package");

    // Paths that look like options stay paths.
    WorkingDirectory inside(root);
    // The names begin with a dash only as relative paths, which is why the test enters root first.
    dir.write("-f", "dash");
    helper.copy_file("-f", "-r/-i");
    EXPECT_EQ(read_file(root + "/-r/-i"), "dash");

    std::string missing = root + "/missing.rpm";
    EXPECT_EQ(failure_of([&] { helper.copy_file(missing, root + "/out.rpm"); }, in("copy_file")),
              "Failed to copy " + missing + " to " + root + "/out.rpm - No such file or directory");
    // A failed copy must not leave an empty destination that a later run could take for the
    // package.
    EXPECT_FALSE(fs::exists(root + "/out.rpm"));
}

TEST(LinuxHelperFiles, CopyReplacesALinkAtTheDestinationAndNeverWritesThroughIt)
{
    TempDir dir;
    const std::string &root = dir.path();
    LogCapture log;
    LinuxHelper helper;
    std::string source = dir.write("src/product.xml", "new");
    std::string victim = dir.write("victim", "precious");
    // tree/hints exists beforehand so that the copied hints directory merges into it and meets the
    // link a.sh. With tree and product.xml, cache holds two entries, the number counted at the
    // end.
    fs::create_directories(root + "/cache/tree/hints");
    fs::create_symlink(victim, root + "/cache/product.xml");
    fs::create_symlink(victim, root + "/cache/tree/hints/a.sh");
    dir.write("hints/a.sh", "script");

    helper.copy_file(source, root + "/cache/product.xml");
    helper.copy_dir(root + "/hints/", root + "/cache/tree");

    // Writing through either link would have turned this text into "new" or "script".
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(root + "/cache/product.xml"));
    EXPECT_EQ(read_file(root + "/cache/product.xml"), "new");
    EXPECT_FALSE(fs::is_symlink(root + "/cache/tree/hints/a.sh"));
    EXPECT_EQ(read_file(root + "/cache/tree/hints/a.sh"), "script");
    // No temporary file stays beside the copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/cache"), fs::directory_iterator()), 2);
}

TEST(LinuxHelperFiles, CreatedDirectoriesAndCopiesAreNeverWritableByOthers)
{
    TempDir dir;
    const std::string &root = dir.path();
    LogCapture log;
    LinuxHelper helper;
    // With a mask of 0 the modes the helper asks for arrive unchanged. Under the common 022 a
    // request for 0777 would end as 0755 and the test would pass for the wrong reason.
    Umask open_to_all(0);
    std::string script = dir.write("hints/run.sh", "#!/bin/sh\n");
    chmod(script.c_str(), 0777);
    std::string plain = dir.write("plain.xml", "x");
    chmod(plain.c_str(), 0666);

    helper.create_dest_dir(root + "/logs/run/");
    helper.copy_file(plain, root + "/cache/sub/plain.xml");
    helper.copy_dir(root + "/hints", root + "/cache/hints");

    // The list covers directories made by all three calls: create_dest_dir, copy_file and
    // copy_dir.
    for (const char *made : {"/logs", "/logs/run", "/cache", "/cache/sub", "/cache/hints"})
        EXPECT_EQ(permissions_of(root + made), 0755u) << made;
    // Copies lose the write bits of group and others and keep the rest of the source's mode: 0666
    // becomes 0644, 0777 becomes 0755.
    EXPECT_EQ(permissions_of(root + "/cache/sub/plain.xml"), 0644u);
    EXPECT_EQ(permissions_of(root + "/cache/hints/run.sh"), 0755u);
}

TEST(LinuxHelperFiles, CopyDir)
{
    TempDir dir;
    const std::string &root = dir.path();
    LogCapture log;
    LinuxHelper helper;
    dir.write("tree one/a/b.txt", "b");
    dir.write("tree one/c.txt", "c");

    // The destination does not exist yet, so it becomes the copy itself. The last call of the test
    // repeats this one and finds it present.
    helper.copy_dir(root + "/tree one", root + "/copy");
    EXPECT_EQ(read_file(root + "/copy/a/b.txt"), "b");
    EXPECT_EQ(read_file(root + "/copy/c.txt"), "c");

    // Unlike copy_file, the destination's parents are not created.
    std::string destination = root + "/no/such/copy";
    EXPECT_EQ(failure_of([&] { helper.copy_dir(root + "/tree one", destination); }, in("copy_dir")),
              "Failed to copy " + root + "/tree one to " + destination + " - No such file or directory");
    EXPECT_FALSE(fs::exists(root + "/no"));
    // A missing source gives the same reason as a missing parent of the destination; the two
    // messages differ in their paths alone.
    EXPECT_EQ(failure_of([&] { helper.copy_dir(root + "/none", root + "/copy2"); }, in("copy_dir")),
              "Failed to copy " + root + "/none to " + root + "/copy2 - No such file or directory");

    // Onto an existing directory the copy lands inside it.
    helper.copy_dir(root + "/tree one", root + "/copy");
    EXPECT_EQ(read_file(root + "/copy/tree one/c.txt"), "c");
}

TEST(LinuxHelperFiles, RemoveFile)
{
    TempDir dir;
    const std::string &root = dir.path();
    LinuxHelper helper;
    std::string file = dir.write("a file", "x");

    helper.remove_file(file);
    EXPECT_FALSE(fs::exists(file));
    // Removing a file that is already gone must succeed quietly; an exception here would fail the
    // test.
    helper.remove_file(file);

    fs::create_directory(root + "/dir");
    EXPECT_EQ(failure_of([&] { helper.remove_file(root + "/dir"); }, in("remove_file")),
              "Failed to remove file '" + root + "/dir':\nIs a directory");
}

TEST(LinuxHelperFiles, RemoveDir)
{
    TempDir dir;
    const std::string &root = dir.path();
    LogCapture log;
    LinuxHelper helper;
    dir.write("cached repo/a/b.xml", "b");
    dir.write("-rf/x", "x");
    dir.write("keep", "k");

    helper.remove_dir(root + "/cached repo");
    EXPECT_FALSE(fs::exists(root + "/cached repo"));
    helper.remove_dir(root + "/cached repo");

    WorkingDirectory inside(root);
    // Taken as an option, "-rf" would name nothing to remove and the directory would stay.
    helper.remove_dir("-rf");
    EXPECT_FALSE(fs::exists(root + "/-rf"));
    EXPECT_TRUE(fs::exists(root + "/keep"));

    // rm refuses a last component of "..".
    fs::create_directory(root + "/inner");
    // What follows "rm: " is the wording of the rm program, which differs between systems, so only
    // the start is compared.
    std::string message = failure_of([&] { helper.remove_dir(root + "/inner/.."); }, in("remove_dir"));
    EXPECT_TRUE(starts_with(message, "Failed to remove dir " + root + "/inner/.. = rm: ")) << message;
    // inner/.. is root itself, so a removal that followed it would take inner and keep along.
    EXPECT_TRUE(fs::exists(root + "/inner"));
    EXPECT_TRUE(fs::exists(root + "/keep"));
}

TEST(LinuxHelperFiles, CreateSymLink)
{
    TempDir dir;
    const std::string &root = dir.path();
    LogCapture log;
    LinuxHelper helper;
    std::string source = dir.write("opt/lib/libx.so", "lib");

    // The second argument is a directory, created when missing; the link in it takes the last
    // component of the source as its name.
    helper.create_sym_link(source, root + "/usr/lib");
    EXPECT_EQ(fs::read_symlink(root + "/usr/lib/libx.so").string(), source);
    EXPECT_TRUE(log.has("   creating sym link from " + source + " to " + root + "/usr/lib/libx.so", 20));
    // An equal link already in place is accepted, where a bare symlink call would fail with
    // EEXIST.
    helper.create_sym_link(source, root + "/usr/lib");

    // The target is stored as given, neither made absolute nor required to exist.
    helper.create_sym_link("relative.so", root + "/usr/lib");
    EXPECT_EQ(fs::read_symlink(root + "/usr/lib/relative.so").string(), "relative.so");

    dir.write("plain", "p");
    // An existing plain file passes the directory step, so symlink is what fails. One level
    // deeper, creating the directory fails first and gives the other message.
    EXPECT_EQ(failure_of([&] { helper.create_sym_link(source, root + "/plain"); }, in("create_sym_link")),
              "Failed to execute symlink(" + source + ", " + root + "/plain/libx.so): Not a directory");
    EXPECT_EQ(failure_of([&] { helper.create_sym_link(source, root + "/plain/sub"); }, in("create_sym_link")),
              "Failed to create directory " + root + "/plain/sub: Not a directory");
}

TEST(LinuxHelperFiles, ChmodX)
{
    TempDir dir;
    LinuxHelper helper;
    std::string script = dir.write("hint.sh", "#!/bin/sh\n");
    // Starting from 0600 tells a fixed mode from added bits: adding execute for everyone would
    // give 0711, not 0755.
    chmod(script.c_str(), 0600);

    helper.chmod_x(script);
    struct stat status;
    ASSERT_EQ(stat(script.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    EXPECT_EQ(failure_of([&] { helper.chmod_x(dir.path() + "/none"); }, in("chmod_x")),
              "Failed to chmod +x " + dir.path() + "/none: No such file or directory");
}

TEST(LinuxHelperFiles, CpuInfo)
{
    const std::string intel_processor = "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                        "model name\t: Intel(R) Xeon(R) CPU           E5430  @ 2.66GHz\n"
                                        "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca\n\n";
    const std::string amd_processor = "processor\t: 1\nvendor_id\t: AuthenticAMD\n\n";
    // Two or more processor entries make more_than_one true, and one Intel entry is enough for
    // intel, even with an AMD entry after it. An empty file gives false for both.
    struct Case {
        std::string cpuinfo;
        bool more_than_one, intel;
    } cases[] = {
        {intel_processor, false, true},
        {intel_processor + amd_processor, true, true},
        {amd_processor, false, false},
        {amd_processor + amd_processor + amd_processor, true, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        TempDir root;
        root.write("proc/cpuinfo", c.cpuinfo);
        LinuxHelper helper(root.path(), nullptr);
        // more_than_one starts as the opposite of the expected value, so a call that leaves it
        // unwritten fails. intel has to start false, because the call does not clear it.
        bool more_than_one = !c.more_than_one, intel = false;
        helper.get_cpu_info(more_than_one, intel);
        EXPECT_EQ(more_than_one, c.more_than_one) << c.cpuinfo;
        EXPECT_EQ(intel, c.intel) << c.cpuinfo;
    }

    // Intel is only ever set, never cleared.
    TempDir root;
    root.write("proc/cpuinfo", amd_processor);
    LinuxHelper helper(root.path(), nullptr);
    bool more_than_one = false, intel = true;
    helper.get_cpu_info(more_than_one, intel);
    EXPECT_TRUE(intel);

    // The message names /proc/cpuinfo without the root directory the helper was given.
    LinuxHelper without(root.path() + "/none", nullptr);
    EXPECT_EQ(failure_of([&] { without.get_cpu_info(more_than_one, intel); }, in("get_cpu_info")),
              "Failed to open /proc/cpuinfo");
}

}
