#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BatchUIHelper.h"
#include "Component.h"
#include "FailureOf.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "LogCapture.h"
#include "MemoryConfig.h"
#include "RecordingProgress.h"
#include "ScriptedAnswers.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "ZEMHintExecutor.h"

namespace {

// What follows a failing script's output.
const char way_on[] = "\nOnce what the script tells is mended, run zem-setup again to go on";

std::string read(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The runner with the real Linux helper over scripts in a temporary
// directory; every tracing script appends "$0|$1|$2" to one trace file.
struct RunnerRun {
    RunnerRun() : ui(answers), executor(&ui), trace(dir.path() + "/trace")
    {
        executor.init(&config, &os, nullptr);
    }

    std::string tracing(const std::string &name, const std::string &then = "")
    {
        return dir.write(name, "printf '%s|%s|%s\\n' \"$0\" \"$1\" \"$2\" >> '" + trace + "'\n" + then);
    }
    Component &component(int id, const std::string &name, const std::vector<std::string> &files = {})
    {
        Component &c = components[id];
        c = Component(id, name, "", "", "", "", 10, false, false, Component::action_install, 0);
        for (std::size_t i = 0; i < files.size(); ++i)
            c.add_package(static_cast<int>(i + 1), files[i], "", 0, "");
        return c;
    }
    void store(const std::string &type, int id, const std::string &file)
    {
        executor.process_hint(file, "1/1.0-1", &components.at(id), &item, type);
    }
    void end(const std::string &type)
    {
        HintExecutor::PackagesByType by_type;
        std::vector<PackageItem> install, upgrade, resolve;
        executor.end_hints(10, by_type, install, upgrade, resolve, &total, &item, type);
    }
    std::vector<std::string> traced() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read(trace));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    LogCapture log;
    TempDir dir;
    MemoryConfig config;
    LinuxHelper os;
    ScriptedAnswers answers;
    ScriptedUI ui;
    ZEMHintExecutor executor;
    std::map<int, Component> components;
    RecordingProgress total, item;
    std::string trace;
};

TEST(ZEMHintExecutor, StoredScriptsRunInProductOrderAtEveryGroupOfTheirType)
{
    RunnerRun run;
    run.component(219, "Kelvane", {"linux/i386/1/1.0-1/files/zem-kv-1.0-1.noarch.rpm",
                                   "linux/i386/1/1.0-1/files/zem-kv-doc-1.0-1.noarch.rpm"});
    run.component(223, "Console");
    run.component(220, "Management server", {"zem-mn-1.0-1.noarch.rpm"});
    run.component(300, "Outside the order", {"x.rpm"});
    std::string kelvane = run.tracing("kv.sh"), console = run.tracing("console.sh");
    run.store("preinstall", 219, kelvane);
    run.store("preinstall", 223, console);
    run.store("preinstall", 300, run.tracing("outside.sh"));
    EXPECT_TRUE(run.log.has("\tStoring preinstall hint '" + kelvane + "'", 10));
    run.end("preinstall");

    EXPECT_EQ(run.traced(), (std::vector<std::string>{
                                console + "|--packages|\"\"",
                                kelvane + "|--packages|\"linux/i386/1/1.0-1/files/zem-kv-1.0-1.noarch.rpm "
                                          "linux/i386/1/1.0-1/files/zem-kv-doc-1.0-1.noarch.rpm\"",
                            }));
    EXPECT_EQ(run.total.texts, std::vector<std::string>{"Performing ZEM 6.0 preinstall configuration"});
    EXPECT_EQ(run.total.positions,
              (std::vector<std::pair<int, int>>{{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}));
    EXPECT_EQ(run.item.texts, (std::vector<std::string>{"Configuring component 'Console'", "Reconfigurating Console",
                                                        "Configuring component 'Kelvane'",
                                                        "Reconfigurating Kelvane"}));
    EXPECT_TRUE(run.log.has("ZEMHintExecutor::execute_hint - " + console + "\n\t\t\tstdout:\n\n\t\t\tstderr:\n", 20));

    // A later group runs the earlier scripts again, a newer file of a
    // component replacing its older one; other types stay apart.
    std::string console_new = run.tracing("console-new.sh");
    run.store("preinstall", 220, run.tracing("mn.sh"));
    run.store("preinstall", 223, console_new);
    run.store("postinstall", 219, run.tracing("kv-post.sh"));
    std::vector<std::string> before = run.traced();
    run.end("preinstall");
    std::vector<std::string> after = run.traced();
    std::vector<std::string> added(after.begin() + before.size(), after.end());
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], console_new + "|--packages|\"\"");
    EXPECT_EQ(added[1], run.dir.path() + "/mn.sh|--packages|\"zem-mn-1.0-1.noarch.rpm\"");
    EXPECT_EQ(added[2].substr(0, kelvane.size()), kelvane);
}

