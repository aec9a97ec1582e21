/*
 * Installs, upgrades, removals and version queries are run through RedHatPackageHelper on packages
 * built during the test, and the outcome is compared with what the run's rpm database lists. A
 * failure arrives as an exception that install() and uninstall() turn into its message, so an
 * empty string means success. Progress goes to two recorders, one for the whole transaction and
 * one for the current package. Many tests also check that descriptor 2 is back in place, on
 * success and after a failure. The last test needs no database and feeds the static progress
 * callback directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FailureOf.h"
#include "PackageHelperRun.h"
#include "RecordingProgress.h"
#include "rpm.h"
#include "rpm_types.h"

namespace {

const char failed_in_error_routine[] = "rpm_error_handler at ../lib/RedHatPackageHelper:";

// Counts the handlers the loaded plug-in hands out while it lives, through
// the plug-in's own operations table, which the helper calls for each one.
class HandlerCount
{
public:
    // RTLD_NOLOAD attaches to the plug-in only if the run has already loaded it. Otherwise library
    // and table stay null and attached() is false. The handle also keeps the table mapped until
    // the destructor has put the entry back.
    HandlerCount() : library(dlopen(built_plugin().c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        auto get_op = reinterpret_cast<get_rpm_op_func>(library ? dlsym(library, "get_rpm_op") : nullptr);
        table = get_op ? get_op() : nullptr;
        if (table) {
            // The table is shared by everyone who uses the plug-in, so replacing this entry
            // diverts the helper's calls too. The original must be saved first, because counting()
            // forwards to it.
            original = table->rpm_new_handler;
            table->rpm_new_handler = counting;
        }
        count = 0;
    }
    ~HandlerCount()
    {
        // The entry is restored before the handle is closed, since the table may be unmapped
        // afterwards. Left in place, the replacement would go on counting for later users of the
        // plug-in.
        if (table)
            table->rpm_new_handler = original;
        if (library)
            dlclose(library);
    }
    // A copy would restore the entry and close the same handle a second time.
    HandlerCount(const HandlerCount &) = delete;
    HandlerCount &operator=(const HandlerCount &) = delete;

    bool attached() const { return table != nullptr; }
    // The count and the saved entry are static because a plain function pointer carries no object.
    // Two instances alive at once would therefore share them, and the second would save counting()
    // itself as the original and recurse without end.
    static int count;

private:
    static rpm_handler *counting()
    {
        ++count;
        return original();
    }

    void *library;
    rpm_op *table = nullptr;
    static rpm_handler *(*original)(void);
};

int HandlerCount::count = 0;
rpm_handler *(*HandlerCount::original)(void) = nullptr;

class PackageOperations : public ::testing::Test
{
protected:
    PackageOperations() { fstat(2, &stderr_before); }

    // Packages to install are given by file, while queries and removals go by name; the fields
    // that do not apply stay empty.
    PackageItem file_item(const std::string &file) { return PackageItem{"", file, ""}; }
    PackageItem name_item(const std::string &name) { return PackageItem{name, "", ""}; }

    // The message of the failure, "" on success.
    std::string install(std::vector<PackageItem> install, std::vector<PackageItem> upgrade = {},
                        std::vector<PackageItem> resolve = {}, bool test = false)
    {
        return failure_of([&] { run.helper.install_packages(install, upgrade, resolve, &total, &package, test); },
                          failed_in_error_routine);
    }
    std::string uninstall(std::vector<PackageItem> packages)
    {
        return failure_of([&] { run.helper.uninstall_packages(packages, &total, &package); },
                          failed_in_error_routine);
    }
    std::vector<std::string> installed() const { return run.db.installed(); }
    bool said(const std::vector<std::string> &texts, const std::string &text) const
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Descriptor 2 is what it was before the test.
    bool stderr_restored() const
    {
        // Device and inode together identify the file behind the descriptor, so a redirection left
        // in place gives false, and so does a closed descriptor, through the failing fstat.
        struct stat now;
        return fstat(2, &now) == 0 && now.st_dev == stderr_before.st_dev && now.st_ino == stderr_before.st_ino;
    }

    PackageHelperRun run;
    RecordingProgress total, package;
    struct stat stderr_before;
};

TEST_F(PackageOperations, InstalledVersionsInDatabaseOrder)
{
    run.db.install({run.build(run.package("tool", "1.0"))});
    run.db.install({run.build(run.package("tool", "1.1", "2"))});
    // The expected order is asked of rpm itself, so the test does not have to assume how the
    // database sorts two versions of one package.
    ProgramResult listed = run.db.rpm({"-q", "tool", "--qf", "%{VERSION}-%{RELEASE}\\n"});
    std::istringstream expected(listed.output);

    // One entry is put in beforehand to show that results are appended: one old and two found make
    // three.
    std::vector<VersionRelease> versions(1);
    versions[0].version = "0.1";
    versions[0].release = "1";
    EXPECT_TRUE(run.helper.get_installed_package_versions(name_item("tool"), versions, true));
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].to_string(), "0.1-1") << "the list is not cleared";
    std::string line;
    for (size_t i = 1; i < versions.size() && std::getline(expected, line); ++i) {
        EXPECT_EQ(versions[i].to_string(), line);
        EXPECT_EQ(versions[i].modifier, VersionRelease::none);
    }

    std::vector<VersionRelease> none;
    EXPECT_FALSE(run.helper.get_installed_package_versions(name_item("absent"), none, false));
    EXPECT_TRUE(none.empty());
    // The result tells whether the list holds anything after the call, not whether this query
    // found something. The absent package adds nothing, yet the three earlier entries make it
    // true, while the empty list above gave false.
    EXPECT_TRUE(run.helper.get_installed_package_versions(name_item("absent"), versions, false));
    EXPECT_EQ(versions.size(), 3u);
    EXPECT_TRUE(stderr_restored());
}

// The helper keeps one plug-in handler, and its open database, from one
// operation to the next: each query still sees what changed in between, by
// the helper's own transactions or by another program.
TEST_F(PackageOperations, QueriesSeeEveryChangeOfTheDatabase)
{
    HandlerCount handlers;
    ASSERT_TRUE(handlers.attached());
    // Several versions would be joined by a space, as in "1.0-1 2.0-1", so each comparison below
    // also shows that the old version is gone.
    auto versions = [&](const std::string &name) {
        std::vector<VersionRelease> found;
        run.helper.get_installed_package_versions(name_item(name), found, false);
        std::string text;
        for (const VersionRelease &version : found)
            text += (text.empty() ? "" : " ") + version.to_string();
        EXPECT_TRUE(stderr_restored()) << "after the query of " << name;
        return text;
    };
    EXPECT_EQ(versions("tool"), "");
    // This change is made by the database's own rpm and not by the helper, whose handler already
    // has the database open from the query before.
    run.db.install({run.build(run.package("tool", "1.0"))});
    EXPECT_EQ(versions("tool"), "1.0-1");

    EXPECT_EQ(install({}, {file_item(run.build(run.package("tool", "2.0")))}), "");
    EXPECT_EQ(versions("tool"), "2.0-1");
    std::string app = run.build(run.package("app").require("zem-missing"));
    // Finding the text at position 0 with the search limited to position 0 is a test for "starts
    // with"; librpm's wording follows and is not compared here.
    EXPECT_EQ(install({file_item(app)}).rfind("Dependency check failed:\n", 0), 0u);
    EXPECT_EQ(versions("tool"), "2.0-1");
    EXPECT_EQ(versions("app"), "");

    EXPECT_EQ(uninstall({name_item("tool")}), "");
    EXPECT_EQ(versions("tool"), "");
    run.db.install({run.build(run.package("tool", "3.0"))});
    EXPECT_EQ(versions("tool"), "3.0-1");
    EXPECT_TRUE(stderr_restored());
    // One for the run, and one after the failed install, whose handler the
    // error routine freed; not one per query, install and removal.
    EXPECT_EQ(HandlerCount::count, 2);
}

TEST_F(PackageOperations, InstallsUpgradesAndResolvesInOneTransaction)
{
    run.db.install({run.build(run.package("tool", "1.0"))});
    std::string app = run.build(run.package("app").require("libzem >= 1.0").summary("The application"));
    std::string tool = run.build(run.package("tool", "2.0"));
    std::string lib = run.build(run.package("libzem"));

    // The application needs libzem, which comes in through the third list. The dependency check
    // passes only because all three lists end up in one transaction.
    EXPECT_EQ(install({file_item(app)}, {file_item(tool)}, {file_item(lib)}), "");
    EXPECT_EQ(installed(), (std::vector<std::string>{"app-1.0-1", "libzem-1.0-1", "tool-2.0-1"}));

    // An assertion that stops the test, because the element at index 4 is read below.
    ASSERT_GE(total.texts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(total.texts.begin(), total.texts.begin() + 4),
              (std::vector<std::string>{"Reading packages", "Setting up transaction", "Checking dependencies",
                                        "Installing packages"}));
    // The preparation counts the erasure that the upgrade brings in too.
    EXPECT_EQ(total.texts[4], "Processing 1 package of 4");
    EXPECT_EQ(total.positions.front(), std::make_pair(0, 0));
    // Three packages to install and the erasure of tool-1.0-1 make four, and the count has to
    // reach the end across both kinds of step.
    EXPECT_TRUE(said(total.texts, "Processing 4 package of 4"));
    EXPECT_EQ(package.positions[0], std::make_pair(0, 0));
    EXPECT_EQ(package.positions[1], std::make_pair(0, 0)) << "set again before the dependency check";
    EXPECT_TRUE(said(package.texts, "app-1.0-1"));
    EXPECT_TRUE(said(package.texts, "app-1.0-1 (100%)"));
    EXPECT_TRUE(said(package.texts, "tool-2.0-1"));
    EXPECT_TRUE(run.log.has("Function RedHatPackageHelper::install_packages\n", 20));
    EXPECT_TRUE(run.log.has("*** RPM transaction successfully finished", 20));
    EXPECT_TRUE(stderr_restored());
}

TEST_F(PackageOperations, PackagesWithoutFilesInstallAndAreFound)
{
    std::string app = run.build(run.package("app").require("zem-capability"));
    std::string meta = run.build(RpmBuilder("meta").provide("zem-capability"));
    std::string lib = run.build(run.package("libzem"));

    // The application is listed before the package that provides what it needs, so the order of
    // the list must not decide the check.
    EXPECT_EQ(install({file_item(app), file_item(meta), file_item(lib)}), "");
    EXPECT_EQ(installed(), (std::vector<std::string>{"app-1.0-1", "libzem-1.0-1", "meta-1.0-1"}));
    EXPECT_TRUE(said(package.texts, "meta-1.0-1"));
    std::vector<VersionRelease> versions;
    EXPECT_TRUE(run.helper.get_installed_package_versions(name_item("meta"), versions, false));
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].to_string(), "1.0-1");
    EXPECT_TRUE(stderr_restored());
}

TEST_F(PackageOperations, AlreadyInstalledVersionIsLeftOut)
{
    std::string tool = run.build(run.package("tool", "2.0"));
    run.db.install({tool});
    // Asking for a version that is already there counts as success: the package is skipped with a
    // log line and the database stays as it was.
    EXPECT_EQ(install({file_item(tool)}), "");
    EXPECT_TRUE(run.log.has("*** Adding package to transaction: skip " + tool, 20));
    EXPECT_EQ(installed(), (std::vector<std::string>{"tool-2.0-1"}));
}

TEST_F(PackageOperations, DependencyFailureCarriesLibrpmText)
{
    std::string app = run.build(run.package("app").require("zem-missing >= 2"));
    // The check is made for a test transaction as well as for a real one. The second pass also
    // shows that a failure leaves the helper usable.
    for (bool test : {false, true}) {
        std::string message = install({file_item(app)}, {}, {}, test);
        EXPECT_EQ(message.rfind("Dependency check failed:\n", 0), 0u) << message;
        EXPECT_NE(message.find("zem-missing >= 2 is needed by app-1.0-1"), std::string::npos) << message;
        EXPECT_TRUE(installed().empty());
        EXPECT_TRUE(stderr_restored());
    }
}

TEST_F(PackageOperations, TestTransactionInstallsNothing)
{
    std::string app = run.build(run.package("app"));
    // With the test flag set, the work ends after the dependency check, so the "Installing
    // packages" stage is never announced.
    EXPECT_EQ(install({file_item(app)}, {}, {}, true), "");
    EXPECT_TRUE(installed().empty());
    EXPECT_FALSE(said(total.texts, "Installing packages"));
    EXPECT_TRUE(said(total.texts, "Checking dependencies"));
    // The handler's set is gone: a real transaction runs afterwards.
    EXPECT_EQ(install({file_item(app)}), "");
    EXPECT_EQ(installed(), (std::vector<std::string>{"app-1.0-1"}));
}

TEST_F(PackageOperations, NodepsSkipsTheDependencyCheck)
{
    run.config.set_value("nodeps", "yes");
    std::string app = run.build(run.package("app").require("zem-missing"));
    EXPECT_EQ(install({file_item(app)}), "");
    EXPECT_EQ(installed(), (std::vector<std::string>{"app-1.0-1"}));
    EXPECT_FALSE(said(total.texts, "Checking dependencies"));
    // The package progress is set to zero once at the start and once more before the dependency
    // check. Without the check only the first remains, so the count is one instead of two.
    EXPECT_EQ(std::count(package.positions.begin(), package.positions.end(), std::make_pair(0, 0)), 1);

    run.db.install({run.build(run.package("libzem"))});
    run.db.install({run.build(run.package("user").require("libzem"))});
    total.texts.clear();
    // The removal succeeds although the installed user package requires libzem, so the setting
    // covers erasure too.
    EXPECT_EQ(uninstall({name_item("libzem")}), "");
    EXPECT_FALSE(said(total.texts, "Checking dependencies"));
    EXPECT_EQ(installed(), (std::vector<std::string>{"app-1.0-1", "user-1.0-1"}));
}

TEST_F(PackageOperations, Erases)
{
    run.db.install({run.build(run.package("tool")), run.build(run.package("other"))});
    // A name that matches nothing adds no package and is no error. That is why the progress below
    // counts one package although two names were given.
    EXPECT_EQ(uninstall({name_item("tool"), name_item("never-installed")}), "");
    EXPECT_EQ(installed(), (std::vector<std::string>{"other-1.0-1"}));
    EXPECT_EQ(total.texts, (std::vector<std::string>{"Checking dependencies", "Uninstalling packages",
                                                     "Processing 1 package of 1"}));
    // Only the start is compared, because a percentage may follow the package name.
    EXPECT_EQ(package.texts.back().rfind("tool-1.0-1", 0), 0u);
    EXPECT_TRUE(run.log.has("Function RedHatPackageHelper::uninstall_packages\n", 20));
    EXPECT_TRUE(run.log.has("*** Adding tool to transaction for erase: 1 packages", 20));
    EXPECT_TRUE(run.log.has("*** Adding never-installed to transaction for erase: 0 packages", 20));
    EXPECT_TRUE(stderr_restored());
}

TEST_F(PackageOperations, EraseOfARequiredPackageFailsTheCheck)
{
    // Installed in two steps with libzem first, since rpm would refuse user without it.
    run.db.install({run.build(run.package("libzem"))});
    run.db.install({run.build(run.package("user").require("libzem"))});
    std::string message = uninstall({name_item("libzem")});
    EXPECT_EQ(message.rfind("Dependency check failed:\n", 0), 0u) << message;
    EXPECT_NE(message.find("libzem is needed by (installed) user-1.0-1"), std::string::npos) << message;
    EXPECT_EQ(installed(), (std::vector<std::string>{"libzem-1.0-1", "user-1.0-1"}));
    EXPECT_TRUE(stderr_restored());
}

// A database that cannot be opened fails every operation through the error
// routine, with librpm's own words.
TEST_F(PackageOperations, UnreadableDatabase)
{
    std::string app = run.build(run.package("app"));
    // A regular file stands where rpm expects the database directory, so opening fails whatever
    // rights the test runs with. The package is built first, before the path is changed.
    std::string blocked = run.db.root() + "/not-a-directory";
    ASSERT_EQ(std::system(("touch " + blocked).c_str()), 0);
    run.db.set_macro_dbpath(blocked);
    struct Case {
        const char *what, *message;
        std::function<void()> operation;
    } cases[] = {
        {"query", "Failed to get installed versions of the package 'app':\n",
         [&] {
             std::vector<VersionRelease> versions;
             run.helper.get_installed_package_versions(name_item("app"), versions, true);
         }},
        {"install", "Failed to read packages:\n",
         [&] {
             std::vector<PackageItem> files{file_item(app)}, none;
             run.helper.install_packages(files, none, none, &total, &package, false);
         }},
        {"erase", "Failed to add package 'app' to transaction for erase:\n",
         [&] {
             std::vector<PackageItem> names{name_item("app")};
             run.helper.uninstall_packages(names, &total, &package);
         }},
    };
    // Each operation must report under its own heading with librpm's reason after it. Running them
    // in a row also shows that one failed opening does not stop the next operation from reporting
    // its own.
    for (const Case &c : cases) {
        std::string message = failure_of(c.operation, failed_in_error_routine);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        EXPECT_NE(message.find("cannot open Packages database in " + blocked), std::string::npos) << message;
        EXPECT_TRUE(stderr_restored()) << c.what;
    }
    EXPECT_TRUE(run.log.has("*** Could not open RPM database", 20));
}

TEST(PackageProgress, CallbackTexts)
{
    RecordingProgress total, package;
    auto call = [&](int type, int inprogress, const char *name, unsigned long amount, unsigned long all) {
        RedHatPackageHelper::install_progress_callback(&total, &package, type, inprogress, name, "summary", amount,
                                                       all);
    };
    // The starting call only stores the number of packages, here 2, and reports nothing.
    call(ROT_PREPARE, 0, nullptr, 0, 2);
    EXPECT_TRUE(total.texts.empty() && package.texts.empty() && package.positions.empty());
    call(ROT_PREPARE, 1, nullptr, 1, 2);
    call(ROT_INSTALL, 0, "a-1.0-1", 0, 0);
    // A progress call carries no name, so the one from the start of the package is used again. The
    // percentage is cut down to a whole number: 1 of 3 gives 33 and 2 of 3 gives 66.
    call(ROT_INSTALL, 1, nullptr, 1, 3);
    call(ROT_INSTALL, 1, nullptr, 2, 3);
    // With a total of zero there is nothing to divide by, so the text is the bare name and the
    // position is (0, 0).
    call(ROT_INSTALL, 1, nullptr, 0, 0);
    // A start without a name still counts as the second package, and its text is empty. The
    // unknown type 7 after it changes neither recorder.
    call(ROT_INSTALL, 0, nullptr, 0, 0);
    call(7, 0, "other", 1, 1);
    EXPECT_EQ(total.texts, (std::vector<std::string>{"Processing 1 package of 2", "Processing 2 package of 2"}));
    EXPECT_EQ(total.positions, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(package.texts,
              (std::vector<std::string>{"Preparing", "a-1.0-1", "a-1.0-1 (33%)", "a-1.0-1 (66%)", "a-1.0-1", ""}));
    EXPECT_EQ(package.positions, (std::vector<std::pair<int, int>>{{1, 2}, {0, 1}, {1, 3}, {2, 3}, {0, 0}, {0, 1}}));

    // A new transaction counts from the start.
    call(ROT_PREPARE, 0, nullptr, 0, 5);
    // The counter and the total live on between calls, so without the reset by the preparation
    // this would be reported as the third package.
    call(ROT_INSTALL, 0, "b-1-1", 0, 0);
    EXPECT_EQ(total.texts.back(), "Processing 1 package of 5");
}

}
