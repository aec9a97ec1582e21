/*
 * Exercises how a Distributive turns component state into work: packages to install, packages to
 * uninstall, hint scripts to run, and the version recorded afterwards. Tests describe components
 * as Spec rows, which server() turns into a Distributive, then let it fill a collection. The
 * describe() overloads flatten that collection into one string, so a single comparison covers
 * grouping, order and the absence of extra entries. Captured log lines are compared the same way.
 * Hint tests also need a live repository, supplied by WithRepository, and a version set before
 * collecting, because the script paths contain it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "HintCollection.h"
#include "InstalledPackageCollection.h"
#include "PackageCollection.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "VersionValue.h"

namespace {

const int install = Component::action_install;
const int download = Component::action_download;
const int no_action = Component::action_none;

// The package name exists only inside this path: id 14 gives "zem-p14-1.0-1.i386.rpm", and the
// uninstall tests expect "zem-p14" back from it. Changing the pattern therefore changes the
// expected names too.
std::string package_file(int package_id)
{
    return "linux/i386/1/1.0-1/files/zem-p" + std::to_string(package_id) + "-1.0-1.i386.rpm";
}

// Rows are filled by position, and the last three flags are adjacent bools, so swapping two of
// them still compiles but describes another component. Their order is selected, installed, marked.
struct Spec {
    int id;
    const char *name;
    int action;
    const char *type;
    // Becomes the group key in the collections, so it is the leading number in each described
    // group.
    int priority;
    // Chooses the list for an install component: true sends its packages to install, beside older
    // copies, and false to upgrade, which replaces them.
    bool many_versions;
    // The same id in two rows means one package shared by two components, because path, md5 and
    // upgrade code all follow from the id.
    std::vector<int> packages;
    bool selected;
    bool installed;
    bool marked;
};

// Distributive 1 "Server" holding the components, each package with md5
// "m<id>", size <id> and upgrade code "u<id>".
Distributive server(const std::vector<Spec> &specs)
{
    Distributive distributive(1, "Server", "", false);
    for (const Spec &spec : specs) {
        Component component(spec.id, spec.name, "", spec.type, "", "", spec.priority, spec.many_versions, false,
                            spec.action, 0);
        for (int package : spec.packages)
            component.add_package(package, package_file(package), "m" + std::to_string(package),
                                  static_cast<uint32_t>(package), "u" + std::to_string(package));
        component.selected = spec.selected;
        component.marked_for_removal = spec.marked;
        // An installed component gets exactly one entry, component version 1.0-1 belonging to
        // update 1.0-1. Without it the version lists stay empty, which is how the tests express
        // "not installed".
        if (spec.installed)
            component.add_installed_version(vr("1.0", "1"), vr("1.0", "1"));
        distributive.components[spec.id] = component;
    }
    return distributive;
}

// Each id carries its own leading space, so the result can follow a label directly: ids 11 and 12
// give "install: 11 12".
std::string entries(const std::vector<PackageEntry> &list)
{
    std::string text;
    for (const PackageEntry &entry : list)
        text += " " + std::to_string(entry.package_id);
    return text;
}

// "10 install: 1 2; upgrade: 3; resolve: 4; download_only[docs]: 5" per priority.
std::string describe(const PackageCollection &packages)
{
    // Empty lists are left out altogether, so a package that lands in an unexpected list shows up
    // as an additional label in the comparison.
    std::string text;
    for (const auto &group : packages.get_packages()) {
        std::vector<std::string> parts;
        if (!group.second.install.empty())
            parts.push_back("install:" + entries(group.second.install));
        if (!group.second.upgrade.empty())
            parts.push_back("upgrade:" + entries(group.second.upgrade));
        if (!group.second.resolve.empty())
            parts.push_back("resolve:" + entries(group.second.resolve));
        for (const auto &type : group.second.download_only)
            parts.push_back("download_only[" + type.first + "]:" + entries(type.second));
        // The bar goes in front of each group but the first, which is recognised by the text still
        // being empty. Within a group the first part follows a space and later ones a semicolon.
        text += (text.empty() ? "" : " | ") + std::to_string(group.first);
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i ? "; " : " ") + parts[i];
    }
    return text;
}

std::string names(const std::vector<PackageItem> &items)
{
    std::string text;
    for (const PackageItem &item : items)
        text += " " + item.name;
    return text;
}

// "10 all: zem-p1 zem-p2; [docs]: zem-p1; [tools]: zem-p2" per priority.
std::string describe(const InstalledPackageCollection &packages)
{
    // A package is printed twice, once under all and once under its component's type, so the
    // comparison also shows whether the two views agree.
    std::string text;
    for (const auto &group : packages.get_packages()) {
        text += (text.empty() ? "" : " | ") + std::to_string(group.first) + " all:" + names(group.second.all);
        for (const auto &type : group.second.by_type)
            text += "; [" + type.first + "]:" + names(type.second);
    }
    return text;
}

// Keeps only lines logged at exactly this level, in order. Comparing the whole result, rather than
// searching for a line, also catches missing, additional and reordered messages.
std::vector<std::string> lines_at(const LogCapture &log, int level)
{
    std::vector<std::string> texts;
    for (const auto &line : log.lines)
        if (line.second == level)
            texts.push_back(line.first);
    return texts;
}

TEST(DistributiveTransaction, PackagesToInstallByList)
{
    // One row per kind of component, each with its own packages.
    Distributive distributive = server({
        {1, "Beside others", install, "app", 10, true, {11, 12}, true, false, false},
        {2, "Replacing", install, "app", 10, false, {21}, true, false, false},
        // An install component is installed whatever its type.
        {3, "Install of resolve type", install, "lib_resolve", 10, false, {31}, true, false, false},
        {4, "Resolving download", download, "resolve", 20, false, {41}, true, false, false},
        {5, "Docs", download, "docs", 20, false, {51}, true, false, false},
        {6, "Tools", download, "tools", 20, false, {61}, true, false, false},
        {7, "Resolve without action", no_action, "third_party_resolve", 20, false, {71}, true, false, false},
        {8, "No action", no_action, "app", 20, false, {81}, true, false, false},
        {9, "Not chosen", install, "app", 10, false, {91}, false, true, false},
        // A package of two components is listed twice.
        {10, "Sharing", install, "app", 30, false, {11}, true, false, false},
    });
    LogCapture log;
    PackageCollection packages(nullptr);
    distributive.collect_packages_to_install(packages);

    // Components 8 and 9 contribute nothing: 8 has neither an action nor a resolve type, and 9 is
    // installed but not selected. Package 11 appears under 10 as an install and under 30 as an
    // upgrade, since each component is handled by its own settings.
    EXPECT_EQ(describe(packages), "10 install: 11 12; upgrade: 21 31 | 20 resolve: 41 71; download_only[docs]: 51; "
                                  "download_only[tools]: 61 | 30 upgrade: 11");
    // Index 1 is package 12, the second one of component 1; the fields below are the values
    // server() derived from that id.
    const PackageEntry &entry = packages.get_packages().at(10).install.at(1);
    EXPECT_EQ(entry.file, package_file(12));
    EXPECT_EQ(entry.path, package_file(12));
    EXPECT_EQ(entry.md5, "m12");
    EXPECT_EQ(entry.size, 12u);
    EXPECT_EQ(entry.upgrade_code, "u12");

    // Components 4 and 7 have no line here although their packages 41 and 71 were collected: what
    // goes to the resolve list is not announced at this level.
    EXPECT_EQ(lines_at(log, 5), (std::vector<std::string>{
                                    "Collecting packages that should be installed for distributive 'Server'",
                                    "\tCollecting packages for component 'Beside others' (install)",
                                    "\tCollecting packages for component 'Replacing' (install)",
                                    "\tCollecting packages for component 'Install of resolve type' (install)",
                                    "\tCollecting packages for component 'Docs' (download)",
                                    "\tCollecting packages for component 'Tools' (download)",
                                    "\tCollecting packages for component 'Sharing' (install)",
                                }));
}

TEST(DistributiveTransaction, PackagesToUninstall)
{
    struct Case {
        const char *name;
        std::vector<Spec> components;
        // Output of describe() for the whole collection; an empty string means that nothing may be
        // removed.
        const char *removed;
        // Package names the removal scripts of each component receive.
        std::vector<std::pair<int, std::vector<std::string>>> script_names;
    };
    // In the first case package 12 belongs to both components, so only 14 goes, and the scripts of
    // component 2 are not told about 12 either. In the whole removal, component 4 gives up 41 and
    // 42 without being marked because its type is third_party_resolve, while component 3, of type
    // resolve, keeps 31 although it is marked. In the partial removal even the marked lib_resolve
    // component keeps 41, because component 1 stays.
    const Case cases[] = {
        {"a package shared with a staying component stays",
         {{1, "Staying", install, "app", 10, false, {12, 13}, false, true, false},
          {2, "Leaving", install, "app", 10, false, {12, 14}, false, true, true}},
         "10 all: zem-p14; [app]: zem-p14",
         {{1, {}}, {2, {"zem-p14"}}}},
        // Nothing stays: resolve-kind components give up their packages, but
        // a component that was never installed keeps its own.
        {"whole removal",
         {{1, "Leaving", install, "app", 10, false, {12}, false, true, true},
          {2, "Docs", download, "docs", 20, false, {22}, false, true, true},
          {3, "Resolve", no_action, "resolve", 10, false, {31}, false, true, true},
          {4, "Libraries", no_action, "third_party_resolve", 30, false, {41, 42}, false, false, false},
          {5, "Never installed", install, "app", 10, false, {51}, false, false, false}},
         "10 all: zem-p12; [app]: zem-p12 | 20 all: zem-p22; [docs]: zem-p22 | "
         "30 all: zem-p41 zem-p42; [third_party_resolve]: zem-p41 zem-p42",
         {{1, {"zem-p12"}}, {3, {}}, {4, {"zem-p41", "zem-p42"}}, {5, {}}}},
        // Only what the user chose goes: not the components merely known to
        // the loaded content, nor resolve-kind ones while something stays.
        {"partial removal",
         {{1, "Staying", install, "app", 10, false, {12}, false, true, false},
          {2, "Leaving", install, "app", 10, false, {14}, false, true, true},
          {3, "Not installed", install, "app", 10, false, {15}, true, false, false},
          {4, "Libraries", no_action, "lib_resolve", 10, false, {41}, false, true, true}},
         "10 all: zem-p14; [app]: zem-p14",
         {{2, {"zem-p14"}}, {3, {}}, {4, {}}}},
        {"nothing marked",
         {{1, "Staying", install, "app", 10, false, {12}, false, true, false}},
         "",
         {{1, {}}}},
    };
    LogCapture log;
    for (const Case &c : cases) {
        // Built anew for each case, because collecting also writes package names into the
        // components.
        Distributive distributive = server(c.components);
        // Names from an earlier collection are not kept.
        for (auto &entry : distributive.components)
            entry.second.add_package_name("stale");
        InstalledPackageCollection packages(nullptr);
        distributive.collect_packages_to_uninstall(packages);
        EXPECT_EQ(describe(packages), c.removed) << c.name;
        // Only the components listed in script_names are checked; the whole removal, for instance,
        // says nothing about component 2.
        for (const auto &expected : c.script_names)
            EXPECT_EQ(distributive.components[expected.first].get_package_names(), expected.second)
                << c.name << ", component " << expected.first;
    }
}

TEST(DistributiveTransaction, UninstallItemsAndLog)
{
    Distributive distributive = server({
        {1, "Staying", install, "app", 10, false, {12}, false, true, false},
        {2, "Leaving", install, "app", 10, false, {12, 14}, false, true, true},
    });
    LogCapture log;
    InstalledPackageCollection packages(nullptr);
    distributive.collect_packages_to_uninstall(packages);

    // Package 12 is shared with the staying component, so 14 is the first and only item although
    // it is second in its component.
    const PackageItem &item = packages.get_packages().at(10).all.at(0);
    EXPECT_EQ(item.name, "zem-p14");
    // The item identifies an installed package by name and upgrade code; the path it was read from
    // is not passed on.
    EXPECT_EQ(item.file, "");
    EXPECT_EQ(item.upgrade_code, "u14");
    // Neither the staying component nor the skipped package 12 is mentioned. The space after the
    // closing quote is part of the message and has to match.
    EXPECT_EQ(lines_at(log, 5), (std::vector<std::string>{
                                    "Collecting packages that should be uninstalled for distributive 'Server'",
                                    "\tCollecting packages that should be uninstalled for component 'Leaving'",
                                    "\t\tPackage 'zem-p14' ",
                                }));
}

// The repository answers the hints' paths.
struct WithRepository {
    WithRepository() : run(repo())
    {
        run.init();
    }
    // Static because it runs in the initializer list, before run exists. The repository knows only
    // the distributive; components and their hints are added by each test on its own object.
    static RepoBuilder repo()
    {
        RepoBuilder builder;
        builder.distributive(1, "Server");
        return builder;
    }
    RepositoryRun run;
};

// "10 preinstall: <url> <prefix> <component>; ..." per priority and type.
std::string describe(const HintCollection &hints)
{
    // One line per hint, ordered by priority and then type. The "(local)" suffix appears only once
    // an entry has a local file, so the expected texts without it also show that collecting sets
    // none.
    std::string text;
    for (const auto &group : hints.get_hints())
        for (const auto &type : group.second)
            for (const HintEntry &entry : type.second)
                text += std::to_string(group.first) + " " + type.first + ": " + entry.url + " " + entry.prefix + " " +
                        entry.component->name + (entry.local_file.empty() ? "" : " (local)") + "\n";
    return text;
}

// Prints one letter per flag, or a dash when it is off: "2:I-R" is component 2, installed, not
// selected, marked for removal.
std::string flags(const HintCollection &hints)
{
    std::string text;
    for (const auto &entry : hints.get_component_flags())
        text += std::to_string(entry.first) + ":" + (entry.second.has_installed_versions ? "I" : "-") +
                (entry.second.selected ? "S" : "-") + (entry.second.marked_for_removal ? "R" : "-") + " ";
    return text;
}

TEST(DistributiveTransaction, HintsOfAnInstallation)
{
    // Declared before the distributive, which stores a plain pointer to its repository, so it is
    // destroyed after it.
    WithRepository with;
    Distributive distributive = server({
        {1, "Agent", install, "app", 10, false, {}, true, false, false},
        {2, "Tools", install, "app", 20, false, {}, false, true, false},
    });
    distributive.repository = &with.run.repository;
    // The target version has to be set before collecting, since it becomes part of each path:
    // hints/pre.sh under 1/2.0-1.
    distributive.set_version_to_install(vr("2.0", "1"));
    distributive.components[1].hints = {{"preinstall", "pre.sh"}, {"postupgrade", "up.sh"},
                                        {"configurator", "conf.sh"}};
    distributive.components[2].hints = {{"lib", "lib.sh"}};

    LogCapture log;
    HintCollection hints(nullptr, "install");
    distributive.collect_hints(hints, false);
    // The postupgrade hint is dropped because Agent has no installed version to upgrade from.
    // Tools is not selected, so its lib hint is not taken.
    EXPECT_EQ(describe(hints), "10 configurator: linux/i386/1/2.0-1/hints/conf.sh 1/2.0-1 Agent\n"
                               "10 preinstall: linux/i386/1/2.0-1/hints/pre.sh 1/2.0-1 Agent\n");
    // Flags are recorded for both components, including Tools, which supplied no hint.
    EXPECT_EQ(flags(hints), "1:-S- 2:I-- ");
    // The entry points at the component inside the distributive, not at a copy, so the
    // distributive has to outlive the collection.
    EXPECT_EQ(hints.get_hints().at(10).at("preinstall").at(0).component, &distributive.components[1]);

    // This level shows each hint that was looked at, including the rejected postupgrade, in order
    // of type rather than as written above. Level 5 below names only those that were added.
    EXPECT_EQ(lines_at(log, 10), (std::vector<std::string>{
                                     "\t\tChecking hint 'conf.sh' with type 'configurator'",
                                     "\t\tChecking hint 'up.sh' with type 'postupgrade'",
                                     "\t\tChecking hint 'pre.sh' with type 'preinstall'",
                                 }));
    EXPECT_EQ(lines_at(log, 5), (std::vector<std::string>{
                                    "Collecting hints (install)",
                                    "\tCollecting hints for component 'Agent'",
                                    "\t\tAdding hint 'conf.sh' with type 'configurator' to current hint_collection",
                                    "\t\tAdding hint 'pre.sh' with type 'preinstall' to current hint_collection",
                                }));
}

TEST(DistributiveTransaction, HintsOfARemoval)
{
    WithRepository with;
    Distributive distributive = server({
        {1, "Staying", install, "app", 10, false, {}, false, true, false},
        {2, "Leaving", install, "app", 20, false, {}, false, true, true},
        {3, "Not installed", install, "app", 30, false, {}, false, false, false},
    });
    distributive.repository = &with.run.repository;
    // Between two updates: the scripts come from the update it names.
    distributive.installed_version = vr("1.0", "1", VersionRelease::bigger);
    // Differs from the installed version on purpose: the expected paths contain 1.0-1, so a
    // removal that used the target version would be noticed.
    distributive.set_version_to_install(vr("2.0", "1"));
    distributive.components[1].hints = {{"lib", "lib1.sh"}};
    distributive.components[2].hints = {{"lib", "lib2.sh"}, {"postinstall", "post.sh"}, {"preuninstall", "pre.sh"}};
    distributive.components[3].hints = {{"postuninstall", "post3.sh"}};

    LogCapture log;
    HintCollection removal(nullptr, "uninstall");
    distributive.collect_hints(removal, false);
    // Only the marked component contributes, and its postinstall script is left out because it has
    // no part in a removal.
    EXPECT_EQ(describe(removal), "20 lib: linux/i386/1/1.0-1/hints/lib2.sh 1/1.0-1 Leaving\n"
                                 "20 preuninstall: linux/i386/1/1.0-1/hints/pre.sh 1/1.0-1 Leaving\n");
    EXPECT_EQ(flags(removal), "1:I-- 2:I-R 3:--- ");

    // For the cache every component's removal scripts are taken.
    HintCollection cache(nullptr, "uninstall");
    // The second argument lifts the restriction to marked components, so even the one that is not
    // installed supplies its postuninstall script. The choice by type still holds: post.sh remains
    // absent.
    distributive.collect_hints(cache, true);
    EXPECT_EQ(describe(cache), "10 lib: linux/i386/1/1.0-1/hints/lib1.sh 1/1.0-1 Staying\n"
                               "20 lib: linux/i386/1/1.0-1/hints/lib2.sh 1/1.0-1 Leaving\n"
                               "20 preuninstall: linux/i386/1/1.0-1/hints/pre.sh 1/1.0-1 Leaving\n"
                               "30 postuninstall: linux/i386/1/1.0-1/hints/post3.sh 1/1.0-1 Not installed\n");
}

TEST(DistributiveTransaction, InstalledVersionRecorded)
{
    Distributive distributive(1, "Server", "", false);
    // Stores a component whose packages are numbered from 1 and returns a reference to the stored
    // one, not to the local copy, so that a caller can still add packages to it.
    auto add = [&](int id, const char *name, int action, bool selected, const char *major,
                   std::vector<std::string> files) -> Component & {
        Component component(id, name, "", "app", major, "", 10, false, false, action, 0);
        int package_id = 0;
        for (const std::string &file : files)
            component.add_package(++package_id, "linux/i386/1/4.0-12/files/" + file, "", 0, "");
        component.selected = selected;
        return distributive.components[id] = component;
    };
    // The major package is deliberately second. The recorded version has to be 4.0.0-7 from
    // zem-agent, not 4.0.0-1 from the package listed first.
    add(1, "Agent", install, true, "zem-agent", {"zem-core-4.0.0-1.i386.rpm", "zem-agent-4.0.0-7.i386.rpm"});
    add(2, "No match", install, true, "zem-absent", {"zem-core-4.0.0-1.i386.rpm"});
    add(3, "Without major package", install, true, "", {"zem-core-4.0.0-1.i386.rpm"});
    add(4, "Not chosen", install, false, "zem-agent", {"zem-agent-4.0.0-7.i386.rpm"});
    add(5, "Download", download, true, "zem-agent", {"zem-agent-4.0.0-7.i386.rpm"});

    LogCapture log;
    distributive.set_installed_version(vr("4.0", "12"));
    EXPECT_EQ(distributive.get_installed_version().to_string(), "4.0-12");
    // Joins the two version lists index by index, as component version@update version, so it
    // relies on both having the same length.
    auto installed = [&](int id) {
        const Component &component = distributive.components[id];
        std::string text;
        for (std::size_t i = 0; i < component.get_installed_versions().size(); ++i)
            text += component.get_installed_versions()[i].to_string() + "@" +
                    component.get_installed_distributive_versions()[i].to_string() + " ";
        return text;
    };
    EXPECT_EQ(installed(1), "4.0.0-7@4.0-12 ");
    // A selected install component counts as installed even when no package matches its major
    // package. Its own version is then empty, printed as "-", while the update version is still
    // recorded.
    EXPECT_EQ(installed(2), "-@4.0-12 ");
    EXPECT_EQ(installed(3), "-@4.0-12 ");
    // Component 4 is not selected and component 5 is only downloaded, so neither gets an entry
    // although both contain the matching package.
    EXPECT_EQ(installed(4), "");
    EXPECT_EQ(installed(5), "");
    EXPECT_TRUE(log.has("\tAdding installed version 4.0-12 (component version 4.0.0-7) to component 'Agent'", 2));
    EXPECT_TRUE(log.has("\tAdding installed version 4.0-12 (component version -) to component 'No match'", 2));

    // A major package whose file name is no RPM name fails after the
    // version and the components before it were recorded.
    add(6, "Broken", install, true, "zem-broken", {}).add_package(1, "zem-broken-1-2", "", 0, "");
    std::string message = failure_of([&] { distributive.set_installed_version(vr("4.1", "1")); },
                                     "get_version at ../lib/Package");
    EXPECT_NE(message.find("zem-broken-1-2"), std::string::npos) << message;
    EXPECT_EQ(distributive.get_installed_version().to_string(), "4.1-1");
    // The second call replaced the earlier entry instead of adding to it: only 4.1-1 is left, with
    // the component version unchanged.
    EXPECT_EQ(installed(1), "4.0.0-7@4.1-1 ");
}

TEST(DistributiveTransaction, AvailabilityAndReset)
{
    Distributive distributive = server({
        {1, "With packages", install, "app", 10, false, {11}, true, true, true},
        {2, "Without", install, "app", 10, false, {}, true, false, false},
    });
    // Gives the component something in each field that reset() has to clear; without it the check
    // for empty hints would pass trivially.
    distributive.components[1].hints["lib"] = "lib.sh";
    distributive.installed_version = vr("1.0", "1", VersionRelease::smaller);
    distributive.set_version_to_install(vr("2.0", "1"));
    distributive.branches.resize(2);

    // Availability depends on packages alone: component 2 is selected but has none, so it stays
    // unavailable.
    distributive.mark_components_with_packages();
    EXPECT_TRUE(distributive.components[1].available);
    EXPECT_FALSE(distributive.components[2].available);

    distributive.reset();
    EXPECT_TRUE(distributive.get_installed_version().empty());
    // Checked separately from empty(), so that the "smaller" set above cannot linger on a cleared
    // version.
    EXPECT_EQ(distributive.get_installed_version().modifier, VersionRelease::none);
    EXPECT_TRUE(distributive.get_version_to_install().empty());
    EXPECT_TRUE(distributive.branches.empty());
    // The components themselves survive a reset with their identity; only what was loaded,
    // detected or chosen for them is cleared.
    ASSERT_EQ(distributive.components.size(), 2u);
    const Component &component = distributive.components[1];
    EXPECT_EQ(component.name, "With packages");
    EXPECT_TRUE(component.get_installed_versions().empty() && component.get_packages().empty() &&
                component.hints.empty());
    EXPECT_FALSE(component.available || component.selected || component.marked_for_removal);
}

}
