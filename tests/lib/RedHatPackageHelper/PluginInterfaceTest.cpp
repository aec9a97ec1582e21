/*
 * Tests the plug-in's surface and its handling of descriptor 2: the exported symbols, the
 * descriptor swap, the logger, fresh handlers, and the capture's start and end. The first fixture
 * needs no database, while CaptureTest takes one from PackageTest. Most capture tests use a
 * package query to open a set, since that starts the capture, then check descriptor 2 through the
 * probe after the handler or its transaction is freed. The loaded plug-in and its log are shared
 * by the tests, so each fixture clears the log first.
 */
#include "PluginHarness.h"
#include "PackageTest.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PluginInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override { plugin.clear_log(); }
    // One test detaches the shared log; hooking it again here keeps later tests' log checks
    // working even after an early return.
    void TearDown() override { plugin.attach_log(); }

    PluginHarness &plugin = PluginHarness::instance();
    rpm_op *op = plugin.op();
};

ino_t inode_of(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PluginInterfaceTest, TableReportsInterfaceThreeAndExportsItsEntryPoints)
{
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->version, 3);
    for (const char *name : {"get_rpm_op", "rpm_new_handler", "rpm_free_handler", "swapfd", "logger",
                             "openTemp", "_log_fp", "_log_arg"})
        EXPECT_NE(plugin.symbol(name), nullptr) << name;
    EXPECT_EQ(plugin.symbol("rpm_check_deps"), nullptr) << "operations are reached through the table";
}

TEST_F(PluginInterfaceTest, SwapfdExchangesDescriptorsAndSwappingBackInEitherOrderRestores)
{
    TempDir dir;
    int a = open(dir.write("a", "").c_str(), O_RDWR);
    int b = open(dir.write("b", "").c_str(), O_RDWR);
    // Inode numbers tell which file is behind a descriptor; the numbers a and b stay the same
    // while the files trade places.
    const ino_t ia = inode_of(a), ib = inode_of(b);

    op->swapfd(a, b);
    EXPECT_EQ(inode_of(a), ib);
    EXPECT_EQ(inode_of(b), ia);
    op->swapfd(b, a);
    EXPECT_EQ(inode_of(a), ia);
    EXPECT_EQ(inode_of(b), ib);
    close(a);
    close(b);
}

TEST_F(PluginInterfaceTest, LoggerWritesLinesToStandardOutputWithoutASink)
{
    auto log = reinterpret_cast<void (*)(const char *, ...)>(plugin.symbol("logger"));
    TempDir dir;
    const std::string out = dir.write("stdout", "");
    // Text already buffered is flushed to the real output first, and the plug-in's lines are
    // flushed before 1 is restored, so the file holds just those two lines.
    fflush(stdout);
    int saved = dup(1);
    int fd = open(out.c_str(), O_WRONLY);
    dup2(fd, 1);
    close(fd);

    plugin.detach_log();
    log("Running transaction, %d packages total", 2);
    log("%s", "second");
    fflush(stdout);
    dup2(saved, 1);
    close(saved);

    EXPECT_EQ(read_file(out), "Running transaction, 2 packages total\nsecond\n");
}

TEST_F(PluginInterfaceTest, LoggerHandsTheSinkOneLineWithoutNewlineAndCutsLongText)
{
    auto log = reinterpret_cast<void (*)(const char *, ...)>(plugin.symbol("logger"));
    log("Adding package to transaction: %s upgrade=%d", "/x/a.rpm", 1);
    log("%s", std::string(5000, 'x').c_str());

    ASSERT_EQ(plugin.log().size(), 2u);
    EXPECT_EQ(plugin.log()[0], "Adding package to transaction: /x/a.rpm upgrade=1");
    // Of 5000 characters the first 1023 arrive and the rest are dropped rather than sent as
    // further lines.
    EXPECT_EQ(plugin.log()[1], std::string(1023, 'x'));
}

TEST_F(PluginInterfaceTest, FreeingNullDoesNothing)
{
    op->rpm_free_handler(nullptr);
    op->rpm_free_transaction(nullptr);
}

TEST_F(PluginInterfaceTest, NewHandlerIsZeroFilled)
{
    HandlerPtr h = new_handler();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->rh_version, 0);
    EXPECT_EQ(h->rpmTS, nullptr);
    EXPECT_EQ(h->outFp, nullptr);
    EXPECT_EQ(h->rpmlist.nCount, 0);
    EXPECT_EQ(h->rpmlist.pkg, nullptr);
    EXPECT_EQ(h->TransTotalSize, 0);
}

