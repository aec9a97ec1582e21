#include "PackageTest.h"
#include "RunProgram.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

class PackageQueryTest : public PackageTest
{
protected:
    std::vector<std::string> versions(const rpm_handler *h)
    {
        std::vector<std::string> result;
        for (int i = 0; i < h->rpmlist.nCount; i++)
            result.push_back(std::string(h->rpmlist.pkg[i].ver) + "-" + h->rpmlist.pkg[i].rel);
        return result;
    }

};

TEST_F(PackageQueryTest, InstalledCopiesOfANameAreListed)
{
    db.install({build("single", "1.0")});
    db.install({build("double", "1.0")});
    db.install({build("double", "2.0", "3")});
    struct Case
    {
        const char *name;
        int result;
        std::vector<std::string> versions;
    } cases[] = {
        {"absent", 1, {}},
        {"single", 0, {"1.0-1"}},
        {"double", 0, {"1.0-1", "2.0-3"}},
    };
    for (const Case &c : cases) {
        HandlerPtr h = new_handler();
        EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), c.name, nullptr), c.result) << c.name;
        EXPECT_EQ(versions(h.get()), c.versions) << c.name;
    }

    HandlerPtr h = new_handler();
    ASSERT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "single", nullptr), 0);
    const pkg_s &pkg = h->rpmlist.pkg[0];
    EXPECT_EQ(pkg.file, nullptr);
    EXPECT_STREQ(pkg.name, "single");
    EXPECT_STREQ(pkg.summary, "Test package single");
    EXPECT_STREQ(pkg.arch, "noarch");
    EXPECT_EQ(pkg.size, 11u); // "single 1.0\n"
    EXPECT_EQ(pkg.intrans, 0);
    h.reset();
    EXPECT_TRUE(probe.intact());
}

TEST_F(PackageQueryTest, VersionPrefixIsMatchedBytewiseAndQueriesAppend)
{
    for (const char *version : {"1.2", "1.2.5", "1.3", "1.20"})
        db.install({build("tool", version)});
    db.install({build("other", "7.0")});

    HandlerPtr h = new_handler();
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "tool", "9"), 0);
    EXPECT_EQ(h->rpmlist.nCount, 0);
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "tool", "1.2"), 0);
    EXPECT_EQ(versions(h.get()), (std::vector<std::string>{"1.2-1", "1.2.5-1", "1.20-1"}));
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "other", nullptr), 0);
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "absent", nullptr), 1);
    EXPECT_EQ(versions(h.get()), (std::vector<std::string>{"1.2-1", "1.2.5-1", "1.20-1", "7.0-1"}));
}

TEST_F(PackageQueryTest, ListGrowsPastItsStepOfTen)
{
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; i++) {
        const std::string version = "1." + std::to_string(i);
        db.install({build("many", version)});
        expected.push_back(version + "-1");
    }
    HandlerPtr h = new_handler();
    ASSERT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "many", nullptr), 0);
    EXPECT_EQ(versions(h.get()), expected);
}

TEST_F(PackageQueryTest, BestInstalledPackageHasTheGreatestRelease)
{
    // Not in release order, so the database order does not give the answer.
    for (const char *release : {"2", "10", "3"})
        ASSERT_EQ(db.rpm({"-i", "--oldpackage", build("rel", "1.0", release)}).status, 0);
    ASSERT_EQ(db.rpm({"-i", "--oldpackage", build("rel", "0.5", "4")}).status, 0);

    HandlerPtr h = new_handler();
    pkg_s best{};
    EXPECT_EQ(op->rpm_get_inst_pkg_info(h.get(), "rel", nullptr, &best), 0);
    EXPECT_STREQ(best.ver, "1.0");
    EXPECT_STREQ(best.rel, "10");
    EXPECT_EQ(op->rpm_get_inst_pkg_info(h.get(), "rel", "0.", &best), 0);
    EXPECT_STREQ(best.ver, "0.5");
    EXPECT_STREQ(best.rel, "4");
    EXPECT_EQ(op->rpm_get_inst_pkg_info(h.get(), "absent", nullptr, &best), 1);
    EXPECT_STREQ(best.rel, "4") << "a failed lookup leaves the record alone";
    for (char *text : {best.file, best.name, best.ver, best.rel, best.summary, best.arch})
        free(text);
}

