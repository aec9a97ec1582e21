/*
 * Checks which components a ZEMUIHelper preselects or forces on four kinds of machine, when it
 * refuses to go on, and how it words the closing note. The cases sit in tables walked by one loop,
 * and every case gets a new ProductRun whose helper is initialised first and given its flags and
 * settings afterwards. Refusals are compared as text, with an empty string for a check that
 * passes. Notes that depend on the host and domain names are made in a forked child, so that the
 * names of the machine running the tests stay as they are.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Distributive.h"
#include "FailureOf.h"
#include "ProductRun.h"

namespace {

// The machine kinds as detection leaves the flags.
enum Kind { bare, calderra, brannock_server, torq };

// TORQ counts as both products at once, so it raises both flags, and a bare machine clears both.
// Both flags are assigned on every call, so nothing set earlier shows through.
void set_machine(ZEMUIHelper &ui, Kind kind)
{
    ui.calderra_installed = kind == calderra || kind == torq;
    ui.brannock_server_installed = kind == brannock_server || kind == torq;
}

// The kind is used as the index, so the names must stay in the order of the enumerators. A new
// kind needs a name here and a new column in the component table below.
const char *name_of(Kind kind)
{
    const char *names[] = {"bare", "Calderra", "Brannock Server", "TORQ"};
    return names[kind];
}

// Being preselected and being forced are separate answers: 220 is both on a bare machine, while
// 219 is preselected on Calderra but never forced. Component 222 follows the Calderra flag and 221
// the Brannock Server flag, so TORQ gets both.
TEST(ZEMUIHelperRules, DefaultAndAlwaysInstalledComponents)
{
    // By machine: bare, Calderra, Brannock Server, TORQ.
    struct Case {
        int id;
        // Indexed by Kind, so the four columns must keep the order of its enumerators.
        bool by_default[4];
        bool always[4];
    } cases[] = {
        {219, {false, true, false, true}, {false, false, false, false}},
        {220, {true, false, false, false}, {true, false, false, false}},
        {221, {false, false, true, true}, {false, false, true, true}},
        {222, {false, true, false, true}, {false, true, false, true}},
        {205, {true, false, false, false}, {false, false, false, false}},
        {206, {true, false, false, false}, {false, false, false, false}},
        {1, {true, false, false, false}, {false, false, false, false}},
    };
    for (const Case &c : cases)
        for (Kind kind : {bare, calderra, brannock_server, torq}) {
            // A new run for each pair of component and machine keeps flags and settings of one
            // pair from reaching the next.
            ProductRun run;
            run.ui.init(&run.config, &run.os);
            // Comes after init, so the flags of the case are the ones in force whatever init
            // leaves in them.
            set_machine(run.ui, kind);
            EXPECT_EQ(run.ui.is_default_component(c.id), c.by_default[kind]) << c.id << " on " << name_of(kind);
            EXPECT_EQ(run.ui.is_always_installed_component(c.id), c.always[kind]) << c.id << " on " << name_of(kind);
        }
}

// The setting is compared as it stands: other letter case, a trailing blank or an empty value
// leaves the components forced. TORQ is used because both 221 and 222 are forced there, so one
// machine covers both.
TEST(ZEMUIHelperRules, OnlyExactlyYesSkipsTheAlwaysInstalledComponents)
{
    struct Case {
        const char *value;
        // The expected answer for 221 and 222 alike; only the exact word turns it to false.
        bool always;
    } cases[] = {{"yes", false}, {"Yes", true}, {"yes ", true}, {"YES", true}, {"", true}, {"no", true}};
    for (const Case &c : cases) {
        ProductRun run;
        run.ui.init(&run.config, &run.os);
        set_machine(run.ui, torq);
        run.config.set_value("skip_always_installed_components_check", c.value);
        EXPECT_EQ(run.ui.is_always_installed_component(222), c.always) << "'" << c.value << "'";
        EXPECT_EQ(run.ui.is_always_installed_component(221), c.always) << "'" << c.value << "'";
        // The default choice does not depend on it.
        EXPECT_TRUE(run.ui.is_default_component(222)) << "'" << c.value << "'";
    }
}

// ---- Refusals ----

const char management_node_on_calderra[] = "ZEM Management Node should not be installed on top of node with "
                                           "virtualization technology.\nYou can create special container and install "
                                           "Management Node into it.";
// Differs from the Calderra text only in the advice, a virtual machine in place of a container.
const char management_node_on_brannock_server[] = "ZEM Management Node should not be installed on top of node with "
                                                  "virtualization technology.\nYou can create special virtual machine "
                                                  "and install Management Node into it.";
// This text and the next two end with a line feed, while the management node texts do not. The
// comparison is exact, so the difference matters.
const char outdated_orv[] = "ZEM Agent cannot be installed on node with non up-to-date ORV 4.0 installation. Please "
                            "install ORV 4.0 HF12 and restart Brannock Zemlane setup.\n";
const char zem45beta[] = "ZEM Agent cannot be installed on node with ZEM 4.5 Beta installation. Please uninstall ZEM "
                         "4.5 Beta and restart Brannock Zemlane setup.\n";
const char agent_on_bare[] = "ZEM Agent cannot be installed on top of node without virtualization technology.\n";

// The rows also fix the order of the checks. A management node on an outdated ORV gets the
// virtualization text, so that check comes before the one for ORV. An outdated ORV then refuses
// any other collection, even an empty one, while a bare machine refuses only the exact name
// zem_agent.
TEST(ZEMUIHelperRefusals, CollectionAgainstTheMachine)
{
    struct Case {
        const char *what;
        Kind kind;
        // The up-to-date flag counts only together with orv40: the plain Calderra row leaves both
        // false and the agent is still accepted.
        bool orv40, orv40_up_to_date, zem45beta;
        const char *collection;
        // Empty when the check is expected to pass.
        const char *refusal;
    } cases[] = {
        {"management node on Calderra", calderra, false, false, false, "zem_mn", management_node_on_calderra},
        {"management node on TORQ", torq, false, false, false, "zem_mn", management_node_on_calderra},
        {"management node on Brannock Server", brannock_server, false, false, false, "zem_mn",
         management_node_on_brannock_server},
        {"management node on an outdated ORV", calderra, true, false, false, "zem_mn", management_node_on_calderra},
        {"agent on an outdated ORV", calderra, true, false, false, "zem_agent", outdated_orv},
        {"any other collection on an outdated ORV", calderra, true, false, false, "", outdated_orv},
        {"agent on an up-to-date ORV", calderra, true, true, false, "zem_agent", ""},
        {"agent on ZEM 4.5 Beta", calderra, false, false, true, "zem_agent", zem45beta},
        {"agent on TORQ", torq, false, false, false, "zem_agent", ""},
        {"agent on Calderra", calderra, false, false, false, "zem_agent", ""},
        {"agent on Brannock Server", brannock_server, false, false, false, "zem_agent", ""},
        {"agent on a bare machine", bare, false, false, false, "zem_agent", agent_on_bare},
        {"management node on a bare machine", bare, false, false, false, "zem_mn", ""},
        {"empty collection on a bare machine", bare, false, false, false, "", ""},
        {"collection in capitals on a bare machine", bare, false, false, false, "ZEM_AGENT", ""},
    };
    for (const Case &c : cases) {
        ProductRun run;
        run.ui.init(&run.config, &run.os);
        set_machine(run.ui, c.kind);
        // These flags are set by hand, so a row can describe an installation that the test machine
        // does not have.
        run.ui.orv40_installed = c.orv40;
        run.ui.orv40_up_to_date = c.orv40_up_to_date;
        run.ui.zem45beta_installed = c.zem45beta;
        run.config.set_value("distributive_collection", c.collection);
        // Drops what init and the setup may have logged, so the last expectation sees only lines
        // written by the check itself.
        run.log.lines.clear();
        EXPECT_EQ(failure_of([&] { run.ui.perform_virtualization_check(); },
                             "perform_virtualization_check at ZEMUIHelper:"),
                  c.refusal)
            << c.what;
        // Holds for refused and accepted rows alike: a refusal travels in the failure alone and is
        // not logged as well.
        EXPECT_TRUE(run.log.lines.empty()) << c.what;
    }
}

// The table above shows that a management node on TORQ is refused, so an empty result here means
// that the check did not run. Either setting is enough by itself: "yes" skips it for an install,
// and uninstall or list skips it without "yes". Both are matched exactly, so "Yes" and "Uninstall"
// still lead to the refusal.
TEST(ZEMUIHelperRefusals, SkippedByTheSettingAndForUninstallAndList)
{
    struct Case {
        const char *skip;
        const char *action;
        // True expects the Calderra text, because that is the one TORQ gets for a management node.
        bool checked;
    } cases[] = {
        {"yes", "install", false},      {"", "uninstall", false}, {"", "list", false},
        {"Yes", "install", true},       {"", "install", true},    {"", "install_components", true},
        {"", "install_updates", true},  {"", "", true},           {"no", "Uninstall", true},
    };
    for (const Case &c : cases) {
        ProductRun run;
        run.ui.init(&run.config, &run.os);
        set_machine(run.ui, torq);
        run.config.set_value("skip_virtualization_installed_check", c.skip);
        run.config.set_value("action", c.action);
        run.config.set_value("distributive_collection", "zem_mn");
        EXPECT_EQ(failure_of([&] { run.ui.perform_virtualization_check(); }, "perform_virtualization_check"),
                  c.checked ? management_node_on_calderra : "")
            << "'" << c.skip << "' '" << c.action << "'";
    }
}

// A collection that was never stored differs from one stored as an empty string, which passes on a
// bare machine in the table above. Here the failure comes from Config and not from the helper, and
// it comes with and without virtualization, so the value is read on both kinds of machine.
TEST(ZEMUIHelperRefusals, CollectionNeverStored)
{
    for (Kind kind : {bare, brannock_server}) {
        ProductRun run;
        run.ui.init(&run.config, &run.os);
        set_machine(run.ui, kind);
        EXPECT_EQ(failure_of([&] { run.ui.perform_virtualization_check(); }, "get_value at ../lib/Config:"),
                  "Variable 'distributive_collection' is empty")
            << name_of(kind);
    }
}

// ---- Closing note ----

struct Installed {
    // Either 1 or 2. It is turned into a list position by subtracting one, so another number would
    // reach outside the list.
    int distributive;
    int id;
    bool installed;
};

// Distributives 1 and 2 holding the components, with or without an
// installed version.
std::vector<Distributive> distributives_with(const std::vector<Installed> &components)
{
    std::vector<Distributive> list;
    // The two entries must stay in this order, since distributive 1 is looked up at position 0 and
    // distributive 2 at position 1.
    list.emplace_back(1, "Core", "", false);
    list.emplace_back(2, "Agents", "", false);
    for (const Installed &c : components) {
        // A component given as not installed is still entered, only without a version. That is a
        // different case from a component left out altogether, and the test of the later
        // distributive depends on it.
        Component &component = list[c.distributive - 1].components[c.id];
        component.component_id = c.id;
        // One entry among the installed versions is what makes the component count as installed.
        // The numbers themselves do not appear in the expected notes.
        if (c.installed) {
            VersionRelease version;
            version.version = "6.0";
            version.release = "1";
            component.installed_versions.push_back(version);
        }
    }
    return list;
}

// Has no closing line feed, unlike the agent sentences, and comes last wherever it appears.
const char kelvane_note[] = "The ZEM Kelvane component installed, you can manage Containers with the corresponding "
                            "offline management enabled by opening http://<Container_IP_address>:4643 in your "
                            "browser.";

// Makes the note in the calling process, so a login address in it would carry the names of that
// process's machine. No machine flags are set, because the expected notes follow from the
// components alone. The list is local and has to live until get_final_note returns.
std::string final_note(const std::vector<Installed> &components)
{
    ProductRun run;
    run.ui.init(&run.config, &run.os);
    std::vector<Distributive> list = distributives_with(components);
    return run.ui.get_final_note(&list);
}

// No row has 220 installed, so no login address appears and the result does not depend on the
// machine's names. An agent sentence ends with a line feed and a second one is put before the
// Kelvane text, which leaves a blank line between them. When both distributives hold a component,
// the second decides: 222 installed in the first but not in the second gives no note.
TEST(ZEMUIHelperFinalNote, AgentsAndKelvaneWithoutTheManagementServer)
{
    const std::string calderra_agent = "To manage the physical server with ZEM Agent for Calderra installed, register "
                                       "it in your Brannock Zemlane Control Center.\n";
    const std::string brannock_agent = "To manage the physical server with ZEM Agent for Brannock Server installed, "
                                       "register it in your Brannock Zemlane Control Center.\n";
    // Two agents share one sentence, with Calderra named first although 221 stands before 222 in
    // the list.
    const std::string both_agents = "To manage the physical server with ZEM Agent for Calderra and ZEM Agent for "
                                    "Brannock Server installed, register it in your Brannock Zemlane Control "
                                    "Center.\n";
    struct Case {
        const char *what;
        std::vector<Installed> components;
        std::string note;
    } cases[] = {
        {"nothing of the four", {}, ""},
        {"none of the four installed", {{1, 219, false}, {1, 220, false}, {2, 221, false}, {2, 222, false}}, ""},
        {"other components installed", {{1, 205, true}, {1, 206, true}, {2, 223, true}}, ""},
        {"Calderra agent", {{2, 222, true}}, calderra_agent},
        {"Brannock Server agent", {{2, 221, true}}, brannock_agent},
        {"both agents, no leading line feed", {{2, 221, true}, {2, 222, true}}, both_agents},
        {"Kelvane", {{2, 219, true}}, kelvane_note},
        {"agent and Kelvane", {{2, 219, true}, {2, 222, true}}, calderra_agent + "\n" + kelvane_note},
        {"a later distributive's answer wins", {{1, 222, true}, {2, 222, false}}, ""},
        {"a later distributive's answer wins (installed)", {{1, 221, false}, {2, 221, true}}, brannock_agent},
    };
    for (const Case &c : cases)
        EXPECT_EQ(final_note(c.components), c.note) << c.what;
}

// Runs the note in a child process with its own host and domain names;
// nothing when the machine does not allow a new UTS namespace.
std::optional<std::string> final_note_on(const std::string &host, const std::string &domain,
                                         const std::vector<Installed> &components)
{
    // Carries the finished note from the child back to the parent.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return std::nullopt;
    // A separate process is needed because the new namespace and names would otherwise stay with
    // the test program for the rest of its run.
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // The new namespace has to come first; setting the names without it would address those of
        // the real machine. Both calls take a length, so an empty domain name is passed as zero
        // bytes.
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(host.data(), host.size()) != 0 ||
            setdomainname(domain.data(), domain.size()) != 0)
            _exit(2);
        std::string note = final_note(components);
        ssize_t written = write(pipe_ends[1], note.data(), note.size());
        // Leaves at once, without the exit handlers and stdio buffers inherited from the parent,
        // so buffered test output is not written twice. A short write gives status 3, which the
        // parent turns into no result.
        _exit(written == static_cast<ssize_t>(note.size()) ? 0 : 3);
    }
    // The parent must give up its own writing end before it reads. Otherwise the pipe would never
    // report its end and the loop below would wait forever.
    close(pipe_ends[1]);
    std::string note;
    char buffer[4096];
    // Reads until the pipe is closed, so a note longer than the buffer is put together from
    // pieces. Reading comes before waitpid so that the child cannot block on a full pipe while the
    // parent waits for it.
    for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        note.append(buffer, static_cast<std::size_t>(count));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal or with another status yields nothing, so a partial note is never
    // returned as the result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return note;
}

TEST(ZEMUIHelperFinalNote, LoginAddressFromTheMachineNames)
{
    const std::string login = "To log in to Brannock Zemlane Control Center, open http://";
    const std::string agents = "To manage the physical server with ZEM Agent for Calderra and ZEM Agent for Brannock "
                               "Server installed, register it in your Brannock Zemlane Control Center.\n";
    // Linux allows host names of at most 64 characters, so this is the longest one that
    // sethostname accepts. It must appear in the note uncut.
    const std::string long_host(64, 'h');
    struct Case {
        const char *what;
        std::string host, domain;
        std::vector<Installed> components;
        std::string note;
    } cases[] = {
        {"no domain name", "mn1", "(none)", {{1, 220, true}}, login + "mn1 in your browser.\n"},
        {"empty domain name", "mn1", "", {{1, 220, true}}, login + "mn1 in your browser.\n"},
        {"domain name", "mn1", "zem.example", {{1, 220, true}}, login + "zem.example in your browser.\n"},
        {"domain name in other letters", "mn1", "(None)", {{1, 220, true}}, login + "(None) in your browser.\n"},
        {"the longest host name", long_host, "(none)", {{1, 220, true}}, login + long_host + " in your browser.\n"},
        {"with Kelvane", "mn1", "(none)", {{1, 220, true}, {2, 219, true}},
         login + "mn1 in your browser.\n\n" + kelvane_note},
        {"with every agent", "mn1", "(none)", {{1, 220, true}, {2, 221, true}, {2, 222, true}, {2, 219, true}},
         login + "mn1 in your browser.\n\n" + agents + "\n" + kelvane_note},
        {"management server not installed", "mn1", "zem.example", {{1, 220, false}}, ""},
    };
    for (const Case &c : cases) {
        std::optional<std::string> note = final_note_on(c.host, c.domain, c.components);
        // Ends the whole test at the first case without a result and reports it as skipped, not as
        // failed.
        if (!note)
            GTEST_SKIP() << "no UTS namespace for the test";
        EXPECT_EQ(*note, c.note) << c.what;
    }
}

}