TEST(ZEMHintExecutor, UninstallScriptsRunInReversedOrderWithThePackageNames)
{
    RunnerRun run;
    run.component(219, "Kelvane", {"zem-kv-1.0-1.noarch.rpm"}).add_package_name("zem-kv");
    run.component(223, "Console");
    std::string kelvane = run.tracing("kv.sh"), console = run.tracing("console.sh");
    run.store("preuninstall", 223, console);
    run.store("preuninstall", 219, kelvane);
    run.end("preuninstall");
    EXPECT_EQ(run.traced(),
              (std::vector<std::string>{kelvane + "|--packages|\"zem-kv\"", console + "|--packages|\"\""}));
}

TEST(ZEMHintExecutor, EmptyGroupStillReportsItsConfiguration)
{
    RunnerRun run;
    run.end("postupgrade");
    EXPECT_EQ(run.total.texts, std::vector<std::string>{"Performing ZEM 6.0 postupgrade configuration"});
    EXPECT_EQ(run.total.positions.size(), 7u);
    EXPECT_TRUE(run.item.texts.empty());
}

TEST(ZEMHintExecutor, PackageNamesReachTheScriptAsTheyAre)
{
    RunnerRun run;
    // A file name a shell would act on, and a "sh" earlier in PATH.
    std::string marker = run.dir.path() + "/touched";
    run.component(220, "Management server", {"a.rpm;touch " + marker, "$(touch " + marker + ")"});
    std::string fake_shell = run.dir.write("bin/sh", "#!/bin/sh\necho wrong shell >> '" + run.trace + "'\n");
    std::filesystem::permissions(fake_shell, std::filesystem::perms::owner_all);
    std::string script = run.tracing("mn.sh");
    std::string old_path = std::getenv("PATH");
    setenv("PATH", (run.dir.path() + "/bin:" + old_path).c_str(), 1);
    run.store("postinstall", 220, script);
    run.end("postinstall");
    setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(run.traced(), std::vector<std::string>{script + "|--packages|\"a.rpm;touch " + marker + " $(touch " +
                                                     marker + ")\""});
    EXPECT_FALSE(std::ifstream(marker).good());
}

TEST(ZEMHintExecutor, FailingScriptIsShownAndTheNextComponentConfigured)
{
    struct Case {
        const char *name;
        const char *body;
        std::string message;  // after the script's path
    };
    const Case cases[] = {
        {"exit.sh", "echo 'cannot configure' >&2; exit 1\n", ":\ncannot configure\n"},
        {"quiet.sh", "exit 3\n", ":\n"},
    };
    for (const Case &c : cases) {
        RunnerRun run;
        run.component(220, "Management server");
        run.component(219, "Kelvane");
        std::string failing = run.tracing(c.name, c.body), next = run.tracing("kv.sh");
        run.store("postinstall", 220, failing);
        run.store("postinstall", 219, next);
        run.end("postinstall");

        std::string message = "Failed to execute hint " + failing + c.message;
        EXPECT_TRUE(run.log.has("[ERROR] " + message + way_on, 1)) << c.name;
        EXPECT_EQ(run.answers.calls, std::vector<std::string>{"show_error_skippable " + message + way_on}) << c.name;
        EXPECT_EQ(run.traced(), (std::vector<std::string>{failing + "|--packages|\"\"", next + "|--packages|\"\""}))
            << c.name;
        EXPECT_EQ(failure_of([&] { run.executor.execute_hint(&run.components.at(220), failing, &run.item, "x"); },
                             "execute_hint at ZEMHintExecutor:"),
                  message)
            << c.name;
    }
}

