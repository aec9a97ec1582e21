/*
 * Runs real packages and shell scripts through the product's script runner and checks the order of
 * scripts and RPM transactions. ProductTransaction serves a temporary directory as the local
 * repository; a test adds components and scripts, then installs or removes, and each script that
 * runs adds a line to a trace file with its arguments and the packages installed at that moment.
 * The trace therefore shows on which side of a transaction a script ran. How a failure ends
 * depends on the interface: the batch one throws, while SkippingUI records the message and
 * returns.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Component.h"
#include "FakeUname.h"
#include "HintCollection.h"
#include "InstalledPackageCollection.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "LinuxTransport.h"
#include "PackageCollection.h"
#include "PackageHelperRun.h"
#include "RecordingProgress.h"
#include "TempDir.h"
#include "TestServer.h"
#include "ZEMBatchUIHelper.h"
#include "ZEMHintExecutor.h"

namespace {

using Lines = std::vector<std::string>;

// A file that cannot be opened gives an empty string, so a trace that no script has written reads
// as no lines.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Lines lines_of(const std::string &text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A batch interface whose show_error records and returns, as Skip does on
// the full-screen error screen.
struct BatchStreams {
    TempDir ui_root;
    std::ostringstream ui_records;
    std::ostringstream ui_errors;
};

// The streams come first so that the interface is built on live ones.
class SkippingUI : private BatchStreams, public ZEMBatchUIHelper
{
public:
    SkippingUI() : ZEMBatchUIHelper(ui_records, ui_errors, ui_root.path(), fake_uname("i686")) {}
    // Returning normally is what lets the run go on; the batch interface's own show_error ends it
    // with UIFailedQuitException.
    void show_error(const std::string &message, bool skippable) override
    {
        shown.push_back(message + (skippable ? " [skippable]" : ""));
    }

    Lines shown;
};

// A local repository with real packages and scripts, a private RPM database
// with the real plug-in, and the product's script runner over them. Every
// script appends "<tag> $0|$1|$2 [installed names]" to one trace file.
class ProductTransaction
{
public:
    // The repository and the download directory are the same place, so files written below repo
    // are found without a server. The settings must be in place before the transport's init, and
    // the executor is handed the transport after that.
    explicit ProductTransaction(ZEMUIHelper *ui) : executor(ui)
    {
        run.config.set_value("repository", "local");
        run.config.set_value("downloaddir", repo.path());
        transport.init(&run.config, &os);
        executor.init(&run.config, &os, &transport);
    }

    // A component with one real package at the priority, file RPMS/<package>-1.0-1.noarch.rpm.
    Component &component(int id, int priority, const std::string &package = "")
    {
        // Held by pointer so that the references given to tests, and the addresses passed to
        // add_hint, stay valid when the vector grows.
        components.push_back(std::make_unique<Component>(id, "Component " + std::to_string(id), "", "base", package,
                                                         "", priority, false, false, Component::action_install, 0));
        Component &c = *components.back();
        if (!package.empty()) {
            // The package is built elsewhere and copied under its repository name, because the
            // checksum is taken from the file that the download step will look for. Without a
            // package name the component has scripts only.
            std::string built = run.build(run.package(package));
            std::string file = "RPMS/" + package + "-1.0-1.noarch.rpm";
            repo.write(file, read_file(built));
            std::string local = repo.path() + "/" + file;
            c.add_package(id, file, transport.get_file_md5(local.c_str()), 0, "");
        }
        return c;
    }

    // A script of the type that records its tag and arguments, and ends with the status.
    void script(HintCollection &hints, Component &c, const std::string &type, const std::string &tag,
                int status = 0)
    {
        std::string path = "hints/" + std::to_string(c.component_id) + "/" + type + ".sh";
        // The script asks the private database for the installed names, sorted and each followed
        // by a space, so two packages give "[zem-agent zem-base ]" and none gives "[]". The trace
        // line is written before the exit, so a failing script is recorded too. A status other
        // than 0 also puts "no luck" on standard error, which the error message is expected to
        // quote.
        repo.write(path, "installed=$(rpm --dbpath '" + run.db.dbpath() +
                             "' -qa --qf '%{NAME}\\n' | sort | tr '\\n' ' ')\n"
                             "echo \"" + tag + " $0|$1|$2 [$installed]\" >> '" + trace_file() + "'\n"
                             "[ " + std::to_string(status) + " = 0 ] || echo 'no luck' >&2\n"
                             "exit " + std::to_string(status) + "\n");
        hints.add_hint(type, path, &c, "");
    }

    std::string hint_path(const Component &c, const std::string &type) const
    {
        return repo.path() + "/hints/" + std::to_string(c.component_id) + "/" + type + ".sh";
    }
    std::string trace_file() const { return repo.path() + "/trace"; }
    Lines trace() const { return lines_of(read_file(trace_file())); }

    // Scripts must be added to hints before this call, because they are downloaded first, then the
    // packages, and only then do the transactions start. Components without packages add nothing
    // to the collection.
    void install(HintCollection &hints)
    {
        PackageCollection packages(&hints);
        for (auto &c : components)
            for (const ComponentPackage &package : c->get_packages())
                packages.add_upgrade_package(c->install_priority, package, package.file);
        hints.download_hints(&transport, &os, &total, &item);
        packages.download_packages(&transport, &total, &item);
        packages.install_packages(&run.helper, &total, &item);
    }

    PackageHelperRun run;
    TempDir repo;
    LinuxHelper os;
    LinuxTransport transport;
    ZEMHintExecutor executor;
    RecordingProgress total;
    RecordingProgress item;
    std::vector<std::unique_ptr<Component>> components;
};

// At priority 10 only 223 has a package, so its scripts run around the first transaction. At
// priority 20 the scripts of 223 run again together with those of 220, since components of earlier
// priorities stay included. Component 221 has no package, so its scripts never run. Adding 220
// first makes sure that the order 223, 220 does not come from the order of creation.
TEST(ZEMHintExecutorRun, ScriptsAroundTheTransactionsOfEachPriority)
{
    SkippingUI ui;
    ProductTransaction tx(&ui);
    // 220 comes after 223 in the product's order; 221 has scripts but no packages.
    Component &agent = tx.component(220, 20, "zem-agent");
    Component &base = tx.component(223, 10, "zem-base");
    Component &idle = tx.component(221, 30);
    HintCollection hints(&tx.executor, "install");
    tx.script(hints, agent, "preinstall", "pre220");
    tx.script(hints, agent, "postinstall", "post220");
    tx.script(hints, base, "preinstall", "pre223");
    tx.script(hints, base, "postinstall", "post223");
    tx.script(hints, idle, "preinstall", "pre221");
    tx.script(hints, idle, "postinstall", "post221");

    tx.install(hints);

    // The quotes are part of the second argument itself, so the script sees them in $2.
    std::string base_args = "|--packages|\"RPMS/zem-base-1.0-1.noarch.rpm\"";
    std::string agent_args = "|--packages|\"RPMS/zem-agent-1.0-1.noarch.rpm\"";
    EXPECT_EQ(tx.trace(), (Lines{
                              "pre223 " + tx.hint_path(base, "preinstall") + base_args + " []",
                              "post223 " + tx.hint_path(base, "postinstall") + base_args + " [zem-base ]",
                              "pre223 " + tx.hint_path(base, "preinstall") + base_args + " [zem-base ]",
                              "pre220 " + tx.hint_path(agent, "preinstall") + agent_args + " [zem-base ]",
                              "post223 " + tx.hint_path(base, "postinstall") + base_args + " [zem-agent zem-base ]",
                              "post220 " + tx.hint_path(agent, "postinstall") + agent_args +
                                  " [zem-agent zem-base ]",
                          }));
    EXPECT_EQ(tx.run.db.installed(), (Lines{"zem-agent-1.0-1", "zem-base-1.0-1"}));
    EXPECT_TRUE(ui.shown.empty());
}

// Priority 10 completes and zem-base stays installed. The preinstall script of 220 then exits with
// 3, and the exception leaves before the second transaction, so zem-agent is not installed and
// nothing is rolled back.
TEST(ZEMHintExecutorRun, FailingScriptEndsABatchRunAfterTheEarlierPriority)
{
    std::ostringstream records;
    std::ostringstream errors;
    TempDir root;
    ZEMBatchUIHelper ui(records, errors, root.path(), fake_uname("i686"));
    ProductTransaction tx(&ui);
    Component &base = tx.component(223, 10, "zem-base");
    Component &agent = tx.component(220, 20, "zem-agent");
    HintCollection hints(&tx.executor, "install");
    tx.script(hints, base, "postinstall", "post223");
    tx.script(hints, agent, "preinstall", "pre220", 3);

    EXPECT_THROW(tx.install(hints), UIFailedQuitException);

    EXPECT_EQ(tx.run.db.installed(), (Lines{"zem-base-1.0-1"}));
    std::string message = "Failed to execute hint " + tx.hint_path(agent, "preinstall") +
                          ":\nno luck\n\nOnce what the script tells is mended, run zem-setup again to go on";
    EXPECT_EQ(errors.str(), "[ERROR] " + message + "\n");
    EXPECT_TRUE(tx.run.log.has("[ERROR] " + message, 1));
}

// Both components share priority 10, so there is one transaction. The failed preinstall script of
// 223 is reported once, the script of 220 still runs, and both packages are installed.
TEST(ZEMHintExecutorRun, SkippedFailureGoesOnWithTheNextComponent)
{
    SkippingUI ui;
    ProductTransaction tx(&ui);
    Component &base = tx.component(223, 10, "zem-base");
    Component &agent = tx.component(220, 10, "zem-agent");
    HintCollection hints(&tx.executor, "install");
    tx.script(hints, base, "preinstall", "pre223", 1);
    tx.script(hints, agent, "preinstall", "pre220");

    tx.install(hints);

    EXPECT_EQ(ui.shown, (Lines{"Failed to execute hint " + tx.hint_path(base, "preinstall") +
                               ":\nno luck\n\nOnce what the script tells is mended, run zem-setup again to go on "
                               "[skippable]"}));
    // Two lines are expected: the failing script's own and the next component's. The comparison
    // takes 7 characters, the tag and the space after it.
    ASSERT_EQ(tx.trace().size(), 2u);
    EXPECT_EQ(tx.trace()[1].substr(0, 7), "pre220 ");
    EXPECT_EQ(tx.run.db.installed(), (Lines{"zem-agent-1.0-1", "zem-base-1.0-1"}));
}

// Priority 10 is removed before 20. Within a step the scripts run as 219, 220, 223, the opposite
// of the install order, where 223 precedes 220. As with installation, the second step repeats the
// scripts of the components already handled.
TEST(ZEMHintExecutorRun, RemovalByAscendingPriorityWithScriptsInReversedOrder)
{
    SkippingUI ui;
    ProductTransaction tx(&ui);
    Component &base = tx.component(223, 10, "zem-base");
    Component &agent = tx.component(220, 10, "zem-agent");
    Component &tools = tx.component(219, 20, "zem-tools");
    {
        // Installing with a collection that holds no scripts leaves the trace empty, so what is
        // read later comes from the removal alone.
        HintCollection none(&tx.executor, "install");
        tx.install(none);
    }
    HintCollection hints(&tx.executor, "uninstall");
    for (Component *c : {&base, &agent, &tools}) {
        tx.script(hints, *c, "preuninstall", "pre" + std::to_string(c->component_id));
        tx.script(hints, *c, "postuninstall", "post" + std::to_string(c->component_id));
    }
    InstalledPackageCollection installed(&hints);
    for (Component *c : {&base, &agent, &tools})
        installed.add_package(c->install_priority, c->type, c->get_packages().front());
    // The uninstall scripts also have to be downloaded before the removal starts; install did this
    // only for its own collection.
    hints.download_hints(&tx.transport, &tx.os, &tx.total, &tx.item);

    installed.uninstall_packages(&tx.run.helper, &tx.total, &tx.item);

    Lines tags;
    for (const std::string &line : tx.trace()) {
        // Uninstall scripts get no package names.
        EXPECT_NE(line.find("|--packages|\"\" ["), std::string::npos) << line;
        // Path and arguments are cut out to keep the table short: the tag up to the first space is
        // joined to the part from " [" on, giving for example "pre219 [zem-tools ]".
        tags.push_back(line.substr(0, line.find(' ')) + line.substr(line.find(" [")));
    }
    // The first transaction removes zem-agent and zem-base together, so both postuninstall scripts
    // already see zem-tools alone. The second removes zem-tools, and the last three scripts see an
    // empty database.
    EXPECT_EQ(tags, (Lines{
                        "pre220 [zem-agent zem-base zem-tools ]",
                        "pre223 [zem-agent zem-base zem-tools ]",
                        "post220 [zem-tools ]",
                        "post223 [zem-tools ]",
                        "pre219 [zem-tools ]",
                        "pre220 [zem-tools ]",
                        "pre223 [zem-tools ]",
                        "post219 []",
                        "post220 []",
                        "post223 []",
                    }));
    EXPECT_TRUE(tx.run.db.installed().empty());
}

}
