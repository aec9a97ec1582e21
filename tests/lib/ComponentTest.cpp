/*
 * Pins down how a Component is filled, how it records installed versions and what its two clearing
 * calls drop. Installed versions are kept as two parallel lists, the component's own versions and
 * the distributive's, and add_installed_version feeds both from one pair. The many-versions flag
 * passed through agent() decides whether a new pair replaces the old one or is appended.
 */
#include <map>

#include <gtest/gtest.h>

#include "Component.h"
#include "InstallerException.h"
#include "VersionValue.h"

namespace {

Component agent(bool many_versions)
{
    return Component(221, "Agent", "The agent", "agent", "zem-agent", "UC-1", 10, many_versions, false,
                     Component::action_install, 220);
}

void expect_versions(const std::vector<VersionRelease> &actual, const std::vector<std::string> &expected)
{
    // ASSERT_EQ ends only this helper when the sizes differ; it keeps the loop from indexing past
    // the shorter list, while the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i].to_string(), expected[i]) << "entry " << i;
}

TEST(Component, FullConstructorSetsDescriptionInArgumentOrder)
{
    // The two neighbouring bool arguments differ (many versions true, hidden false), so swapping
    // them would fail both checks below.
    Component c = agent(true);
    EXPECT_EQ(c.component_id, 221);
    EXPECT_EQ(c.name, "Agent");
    EXPECT_EQ(c.description, "The agent");
    EXPECT_EQ(c.type, "agent");
    EXPECT_EQ(c.major_package, "zem-agent");
    EXPECT_EQ(c.major_package_upgrade_code, "UC-1");
    EXPECT_EQ(c.install_priority, 10);
    EXPECT_TRUE(c.can_have_many_versions);
    EXPECT_FALSE(c.hidden);
    EXPECT_EQ(c.action, 2);
    EXPECT_EQ(c.super_component_id, 220);
    EXPECT_FALSE(c.available || c.selected || c.marked_for_removal);
    EXPECT_TRUE(c.installed_versions.empty() && c.hints.empty() && c.packages.empty());
}

TEST(Component, FakeComponent)
{
    std::map<int, Component> components;
    // operator[] default-constructs the absent entry, which is how the default constructor gets
    // tested; the id stays 0 and does not become the key 99.
    const Component &c = components[99];
    EXPECT_EQ(c.component_id, 0);
    EXPECT_EQ(c.name, "fake component");
    EXPECT_TRUE(c.hidden);
    EXPECT_EQ(c.major_package, "");
    EXPECT_EQ(c.super_component_id, 0);
    EXPECT_EQ(c.action, 0);
    EXPECT_EQ(c.install_priority, 0);
    EXPECT_FALSE(c.can_have_many_versions);
    EXPECT_FALSE(c.available || c.selected || c.marked_for_removal);
    EXPECT_TRUE(c.last_installed_version().empty());
    EXPECT_TRUE(c.last_installed_distributive_version().empty());
}

TEST(Component, SingleVersionComponentKeepsTheLastRecordedPair)
{
    Component c = agent(false);
    // The distributive's version comes first and the component's second, so 6.0-1 and 4.0.0-10
    // land in different lists.
    c.add_installed_version(vr("6.0", "1"), vr("4.0.0", "10"));
    c.add_installed_version(vr("6.1", "2"), vr("4.1.0", "20"));
    expect_versions(c.get_installed_versions(), {"4.1.0-20"});
    expect_versions(c.get_installed_distributive_versions(), {"6.1-2"});
    EXPECT_EQ(c.last_installed_version().to_string(), "4.1.0-20");
    EXPECT_EQ(c.last_installed_distributive_version().to_string(), "6.1-2");
}

TEST(Component, ManyVersionComponentKeepsEveryPairInOrder)
{
    Component c = agent(true);
    c.add_installed_version(vr("6.0", "1"), vr("4.0", "1"));
    c.add_installed_version(vr("6.0", "2"), vr("4.0", "2"));
    c.add_installed_version(vr("6.1", "1"), vr("4.1", "1"));
    expect_versions(c.get_installed_versions(), {"4.0-1", "4.0-2", "4.1-1"});
    expect_versions(c.get_installed_distributive_versions(), {"6.0-1", "6.0-2", "6.1-1"});
    EXPECT_EQ(c.last_installed_version().to_string(), "4.1-1");
}

TEST(Component, SingleVersionComponentWithSeveralInstalledVersionsRefusesAnother)
{
    Component c = agent(false);
    // The installed-package query may report several versions directly.
    c.get_installed_versions() = {vr("4.0", "1"), vr("4.0", "2", VersionRelease::bigger)};
    c.get_installed_distributive_versions() = {vr("6.0", "1"), vr("6.0", "2")};
    try {
        c.add_installed_version(vr("6.1", "1"), vr("4.1", "1"));
        FAIL() << "third version accepted";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "Imposible situation - component 'Agent' has several installed versions:\n4.0-1\n4.0-2\n");
        // rfind with start 0 matches only a prefix, so the source line number after the colon may
        // change freely.
        EXPECT_EQ(e.where.rfind("add_installed_version at ../lib/Component:", 0), 0u) << e.where;
    }
    // The refused pair must leave the list as it was. The message above shows 4.0-2 without the ">
    // " that to_string adds here for the comparison sign.
    expect_versions(c.get_installed_versions(), {"4.0-1", "> 4.0-2"});
}

