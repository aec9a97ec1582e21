/*
 * Loads the content of single updates from generated repositories and checks which packages,
 * hints, flags and log lines reach the components of a Distributive. Each test describes a
 * repository with RepoBuilder and hands it to a ContentRun, which sets up a fake i686 RHEL 5
 * machine, initialises the repository, reads the component library and only then lets load()
 * process an update. Conditions on installed packages travel through the machine's package helper
 * to an in-memory table, so the table has to be filled before load(). Expected failures are
 * matched both by message and by the place they were thrown from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "FakeUname.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "PackageHelper.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

// Installed packages by name. The RPM plug-in cannot be loaded in this
// build, so the package conditions ask this table instead.
class InstalledPackages : public PackageHelper
{
public:
    // Appends to the caller's vector and answers whether that vector holds anything, so the result
    // is right only when the caller passes it in empty. An unknown name gets an empty table entry
    // from operator[] and thus yields false.
    bool get_installed_package_versions(const PackageItem &package, std::vector<VersionRelease> &versions,
                                        bool) override
    {
        asked.push_back(package.name);
        for (const VersionRelease &version : installed[package.name])
            versions.push_back(version);
        return !versions.empty();
    }
    void install_packages(std::vector<PackageItem> &, std::vector<PackageItem> &, std::vector<PackageItem> &,
                          UIProgress *, UIProgress *, bool) override
    {
        // Loading content may ask about packages but must not change them, so a call here ends the
        // running test with an exception.
        throw InstallerException("install_packages", "not expected");
    }
    void uninstall_packages(std::vector<PackageItem> &, UIProgress *, UIProgress *, bool) override
    {
        throw InstallerException("uninstall_packages", "not expected");
    }
    void init(Config *) override {}

    // Filled by a test before load(). The versions of a name are reported in the order given here,
    // and the log check in the conditions test depends on that order.
    std::map<std::string, std::vector<VersionRelease>> installed;
    std::vector<std::string> asked;
};

// An i686 machine running RHEL 5 whose package database is the table above.
class Machine : public LinuxHelper
{
public:
    Machine(const std::string &root, InstalledPackages &packages)
        : LinuxHelper(root, fake_uname("i686")), packages(packages)
    {
        // Runs during construction, so the release file below root must already exist by then.
        // ContentRun guarantees this through the order of its members.
        detect_system();
    }
    PackageHelper *get_package_helper() override { return &packages; }
    // Both overloads hand out the same object. The const one can do so as well, because constness
    // of the machine does not extend to what its reference member refers to.
    PackageHelper *get_package_helper() const override { return &packages; }

private:
    // Borrowed, not owned: the table must be constructed before the machine and outlive it.
    InstalledPackages &packages;
};

// Distributive 1 "Server" with component 220 and one update 1.0-1 of both
// kinds; tests add content to it.
RepoBuilder server_repo()
{
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Management server", {{"install_priority", "10"}});
    // Packages and hints added after this go into the major content of 1.0-1 until a test switches
    // with content("minor").
    repo.branch("main").update("1.0", "1", "major minor");
    return repo;
}

// One content load over a repository of the given kind, on the machine above.
struct ContentRun {
    explicit ContentRun(const RepoBuilder &repo, const std::string &kind = "local") : run(repo, kind),
        root(run.dir.write("root/etc/redhat-release", "Red Hat Enterprise Linux Server release 5 (Tikanga)\n")),
        machine(run.dir.path() + "/root", packages), distributive(1, "Server", "", false)
    {
        // The order matters: the repository must know its configuration, transport and machine
        // before it can read anything, and the library components must be in place before load()
        // sorts packages into them.
        run.repository.init(&run.config, &run.transport, &machine, &run.progress);
        run.repository.get_components(1, distributive.components);
    }
    void load(bool major = true, const VersionRelease &version = vr("1.0", "1"))
    {
        run.repository.process_update(&distributive, version, &run.progress, major);
    }
    // The packages of a component as "id file md5 size code", one per line.
    std::string packages_of(int component_id)
    {
        // A field without a value still leaves its separator. Package 5 without md5, size and code
        // therefore reads "5 <path>  0 " with two spaces before the 0 and one after it, as the
        // expected strings below show.
        std::string text;
        for (const ComponentPackage &p : distributive.components[component_id].get_packages())
            text += std::to_string(p.package_id) + " " + p.file + " " + p.md5 + " " + std::to_string(p.size) + " " +
                    p.upgrade_code + "\n";
        return text;
    }

    // Members are initialised in this order, whatever the order of the initialiser list. run comes
    // first because its directory holds the fake root, and packages must exist before machine
    // takes a reference to it.
    RepositoryRun run;
    // Initialising this member writes the release file, which has to happen after run has made the
    // directory and before machine detects its system.
    std::string root;
    InstalledPackages packages;
    Machine machine;
    Distributive distributive;
};

// Loads the same content through three kinds of repository, because the kind alone decides how the
// stored paths are put together.
TEST(RepositoryContent, PackageAndHintPathsByRepositoryKind)
{
    struct Case {
        const char *kind;
        const char *package;
        const char *hint;
    };
    // In linux/i386/1/1.0-1 the 1 is the distributive id and 1.0-1 the version and release of the
    // update. The machine reports i686, yet its packages are looked up under i386.
    const Case cases[] = {
        {"local", "linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm", "linux/i386/1/1.0-1/hints/setup.sh"},
        {"cached", "linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm", "linux/i386/1/1.0-1/hints/setup.sh"},
        // Packages beside the program lie in one directory whatever the update.
        {"standalone", "zem/zem-mn-1.0-1.i386.rpm", "installer/linux/i386/1/1.0-1/hints/setup.sh"},
    };
    RepoBuilder repo = server_repo();
    repo.package(220, 1, "zem-mn-1.0-1.i386.rpm", {{"md5", "0f3a"}, {"size", "4096"}, {"upgrade_code", "U-1"}});
    for (const Case &c : cases) {
        ContentRun content(repo, c.kind);
        content.load();
        EXPECT_EQ(content.packages_of(220), std::string("1 ") + c.package + " 0f3a 4096 U-1\n") << c.kind;
        // The content has no hint, so the path is asked for directly, with the prefix the
        // distributive makes for version 1.0-1.
        EXPECT_EQ(content.run.repository.get_hints_path(content.distributive.make_update_prefix(vr("1.0", "1")),
                                                        "setup.sh"),
                  c.hint)
            << c.kind;
    }
}

TEST(RepositoryContent, FieldsHintsAndClearedComponents)
{
    RepoBuilder repo = server_repo();
    repo.component(221, "Agent");
    // A repeated child replaces the earlier value.
    repo.package(220, 1, "zem-mn-1.0-1.i386.rpm", {{"md5", "aa"}, {"md5", "bb"}, {"size", "4294967295"}});
    // Neither md5 nor size is given, which must come out as an empty text and 0. The directory in
    // the file name is kept below files/.
    repo.package(220, 2, "sub/zem-tools-1.0-1.i386.rpm");
    // A component holds one hint per type, so of the two postinstall hints the later one,
    // second.sh, remains.
    repo.hint(220, "postinstall", "first.sh").hint(220, "postinstall", "second.sh").hint(220, "lib", "lib.sh");
    // Not in the library: it becomes a hidden default component.
    repo.package(999, 5, "extra-1.0-1.i386.rpm");

    ContentRun content(repo);
    // Component 221 is in the library but not in this content. It is given leftovers in each place
    // load() has to reset: a package, a hint and the three flags.
    Component &agent = content.distributive.components[221];
    agent.add_package(9, "old.rpm", "", 1, "");
    agent.hints["lib"] = "old.sh";
    agent.selected = agent.available = agent.marked_for_removal = true;
    content.load();

    // 4294967295 is the largest unsigned 32-bit number; read through a signed 32-bit type it could
    // not come back unchanged.
    EXPECT_EQ(content.packages_of(220), "1 linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm bb 4294967295 \n"
                                        "2 linux/i386/1/1.0-1/files/sub/zem-tools-1.0-1.i386.rpm  0 \n");
    const std::map<std::string, std::string> hints{{"lib", "lib.sh"}, {"postinstall", "second.sh"}};
    EXPECT_EQ(content.distributive.components[220].hints, hints);

    // A component the content does not list keeps nothing of the last update.
    EXPECT_TRUE(agent.get_packages().empty());
    EXPECT_TRUE(agent.hints.empty());
    EXPECT_FALSE(agent.selected || agent.available || agent.marked_for_removal);

    // at() throws if the component was not created, whereas operator[] would quietly add one. The
    // id from the content is the map key here, while the component_id field stays 0.
    const Component &extra = content.distributive.components.at(999);
    EXPECT_TRUE(extra.hidden);
    EXPECT_EQ(extra.component_id, 0);
    EXPECT_EQ(extra.name, "fake component");
    EXPECT_EQ(content.packages_of(999), "5 linux/i386/1/1.0-1/files/extra-1.0-1.i386.rpm  0 \n");

    EXPECT_TRUE(content.run.log.has("processing update 1.0-1 major", 10));
    EXPECT_TRUE(content.run.log.has("\tcomponent 220", 10));
    EXPECT_TRUE(content.run.log.has("\t\tpackage linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm", 10));
    // first.sh is logged although second.sh replaces it, since hints are logged as they are read
    // and not from the final map.
    EXPECT_TRUE(content.run.log.has("\t\thint first.sh, type postinstall", 10));
}

// A minor request takes its packages from the minor content alone, but the major content has to be
// available too.
TEST(RepositoryContent, MinorRequestReadsMinorAndNeedsMajor)
{
    RepoBuilder repo = server_repo();
    repo.package(220, 1, "zem-mn-1.0-1.i386.rpm");
    repo.content("minor").package(220, 2, "zem-mn-patch-1.0-1.i386.rpm");
    {
        // Over HTTP both files arrive in the download directory.
        ContentRun content(repo, "http");
        content.load(false);
        EXPECT_EQ(content.packages_of(220), "2 linux/i386/1/1.0-1/files/zem-mn-patch-1.0-1.i386.rpm  0 \n");
        EXPECT_TRUE(content.run.log.has("processing update 1.0-1 minor", 10));
        EXPECT_TRUE(std::ifstream(content.run.local("1/1.0-1/minor/content.xml")).good());
        EXPECT_TRUE(std::ifstream(content.run.local("1/1.0-1/major/content.xml")).good());
        // The second load on the same distributive replaces package 2 by package 1 instead of
        // adding to it, so each load starts from cleared components.
        content.load(true);
        EXPECT_EQ(content.packages_of(220), "1 linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm  0 \n");
    }

    // The minor content is still in the repository, so the failure below can only come from the
    // absent major file.
    repo.omit("1/1.0-1/major/content.xml");
    ContentRun content(repo);
    // A leftover package that shows whether clearing happens before the fetch fails.
    content.distributive.components[220].add_package(7, "stale.rpm", "", 0, "");
    std::string message = failure_of([&] { content.load(false); }, "download_file at ../lib/LinuxTransport");
    EXPECT_EQ(message, "File " + content.run.local("1/1.0-1/major/content.xml") + " is not available");
    // Cleared before anything was fetched.
    EXPECT_TRUE(content.distributive.components[220].get_packages().empty());
}

TEST(RepositoryContent, IncompletePackageDefinition)
{
    struct Case {
        const char *name;
        int package_id;
        const char *file;
        const char *message;
    };
    // With an empty file name the message shows file='' and not the bare files/ directory, while
    // the case with id 0 shows the full path.
    const Case cases[] = {
        {"no file", 3, "",
         "Incomplete package definition:\n   size=42\n   file=''\n   md5='abc'\n   package_id=3"},
        {"package id 0", 0, "zem-mn-1.0-1.i386.rpm",
         "Incomplete package definition:\n   size=42\n   file='linux/i386/1/1.0-1/files/zem-mn-1.0-1.i386.rpm'\n"
         "   md5='abc'\n   package_id=0"},
    };
    for (const Case &c : cases) {
        RepoBuilder repo = server_repo();
        // A valid package ahead of the faulty one, so that the count of 1 below can tell keeping
        // from clearing.
        repo.package(220, 1, "zem-ok-1.0-1.i386.rpm");
        repo.package(220, c.package_id, c.file, {{"md5", "abc"}, {"size", "42"}});
        ContentRun content(repo);
        EXPECT_EQ(failure_of([&] { content.load(); }, "process_component_update at ../lib/Repository"), c.message)
            << c.name;
        // What came before the faulty package stays.
        EXPECT_EQ(content.distributive.components[220].get_packages().size(), 1u) << c.name;
    }
}

// Puts all cases into one content file, one package per case, and compares the names that survive
// a single load. A wrong verdict shows up as a missing or surplus pkgN line, where N is the
// position in the table.
TEST(RepositoryContent, ConditionsDecideWhichPackagesApply)
{
    using Build = std::function<void(RepoBuilder &)>;
    auto condition = [](std::vector<std::pair<std::string, std::string>> children) -> Build {
        // Captures by value, because the returned function runs long after the arguments of this
        // call are gone.
        return [children](RepoBuilder &repo) {
            // Opens inside the element added last, so a Build must run directly after the
            // package() call it belongs to.
            repo.open("condition");
            for (const auto &child : children)
                repo.field(child.first, child.second);
            repo.close();
        };
    };
    auto installed = [](std::vector<std::pair<std::string, std::string>> fields) -> Build {
        return [fields](RepoBuilder &repo) {
            // The test for an installed package is nested in a condition, hence two open() and two
            // close() calls.
            repo.open("condition").open("installed_package");
            for (const auto &field : fields)
                repo.field(field.first, field.second);
            repo.close().close();
        };
    };
    struct Case {
        const char *name;
        Build build;
        bool applies;
    };
    const Case cases[] = {
        {"distribution of this machine", condition({{"os_distr", "RHEL5"}}), true},
        {"other distribution", condition({{"os_distr", "SLES10"}}), false},
        {"vendor of this machine", condition({{"os_vendor", "RH"}}), true},
        {"other vendor", condition({{"os_vendor", "SLES"}}), false},
        {"hardware of this machine", condition({{"arch", "i386"}}), true},
        {"other hardware", condition({{"arch", "x86_64"}}), false},
        {"names compared exactly", condition({{"os_distr", "rhel5"}}), false},
        // The last recognised child decides; the children are not combined.
        {"other distribution, then this hardware", condition({{"os_distr", "SLES10"}, {"arch", "i386"}}), true},
        {"this hardware, then other distribution", condition({{"arch", "i386"}, {"os_distr", "SLES10"}}), false},
        {"unknown child after a mismatch", condition({{"os_distr", "SLES10"}, {"kernel", "2.6"}}), false},
        {"empty condition", condition({}), true},
        {"two conditions, the last met",
         [&](RepoBuilder &repo) {
             // The later condition overrules the earlier one: x86_64 does not fit, i386 then does,
             // and the package is kept. The next case has the same two the other way round and
             // loses its package.
             condition({{"arch", "x86_64"}})(repo);
             condition({{"arch", "i386"}})(repo);
         },
         true},
        {"two conditions, the last not met",
         [&](RepoBuilder &repo) {
             condition({{"arch", "i386"}})(repo);
             condition({{"arch", "x86_64"}})(repo);
         },
         false},
        {"installed package, any version", installed({{"name", "zem-agent"}}), true},
        {"installed package of that version", installed({{"name", "zem-agent"}, {"version", "4.5"}}), true},
        {"installed package of that release", installed({{"name", "zem-agent"}, {"release", "7"}}), true},
        {"installed package, other release",
         installed({{"name", "zem-agent"}, {"version", "4.0.0"}, {"release", "8"}}), false},
        {"package not installed", installed({{"name", "zem-other"}}), false},
    };

    RepoBuilder repo = server_repo();
    int id = 0;
    std::string expected;
    for (const Case &c : cases) {
        std::string file = "pkg" + std::to_string(++id) + "-1.0-1.i386.rpm";
        repo.package(220, id, file);
        c.build(repo);
        if (c.applies)
            expected += file + "\n";
    }
    // A package for another machine is left out before it is checked.
    repo.package(220, 0, "").open("condition").field("arch", "x86_64").close();

    ContentRun content(repo);
    // Two versions let the cases hit either one: release 7 fits 4.0.0-7, version 4.5 fits 4.5-1,
    // and version 4.0.0 with release 8 fits neither.
    content.packages.installed["zem-agent"] = {vr("4.0.0", "7"), vr("4.5", "1")};
    content.load();

    std::string kept;
    // Cuts off the directory. Without a slash rfind() gives npos, and npos + 1 wraps to 0, which
    // keeps the whole name.
    for (const ComponentPackage &package : content.distributive.components[220].get_packages())
        kept += package.file.substr(package.file.rfind('/') + 1) + "\n";
    EXPECT_EQ(kept, expected);

    // The first installed-package condition, with both installed versions.
    using Lines = std::vector<std::pair<std::string, int>>;
    const Lines expected_lines = {
        {"    package 'zem-agent' installed versions:", 15},
        {"      4.0.0 7", 15},
        {"      this version fits", 15},
    };
    // The first case to ask for zem-agent accepts any version, so 4.0.0 7 fits at once and the
    // verdict follows directly. Later cases go on to 4.5 1, which is why that line is looked up
    // separately.
    auto first = std::find(content.run.log.lines.begin(), content.run.log.lines.end(), expected_lines[0]);
    // Must stop the test here, since stepping three lines on from end() would be undefined.
    ASSERT_NE(first, content.run.log.lines.end());
    EXPECT_EQ(Lines(first, first + 3), expected_lines);
    EXPECT_TRUE(content.run.log.has("      4.5 1", 15));
    EXPECT_TRUE(content.run.log.has("    package 'zem-other' is not installed", 15));
}

// File names from the repository become parts of local paths, so absolute names and names with a
// ".." part must end the load. An empty hint name is refused here as well, while an empty package
// file name is reported as an incomplete definition in the test above.
TEST(RepositoryContent, NamesThatWouldLeaveTheirDirectoryAreRefused)
{
    struct Case {
        const char *name;
        std::function<void(RepoBuilder &)> build;
        const char *message;
    };
    const Case cases[] = {
        {"package file going up", [](RepoBuilder &r) { r.package(220, 1, "../../../etc/shadow"); },
         "Refused package file name '../../../etc/shadow' from the repository"},
        {"absolute package file", [](RepoBuilder &r) { r.package(220, 1, "/etc/shadow"); },
         "Refused package file name '/etc/shadow' from the repository"},
        {"package file going up inside", [](RepoBuilder &r) { r.package(220, 1, "sub/../../x.rpm"); },
         "Refused package file name 'sub/../../x.rpm' from the repository"},
        {"hint going up", [](RepoBuilder &r) { r.hint(220, "postinstall", "../../run.sh"); },
         "Refused hint file name '../../run.sh' from the repository"},
        {"absolute hint", [](RepoBuilder &r) { r.hint(220, "postinstall", "/bin/sh"); },
         "Refused hint file name '/bin/sh' from the repository"},
        {"hint without a name", [](RepoBuilder &r) { r.hint(220, "postinstall", ""); },
         "Refused hint file name '' from the repository"},
    };
    for (const Case &c : cases) {
        RepoBuilder repo = server_repo();
        c.build(repo);
        ContentRun content(repo);
        EXPECT_EQ(failure_of([&] { content.load(); }, "check_repository_file_name at ../lib/RepositoryName"),
                  c.message)
            << c.name;
        // The name is checked before the hint is stored, so a refused one leaves no trace in the
        // component.
        EXPECT_TRUE(content.distributive.components[220].hints.empty()) << c.name;
    }

    // Dots inside a name are no parent directory.
    RepoBuilder repo = server_repo();
    repo.package(220, 1, "sub/zem..mn-1.0-1.i386.rpm").hint(220, "lib", "..lib.sh");
    ContentRun content(repo);
    content.load();
    EXPECT_EQ(content.distributive.components[220].get_packages().size(), 1u);

    // An update version is one directory level.
    EXPECT_EQ(failure_of([&] { content.load(true, vr("1.0/../../..", "1")); },
                         "check_repository_version_text at ../lib/RepositoryName"),
              "Refused update version '1.0/../../..' from the repository");
}

TEST(RepositoryContent, HintWithoutTypeEndsTheReading)
{
    RepoBuilder repo = server_repo();
    // Written as raw XML, because hint() of the builder takes a type with each hint.
    repo.text("1/1.0-1/major/content.xml",
              "<update version=\"1.0\"><component><component_id>220</component_id>"
              "<hints><hint>setup.sh</hint></hints></component></update>");
    ContentRun content(repo);
    std::string message = failure_of([&] { content.load(); }, "process_component_update at ../lib/Repository");
    // The message ends with a path that differs from run to run, so only its start is compared:
    // rfind() with position 0 returns 0 exactly when the text begins with the prefix.
    EXPECT_EQ(message.rfind("Hint 'setup.sh' has no type in file ", 0), 0u) << message;
}

}
