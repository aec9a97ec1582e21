/*
 * Checks how the installer settles dependencies between components: one that a staying or coming
 * component needs is selected for install or kept from removal. lay_out() turns a compact graph
 * into the distributives and dependents of a bare Checker, check_cross_requirements() changes them
 * in place, and state_of() writes the outcome as text to compare. The logged changes are compared
 * too, since they show the order in which the components were settled. A second test asks
 * is_component_required() directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Installer.h"
#include "LogCapture.h"
#include "VersionValue.h"

namespace {

// The real checker over distributives and dependencies a test lays out.
class Checker : public Installer
{
public:
    // Every collaborator is null, so a test here can use only operations that get by with
    // distributives and dependents.
    Checker() : Installer(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
    using Installer::dependents;
    using Installer::distributives;
};

// A component by its state: "I" installed, "S" selected, "R" marked for
// removal, "A" available, in any combination.
struct Node {
    // Counts from 1: lay_out() stores the component at index distributive - 1.
    int distributive;
    int id;
    const char *state;
};

struct Graph {
    const char *name;
    std::vector<Node> components;
    // The key is the required component and the values are those that need it: {2, {1}} says that
    // 1 needs 2. The value -1 makes the key always required.
    std::map<int, std::vector<int>> dependents;
    // When true, a component whose state the check changes also loses its "A"; untouched ones keep
    // it, as c4 does in the last graph.
    bool also_clear;
    // Every component's state afterwards, "<distributive>.<id>:<state>" in order.
    const char *after;
    // The log lines of the changes, whole and in order, with their two leading tabs.
    std::vector<std::string> changes;
};

bool has(const char *state, char flag)
{
    return std::string(state).find(flag) != std::string::npos;
}

void lay_out(Checker &checker, const Graph &graph)
{
    for (const Node &node : graph.components) {
        // Fills up to the wanted number, so a node in distributive 2 finds its place even if
        // nothing was put in 1. The ids run 1, 2 and so on, matching the position.
        while (checker.distributives.size() < static_cast<std::size_t>(node.distributive))
            checker.distributives.emplace_back(static_cast<int>(checker.distributives.size()) + 1, "D", "", false);
        Component component(node.id, "c" + std::to_string(node.id), "", "app", "", "", 0, false, false,
                            Component::action_install, 0);
        // Being installed is not a flag but a non-empty list of installed versions, so one version
        // is enough to stand for it.
        if (has(node.state, 'I'))
            component.add_installed_version(vr("1.0", "1"), vr("1.0", "1"));
        component.selected = has(node.state, 'S');
        component.marked_for_removal = has(node.state, 'R');
        component.available = has(node.state, 'A');
        checker.distributives[node.distributive - 1].components[node.id] = component;
    }
    checker.dependents = graph.dependents;
}

std::string state_of(Checker &checker)
{
    // The letters come out as I, S, R, A whatever their order in the node, and a component with
    // none of them ends at the colon, as in "1.2:".
    std::string text;
    for (const Distributive &distributive : checker.distributives)
        for (const auto &entry : distributive.components) {
            const Component &c = entry.second;
            text += (text.empty() ? "" : " ") + std::to_string(distributive.distributive_id) + "." +
                    std::to_string(entry.first) + ":" + (c.get_installed_versions().empty() ? "" : "I") +
                    (c.selected ? "S" : "") + (c.marked_for_removal ? "R" : "") + (c.available ? "A" : "");
        }
    return text;
}

TEST(InstallerRequirements, DependencyGraphs)
{
    // In "removal kept for a staying dependent", c1 is installed and not leaving, so c2 goes from
    // "IRA" to "IA": the removal mark is dropped, and "A" stays because also_clear is false.
    const Graph graphs[] = {
        {"always required", {{1, 1, "A"}}, {{1, {-1}}}, false, "1.1:SA",
         {"\t\tcomponent 'c1' was set for install (required by '')"}},
        {"nothing requires it", {{1, 1, ""}, {1, 2, "S"}}, {{1, {3}}}, false, "1.1: 1.2:S", {}},
        // 1 needs 2 and 2 needs 3; 3 is picked up in the same pass after 2.
        {"chain visited in dependency order", {{1, 1, "S"}, {1, 2, ""}, {1, 3, ""}}, {{2, {1}}, {3, {2}}}, false,
         "1.1:S 1.2:S 1.3:S",
         {"\t\tcomponent 'c2' was set for install (required by 'c1')",
          "\t\tcomponent 'c3' was set for install (required by 'c2')"}},
        // 3 needs 2 and 2 needs 1; 1 is only reached in the next pass.
        {"chain visited against dependency order", {{1, 1, ""}, {1, 2, ""}, {1, 3, "S"}}, {{1, {2}}, {2, {3}}},
         false, "1.1:S 1.2:S 1.3:S",
         {"\t\tcomponent 'c2' was set for install (required by 'c3')",
          "\t\tcomponent 'c1' was set for install (required by 'c2')"}},
        {"across distributives", {{1, 1, "S"}, {2, 5, ""}}, {{5, {1}}}, false, "1.1:S 2.5:S",
         {"\t\tcomponent 'c5' was set for install (required by 'c1')"}},
        {"installed dependent staying", {{1, 1, "I"}, {1, 2, ""}}, {{2, {1}}}, false, "1.1:I 1.2:S",
         {"\t\tcomponent 'c2' was set for install (required by 'c1')"}},
        {"installed dependent leaving", {{1, 1, "IR"}, {1, 2, ""}}, {{2, {1}}}, false, "1.1:IR 1.2:", {}},
        {"removal kept for a staying dependent", {{1, 1, "I"}, {1, 2, "IRA"}}, {{2, {1}}}, false, "1.1:I 1.2:IA",
         {"\t\tcomponent 'c2' will not be uninstalled (required by 'c1')"}},
        {"removal kept for a coming dependent", {{1, 1, "S"}, {1, 2, "IR"}}, {{2, {1}}}, false, "1.1:S 1.2:I",
         {"\t\tcomponent 'c2' will not be uninstalled (required by 'c1')"}},
        {"both leaving", {{1, 1, "IR"}, {1, 2, "IR"}}, {{2, {1}}}, false, "1.1:IR 1.2:IR", {}},
        {"unknown dependent ignored", {{1, 2, ""}}, {{2, {99}}}, false, "1.2:", {}},
        // Only the first distributive holding an id is asked.
        {"id in two distributives", {{1, 5, ""}, {1, 7, "A"}, {2, 5, "S"}}, {{7, {5}}}, false, "1.5: 1.7:A 2.5:S",
         {}},
        // The name is the one of the dependent that counts.
        {"second dependent counts", {{1, 1, ""}, {1, 2, "S"}, {1, 3, ""}}, {{3, {1, 2}}}, false, "1.1: 1.2:S 1.3:S",
         {"\t\tcomponent 'c3' was set for install (required by 'c2')"}},
        {"what it changes becomes unavailable",
         {{1, 1, "SA"}, {1, 2, "A"}, {1, 3, "IRA"}, {1, 4, "A"}}, {{2, {1}}, {3, {1}}}, true,
         "1.1:SA 1.2:S 1.3:I 1.4:A",
         {"\t\tcomponent 'c2' was set for install (required by 'c1')",
          "\t\tcomponent 'c3' will not be uninstalled (required by 'c1')"}},
    };
    for (const Graph &graph : graphs) {
        Checker checker;
        lay_out(checker, graph);
        // Created after lay_out(), so it holds only what the check itself logs.
        LogCapture log;
        checker.check_cross_requirements(graph.also_clear);
        EXPECT_EQ(state_of(checker), graph.after) << graph.name;

        std::vector<std::string> changes;
        // Changes are logged at level 10; the heading has level 2 and is checked separately below.
        for (const auto &line : log.lines)
            if (line.second == 10)
                changes.push_back(line.first);
        EXPECT_EQ(changes, graph.changes) << graph.name;
        EXPECT_TRUE(log.has("# Check components cross requirements", 2)) << graph.name;
    }
}

TEST(InstallerRequirements, IsComponentRequired)
{
    Checker checker;
    // c2 stays and c3 leaves. Component 1 is needed by c2, 4 by c3, and 5 always. Neither 4 nor 5
    // is laid out, so their answers come from dependents and the state of the dependent alone.
    lay_out(checker, {"", {{1, 1, ""}, {1, 2, "I"}, {1, 3, "IR"}}, {{1, {2}}, {4, {3}}, {5, {-1}}}, false, "", {}});

    std::string name = "untouched";
    EXPECT_TRUE(checker.is_component_required(1, &name));
    EXPECT_EQ(name, "c2");
    // The dependent's name is given even when it does not count.
    name = "untouched";
    EXPECT_FALSE(checker.is_component_required(4, &name));
    EXPECT_EQ(name, "c3");
    name = "untouched";
    EXPECT_TRUE(checker.is_component_required(5, &name));
    // 6 has no entry in dependents. Neither it nor the always required 5 has a dependent to name,
    // so the name is left as it was.
    EXPECT_FALSE(checker.is_component_required(6, &name));
    EXPECT_EQ(name, "untouched");
    // A null pointer is accepted when the name is not wanted.
    EXPECT_TRUE(checker.is_component_required(1, nullptr));
    // Asking inserts nothing.
    EXPECT_EQ(checker.distributives[0].components.size(), 3u);
}

}
