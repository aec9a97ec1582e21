/*
 * Checks how InstallationRecord lets a later run learn what an earlier one owned or left undone.
 * The state lives in two places: a mark beside the cache directory describes the run in progress,
 * and the cache remembers which packages belong to the product. A run calls begin_run, then
 * transaction_begins, then transaction_ended; opening a second record on the same paths stands for
 * the next run after a stop in between. The package helper's installed map plays the RPM database,
 * so tests change it between calls as a transaction would.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AnsweringPackageHelper.h"
#include "InstallationRecord.h"
#include "TempDir.h"

namespace {

// Splits at the last dash, so "1.1-1" gives version 1.1 and release 1. The text must contain a
// dash: without one both fields would receive the whole text.
VersionRelease version(const std::string &text)
{
    VersionRelease parsed;
    const std::string::size_type dash = text.rfind('-');
    parsed.version = text.substr(0, dash);
    parsed.release = text.substr(dash + 1);
    return parsed;
}

bool exists(const std::string &path)
{
    struct stat status;
    // lstat does not follow links, so a link with a missing target still counts as present. A
    // failure of any kind counts as absent.
    return lstat(path.c_str(), &status) == 0;
}

// A cache directory, its mark beside it, and an RPM database the test
// changes as a transaction would.
struct RecordRun {
    // Opening happens in the body, when the paths and the helper below have already been built.
    RecordRun() { record.open(cache, &packages); }

    // The same machine as the next run reads it.
    void reopen(InstallationRecord &next) { next.open(cache, &packages); }

    // The owner is distributive 2 with the given component, the pair that packages_of is asked for
    // later. The directory 1.1-1 in the path is fixed and does not follow the version passed in.
    JournalPackage package(const std::string &kind, const std::string &name, const std::string &at,
                           const std::string &component = "ZEM Tools", int component_id = 218)
    {
        JournalPackage listed;
        listed.kind = kind;
        listed.name = name;
        listed.version = version(at);
        listed.path = "linux/i386/2/1.1-1/files/" + name + "-" + at + ".noarch.rpm";
        listed.md5 = "0123456789abcdef0123456789abcdef";
        listed.owner = PackageOwner{2, component_id, component};
        return listed;
    }
    // Writes a real file, because the record has to read its text. The file is named after the
    // type, so a second script of one type in the same test would overwrite the first.
    PlannedScript script(const std::string &type, const std::string &text, const std::string &argument)
    {
        PlannedScript planned{type, 218, "ZEM Tools", dir.write("hints/" + type + ".sh", text), argument};
        return planned;
    }

    // Each path is built from the member above it, so this order of declaration must stay.
    TempDir dir;
    std::string cache = dir.path() + "/cached_repo";
    std::string mark = cache + ".unfinished";
    AnsweringPackageHelper packages;
    InstallationRecord record;
};

TEST(InstallationRecord, ATransactionCutOffLeavesTheNextRunWhatItOwes)
{
    RecordRun run;
    run.packages.installed["zem-tools"] = {version("1.0-1")};
    run.record.begin_run("/var/log/zem/setup/first.log", {"ZEM Tools", "ZEM Kelvane"});
    const PlannedScript post = run.script("postupgrade", "#!/bin/sh\necho 'configured'\n", "\"zem-tools\"");
    // Notes what the database holds at this moment, 1.0-1, before anything changes. That list is
    // what later separates the product's packages from those already there.
    run.record.transaction_begins("upgrade", 10, {run.package("upgrade", "zem-tools", "1.1-1")}, {post});
    // Killed here: rpm wrote the new header and not yet erased the old one.
    run.packages.installed["zem-tools"] = {version("1.0-1"), version("1.1-1")};

    // The first record is never told that its transaction ended, so all that this one knows comes
    // from the files on disk.
    InstallationRecord next;
    run.reopen(next);
    EXPECT_TRUE(next.unfinished());
    EXPECT_EQ(next.previous_log(), "/var/log/zem/setup/first.log");
    EXPECT_EQ(next.owed_components(), (std::vector<std::string>{"ZEM Tools", "ZEM Kelvane"}));
    ASSERT_NE(next.owed_transaction(), nullptr);
    const InstallationRecord::Transaction &owed = *next.owed_transaction();
    EXPECT_EQ(owed.action, "upgrade");
    ASSERT_EQ(owed.packages.size(), 1u);
    EXPECT_EQ(owed.packages[0].version.to_string(), "1.1-1");
    EXPECT_EQ(owed.packages[0].owner.component, "ZEM Tools");
    // The database lists two versions by now, but the earlier list was stored when the transaction
    // began and still names only 1.0-1.
    EXPECT_EQ(owed.before.at("zem-tools"), std::vector<VersionRelease>{version("1.0-1")});
    ASSERT_EQ(next.owed_scripts().size(), 1u);
    // The script comes back as text and not only as a path, so the next run has its content at
    // hand.
    EXPECT_EQ(next.owed_scripts()[0].text, "#!/bin/sh\necho 'configured'\n");
    EXPECT_EQ(next.owed_scripts()[0].planned.argument, "\"zem-tools\"");
    EXPECT_EQ(next.owed_work(), "the upgrade of zem-tools-1.1-1 and the postupgrade script of 'ZEM Tools'");

    // Finished: the old header gone, the new one the product's.
    run.packages.installed["zem-tools"] = {version("1.1-1")};
    // The database must already show the final state here. 1.1-1 is installed and was not in the
    // earlier list, so it is recorded as the product's.
    next.close_transaction();
    // The argument is the script's index in owed_scripts.
    next.script_done(0);
    next.scripts_end();
    std::vector<RecordedPackage> recorded;
    ASSERT_TRUE(next.packages_of(2, 218, recorded));
    EXPECT_EQ(recorded, (std::vector<RecordedPackage>{{"zem-tools", version("1.1-1")}}));
    next.finished();
    EXPECT_FALSE(exists(run.mark));

    // The mark is gone, so this answer can only come from what was saved with the cache.
    InstallationRecord third;
    run.reopen(third);
    EXPECT_FALSE(third.unfinished());
    // The vector still holds the entry from the previous query. Finding one entry and not two
    // shows that packages_of replaces the contents.
    ASSERT_TRUE(third.packages_of(2, 218, recorded));
    EXPECT_EQ(recorded, (std::vector<RecordedPackage>{{"zem-tools", version("1.1-1")}}));
}

// What the RPM database held before the product's transaction stays
// someone else's; what it installed is the product's, by version.
TEST(InstallationRecord, OnlyWhatTheTransactionBroughtIsTheProducts)
{
    RecordRun run;
    run.packages.installed["zem-acc-extlib"] = {version("2.0-1")};
    run.record.begin_run("", {});
    // The transaction asks for zem-acc-extlib 1.0-1, but the database keeps the 2.0-1 it already
    // had. Being listed in a transaction is therefore not enough to make a package the product's.
    run.record.transaction_begins("install", 0,
                                  {run.package("install", "zem-tools", "1.1-1"),
                                   run.package("install", "zem-acc-extlib", "1.0-1", "ZEM Agent", 221)},
                                  {});
    run.packages.installed["zem-tools"] = {version("1.1-1")};
    run.record.transaction_ended();

    std::vector<RecordedPackage> recorded;
    ASSERT_TRUE(run.record.packages_of(2, 218, recorded));
    EXPECT_EQ(recorded, (std::vector<RecordedPackage>{{"zem-tools", version("1.1-1")}}));
    run.record.packages_of(2, 221, recorded);
    EXPECT_TRUE(recorded.empty()) << "the operator's zem-acc-extlib stays theirs";

    // Another build put in place of the product's by hand stays the product's.
    run.packages.installed["zem-tools"] = {version("1.1-2")};
    // The lookup goes by name and returns the version found now: the record says 1.1-1, the
    // machine has 1.1-2, and the latter is returned.
    EXPECT_EQ(run.record.on_machine({"zem-tools", version("1.1-1")}),
              (std::vector<RecordedPackage>{{"zem-tools", version("1.1-2")}}));
    run.packages.installed.erase("zem-tools");
    EXPECT_TRUE(run.record.on_machine({"zem-tools", version("1.1-1")}).empty());
}

TEST(InstallationRecord, AnEarlierBuildsCacheAndMarkAreRead)
{
    // A null mark means that no mark file is written, and everything expected from an unfinished
    // run then turns to false or empty.
    struct Case {
        const char *what;
        bool cache;
        const char *mark;
        std::vector<std::string> components;
    };
    // In this older form the first line is the log and each further line a component. The blank
    // line between the two names is skipped, which leaves two components.
    const Case cases[] = {
        {"its mark: the log, then the components", true, "/var/log/zem/setup/old.log\nZEM Tools\n\nZEM Kelvane\n",
         {"ZEM Tools", "ZEM Kelvane"}},
        {"a mark with a log only", true, "/var/log/zem/setup/old.log\n", {}},
        {"no cache at all", false, nullptr, {}},
    };
    for (const Case &c : cases) {
        RecordRun run;
        if (c.cache)
            run.dir.write("cached_repo/product.xml", "<product/>\n");
        if (c.mark)
            run.dir.write("cached_repo.unfinished", c.mark);
        InstallationRecord next;
        // The record inside RecordRun was opened before these files existed, so a new one has to
        // be opened to read them.
        run.reopen(next);
        std::vector<RecordedPackage> recorded;
        EXPECT_FALSE(next.packages_of(1, 220, recorded)) << c.what << ": the record cannot tell";
        EXPECT_EQ(next.unfinished(), c.mark != nullptr) << c.what;
        EXPECT_EQ(next.owed_components(), c.components) << c.what;
        // Its cache was not brought to the machine.
        EXPECT_EQ(next.refresh_owed(), c.mark != nullptr) << c.what;
        EXPECT_EQ(next.previous_log(), c.mark ? "/var/log/zem/setup/old.log" : "") << c.what;
    }
}

// Paths are bytes: control characters that XML cannot hold come back as
// they were written.
TEST(InstallationRecord, TextsXmlCannotHoldComeBackWhole)
{
    RecordRun run;
    // The literal is split because a hex escape takes every hex digit that follows it: unsplit,
    // the 2 would be read as part of \x9b.
    const std::string log = "/var/log/zem/Lo\xc2\x9b" "2J\r\x7fgs/run.log";
    // XML 1.0 does not allow the escape character even as a character reference, so it needs an
    // encoding of its own. The name is stored twice, in the run's list and as a package's owner,
    // and both are checked.
    const std::string component = "Core\x1b[2J";
    run.record.begin_run(log, {component});
    JournalPackage package = run.package("install", "zem-core", "6.0-1", component, 223);
    package.local_file = "/var/opt/zem/Down\x01loads/zem-core-6.0-1.noarch.rpm";
    run.record.transaction_begins("install", 0, {package}, {});

    InstallationRecord next;
    run.reopen(next);
    EXPECT_EQ(next.previous_log(), log);
    EXPECT_EQ(next.owed_components(), std::vector<std::string>{component});
    ASSERT_NE(next.owed_transaction(), nullptr);
    EXPECT_EQ(next.owed_transaction()->packages.at(0).local_file, package.local_file);
    EXPECT_EQ(next.owed_transaction()->packages.at(0).owner.component, component);
}

// The mark holds scripts that a later run executes as root: only one that
// no one else could have written is trusted with them.
TEST(InstallationRecord, ScriptsOfAMarkOthersCouldWriteAreNotRun)
{
    // The mode given to the mark after it was written, and how many of its scripts the next run
    // should then offer.
    struct Case {
        const char *what;
        mode_t mode;
        std::size_t scripts;
    };
    const Case cases[] = {
        {"the owner's alone", 0600, 1},
        {"writable by its group", 0620, 0},
        {"writable by anyone", 0606, 0},
    };
    for (const Case &c : cases) {
        RecordRun run;
        run.record.begin_run("", {"ZEM Tools"});
        run.record.transaction_begins("install", 0, {run.package("install", "zem-tools", "1.1-1")},
                                      {run.script("postinstall", "#!/bin/sh\n", "\"zem-tools\"")});
        // Changed after the last write and before the next open, since the decision is made from
        // the mode the file has when it is read.
        ASSERT_EQ(chmod(run.mark.c_str(), c.mode), 0);
        InstallationRecord next;
        run.reopen(next);
        EXPECT_EQ(next.owed_scripts().size(), c.scripts) << c.what;
        // Only the scripts are withheld. The component names are not executed, so they are still
        // reported and the next run knows what was left undone.
        EXPECT_EQ(next.owed_components(), std::vector<std::string>{"ZEM Tools"}) << c.what;
    }
}

TEST(InstallationRecord, TheMarkIsTheOwnersAloneAndNoTemporaryFileStays)
{
    RecordRun run;
    run.record.begin_run("/var/log/zem/setup/run.log", {"ZEM Tools"});
    struct stat status;
    ASSERT_EQ(lstat(run.mark.c_str(), &status), 0);
    // The mask removes the file type but keeps the set-id and sticky bits, so the mode must be
    // exactly 0600 with none of them set.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // What a write cut off before its rename leaves.
    const std::string left = run.dir.write(".cached_repo.unfinished.Ab12Cd", "half");
    // A temporary file is named with a dot, the final name and a random ending, and lies in the
    // final file's directory: beside the cache for the mark, inside it for the settings.
    const std::string settings = run.dir.write("cached_repo/.installed.xml.Xy34Zw", "half");
    run.record.remove_leftovers();
    EXPECT_FALSE(exists(left));
    EXPECT_FALSE(exists(settings));
    // The real mark has neither the leading dot nor the ending, and the run is still open, so the
    // cleanup must leave it in place.
    EXPECT_TRUE(exists(run.mark));
}

}
