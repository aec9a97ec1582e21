/*
 * Runs whole package transactions through the plug-in's table against a private database and
 * checks the installed packages, the files on disk, the log and the progress calls. The usual path
 * reads the package files, adds some of them, lets set-up or the dependency check bring in others,
 * then runs the set; erasures skip the reading. A successful run closes the set and gives
 * descriptor 2 back by itself. After a failure the capture stays with the handler, and fail()
 * reads librpm's text from it before freeing the rest.
 */
#include "PackageTest.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

class TransactionTest : public PackageTest
{
protected:
    // The setup program's error path: take the capture over, then free.
    std::string fail(HandlerPtr &h)
    {
        // Freeing the transaction also ends the capture, so the text has to be read first or it is
        // lost.
        std::string text = take_capture(h.get());
        op->rpm_free_transaction(h.get());
        h.reset();
        return text;
    }
};

TEST_F(TransactionTest, InstallsReadFilesWithProgress)
{
    // Declared before the handler, the paths are destroyed after it, even when an ASSERT returns
    // early.
    std::vector<std::string> files{db.build(package("alpha").summary("First package")),
                                   db.build(package("beta").summary("Second package"))};
    HandlerPtr h = new_handler();
    ProgressRecorder progress;
    ASSERT_EQ(read(h.get(), files), 0);
    ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 1), 0);
    // Set-up brings in the read file that is not yet in the transaction.
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    EXPECT_EQ(h->rpmlist.pkg[1].intrans, 1);
    EXPECT_EQ(h->TransTotalSize, 19); // "alpha 1.0\n" and "beta 1.0\n"
    ASSERT_EQ(op->rpm_check_deps(h.get(), progress.data()), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, progress.data()), 0);

    EXPECT_EQ(h->rpmTS, nullptr);
    EXPECT_EQ(h->outFp, nullptr);
    EXPECT_EQ(h->rpmlist.pkg[0].intrans, 1) << "a successful run keeps the records' flags";
    EXPECT_EQ(db.installed(), (std::vector<std::string>{"alpha-1.0-1", "beta-1.0-1"}));
    EXPECT_TRUE(fs::exists(data_file("alpha", "1.0")));
    EXPECT_TRUE(fs::exists(data_file("beta", "1.0")));
    for (const char *line : {"Checking dependencies: 0 problems found", "Ordering packages in transaction",
                             "Running transaction, 2 packages total", "RPM transaction successfully finished"})
        EXPECT_TRUE(plugin.logged(line)) << line;
    EXPECT_TRUE(plugin.logged("Adding package to transaction: " + files[0] + " upgrade=0"));
    EXPECT_TRUE(plugin.logged("Adding package to transaction: " + files[1] + " upgrade=0"));

    const std::vector<ProgressCall> starts = progress.starts();
    // One start announces the preparation and one comes for each package; the preparation's total
    // of 2 counts packages, not bytes.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].type, ROT_PREPARE);
    EXPECT_EQ(starts[0].name, "(null)");
    EXPECT_EQ(starts[0].amount, 0u);
    EXPECT_EQ(starts[0].total, 2u);
    std::set<std::pair<std::string, std::string>> started;
    for (size_t i = 1; i < starts.size(); i++) {
        EXPECT_EQ(starts[i].type, ROT_INSTALL);
        started.insert({starts[i].name, starts[i].summary});
    }
    EXPECT_EQ(started, (std::set<std::pair<std::string, std::string>>{{"alpha-1.0-1", "First package"},
                                                                      {"beta-1.0-1", "Second package"}}));
    // Calls within a package carry no name, so a receiver must keep the one from the start call.
    bool package_progress = false;
    for (const ProgressCall &call : progress.calls()) {
        EXPECT_LE(call.amount, call.total);
        if (call.inprogress == 1 && call.type == ROT_INSTALL) {
            package_progress = true;
            EXPECT_EQ(call.name, "(null)");
        }
    }
    EXPECT_TRUE(package_progress);
    EXPECT_TRUE(progress.objects_handed_back());
    h.reset();
    EXPECT_TRUE(probe.intact());
}

