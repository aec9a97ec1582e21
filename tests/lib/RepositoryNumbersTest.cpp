/*
 * Checks the numbers Repository reads from its XML files: ids and priorities must fit a signed
 * 32-bit integer, sizes an unsigned 64-bit one, and an id may appear once in its scope. The table
 * test changes one thing in server_repo(), lets read_everything() go through the readers and
 * compares the failure, including the function and file it names. The last test covers the other
 * side, with unusual spellings and large sizes that must still be accepted. Small helpers put
 * together raw XML where a case needs text of its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "ProductRelease.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

// The end of the message for ids and priorities, with the limits of a signed 32-bit integer. The
// cases put the element names in front of it and the file after it.
const std::string int_range = "is not a whole number from -2147483648 to 2147483647";
// The same for sizes, which run from 0 to 2^64 - 1.
const std::string size_range = "is not a whole number from 0 to 18446744073709551615";

RepoBuilder server_repo()
{
    RepoBuilder repo;
    repo.distributive(1, "Server").component(220, "Management server").component(221, "Agent");
    // The only update, and the one whose major content read_everything() asks for, so a case that
    // writes 1/1.0-1/major/content.xml is sure to be read. This repository must itself read
    // without failure, or every case would report the same error.
    repo.branch("main").update("1.0", "1", "major");
    return repo;
}

// Every reader of the run, in the order the installer calls them.
void read_everything(RepositoryRun &run)
{
    // Part of the sequence and not left to the caller, because product.xml is parsed here and one
    // case expects its failure from there.
    run.init();
    std::vector<Distributive> distributives;
    run.repository.get_distributives(distributives);
    std::map<int, std::vector<int>> dependents;
    run.repository.get_component_dependencies(dependents);
    for (Distributive &distributive : distributives) {
        // The components come before the update, since process_major_update() gets the
        // distributive and puts the packages it reads into these components.
        run.repository.get_components(distributive.distributive_id, distributive.components);
        std::vector<BranchUpdates> branches;
        run.repository.get_branches(distributive.distributive_id, branches, VersionRelease());
        run.repository.process_major_update(&distributive, vr("1.0", "1"), nullptr);
    }
    std::vector<ProductRelease> releases;
    // Takes the distributives gathered above as the installed ones, so the loop has to be finished
    // first.
    run.repository.get_product_releases(releases, distributives);
    run.repository.update_has_major(1, vr("1.0", "1"));
}

// A history whose first distributive has the id, with an update 1.0-1 that
// has no major part, before the server's own.
std::string history_led_by(const std::string &id)
{
    // Both distributives hold the same update 1.0-1 and differ only in has_major. With the id
    // 4294967297, which is 2^32 + 1 and would wrap to 1 in 32 bits, the leading one would pass for
    // the server and answer false where the server's own entry says true.
    const std::string update = "<updates><update><version>1.0</version><release>1</release><has_major>";
    return "<?xml version=\"1.0\"?>\n<history version=\"1.0\"><distributives>"
           "<distributive><distributive_id>" + id + "</distributive_id><branch><name>main</name>" + update +
           "false</has_major></update></updates></branch></distributive>"
           "<distributive><distributive_id>1</distributive_id><branch><name>main</name>" + update +
           "true</has_major></update></updates></branch></distributive></distributives></history>\n";
}

std::string content(const std::string &components)
{
    return "<?xml version=\"1.0\"?>\n<update version=\"1.0\">" + components + "</update>\n";
}

// The id and size are strings so that a case can write text that is no valid number. The size
// defaults to a valid one for cases about something else.
std::string package(const std::string &id, const std::string &file, const std::string &size = "1")
{
    return "<package><package_id>" + id + "</package_id><file>" + file + "</file><md5>aa</md5><size>" + size +
           "</size></package>";
}

}

// Text that strtol would cut short or wrap is refused, naming the element and
// the file, and so is an id given twice in one scope: either would merge two
// things into one or lift a download bound without a word.
TEST(RepositoryNumbers, IdsSizesAndPrioritiesThatDoNotFitAreRefused)
{
    // One way to spoil the repository and the failure it must cause: change edits a fresh
    // server_repo(), where is the function that has to report it, file is the path inside the
    // repository, and message is the text up to the file name.
    struct Case {
        const char *name;
        std::function<void(RepoBuilder &)> change;
        const char *where;
        const char *file;
        std::string message;
    };
    // Left open after the install tag, so each case that uses it has to close install and
    // component itself.
    const std::string component_220 = "<component><component_id>220</component_id><install>";
    // The values are picked so that a lenient reading would give a plausible number: 4294967516 is
    // 2^32 + 220 and would wrap onto component 220, "12xyz" would be cut to 12, "1e3" to 1,
    // "340kb" to 340, and "-" would give 0. The repeated ids are valid numbers, and their message
    // names the enclosing element as well.
    const Case cases[] = {
        {"wrapping distributive id", [](RepoBuilder &r) { r.distributive(2, "Tools").field("distributive_id", "4294967297"); },
         "get_distributives", "library.xml", "Element 'distributive_id' of 'distributive' " + int_range},
        {"distributive id given twice", [](RepoBuilder &r) { r.distributive(1, "Tools"); }, "get_distributives",
         "library.xml", "Element 'distributive' of 'distributives' repeats the id 1"},
        {"self-update id with a tail", [](RepoBuilder &r) { r.selfupdate(0).field("selfupdate_distributive_id", "12xyz"); },
         "parse_product_xml", "product.xml", "Element 'selfupdate_distributive_id' of 'product' " + int_range},
        {"component id past 64 bits", [](RepoBuilder &r) { r.component(222, "C").field("component_id", "99999999999999999999"); },
         "parse_component_node", "library.xml", "Element 'component_id' of 'component' " + int_range},
        {"component id wrapping onto another", [](RepoBuilder &r) { r.component(222, "C").field("component_id", "4294967516"); },
         "parse_component_node", "library.xml", "Element 'component_id' of 'component' " + int_range},
        {"component id given twice", [](RepoBuilder &r) { r.component(220, "Again"); }, "get_components",
         "library.xml", "Element 'component' of 'components' repeats the id 220"},
        {"priority as a float", [](RepoBuilder &r) { r.component(222, "C", {{"install_priority", "1e3"}}); },
         "parse_component_node", "library.xml", "Element 'install_priority' of 'component' " + int_range},
        {"super component without digits", [](RepoBuilder &r) { r.component(222, "C", {{"super_component_id", "-"}}); },
         "parse_component_node", "library.xml", "Element 'super_component_id' of 'component' " + int_range},
        {"dependency id with a unit", [](RepoBuilder &r) { r.dependency(220, std::nullopt).field("dependent_component_id", "5x"); },
         "get_component_dependencies", "library.xml", "Element 'dependent_component_id' of 'component_dependency' " + int_range},
        {"update size with a unit", [](RepoBuilder &r) { r.update("1.1", "1", "major", {{"size_major", "340kb"}}); },
         "process_branch_node", "history.xml", "Element 'size_major' of 'update' " + size_range},
        {"negative update size", [](RepoBuilder &r) { r.update("1.1", "1", "major", {{"size_minor", "-1"}}); },
         "process_branch_node", "history.xml", "Element 'size_minor' of 'update' " + size_range},
        {"history distributive id wrapping onto the server's", [](RepoBuilder &r) { r.text("history.xml", history_led_by("4294967297")); },
         "update_has_major", "history.xml", "Element 'distributive_id' of 'distributive' " + int_range},
        {"update component id past int", [](RepoBuilder &r) { r.carries(220, "1.0", "1").field("component_id", "4294967516"); },
         "parse_update_components", "history.xml", "Element 'component_id' of 'component' " + int_range},
        {"content component id wrapping", [&](RepoBuilder &r) {
             // Wrapped to 32 bits this id would be 220, and the content would be credited to the
             // management server.
             r.text("1/1.0-1/major/content.xml", content("<component><component_id>4294967516</component_id></component>"));
         }, "process_update", "1/1.0-1/major/content.xml", "Element 'component_id' of 'component' " + int_range},
        {"content component given twice", [&](RepoBuilder &r) {
             // The repeat is written 0220: ids are compared as numbers, so a different spelling
             // does not hide it, and the message shows the plain 220.
             r.text("1/1.0-1/major/content.xml", content(component_220 + package("1", "a.rpm") + "</install></component>" +
                                                         "<component><component_id>0220</component_id></component>"));
         }, "process_update", "1/1.0-1/major/content.xml", "Element 'component_id' of 'component' repeats the id 220"},
        {"package id given twice", [&](RepoBuilder &r) {
             // Package ids must be unique across the components of one content file: the two
             // packages sit under 220 and 221 and have different files, yet the second is refused.
             r.text("1/1.0-1/major/content.xml",
                    content(component_220 + package("1", "a.rpm") + "</install></component>" +
                            "<component><component_id>221</component_id><install>" + package("1", "b.rpm") +
                            "</install></component>"));
         }, "process_component_update", "1/1.0-1/major/content.xml", "Element 'package' of 'install' repeats the id 1"},
        {"package id as a float", [&](RepoBuilder &r) {
             // Cut at the point, "1.0" would pass as package 1.
             r.text("1/1.0-1/major/content.xml", content(component_220 + package("1.0", "a.rpm") + "</install></component>"));
         }, "process_component_update", "1/1.0-1/major/content.xml", "Element 'package_id' of 'package' " + int_range},
        {"negative package size", [&](RepoBuilder &r) {
             // Converted to an unsigned 64-bit number, -1 would become 18446744073709551615, the
             // largest size there is.
             r.text("1/1.0-1/major/content.xml", content(component_220 + package("1", "a.rpm", "-1") + "</install></component>"));
         }, "process_component_update", "1/1.0-1/major/content.xml", "Element 'size' of 'package' " + size_range},
        {"package size past 64 bits", [&](RepoBuilder &r) {
             // This is 2^64, one more than the largest size accepted.
             r.text("1/1.0-1/major/content.xml",
                    content(component_220 + package("1", "a.rpm", "18446744073709551616") + "</install></component>"));
         }, "process_component_update", "1/1.0-1/major/content.xml", "Element 'size' of 'package' " + size_range},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that a change cannot reach the next one.
        RepoBuilder repo = server_repo();
        c.change(repo);
        RepositoryRun run(repo);
        // The whole sequence runs inside failure_of(), so a reader that fails earlier than
        // expected shows up as a different text. The file is compared as the local path that
        // run.local() gives.
        EXPECT_EQ(failure_of([&] { read_everything(run); }, std::string(c.where) + " at ../lib/Repository"),
                  c.message + " in file " + run.local(c.file))
            << c.name;
    }
}

TEST(RepositoryNumbers, SizesAreSixtyFourBitAndPlainNumbersKeepTheirReadings)
{
    RepoBuilder repo = server_repo();
    // Blanks around the number and a leading plus are allowed, unlike the tail in "12xyz".
    repo.selfupdate(0).field("selfupdate_distributive_id", " +7 ");
    // 5000000000 is above 2^32 = 4294967296, so it would be damaged if it passed through a 32-bit
    // variable. An empty size is not refused but read as 0.
    repo.update("1.1", "1", "major", {{"size_major", "5000000000"}, {"size_minor", ""}});
    // Line breaks and a leading zero around the component id still give 220, and " 3 " gives
    // package 3. The sizes are 2^32, which would become 0 in 32 bits, and 2^64 - 1, the upper
    // limit itself.
    repo.text("1/1.0-1/major/content.xml",
              content("<component><component_id>\n 0220\n</component_id><install>" +
                      package(" 3 ", "a.rpm", "4294967296") + package("4", "b.rpm", "18446744073709551615") +
                      "</install></component>"));
    RepositoryRun run(repo);
    run.init();
    EXPECT_EQ(run.repository.selfupdate_distributive_id, 7);

    std::vector<BranchUpdates> branches;
    // With 1.0-1 given as the installed version only 1.1-1 is returned, which is why a single
    // update is expected.
    run.repository.get_branches(1, branches, vr("1.0", "1"));
    ASSERT_EQ(branches.size(), 1u);
    ASSERT_EQ(branches[0].updates.size(), 1u);
    EXPECT_EQ(branches[0].updates[0].size_major, 5000000000u);
    EXPECT_EQ(branches[0].updates[0].size_minor, 0u);

    Distributive server(1, "Server", "", false);
    // Fills in component 220 first, so that the update has a place to put its packages.
    run.repository.get_components(1, server.components);
    run.repository.process_major_update(&server, vr("1.0", "1"), nullptr);
    const std::vector<ComponentPackage> &packages = server.components[220].get_packages();
    // Both packages are kept, in the order of the content file: 3, then 4.
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].package_id, 3);
    EXPECT_EQ(packages[0].size, 4294967296u);
    EXPECT_EQ(packages[1].size, 18446744073709551615u);
}