TEST(ZEMHintExecutor, ScriptKilledBySignal)
{
    RunnerRun run;
    run.component(220, "Management server");
    std::string script = run.tracing("killed.sh", "kill -9 $$\n");
    run.store("preinstall", 220, script);
    run.end("preinstall");
    EXPECT_TRUE(run.log.has("[ERROR] Failed to execute hint - got signal 9" + std::string(way_on), 1));
    EXPECT_EQ(run.answers.calls,
              std::vector<std::string>{"show_error_skippable Failed to execute hint - got signal 9" +
                                       std::string(way_on)});
    for (const auto &line : run.log.lines)
        EXPECT_EQ(line.first.find("ZEMHintExecutor::execute_hint - "), std::string::npos);
}

TEST(ZEMHintExecutor, QuitOnTheErrorOrBatchModeEndsTheGroup)
{
    {
        RunnerRun run;
        run.answers.on("show_error_skippable", {"quit"});
        run.component(220, "Management server");
        run.component(219, "Kelvane");
        run.store("preinstall", 220, run.tracing("fails.sh", "exit 1\n"));
        run.store("preinstall", 219, run.tracing("kv.sh"));
        EXPECT_THROW(run.end("preinstall"), UIQuitException);
        EXPECT_EQ(run.traced().size(), 1u);
    }
    RunnerRun run;
    std::ostringstream records, errors;
    BatchUIHelper batch(records, errors);
    batch.init(&run.config, &run.os);
    ZEMHintExecutor executor(&batch);
    executor.init(&run.config, &run.os, nullptr);
    run.component(220, "Management server");
    run.component(219, "Kelvane");
    std::string failing = run.tracing("fails.sh", "exit 1\n");
    executor.process_hint(failing, "", &run.components.at(220), &run.item, "preinstall");
    executor.process_hint(run.tracing("kv.sh"), "", &run.components.at(219), &run.item, "preinstall");
    HintExecutor::PackagesByType by_type;
    std::vector<PackageItem> none;
    EXPECT_THROW(executor.end_hints(10, by_type, none, none, none, &run.total, &run.item, "preinstall"),
                 UIFailedQuitException);
    EXPECT_EQ(errors.str(), "[ERROR] Failed to execute hint " + failing + ":\n" + way_on + "\n");
    EXPECT_EQ(run.traced().size(), 1u);
}

// After the transaction every package is in or out: a failing script there
// keeps neither the others of the group nor the run's end from coming.
TEST(ZEMHintExecutor, AFailingScriptAfterTheTransactionLetsTheOthersRun)
{
    // Quit on the full screen, the batch interface's end after an error, Skip.
    for (const char *answer : {"quit", "failed", "no"}) {
        SCOPED_TRACE(answer);
        RunnerRun run;
        run.answers.on("show_error_skippable", {answer});
        run.component(220, "Management server");
        run.component(219, "Kelvane");
        run.store("postuninstall", 220, run.tracing("fails.sh", "exit 1\n"));
        run.store("postuninstall", 219, run.tracing("kv.sh"));
        const std::string kind = answer;
        if (kind == "quit")
            EXPECT_THROW(run.end("postuninstall"), UIQuitException);
        else if (kind == "failed")
            EXPECT_THROW(run.end("postuninstall"), UIFailedQuitException);
        else
            run.end("postuninstall");
        EXPECT_EQ(run.traced().size(), 2u);
    }
}

}
