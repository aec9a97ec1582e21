/*
 * Runs whole installations and removals and checks the order in which component scripts and
 * package transactions take place. A test first calls serve, which builds the repository and fills
 * the component list, and then install or uninstall, which work on both. Scripts and package
 * scriptlets append to one trace file, so its lines give a single sequence across separate
 * processes. What is left in the package database is compared as well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BatchUIHelper.h"
#include "Distributive.h"
#include "FakeUIProgress.h"
#include "HintCollection.h"
#include "InstalledPackageCollection.h"
#include "InstallerException.h"
#include "PackageCollection.h"
#include "PackageHelperRun.h"
#include "RepoBuilder.h"
#include "RepositoryRun.h"
#include "RpmDatabase.h"
#include "RunLogFile.h"
#include "VersionValue.h"
#include "ZEMHintExecutor.h"

namespace {

// Installs and removals as the installer drives them, with real packages in
// a private RPM database, real scripts and a repository served over HTTP.
// Components, in the product's configuration order 220, 222, 221, 219:
//   220 "Management server", priority 10, packages zem-mn and zem-mn-tools
//   221 "Agent", priority 20, package zem-agent
//   219 "Kelvane", priority 20, no packages
//   222 "Calderra agent", priority 30, no packages
// Every component has the four scripts; each appends "$0|$1|$2" to the trace,
// and the packages zem-mn and zem-agent append "rpm <name>" and "rpm erase
// <name>" from their own scriptlets, which marks where the transactions ran;
// zem-mn's also copies the run log, when there is one, to seen_log.
class InstallByPriority : public ::testing::Test
{
protected:
    InstallByPriority()
        : trace(work.path() + "/trace"), run_log(work.path() + "/run.log"), seen_log(work.path() + "/seen.log")
    {
        db.use_home();
        // Leaves a package of its own in the database, which installed() filters out by its name.
        db.install_shell_provider();
        // The test for the run log is written as "missing or copied", so the scriptlet also
        // succeeds in tests that keep no log. The paths are written into the scriptlets as text
        // and must be known before the packages are built.
        mn = db.build(RpmBuilder("zem-mn")
                          .file(db.root() + "/mn/data", "mn\n")
                          .script("post", "echo 'rpm zem-mn' >> '" + trace + "'\n[ ! -f '" + run_log + "' ] || cp '" +
                                              run_log + "' '" + seen_log + "'")
                          .script("preun", "echo 'rpm erase zem-mn' >> '" + trace + "'"));
        tools = db.build(RpmBuilder("zem-mn-tools").file(db.root() + "/mn/tools", "tools\n"));
        agent = db.build(RpmBuilder("zem-agent")
                             .file(db.root() + "/agent/data", "agent\n")
                             .script("post", "echo 'rpm zem-agent' >> '" + trace + "'")
                             .script("preun", "echo 'rpm erase zem-agent' >> '" + trace + "'"));
    }

    // The repository with the given script bodies; a script not named gets
    // the tracing one.
    void serve(const std::map<std::string, std::string> &bodies = {})
    {
        RepoBuilder repo;
        repo.distributive(1, "Server")
            .component(220, "Management server", {{"install_priority", "10"}, {"action", "install"}})
            .component(221, "Agent", {{"install_priority", "20"}, {"action", "install"}})
            .component(219, "Kelvane", {{"install_priority", "20"}, {"action", "install"}})
            .component(222, "Calderra agent", {{"install_priority", "30"}, {"action", "install"}})
            .branch("main")
            .update("1.0", "1", "major");
        repo.package_file(220, 1, mn).package_file(220, 2, tools).package_file(221, 3, agent);
        for (const char *component : {"mn", "agent", "kv", "calderra"}) {
            // Maps the prefix of a script file to its component: "kv-preinstall.sh" belongs to
            // 219, and what is none of the first three falls to 222.
            int id = std::string(component) == "mn"      ? 220
                     : std::string(component) == "agent" ? 221
                     : std::string(component) == "kv"    ? 219
                                                         : 222;
            for (const char *type : {"preinstall", "postinstall", "preuninstall", "postuninstall"}) {
                std::string file = std::string(component) + "-" + type + ".sh";
                // A given body is added behind the tracing line and does not replace it, so a
                // script that fails has still left its line.
                auto body = bodies.find(file);
                repo.script(id, type, file,
                            "printf '%s|%s|%s\\n' \"$0\" \"$1\" \"$2\" >> '" + trace + "'\n" +
                                (body == bodies.end() ? "" : body->second));
            }
        }

        run = std::make_unique<RepositoryRun>(repo, "http");
        run->config.set_value("libdir", built_plugin_dir);
        run->config.set_value("nodeps", "");
        helper()->init(&run->config);
        run->init();
        ui.init(&run->config, &run->os);
        executor.init(&run->config, &run->os, &run->transport);

        // The components are read first, because process_update then works on the list in server.
        server.repository = &run->repository;
        run->repository.get_components(1, server.components);
        run->repository.process_update(&server, vr("1.0", "1"), &progress, true);
    }
    PackageHelper *helper() { return run->os.get_package_helper(); }

    // What the installer does for one installation.
    void install()
    {
        server.set_version_to_install(vr("1.0", "1"));
        for (auto &entry : server.components)
            entry.second.selected = true;
        // The scripts are collected and downloaded before the packages, as the package collection
        // takes them along and runs them around its transactions. It holds a pointer to hints, so
        // hints is declared first and outlives it.
        HintCollection hints(&executor, "install");
        server.collect_hints(hints, false);
        hints.download_hints(&run->transport, &run->os, &progress, &progress);
        PackageCollection packages(&hints);
        server.collect_packages_to_install(packages);
        packages.download_packages(&run->transport, &progress, &progress);
        packages.install_packages(helper(), &progress, &progress);
    }
    // And for one removal of every component.
    void uninstall()
    {
        // serve leaves the components without installed versions, so they are recorded by hand as
        // 1.0-1, matching the packages a test has put into the database.
        server.installed_version = vr("1.0", "1");
        for (auto &entry : server.components) {
            entry.second.add_installed_version(vr("1.0", "1"), vr("1.0", "1"));
            entry.second.marked_for_removal = true;
        }
        HintCollection hints(&executor, "uninstall");
        server.collect_hints(hints, false);
        hints.download_hints(&run->transport, &run->os, &progress, &progress);
        InstalledPackageCollection packages(&hints);
        server.collect_packages_to_uninstall(packages);
        packages.uninstall_packages(helper(), &progress, &progress);
    }

    // The local path of a downloaded script, which is what the script sees as $0 and so the first
    // field of its trace line.
    std::string script(const std::string &component, const std::string &type) const
    {
        return run->local("1/1.0-1/hints/" + component + "-" + type + ".sh");
    }
    std::vector<std::string> traced() const
    {
        // A missing trace file gives an empty list, because the first read already fails.
        std::ifstream in(trace);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> installed() const
    {
        std::vector<std::string> names;
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        for (const std::string &nvr : db.installed())
            if (nvr.rfind("zem-test-shell", 0) != 0)
                names.push_back(nvr);
        return names;
    }

    // The order of these members matters: the three paths are made from work, ui takes the two
    // streams and executor takes ui, and members are initialised in the order they are declared.
    TempDir work;
    std::string trace, run_log, seen_log;
    RpmDatabase db;
    std::string mn, tools, agent;
    std::unique_ptr<RepositoryRun> run;
    std::ostringstream records, errors;
    BatchUIHelper ui{records, errors};
    ZEMHintExecutor executor{&ui};
    FakeUIProgress progress;
    Distributive server{1, "Server", "", false};
};

// The second argument of the management server's scripts. The quotes are part of the argument, and
// the paths are separated by one space; a component without packages gets the two quotes alone.
const char mn_files[] = "\"linux/i386/1/1.0-1/files/zem-mn-1.0-1.noarch.rpm "
                        "linux/i386/1/1.0-1/files/zem-mn-tools-1.0-1.noarch.rpm\"";
const char agent_files[] = "\"linux/i386/1/1.0-1/files/zem-agent-1.0-1.noarch.rpm\"";

TEST_F(InstallByPriority, ScriptsAroundEachTransactionInAscendingPriority)
{
    serve();
    install();

    const std::string args = "|--packages|";
    // Within priority 20 the agent comes before kv, following the configuration order, where 221
    // stands ahead of 219. Both components' scripts run around the one transaction that installs
    // zem-agent.
    EXPECT_EQ(traced(), (std::vector<std::string>{
                            script("mn", "preinstall") + args + mn_files,
                            "rpm zem-mn",
                            script("mn", "postinstall") + args + mn_files,
                            // Priority 20's groups run the scripts of priority 10 again.
                            script("mn", "preinstall") + args + mn_files,
                            script("agent", "preinstall") + args + agent_files,
                            script("kv", "preinstall") + args + "\"\"",
                            "rpm zem-agent",
                            script("mn", "postinstall") + args + mn_files,
                            script("agent", "postinstall") + args + agent_files,
                            script("kv", "postinstall") + args + "\"\"",
                            // Priority 30 has no packages: neither transaction nor scripts.
                        }));
    EXPECT_EQ(installed(), (std::vector<std::string>{"zem-agent-1.0-1", "zem-mn-1.0-1", "zem-mn-tools-1.0-1"}));
}

// The packages' scriptlets may read the run log: it is complete up to the
// transaction.
TEST_F(InstallByPriority, TransactionSeesTheRunLogUpToItsStart)
{
    serve();
    {
        // The copy is made by the scriptlet while the log is still open, so its lines must have
        // reached the file before the transaction starts and not wait in a buffer until the log is
        // closed.
        RunLogFile log(run_log);
        install();
    }
    std::ifstream in(seen_log);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(seen.find("\tinstalling packages with install_priority 10\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\tFunction RedHatPackageHelper::install_packages\n"), std::string::npos) << seen;
}

TEST_F(InstallByPriority, FailingScriptEndsABatchRunWithEarlierPrioritiesInstalled)
{
    // Fails before the transaction of priority 20, when priority 10 is already complete. What the
    // script writes to stderr turns up inside the error message.
    serve({{"agent-preinstall.sh", "echo 'agent refused' >&2; exit 1\n"}});
    EXPECT_THROW(install(), UIFailedQuitException);

    EXPECT_EQ(errors.str(), "[ERROR] Failed to execute hint " + script("agent", "preinstall") +
                                ":\nagent refused\n\nOnce what the script tells is mended, run zem-setup again to go "
                                "on\n");
    // Priority 10 is not rolled back, and the transaction for zem-agent has not run.
    EXPECT_EQ(installed(), (std::vector<std::string>{"zem-mn-1.0-1", "zem-mn-tools-1.0-1"}));
    std::vector<std::string> lines = traced();
    // back() on an empty list is undefined, so this check has to end the test.
    ASSERT_FALSE(lines.empty());
    // The failing script is the last to leave a line: kv's preinstall, next in the order, is not
    // started.
    EXPECT_EQ(lines.back(), script("agent", "preinstall") + "|--packages|" + agent_files);
}

TEST_F(InstallByPriority, RemovalByAscendingPriorityWithScriptsInReversedOrder)
{
    db.install({mn, tools, agent});
    serve();
    // Installing the packages directly has already traced their post scriptlets, so the file is
    // removed and the list below holds the removal alone.
    std::remove(trace.c_str());
    uninstall();

    // Priority 10 goes first here too, but inside priority 20 the scripts run as kv, agent, mn
    // where the installation had mn, agent, kv. The argument now holds package names instead of
    // file paths, and priority 30 leaves no line here either.
    const std::string args = "|--packages|";
    EXPECT_EQ(traced(), (std::vector<std::string>{
                            script("mn", "preuninstall") + args + "\"zem-mn zem-mn-tools\"",
                            "rpm erase zem-mn",
                            script("mn", "postuninstall") + args + "\"zem-mn zem-mn-tools\"",
                            script("kv", "preuninstall") + args + "\"\"",
                            script("agent", "preuninstall") + args + "\"zem-agent\"",
                            script("mn", "preuninstall") + args + "\"zem-mn zem-mn-tools\"",
                            "rpm erase zem-agent",
                            script("kv", "postuninstall") + args + "\"\"",
                            script("agent", "postuninstall") + args + "\"zem-agent\"",
                            script("mn", "postuninstall") + args + "\"zem-mn zem-mn-tools\"",
                        }));
    EXPECT_TRUE(installed().empty());
}

}
