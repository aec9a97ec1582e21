#include "PackageTest.h"

#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace {

// Dependency checks of librpm the plug-in has run since the count was last
// cleared; each trial transaction is one.
int dependency_checks = 0;

// librpm as the plug-in loaded it, in its own scope.
void *loaded_librpm()
{
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/librpm.so") != std::string::npos)
                *static_cast<std::string *>(found) = name;
            return 0;
        },
        &path);
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

}

// The test program exports this, so the plug-in's calls come here first and
// are counted on their way to librpm.
extern "C" int rpmtsCheck(void *ts)
{
    static auto real = reinterpret_cast<int (*)(void *)>(dlsym(loaded_librpm(), "rpmtsCheck"));
    ++dependency_checks;
    return real(ts);
}

namespace {

// One package of a case: its one data file, and optionally a file at a path
// shared with other packages and one dependency it conflicts with. "{root}"
// in the conflict stands for the database's root directory.
struct Pkg
{
    const char *name;
    const char *version = "1.0";
    const char *conflicts = nullptr;
    bool shared_file = false;
    int upgrade = 0;
};

struct ConflictCase
{
    const char *name;
    std::vector<Pkg> installed;
    std::vector<Pkg> files; // read, then added in order with their upgrade flag
    std::vector<std::string> refused; // the files logged as conflicting
    // "installed: <nvr> ...", "check failed: <captured text>" or
    // "run failed: <captured text>".
    std::string outcome;
};

void PrintTo(const ConflictCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string replace_root(std::string text, const std::string &root)
{
    for (std::string::size_type at; (at = text.find("{root}")) != std::string::npos;)
        text.replace(at, 6, root);
    return text;
}

// Whether a file joins the transaction is decided as if it were tried alone
// against the installed packages: conflicts between the new files themselves
// and file conflicts are left to the check and the run.
class ConflictTest : public PackageTest, public ::testing::WithParamInterface<ConflictCase>
{
protected:
    std::string build_pkg(const Pkg &p)
    {
        RpmBuilder builder = package(p.name, p.version);
        if (p.conflicts)
            builder.conflict(replace_root(p.conflicts, db.root()));
        if (p.shared_file)
            builder.file(db.root() + "/shared/file", std::string(p.name) + "\n");
        return db.build(builder);
    }
};

TEST_P(ConflictTest, FilesAreRefusedAsByATrialOfTheirOwn)
{
    const ConflictCase &c = GetParam();
    std::vector<std::string> installed;
    for (const Pkg &p : c.installed)
        installed.push_back(build_pkg(p));
    if (!installed.empty())
        db.install(installed);
    std::vector<std::string> files;
    for (const Pkg &p : c.files)
        files.push_back(build_pkg(p));

    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    for (size_t i = 0; i < files.size(); i++)
        ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[i].c_str(), c.files[i].upgrade, 1), 0);
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    std::vector<std::string> refused;
    for (size_t i = 0; i < files.size(); i++)
        if (plugin.logged(files[i] + " conflicts with already installed packages. skip"))
            refused.push_back(c.files[i].name);
    EXPECT_EQ(refused, c.refused);

    std::string outcome;
    if (op->rpm_check_deps(h.get(), nullptr) != 0) {
        outcome = "check failed: " + take_capture(h.get());
    } else if (op->rpm_run_transaction(h.get(), 1, nullptr) != 0) {
        outcome = "run failed: " + take_capture(h.get());
    } else {
        outcome = "installed:";
        for (const std::string &nvr : db.installed())
            outcome += " " + nvr;
    }
    op->rpm_free_transaction(h.get());
    h.reset();
    EXPECT_EQ(outcome, replace_root(c.outcome, db.root()));
    EXPECT_TRUE(probe.intact());
}

// Files that one check of the whole read set clears need no trial of their
// own: one check for five files, not one each.
TEST_F(PackageTest, ReadFilesWithoutConflictsNeedNoTrialsOfTheirOwn)
{
    db.install({db.build(package("incumbent"))});
    std::vector<std::string> files;
    for (const char *name : {"a", "b", "c", "d", "e"})
        files.push_back(db.build(package(name)));
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    dependency_checks = 0;
    for (const std::string &file : files)
        ASSERT_EQ(op->rpm_trans_add_package(h.get(), file.c_str(), 0, 1), 0);
    EXPECT_EQ(dependency_checks, 1);
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    op->rpm_free_transaction(h.get());
}

const ConflictCase cases[] = {
    {"TwoReadFilesConflictingWithEachOther",
     {},
     {{"alpha", "1.0", "beta"}, {"beta"}},
     {},
     "check failed: \tbeta conflicts with alpha-1.0-1.noarch\n"},
    {"InstalledPackageConflictsWithAReadFile",
     {{"incumbent", "1.0", "rival"}},
     {{"rival"}, {"bystander"}},
     {"rival"},
     "installed: bystander-1.0-1 incumbent-1.0-1"},
    {"ReadFileConflictsWithAnInstalledVersion",
     {{"tool"}},
     {{"old-rival", "1.0", "tool < 2.0"}, {"new-rival", "1.0", "tool >= 2.0"}},
     {"old-rival"},
     "installed: new-rival-1.0-1 tool-1.0-1"},
    {"UpgradeDoesNotLiftAConflictOfTheVersionItReplaces",
     {{"tool", "1.0", "rival"}},
     {{"tool", "2.0", nullptr, false, 1}, {"rival"}},
     {"rival"},
     "installed: tool-2.0-1"},
    {"ConflictWithAFileOfAnInstalledPackage",
     {{"owner", "1.0", nullptr, true}},
     {{"rival", "1.0", "{root}/shared/file"}, {"bystander"}},
     {"rival"},
     "installed: bystander-1.0-1 owner-1.0-1"},
    // Installs run with the reinstall flag, which lets files replace files.
    {"FileConflictWithAnInstalledPackage",
     {{"owner", "1.0", nullptr, true}},
     {{"intruder", "1.0", nullptr, true}},
     {},
     "installed: intruder-1.0-1 owner-1.0-1"},
    {"FileConflictBetweenReadFiles",
     {},
     {{"first", "1.0", nullptr, true}, {"second", "1.0", nullptr, true}},
     {},
     "installed: first-1.0-1 second-1.0-1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConflictTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ConflictCase> &info) { return info.param.name; });

} // namespace
