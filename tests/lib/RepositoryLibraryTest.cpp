/*
 * Checks how Repository reads library.xml: the list of distributives, the components of one
 * distributive with their fields, and the dependencies between components. Each test describes the
 * library with a RepoBuilder, and init() of the RepositoryRun has to come before the first read.
 * Several tests hand over a container that already holds something, because the readers differ in
 * whether they empty it or add to it. Repeated elements are a second theme, as distributives and
 * components treat an empty repeat differently.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Distributive.h"
#include "FailureOf.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"

namespace {

std::vector<Distributive> distributives_of(RepoBuilder repo)
{
    RepositoryRun run(repo);
    run.init();
    // The default element stands for what an earlier call left behind; the caller sees it gone
    // when it counts only the distributives of the library.
    std::vector<Distributive> list(1);
    run.repository.get_distributives(list);
    return list;
}

std::string distributives_failure(RepoBuilder repo)
{
    RepositoryRun run(repo);
    // Kept outside failure_of(), so the text returned can only come from reading the
    // distributives.
    run.init();
    std::vector<Distributive> list;
    return failure_of([&] { run.repository.get_distributives(list); }, "get_distributives at ../lib/Repository:");
}

TEST(RepositoryLibrary, DistributivesInFileOrder)
{
    RepoBuilder repo;
    // Names the distributive that gets the selfupdate flag: -4 has it below and 2 does not. A
    // negative id is valid.
    repo.selfupdate(-4);
    repo.distributive(2, "Server", "The server").field("name", "").field("description", "");
    // A later name that has text does replace the earlier one, so "Setup" becomes "Setup program".
    repo.distributive(-4, "Setup").field("name", "Setup program");
    std::vector<Distributive> list = distributives_of(std::move(repo));

    // The list is emptied first; an empty later name or description keeps the earlier.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].distributive_id, 2);
    EXPECT_EQ(list[0].name, "Server");
    EXPECT_EQ(list[0].description, "The server");
    EXPECT_FALSE(list[0].selfupdate);
    EXPECT_EQ(list[1].distributive_id, -4);
    EXPECT_EQ(list[1].name, "Setup program");
    EXPECT_TRUE(list[1].selfupdate);
}

TEST(RepositoryLibrary, IncompleteOrMissingDistributives)
{
    // A library with no distributives is a failure and not an empty list.
    EXPECT_EQ(distributives_failure(RepoBuilder()), "Empty product list in library.xml");

    RepoBuilder no_id;
    // Written as raw text because distributive() takes an id. The missing id shows up as 0 in the
    // message.
    no_id.text("library.xml", "<library version=\"1.0\"><distributives><distributive><name>Server</name>"
                              "</distributive></distributives></library>");
    EXPECT_EQ(distributives_failure(std::move(no_id)), "Incomplete product definition id=0, name='Server'");

    RepoBuilder no_name;
    // The first distributive is complete, yet the one without a name fails the whole call.
    no_name.distributive(1, "Server").distributive(3, "");
    EXPECT_EQ(distributives_failure(std::move(no_name)), "Incomplete product definition id=3, name=''");
}

TEST(RepositoryLibrary, ComponentFields)
{
    RepoBuilder repo;
    // The blank and the plus sign in " +10" are accepted and give 10, and an element the reader
    // does not know is passed over without a failure.
    repo.distributive(1, "Server")
        .component(220, "Management server",
                   {{"type", "server"},
                    {"description", "The server"},
                    {"action", "install"},
                    {"install_priority", " +10"},
                    {"super_component_id", "219"},
                    {"hidden", "true"},
                    {"major_package", "zem-mn"},
                    {"major_package_upgrade_code", "UC1"},
                    {"can_have_many_versions", "true"},
                    {"unknown", "ignored"}})
        .component(221, "Agent");
    RepositoryRun run(repo);
    run.init();
    std::map<int, Component> components;
    // Component 5 is not in the library and must survive the call: get_components adds to the map,
    // so 5, 220 and 221 make three entries. The caller has to empty the map if it wants only the
    // library's components.
    components[5] = Component();
    run.repository.get_components(1, components);

    ASSERT_EQ(components.size(), 3u);
    EXPECT_EQ(components.count(5), 1u);
    const Component &server = components[220];
    EXPECT_EQ(server.component_id, 220);
    EXPECT_EQ(server.name, "Management server");
    EXPECT_EQ(server.type, "server");
    EXPECT_EQ(server.description, "The server");
    EXPECT_EQ(server.action, 2);
    EXPECT_EQ(server.install_priority, 10);
    EXPECT_EQ(server.super_component_id, 219);
    EXPECT_TRUE(server.hidden);
    EXPECT_EQ(server.major_package, "zem-mn");
    EXPECT_EQ(server.major_package_upgrade_code, "UC1");
    EXPECT_TRUE(server.can_have_many_versions);

    // Elements that are absent leave 0, false or an empty string.
    const Component &agent = components[221];
    EXPECT_EQ(agent.action, 0);
    EXPECT_EQ(agent.install_priority, 0);
    EXPECT_FALSE(agent.hidden);
    EXPECT_FALSE(agent.can_have_many_versions);
    EXPECT_EQ(agent.major_package, "");
}

TEST(RepositoryLibrary, ComponentWordsFlagsAndRepeats)
{
    struct Case {
        RepoBuilder::Fields fields;
        int action;
        bool hidden;
        std::string name;
    };
    // Action words must match exactly: "Install" leaves 0, where "install" gives 2 and "download"
    // 1. An unknown word changes nothing, so "bogus" after "install" still gives 2, while a known
    // later word replaces the earlier. A flag is set only by "true" in lower case, and a later
    // "false" clears it again.
    const Case cases[] = {
        {{{"action", "download"}}, 1, false, "C"},
        {{{"action", "Install"}}, 0, false, "C"},
        {{{"action", "install"}, {"action", "bogus"}}, 2, false, "C"},
        {{{"action", "install"}, {"action", "download"}}, 1, false, "C"},
        {{{"hidden", "TRUE"}}, 0, false, "C"},
        {{{"hidden", "1"}}, 0, false, "C"},
        {{{"hidden", "true"}, {"hidden", "false"}}, 0, false, "C"},
        {{{"hidden", "true"}}, 0, true, "C"},
        // A later text element wins even when empty.
        {{{"name", ""}}, 0, false, ""},
        {{{"name", "D"}}, 0, false, "D"},
    };
    for (const Case &c : cases) {
        RepoBuilder repo;
        // The component already has the name "C", so a name among the fields is a second element.
        // An empty one clears the name here, whereas a distributive would keep its earlier name.
        repo.distributive(1, "Server").component(7, "C", c.fields);
        RepositoryRun run(repo);
        run.init();
        std::map<int, Component> components;
        run.repository.get_components(1, components);
        std::string label = c.fields[0].first + "=" + c.fields[0].second;
        ASSERT_EQ(components.count(7), 1u) << label;
        EXPECT_EQ(components[7].action, c.action) << label;
        EXPECT_EQ(components[7].hidden, c.hidden) << label;
        EXPECT_EQ(components[7].name, c.name) << label;
    }
}

TEST(RepositoryLibrary, ComponentsSelectedByNumericDistributiveId)
{
    RepoBuilder repo;
    // Comes first in the file, so a reader that took the first distributive it met would return
    // 300.
    repo.distributive(2, "Other").component(300, "other");
    // Blanks and leading zeros still name distributive 1.
    repo.distributive(1, "Server").field("distributive_id", " 001 ").component(220, "first").component(222, "third");
    RepositoryRun run(repo);
    run.init();

    std::map<int, Component> components;
    run.repository.get_components(1, components);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[220].name, "first");
    EXPECT_EQ(components[222].name, "third");

    std::map<int, Component> none;
    // An unknown distributive adds nothing and raises no failure.
    run.repository.get_components(9, none);
    EXPECT_TRUE(none.empty());
}

TEST(RepositoryLibrary, ComponentDependencies)
{
    RepoBuilder repo;
    repo.distributive(1, "Server");
    repo.dependency(220, 205).dependency(220, 206).dependency(221, 212);
    // Only a required id: always required; neither: -1 under -1.
    repo.dependency(5, std::nullopt).dependency(std::nullopt, std::nullopt);
    RepositoryRun run(repo);
    run.init();
    // The entry under 99 must be gone afterwards: unlike get_components, this reader empties the
    // map before filling it.
    std::map<int, std::vector<int>> dependents = {{99, {1}}};
    run.repository.get_component_dependencies(dependents);
    // The first id of a pair is the key and the second is appended to its list in file order, so
    // (220, 205) and (220, 206) become 220 with 205, 206. A missing id on either side is stored as
    // -1.
    const std::map<int, std::vector<int>> expected = {{-1, {-1}}, {5, {-1}}, {220, {205, 206}}, {221, {212}}};
    EXPECT_EQ(dependents, expected);

    RepositoryRun none(RepoBuilder().distributive(1, "Server"));
    none.init();
    // The map still holds the four keys from above, so this shows that it is emptied even when the
    // library lists no dependencies.
    none.repository.get_component_dependencies(dependents);
    EXPECT_TRUE(dependents.empty());
}

}