TEST_F(PackageQueryTest, ReadPackageFilesMarkUpgradesAndFilesThatAreNotNew)
{
    db.install({build("older", "0.9"), build("same", "1.0"), build("newer", "2.0")});
    struct Case
    {
        const char *name;
        int upgrade;
        int skip;
    } cases[] = {{"fresh", 0, 0}, {"older", 1, 0}, {"same", 1, 1}, {"newer", 1, 1}};
    std::vector<std::string> files;
    for (const Case &c : cases)
        files.push_back(build(c.name, "1.0"));

    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    ASSERT_EQ(h->rpmlist.nCount, 4);
    for (size_t i = 0; i < files.size(); i++) {
        const pkg_s &pkg = h->rpmlist.pkg[i];
        EXPECT_EQ(pkg.file, files[i]);
        EXPECT_STREQ(pkg.name, cases[i].name);
        EXPECT_STREQ(pkg.ver, "1.0");
        EXPECT_STREQ(pkg.rel, "1");
        EXPECT_EQ(pkg.upgrade, cases[i].upgrade) << cases[i].name;
        EXPECT_EQ(pkg.skip, cases[i].skip) << cases[i].name;
        EXPECT_EQ(pkg.intrans, 0);
    }
    h.reset();
    EXPECT_TRUE(probe.intact());
}

TEST_F(PackageQueryTest, PackagesWithoutFilesHaveSizeZero)
{
    // A meta-package: nothing to install but a capability.
    db.install({db.build(RpmBuilder("meta").provide("zem-capability"))});

    HandlerPtr h = new_handler();
    ASSERT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "meta", nullptr), 0);
    ASSERT_EQ(h->rpmlist.nCount, 1);
    EXPECT_STREQ(h->rpmlist.pkg[0].name, "meta");
    EXPECT_EQ(h->rpmlist.pkg[0].size, 0u);
    pkg_s best{};
    EXPECT_EQ(op->rpm_get_inst_pkg_info(h.get(), "meta", nullptr, &best), 0);
    EXPECT_STREQ(best.ver, "1.0");
    EXPECT_EQ(best.size, 0u);
    for (char *text : {best.file, best.name, best.ver, best.rel, best.summary, best.arch})
        free(text);
    h.reset();

    std::vector<std::string> files{build("good"), db.build(RpmBuilder("meta").version("2.0")),
                                   db.build(RpmBuilder("fresh-meta"))};
    HandlerPtr read_handler = new_handler();
    ASSERT_EQ(read(read_handler.get(), files), 0);
    const pkg_s *pkg = read_handler->rpmlist.pkg;
    EXPECT_EQ(pkg[0].size, 9u); // "good 1.0\n"
    EXPECT_STREQ(pkg[1].ver, "2.0");
    EXPECT_EQ(pkg[1].size, 0u);
    EXPECT_EQ(pkg[1].upgrade, 1);
    EXPECT_EQ(pkg[1].skip, 0);
    EXPECT_STREQ(pkg[2].name, "fresh-meta");
    EXPECT_EQ(pkg[2].size, 0u);
}

TEST_F(PackageQueryTest, InstalledHeaderWithoutSizeFailsTheQueryNamingThePackage)
{
    db.install({db.build(RpmBuilder("sizeless").without_size_tag())});
    const std::string line = "Could not query package: sizeless: no size in its header";

    HandlerPtr h = new_handler();
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "sizeless", nullptr), -1);
    EXPECT_EQ(h->rpmlist.nCount, 0);
    EXPECT_TRUE(plugin.logged(line));
    plugin.clear_log();
    pkg_s best{};
    EXPECT_EQ(op->rpm_get_inst_pkg_info(h.get(), "sizeless", nullptr, &best), 1);
    EXPECT_EQ(best.name, nullptr);
    EXPECT_TRUE(plugin.logged(line));
}

TEST_F(PackageQueryTest, EmptyFileListGivesAnEmptyList)
{
    char *none[] = {nullptr};
    HandlerPtr h = new_handler();
    EXPECT_EQ(op->rpm_read_packages(h.get(), none), 0);
    EXPECT_EQ(h->rpmlist.nCount, 0);
}

TEST_F(PackageQueryTest, UnreadableFilesStopTheReadWithTheirLogLine)
{
    TempDir dir;
    std::string good = build("good", "1.0");
    std::string text = dir.write("notes.rpm", "this is not a package\n");
    std::string missing = dir.path() + "/missing.rpm";
    std::string sizeless = db.build(RpmBuilder("sizeless").without_size_tag());
    struct Case
    {
        std::string file;
        std::string line;
    } cases[] = {
        {text, "Failed to read file " + text + ":"},
        {missing, "Failed to open " + missing + " (returned 2)"},
        {sizeless, "Could not query package: " + sizeless + ": no size in its header"},
    };
    for (Case &c : cases) {
        plugin.clear_log();
        char *argv[] = {good.data(), c.file.data(), nullptr};
        HandlerPtr h = new_handler();
        EXPECT_EQ(op->rpm_read_packages(h.get(), argv), -1) << c.file;
        ASSERT_FALSE(plugin.log().empty()) << c.file;
        EXPECT_EQ(plugin.log().back().substr(0, c.line.size()), c.line);
        // The list keeps its full count; the records after the failure stay empty.
        ASSERT_EQ(h->rpmlist.nCount, 2);
        EXPECT_STREQ(h->rpmlist.pkg[0].name, "good");
        EXPECT_EQ(h->rpmlist.pkg[1].name, nullptr);
        take_capture(h.get());
    }
    EXPECT_TRUE(probe.intact());
}