TEST_F(TransactionTest, UpgradeReplacesTheInstalledVersion)
{
    db.install({build("tool", "1.0")});
    std::vector<std::string> files{build("tool", "2.0")};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    // Reading compares with the database: 1.0 is installed, so the 2.0 record is marked as an
    // upgrade before it is added.
    EXPECT_EQ(h->rpmlist.pkg[0].upgrade, 1);
    ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 1, 1), 0);
    EXPECT_TRUE(plugin.logged("Adding package to transaction: " + files[0] + " upgrade=1"));
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    ASSERT_EQ(op->rpm_check_deps(h.get(), nullptr), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, nullptr), 0);
    h.reset();

    EXPECT_EQ(db.installed(), std::vector<std::string>{"tool-2.0-1"});
    // The path holds the version, so tool-1.0-1/data and tool-2.0-1/data are separate files and
    // the old one's removal can be seen.
    EXPECT_FALSE(fs::exists(data_file("tool", "1.0")));
    EXPECT_TRUE(fs::exists(data_file("tool", "2.0")));
    EXPECT_TRUE(probe.intact());
}

TEST_F(TransactionTest, ErasesByNameAndByLabelWithTheSameProgressCalls)
{
    db.install({build("alpha"), build("beta"), build("gamma")});
    HandlerPtr h = new_handler();
    ProgressRecorder progress;
    EXPECT_EQ(op->rpm_trans_add_package_for_erase(h.get(), "alpha"), 0);
    EXPECT_EQ(op->rpm_trans_add_package_for_erase(h.get(), "beta-1.0-1"), 0);
    // A name that is not installed counts as success and adds nothing, so two erasures remain,
    // giving three starts with the preparation.
    EXPECT_EQ(op->rpm_trans_add_package_for_erase(h.get(), "absent"), 0);
    ASSERT_EQ(op->rpm_check_deps(h.get(), progress.data()), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 0, progress.data()), 0);
    h.reset();

    EXPECT_EQ(db.installed(), std::vector<std::string>{"gamma-1.0-1"});
    EXPECT_FALSE(fs::exists(data_file("alpha", "1.0")));
    EXPECT_TRUE(plugin.logged("Running transaction, 0 packages total"));
    const std::vector<ProgressCall> starts = progress.starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].type, ROT_PREPARE);
    EXPECT_EQ(starts[0].total, 0u) << "a removal announces no packages";
    std::set<std::string> started{starts[1].name, starts[2].name};
    EXPECT_EQ(started, (std::set<std::string>{"alpha-1.0-1", "beta-1.0-1"}));
    // Erasures arrive with the install type too, so the type alone does not tell a receiver that
    // packages are going away.
    EXPECT_EQ(starts[1].type, ROT_INSTALL);
    EXPECT_TRUE(std::any_of(progress.calls().begin(), progress.calls().end(), [](const ProgressCall &call) {
        return call.type == ROT_INSTALL && call.inprogress == 1;
    }));
    EXPECT_TRUE(probe.intact());
}

TEST_F(TransactionTest, AddsOnlyWhatIsNewOnceAndCountsUnreadFiles)
{
    db.install({build("same")});
    std::vector<std::string> files{build("same"), build("fresh")};
    const std::string unread = build("unread");
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);

    // The same version is already installed, so the file is left out, yet the result is 0; the
    // skip shows in the log and in intrans.
    EXPECT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 1), 0);
    EXPECT_TRUE(plugin.logged("Adding package to transaction: skip " + files[0]));
    EXPECT_EQ(h->rpmlist.pkg[0].intrans, 0);

    EXPECT_EQ(op->rpm_trans_add_package(h.get(), files[1].c_str(), 0, 1), 0);
    // The second add of the same file also gives 0 but logs nothing new, so the set holds fresh
    // once.
    EXPECT_EQ(op->rpm_trans_add_package(h.get(), files[1].c_str(), 0, 1), 0);
    EXPECT_EQ(count_logged("Adding package to transaction: " + files[1] + " upgrade=0"), 1u);

    // This file was not among those read, yet it is added and counted: fresh and unread make the 2
    // packages below, with same left out.
    EXPECT_EQ(op->rpm_trans_add_package(h.get(), unread.c_str(), 0, 1), 0);
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, nullptr), 0);
    EXPECT_TRUE(plugin.logged("Running transaction, 2 packages total"));
    h.reset();
    EXPECT_EQ(db.installed(), (std::vector<std::string>{"fresh-1.0-1", "same-1.0-1", "unread-1.0-1"}));
}

