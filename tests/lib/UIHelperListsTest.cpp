/*
 * Checks the list helpers of UIHelper: flattening nested update branches, making version lists
 * from them, hanging components in a tree, pruning it and logging the selection. Small builders
 * make the input, and shape writes a tree as one string so that a whole result compares in one
 * line. The helpers hand out pointers into the caller's containers instead of copies, so each
 * history or component map has to stay alive and in place while its results are read. Building may
 * be repeated on one root, and pruning comes after the last build.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BranchUpdates.h"
#include "Component.h"
#include "Distributive.h"
#include "LogCapture.h"
#include "UIHelper.h"
#include "VersionValue.h"

namespace {

// Makes an update that is either major or minor, as the second flag is the negation of the first.
// The release is fixed at 1, so version "1.0" reads "1.0-1" in the expected lists.
Update update(const char *version, bool has_major, std::vector<BranchUpdates> forks = {},
              int modifier = VersionRelease::none)
{
    Update u(vr(version, "1", modifier), "text", has_major, !has_major, "2011-01-01", 0, 0, {});
    u.branches = std::move(forks);
    return u;
}

// The updates are moved in here and copied again by the braced lists that nest them, so addresses
// are worth comparing only when taken from the finished history.
BranchUpdates branch(const char *name, std::vector<Update> updates)
{
    BranchUpdates result;
    result.name = name;
    result.updates = std::move(updates);
    return result;
}

// Keeps the order of the pointers, so one comparison covers both which updates were collected and
// in what sequence.
std::vector<std::string> versions(const std::vector<const Update *> &updates)
{
    std::vector<std::string> texts;
    for (const Update *u : updates)
        texts.push_back(u->version.to_string());
    return texts;
}

// main: 1.0 (major), 1.1 (minor, forking hotfix 1.1.1 major, 1.1.2 minor
// forking deep 1.1.2.1 major), 1.2 (minor); beta: 2.0 (major).
std::vector<BranchUpdates> forked_history()
{
    // Built from the innermost branch outwards, since an update takes its forks as finished
    // values.
    BranchUpdates deep = branch("deep", {update("1.1.2.1", true)});
    BranchUpdates hotfix = branch("hotfix", {update("1.1.1", true), update("1.1.2", false, {deep})});
    return {branch("main", {update("1.0", true), update("1.1", false, {hotfix}), update("1.2", false)}),
            branch("beta", {update("2.0", true)})};
}

TEST(UIHelperLists, UpdatesAreCollectedDepthFirstAndTheFilterDoesNotStopTheDescent)
{
    std::vector<BranchUpdates> history = forked_history();
    std::vector<const Update *> all, major;
    UIHelper::collect_updates(history, all, true);
    UIHelper::collect_updates(history, major, false);
    EXPECT_EQ(versions(all), (std::vector<std::string>{"1.0-1", "1.1-1", "1.1.1-1", "1.1.2-1", "1.1.2.1-1",
                                                       "1.2-1", "2.0-1"}));
    // The major updates below minor ones are still found.
    EXPECT_EQ(versions(major), (std::vector<std::string>{"1.0-1", "1.1.1-1", "1.1.2.1-1", "2.0-1"}));
    // The records stay the branches' own.
    EXPECT_EQ(all[0], &history[0].updates[0]);
    // Index 2 is 1.1.1, the first update of the branch forked from 1.1, so the pointer reaches
    // into the nested vectors too.
    EXPECT_EQ(all[2], &history[0].updates[1].branches[0].updates[0]);
}

TEST(UIHelperLists, VersionListForAnInstallationHoldsOnlyMajorUpdates)
{
    std::vector<BranchUpdates> history = forked_history();
    std::vector<const Update *> updates;
    std::vector<std::string> texts;
    std::unique_ptr<Update> placeholder;
    // False asks for the list of an installation. It has no placeholder, so the pointer stays
    // null, and texts[i] names updates[i].
    UIHelper::make_version_list(history, updates, texts, placeholder, false);
    EXPECT_EQ(placeholder, nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{"1.0-1", "1.1.1-1", "1.1.2.1-1", "2.0-1"}));
    EXPECT_EQ(versions(updates), texts);

    // Without a major update both lists stay empty and no entry stands in for the missing choice.
    // They are cleared first so that nothing of the previous call can pass for this one's result.
    std::vector<BranchUpdates> minor_only = {branch("main", {update("1.0", false), update("1.1", false)})};
    updates.clear();
    texts.clear();
    UIHelper::make_version_list(minor_only, updates, texts, placeholder, false);
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(texts.empty());
}

TEST(UIHelperLists, VersionListForAnUpgradeStartsWithTheDoNotUpgradePlaceholder)
{
    // None of these is major, so an installation would offer none of them, while an upgrade lists
    // all three. The modifiers show up as "> " and "< " in front of the version.
    std::vector<BranchUpdates> history = {
        branch("main", {update("1.0", false), update("1.1", false, {}, VersionRelease::bigger),
                        update("1.2", false, {}, VersionRelease::smaller)})};
    std::vector<const Update *> updates;
    std::vector<std::string> texts;
    // Owns the extra first entry. The list holds only a bare pointer to it, so this object has to
    // live as long as the list is used.
    std::unique_ptr<Update> placeholder;
    UIHelper::make_version_list(history, updates, texts, placeholder, true);
    EXPECT_EQ(texts, (std::vector<std::string>{"do not upgrade", "1.0-1", "> 1.1-1", "< 1.2-1"}));
    // These two checks end the test on failure, because the lines below read updates[0] and follow
    // the placeholder.
    ASSERT_EQ(updates.size(), 4u);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(updates[0], placeholder.get());
    // The record and the list word differ.
    EXPECT_EQ(placeholder->description, "do not update");
    // An empty version would read "-" as text, so the list word cannot come from it.
    EXPECT_TRUE(placeholder->version.empty());
    EXPECT_EQ(placeholder->version.modifier, VersionRelease::none);
    EXPECT_FALSE(placeholder->has_major || placeholder->has_minor);
    EXPECT_EQ(placeholder->size_major + placeholder->size_minor, 0);
    EXPECT_TRUE(placeholder->branches.empty() && placeholder->components.empty() && placeholder->date.empty());
}

// A component the update gives, named after its id, as "C3" for 3. Parent 0 means the top level;
// an empty major_package takes the component and all below it out of the tree.
Component component(int id, int parent, bool hidden = false, const char *major_package = "pkg")
{
    Component made(id, "C" + std::to_string(id), "", "", major_package, "", 10, false, hidden, 2, parent);
    made.available = true;
    return made;
}

// Neither installed nor given by the update read.
Component unavailable(Component made)
{
    made.available = false;
    return made;
}

// Not given by the update, but installed as 1.0-1, which is enough to keep it when the tree is
// pruned.
Component installed(Component made)
{
    made.available = false;
    VersionRelease version;
    version.version = "1.0";
    version.release = "1";
    made.add_installed_version(version, version);
    return made;
}

// The tree as "id(children) id" with the root's children at the top level.
std::string shape(const ComponentTreeNode &node)
{
    std::string text;
    // Only the children's components are read, because the root's own component is null. A root
    // without children gives an empty string.
    for (const ComponentTreeNode &child : node.children) {
        if (!text.empty())
            text += " ";
        text += std::to_string(child.component->component_id);
        if (!child.children.empty())
            text += "(" + shape(child) + ")";
    }
    return text;
}

TEST(UIHelperLists, ComponentTreeHangsEachComponentBelowItsNearestVisibleAncestor)
{
    struct Case {
        const char *name;
        std::vector<Component> components;
        std::string tree;
    };
    // In the row with the later pass the map yields 2, 3, 9, 10. The first pass finds no 9 for 2
    // and 3, then places 9 and puts 10 below it; the next pass adds 2 and 3, hence "9(10 2 3)". In
    // the cycle rows no pass ever finds a place for the members, and building still has to end.
    const Case cases[] = {
        {"parents and children", {component(1, 0), component(2, 1), component(3, 1), component(4, 3)}, "1(2 3(4))"},
        {"a hidden top-level component's children stand at the top",
         {component(1, 0, true), component(2, 1), component(3, 2), component(5, 0)}, "2(3) 5"},
        {"a chain of hidden ancestors is passed over",
         {component(1, 0), component(2, 1, true), component(3, 2, true), component(4, 3)}, "1(4)"},
        {"a parent without a major package takes its descendants out",
         {component(1, 0), component(2, 1, false, ""), component(3, 2), component(4, 3), component(5, 1)}, "1(5)"},
        {"an unknown parent id leaves the component out", {component(1, 0), component(2, 7)}, "1"},
        {"a parent id naming nothing behind a hidden parent", {component(1, 9, true), component(2, 1)}, ""},
        {"a parent inserted in a later pass puts the child after its earlier siblings",
         {component(2, 9), component(3, 9), component(9, 0), component(10, 9)}, "9(10 2 3)"},
        {"a cycle of visible parents is left out", {component(1, 0), component(2, 3), component(3, 2)}, "1"},
        {"a cycle of hidden parents ends the walk",
         {component(1, 2, true), component(2, 1, true), component(3, 1), component(4, 0)}, "4"},
        {"one the update does not give is left out, unless installed or a parent of one shown",
         {unavailable(component(1, 0)), unavailable(component(2, 1)), component(3, 1), installed(component(4, 1)),
          unavailable(component(5, 0))},
         "1(3 4)"},
    };
    for (const Case &c : cases) {
        // The map sorts by id, so the tree is built in ascending order of ids however the row
        // lists them.
        std::map<int, Component> components;
        for (const Component &each : c.components)
            components[each.component_id] = each;
        ComponentTreeNode root;
        UIHelper::build_component_tree(components, root);
        // Each row is pruned, and those whose components are all available must come through
        // unchanged. In the last row 1 is kept for its children 3 and 4, while 2 and 5 have
        // nothing that holds them.
        UIHelper::prune_unavailable(root);
        EXPECT_EQ(shape(root), c.tree) << c.name;
        EXPECT_EQ(root.component, nullptr) << c.name;
    }
}

TEST(UIHelperLists, PruningWaitsForEveryDistributiveAndKeepsTheTicked)
{
    // The product's root and a required library come from a distributive
    // without the update; the tools that need both come from another.
    Component library = unavailable(component(2, 1));
    // The tick alone keeps 2. Component 3 has the same parent and is just as unavailable, but it
    // is not ticked and goes.
    library.selected = true;
    std::map<int, Component> server{{1, unavailable(component(1, 0))}, {2, library}, {3, unavailable(component(3, 1))}};
    std::map<int, Component> tools{{4, component(4, 1)}};
    ComponentTreeNode root;
    // Component 4 has its parent in the other map, so it finds a place only because 1 already
    // hangs in the shared root. Pruning follows both builds, when every child that could hold a
    // parent is in the tree.
    UIHelper::build_component_tree(server, root);
    UIHelper::build_component_tree(tools, root);
    UIHelper::prune_unavailable(root);
    EXPECT_EQ(shape(root), "1(2 4)");
}

TEST(UIHelperLists, TreeNodesPointIntoTheComponentMap)
{
    std::map<int, Component> components{{1, component(1, 0)}, {2, component(2, 1)}};
    ComponentTreeNode root;
    UIHelper::build_component_tree(components, root);
    ASSERT_EQ(shape(root), "1(2)");
    // Compares addresses, not contents: a change to a component in the map is seen through the
    // tree, and the map has to outlive it.
    EXPECT_EQ(root.children[0].component, &components[1]);
    EXPECT_EQ(root.children[0].children[0].component, &components[2]);
}

TEST(UIHelperLists, InsertingTellsWhetherTheParentWasFound)
{
    std::map<int, Component> components{{1, component(1, 0)}, {2, component(2, 1)}, {3, component(3, 2)}};
    ComponentTreeNode root;
    ASSERT_TRUE(UIHelper::insert_into_component_tree(root, &components[1], 0));
    ASSERT_TRUE(UIHelper::insert_into_component_tree(root, &components[2], 1));

    bool found = false;
    // The result tells whether a node was added, the flag whether the parent exists. Only together
    // do they tell a duplicate from an orphan, as both return false.
    EXPECT_TRUE(UIHelper::insert_into_component_tree(root, &components[3], 2, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(shape(root), "1(2(3))");

    // The same id below the same parent changes nothing.
    found = false;
    // Another object with the same id, which shows that duplicates are recognised by id and not by
    // address.
    Component again = component(3, 2);
    EXPECT_FALSE(UIHelper::insert_into_component_tree(root, &again, 2, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(shape(root), "1(2(3))");

    // No such parent: the flag is left as it was.
    found = true;
    Component orphan = component(4, 8);
    EXPECT_FALSE(UIHelper::insert_into_component_tree(root, &orphan, 8, &found));
    EXPECT_TRUE(found);
    // The call does not clear the flag when the parent is missing, so a caller has to reset it
    // before each call; a true left over from an earlier one would read as found.
    found = false;
    EXPECT_FALSE(UIHelper::insert_into_component_tree(root, &orphan, 8, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(shape(root), "1(2(3))");
}

TEST(UIHelperLists, SelectedComponentsAreLoggedWithTheirActions)
{
    Distributive first(1, "Server", "", false), second(2, "Agent", "", false);
    // Filled in the order 3, 1, 2, while the log lists by ascending id. Two distributives share
    // one heading and keep their order in the vector.
    first.components[3] = component(3, 0);
    first.components[3].action = Component::action_download;
    first.components[1] = component(1, 0);
    first.components[1].action = Component::action_none;
    first.components[2] = component(2, 0);
    // Marked for removal but not selected, so it must not appear in the log.
    first.components[2].marked_for_removal = true;
    // Its action is not set here; the expected "do_install" is what a newly made component
    // carries.
    second.components[7] = component(7, 0);
    // The ticks are set before the distributives are moved into the vector, while these addresses
    // still name the objects to be logged.
    for (Component *c : {&first.components[1], &first.components[3], &second.components[7]})
        c->selected = true;
    std::vector<Distributive> distributives;
    distributives.push_back(std::move(first));
    distributives.push_back(std::move(second));

    LogCapture log;
    UIHelper::log_selected_components(&distributives);
    std::vector<std::pair<std::string, int>> expected = {{"\tSelected next components:", 1},
                                                         {"\t\tC1 - do_nothing", 1},
                                                         {"\t\tC3 - do_download", 1},
                                                         {"\t\tC7 - do_install", 1}};
    EXPECT_EQ(log.lines, expected);
}

}