TEST(Component, ClearingUpdateDataKeepsInstalledVersions)
{
    Component c = agent(false);
    c.add_installed_version(vr("6.0", "1"), vr("4.0", "1"));
    c.hints["post_install"] = "hints/post.sh";
    // 4000000000 is above 2147483647, so a size narrowed to a signed 32-bit int would not come
    // back intact.
    c.add_package(5, "files/zem-agent-4.0-1.i386.rpm", "0123abcd", 4000000000u, "UC-1");
    c.add_package_name("zem-agent");
    c.available = c.selected = c.marked_for_removal = true;

    Component copy = c;
    c.clear_update_data();
    EXPECT_TRUE(c.hints.empty() && c.get_packages().empty() && c.get_package_names().empty());
    EXPECT_FALSE(c.available || c.selected || c.marked_for_removal);
    expect_versions(c.get_installed_versions(), {"4.0-1"});
    expect_versions(c.get_installed_distributive_versions(), {"6.0-1"});

    // The copy was taken before and keeps everything.
    ASSERT_EQ(copy.get_packages().size(), 1u);
    const ComponentPackage &package = copy.get_packages()[0];
    EXPECT_EQ(package.package_id, 5);
    EXPECT_EQ(package.file, "files/zem-agent-4.0-1.i386.rpm");
    EXPECT_EQ(package.md5, "0123abcd");
    EXPECT_EQ(package.size, 4000000000u);
    EXPECT_EQ(package.upgrade_code, "UC-1");
    EXPECT_EQ(copy.get_package_names(), std::vector<std::string>{"zem-agent"});
    EXPECT_EQ(copy.hints.at("post_install"), "hints/post.sh");
    EXPECT_TRUE(copy.available && copy.selected && copy.marked_for_removal);

    // clear_all also drops the installed versions that clear_update_data keeps, but leaves
    // descriptive fields such as the name and the major package.
    copy.clear_all();
    EXPECT_TRUE(copy.get_installed_versions().empty() && copy.get_installed_distributive_versions().empty());
    EXPECT_TRUE(copy.hints.empty() && copy.get_packages().empty() && copy.get_package_names().empty());
    EXPECT_FALSE(copy.available || copy.selected || copy.marked_for_removal);
    EXPECT_EQ(copy.name, "Agent");
    EXPECT_EQ(copy.major_package, "zem-agent");
}

}