// librpm aborts the process when handed a null transaction set.
TEST_F(PluginInterfaceTest, OperationsNeedingAnOpenSetRefuseAFreshHandler)
{
    StderrProbe probe;
    HandlerPtr h = new_handler();
    ProgressRecorder progress;
    // The calls run while the array is filled, in the listed order; the loop below only compares.
    // Running a transaction reports this refusal as 1, where the others give -1.
    struct Case
    {
        const char *name;
        int result;
        int expected;
    } cases[] = {
        {"rpm_trans_add_package", op->rpm_trans_add_package(h.get(), "/none.rpm", 0, 1), -1},
        {"rpm_setup_transaction", op->rpm_setup_transaction(h.get()), -1},
        {"rpm_check_deps", op->rpm_check_deps(h.get(), progress.data()), -1},
        {"rpm_check_pubkey", op->rpm_check_pubkey(h.get(), 0x1234), -1},
        {"rpm_run_transaction", op->rpm_run_transaction(h.get(), 1, progress.data()), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(plugin.log(), std::vector<std::string>(5, "rpm transaction not set"));
    EXPECT_TRUE(progress.calls().empty());
    EXPECT_EQ(h->outFp, nullptr);
    EXPECT_TRUE(probe.intact());
}

using CaptureTest = PackageTest;

TEST_F(CaptureTest, OpenSetCapturesStandardErrorUntilTheHandlerIsFreed)
{
    HandlerPtr h = new_handler();
    // An absent package gives 1, not -1, and the query leaves the set open with the capture
    // running.
    ASSERT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "absent", nullptr), 1);
    ASSERT_NE(h->rpmTS, nullptr);
    ASSERT_NE(h->outFp, nullptr);
    EXPECT_TRUE(StderrProbe::captured());
    EXPECT_FALSE(probe.intact());

    h.reset();
    EXPECT_FALSE(StderrProbe::captured());
    EXPECT_TRUE(probe.intact());
}

TEST_F(CaptureTest, FreeingTheTransactionEndsTheCaptureAndANewOperationStartsAnother)
{
    HandlerPtr h = new_handler();
    ASSERT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "absent", nullptr), 1);
    // Freeing the transaction keeps the handler itself, so the next query can open a set and a
    // capture on it again.
    op->rpm_free_transaction(h.get());
    EXPECT_EQ(h->rpmTS, nullptr);
    EXPECT_EQ(h->outFp, nullptr);
    EXPECT_TRUE(probe.intact());

    ASSERT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "absent", nullptr), 1);
    EXPECT_TRUE(StderrProbe::captured());
    h.reset();
    EXPECT_TRUE(probe.intact());
}

TEST_F(CaptureTest, SecondHandlerCannotCaptureWhileTheFirstHoldsStandardError)
{
    HandlerPtr first = new_handler();
    HandlerPtr second = new_handler();
    ASSERT_EQ(op->rpm_get_inst_pkgs_info(first.get(), "absent", nullptr), 1);

    // The refused handler gets neither set nor capture, so it can still be used once the first is
    // freed.
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(second.get(), "absent", nullptr), -1);
    EXPECT_TRUE(plugin.logged("Error: standard error is already captured by another rpm handler"));
    EXPECT_EQ(second->outFp, nullptr);
    EXPECT_EQ(second->rpmTS, nullptr);

    first.reset();
    EXPECT_TRUE(probe.intact());
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(second.get(), "absent", nullptr), 1);
    second.reset();
    EXPECT_TRUE(probe.intact());
}

TEST_F(CaptureTest, UnopenableDatabaseKeepsTheCaptureForTheCaller)
{
    db.set_macro_dbpath(db.dbpath() + "/not-a-directory/rpmdb");
    // A regular file stands where the path needs a directory, so the database cannot be created
    // there.
    std::ofstream(db.dbpath() + "/not-a-directory") << "file";

    HandlerPtr h = new_handler();
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "anything", nullptr), -1);
    EXPECT_TRUE(plugin.logged("Could not open RPM database"));
    EXPECT_EQ(h->rpmTS, nullptr);
    ASSERT_NE(h->outFp, nullptr);
    // A retry on the same handler reuses the capture instead of stacking another.
    EXPECT_EQ(op->rpm_get_inst_pkgs_info(h.get(), "anything", nullptr), -1);

    const std::string captured = take_capture(h.get());
    EXPECT_TRUE(probe.intact());
    const std::string line = "error: cannot open Packages database in " + db.dbpath() + "/not-a-directory/rpmdb\n";
    // Two failed tries through one capture leave the same line twice.
    EXPECT_EQ(captured, line + line);
    // With the capture already taken, both frees have nothing to swap back; a second swap would
    // move descriptor 2 off the probe again.
    op->rpm_free_transaction(h.get());
    h.reset();
    EXPECT_TRUE(probe.intact());
}

TEST_F(CaptureTest, FreeingAHandlerWhoseCaptureNobodyTookOverRestoresStandardError)
{
    db.set_macro_dbpath("/proc/zem-no-database");
    HandlerPtr h = new_handler();
    EXPECT_EQ(op->rpm_trans_add_package_for_erase(h.get(), "anything"), -1);
    ASSERT_NE(h->outFp, nullptr);
    // No take_capture here: the handler's own release has to undo the swap even though no set was
    // opened.
    h.reset();
    EXPECT_TRUE(probe.intact());
}

} // namespace