TEST_F(TransactionTest, PackageWithoutFilesGoesInWithTheOthers)
{
    // meta is built without package(), so it has no file; it provides what app requires, so the
    // check passes only if it really joined the set.
    std::vector<std::string> files{db.build(package("app").require("zem-capability")),
                                   db.build(RpmBuilder("meta").provide("zem-capability")), build("tool")};
    HandlerPtr h = new_handler();
    ProgressRecorder progress;
    ASSERT_EQ(read(h.get(), files), 0);
    for (const std::string &file : files)
        ASSERT_EQ(op->rpm_trans_add_package(h.get(), file.c_str(), 0, 1), 0) << file;
    // That is 8 bytes for app, 9 for tool and 0 for meta.
    EXPECT_EQ(h->TransTotalSize, 17); // "app 1.0\n" and "tool 1.0\n"
    ASSERT_EQ(op->rpm_check_deps(h.get(), progress.data()), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, progress.data()), 0);
    h.reset();
    EXPECT_EQ(db.installed(), (std::vector<std::string>{"app-1.0-1", "meta-1.0-1", "tool-1.0-1"}));
    for (const ProgressCall &call : progress.calls())
        EXPECT_LE(call.amount, call.total);
}

TEST_F(TransactionTest, UnmetRequirementFailsTheCheckWithLibrpmsProblemText)
{
    std::vector<std::string> files{db.build(package("app").require("libzem >= 2.0"))};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    // A missing requirement alone does not keep a file out.
    ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 1), 0);
    EXPECT_EQ(h->rpmlist.pkg[0].intrans, 1);
    EXPECT_EQ(op->rpm_check_deps(h.get(), nullptr), -1);
    EXPECT_TRUE(plugin.logged("Checking dependencies: 1 problems found"));
    EXPECT_TRUE(plugin.logged("Checking dependencies: app-1.0-1.noarch problem 4 alt libzem"));

    EXPECT_EQ(fail(h), "\tlibzem >= 2.0 is needed by app-1.0-1.noarch\n");
    EXPECT_TRUE(probe.intact());
    EXPECT_TRUE(db.installed().empty());
}

TEST_F(TransactionTest, RequirementsAreResolvedFromTheReadFiles)
{
    std::vector<std::string> files{db.build(package("app").require("libzem >= 2.0")), build("libzem", "2.1")};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 1), 0);
    // Set-up is not called, as it would add libzem itself; here the check has to find among the
    // read files that version 2.1 meets >= 2.0, and add it.
    ASSERT_EQ(op->rpm_check_deps(h.get(), nullptr), 0);
    EXPECT_TRUE(plugin.logged("Adding package to transaction: " + files[1] + " upgrade=0"));
    EXPECT_EQ(count_logged("Checking dependencies: 0 problems found"), 1u);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, nullptr), 0);
    h.reset();
    EXPECT_EQ(db.installed(), (std::vector<std::string>{"app-1.0-1", "libzem-2.1-1"}));
}

TEST_F(TransactionTest, FileConflictingWithAnInstalledPackageIsSkipped)
{
    db.install({build("incumbent")});
    std::vector<std::string> files{db.build(package("rival").conflict("incumbent")), build("bystander")};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    // A refused file still gives 0, as the add itself did not fail; the zero intrans is what shows
    // it stayed out.
    EXPECT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 1), 0);
    EXPECT_TRUE(plugin.logged(files[0] + " conflicts with already installed packages. skip"));
    EXPECT_EQ(h->rpmlist.pkg[0].intrans, 0);
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    ASSERT_EQ(op->rpm_check_deps(h.get(), nullptr), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, nullptr), 0);
    h.reset();
    EXPECT_EQ(db.installed(), (std::vector<std::string>{"bystander-1.0-1", "incumbent-1.0-1"}));
}

TEST_F(TransactionTest, RequiredFileThatKeepsBeingRefusedEndsTheCheckAfterElevenPasses)
{
    db.install({build("incumbent")});
    // app needs rival, and rival conflicts with the installed incumbent, so no pass can satisfy
    // the requirement.
    std::vector<std::string> files{db.build(package("app").require("rival")),
                                   db.build(package("rival").conflict("incumbent"))};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 1), 0);
    EXPECT_EQ(op->rpm_check_deps(h.get(), nullptr), -1);
    // Each pass finds the one problem, tries rival and is refused, so both lines are logged 11
    // times; the limit is what stops an endless loop.
    EXPECT_EQ(count_logged("Checking dependencies: 1 problems found"), 11u);
    EXPECT_EQ(count_logged(files[1] + " conflicts with already installed packages. skip"), 11u);
    // Eleven passes still leave the problem text in the capture once, not once a pass.
    EXPECT_EQ(fail(h), "\trival is needed by app-1.0-1.noarch\n");
    EXPECT_TRUE(probe.intact());
}