// A throw-away OpenPGP signing key in its own gpg home.
class SigningKey
{
public:
    explicit SigningKey(const std::string &dir) : home(dir + "/gnupg")
    {
        std::filesystem::create_directories(home);
        std::filesystem::permissions(home, std::filesystem::perms::owner_all);
        gpg({"--quick-gen-key", "ZEM Test <zem-test@example.invalid>", "ed25519", "sign", "never"});
        std::istringstream lines(gpg({"--with-colons", "--list-keys"}));
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 4, "pub:") == 0)
                id = std::stoull(field(line, 4), nullptr, 16);
        armored = dir + "/key.asc";
        ProgramResult exported = run_program({"gpg", "--homedir", home, "--batch", "--armor",
                                              "--output", armored, "--export"});
        if (exported.status != 0 || id == 0)
            throw std::runtime_error("gpg key set-up failed:\n" + exported.errors);
    }
    ~SigningKey() { run_program({"gpgconf", "--homedir", home, "--kill", "all"}); }

    // Signs a copy of the package and returns the copy's path.
    std::string sign(const std::string &package, const std::string &copy) const
    {
        std::filesystem::copy_file(package, copy);
        ProgramResult result = run_program({"rpmsign", "--addsign", "--define", "_gpg_name zem-test@example.invalid",
                                            "--define", "_gpg_path " + home, "--define", "__gpg /usr/bin/gpg", copy});
        if (result.status != 0)
            throw std::runtime_error("rpmsign failed:\n" + result.output + result.errors);
        return copy;
    }

    unsigned long long id = 0;
    std::string armored;

private:
    std::string gpg(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"gpg", "--homedir", home, "--batch", "--passphrase", ""});
        ProgramResult result = run_program(args);
        if (result.status != 0)
            throw std::runtime_error("gpg failed:\n" + result.errors);
        return result.output;
    }
    static std::string field(const std::string &line, int index)
    {
        std::istringstream fields(line);
        std::string value;
        for (int i = 0; i <= index; i++)
            std::getline(fields, value, ':');
        return value;
    }

    std::string home;
};

TEST_F(PackageQueryTest, SignatureStatesOfPackageFiles)
{
    TempDir dir;
    SigningKey key(dir.path());
    const std::string unsigned_file = build("sig", "1.0");
    const std::string signed_file = key.sign(unsigned_file, dir.path() + "/signed.rpm");
    const std::string text = dir.write("text.rpm", "not a package\n");
    const std::string missing = dir.path() + "/missing.rpm";

    struct Case
    {
        const char *what;
        std::string file;
        int expected;
    } before_import[] = {
        {"unsigned", unsigned_file, NO_SIG},
        {"signed by a key not imported", signed_file, SIG_FAIL},
        {"not a package", text, SIG_FAIL},
        {"missing", missing, -1},
    };
    HandlerPtr h = new_handler();
    for (const Case &c : before_import)
        EXPECT_EQ(op->rpm_check_sig(h.get(), c.file.c_str()), c.expected) << c.what;
    EXPECT_TRUE(plugin.logged("Failed to open " + missing));
    EXPECT_EQ(op->rpm_check_pubkey(h.get(), static_cast<long long>(key.id)), -1);
    h.reset();

    ProgramResult imported = db.rpm({"--import", key.armored});
    ASSERT_EQ(imported.status, 0) << imported.errors;
    h = new_handler();
    EXPECT_EQ(op->rpm_check_sig(h.get(), signed_file.c_str()), OK_SIG);
    EXPECT_EQ(op->rpm_check_sig(h.get(), unsigned_file.c_str()), NO_SIG);
    EXPECT_EQ(op->rpm_check_pubkey(h.get(), static_cast<long long>(key.id)), 0);
    EXPECT_EQ(op->rpm_check_pubkey(h.get(), static_cast<long long>(__builtin_bswap64(key.id))), -1)
        << "key ids compare in RPM's byte order";
    EXPECT_EQ(op->rpm_check_pubkey(h.get(), static_cast<long long>(key.id ^ 1)), -1);
    h.reset();
    EXPECT_TRUE(probe.intact());
}

} // namespace
