#include "PackageTest.h"

#include <string>
#include <vector>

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