TEST_F(TransactionTest, FailingPreScriptletIsAFailureWithLibrpmsText)
{
    db.install_shell_provider();
    // The script writes to standard error and exits with 1; that status is what librpm's message
    // reports below.
    std::vector<std::string> files{db.build(package("broken").script("pre", "echo refusing >&2\nexit 1"))};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    ASSERT_EQ(op->rpm_check_deps(h.get(), nullptr), 0);
    // The test does not fix the exact code, so the result is kept and matched against the number
    // in the log.
    const int result = op->rpm_run_transaction(h.get(), 1, nullptr);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(plugin.logged("Error while running transaction " + std::to_string(result)));
    EXPECT_FALSE(plugin.logged("RPM transaction successfully finished"));
    ASSERT_NE(h->rpmTS, nullptr) << "the set stays open for the caller";
    ASSERT_NE(h->outFp, nullptr);

    const std::string captured = fail(h);
    // Searched for rather than compared whole, since the capture can hold other output of the run
    // too.
    EXPECT_NE(captured.find("error: %prein(broken-1.0-1.noarch) scriptlet failed, exit status 1\n"),
              std::string::npos)
        << captured;
    EXPECT_TRUE(probe.intact());
    EXPECT_EQ(db.installed(), std::vector<std::string>{"zem-test-shell-1.0-1"});
}

TEST_F(TransactionTest, PreScriptletWritingToStandardErrorSucceeds)
{
    db.install_shell_provider();
    // The script ends with echo's status 0, so text in the capture alone must not make the run
    // fail.
    std::vector<std::string> files{db.build(package("chatty").script("pre", "echo chatter >&2"))};
    HandlerPtr h = new_handler();
    ASSERT_EQ(read(h.get(), files), 0);
    ASSERT_EQ(op->rpm_setup_transaction(h.get()), 0);
    ASSERT_EQ(op->rpm_run_transaction(h.get(), 1, nullptr), 0);
    h.reset();
    EXPECT_EQ(db.installed(), (std::vector<std::string>{"chatty-1.0-1", "zem-test-shell-1.0-1"}));
    EXPECT_TRUE(probe.intact());
}

TEST_F(TransactionTest, ReinstallFlagLetsTheInstalledVersionBeReplaced)
{
    db.install({build("same")});
    std::vector<std::string> files{build("same")};
    // The refused first round changes nothing, so the second starts from the same installed
    // package.
    for (int reinstall : {0, 1}) {
        HandlerPtr h = new_handler();
        ASSERT_EQ(read(h.get(), files), 0);
        // With 1 as the last argument a file whose version is already installed is skipped; with 0
        // it enters the set, and the flag given to the run decides whether it may replace the
        // installed one.
        ASSERT_EQ(op->rpm_trans_add_package(h.get(), files[0].c_str(), 0, 0), 0);
        const int result = op->rpm_run_transaction(h.get(), reinstall, nullptr);
        if (reinstall) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_GT(result, 0);
            EXPECT_TRUE(plugin.logged("    1 problems found"));
            // fail() frees this round's handler and restores descriptor 2; in the other round the
            // end of the handler's scope comes before the probe is checked.
            EXPECT_EQ(fail(h), "\tpackage same-1.0-1.noarch is already installed\n");
        }
    }
    EXPECT_EQ(db.installed(), std::vector<std::string>{"same-1.0-1"});
    EXPECT_TRUE(probe.intact());
}

TEST_F(TransactionTest, UnopenableDatabaseFailsAnEraseWithoutCrashing)
{
    // No directory can be created below /proc, so the open fails whatever rights the test runs
    // with.
    db.set_macro_dbpath("/proc/zem-no-database");
    HandlerPtr h = new_handler();
    EXPECT_EQ(op->rpm_trans_add_package_for_erase(h.get(), "anything"), -1);
    EXPECT_TRUE(plugin.logged("Could not open RPM database"));
    // The failed open left no set, so the check and the run are refused without another try; the
    // capture holds the open error a single time.
    EXPECT_EQ(op->rpm_check_deps(h.get(), nullptr), -1);
    EXPECT_EQ(op->rpm_run_transaction(h.get(), 0, nullptr), 1);
    EXPECT_TRUE(plugin.logged("rpm transaction not set"));
    EXPECT_EQ(fail(h), "error: cannot open Packages database in /proc/zem-no-database\n");
    EXPECT_TRUE(probe.intact());
}

} // namespace
