"""Whole-program runs after a run that did not finish what it was to do:
the way on that a failed run names (a configuration script mended, a
package file the repository delivers again) installs everything the failed
run was to install, in batch mode and in the full screen; the configuration
script that failed runs again, once, with the arguments it had; and after a
stopped run, a batch run naming fewer components installs only those, while
the full screen shows the owed ones ticked. The product of the life test
(tests/fixtures/life.py) on one sandboxed machine per case, judged by its RPM
database, the scripts that ran, the mark of an unfinished run and the cache."""

import os
import shutil
import sys
import tempfile
import unittest
from dataclasses import dataclass, field
from typing import Dict, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
from life import AGENT_BS, BY_PACKAGE, CONFIGURED, CORE, KELVANE, MN, TOOLS, UPDATE, WEB, Machine, Plan  # noqa: E402
from sandbox import MachineCase, owed_scripts, recorded_packages  # noqa: E402

WORK = None
REPOSITORY = None
INSTALLED = "The zem-setup program successfully installed/updated"
MENDED = "Once what the script tells is mended, run zem-setup again to go on"
DELIVERED = "Run zem-setup again once the repository delivers it"
# What a first installation of the newest puts in before the tools' group.
SERVER_PART = {"zem-base": "6.0-1", "zem-core": "6.2-1", "zem-mn": "6.2-1"}
TOOLS_PART = {"zem-kelvane": "6.0-1", "zem-tools": "1.1-1"}
# The server at 6.0-1 as a batch -u installs it.
AT_6_0 = {"zem-base": "6.0-1", "zem-core": "6.0-1", "zem-mn": "6.0-1", "zem-web": "6.0-1"}
SEVERAL = ",".join((MN.name, TOOLS.name, AGENT_BS.name))
AGENT_FILE = "/linux/i386/2/1.2-1/files/zem-agent-bs-1.2-1.noarch.rpm"


def setUpModule():
    global WORK, REPOSITORY
    WORK = tempfile.mkdtemp(prefix="zem-owed-")
    REPOSITORY = life.build_products(WORK, ("empty",))["empty"]


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def changed_scripts(before, after):
    """The configuration scripts a run that takes the product's packages from before to after runs:
    those that install each new package and upgrade each one at a new version."""
    expected = set()
    for package, version in after.items():
        if BY_PACKAGE[package].id not in CONFIGURED or before.get(package) == version:
            continue
        kinds = ("preupgrade", "postupgrade") if package in before else ("preinstall", "postinstall")
        expected |= {(kind, package, version) for kind in kinds}
    return expected


class OwedCase(MachineCase):
    def machine(self, *runs):
        """A fresh machine after the batch runs, each of which ends well."""
        machine = Machine(REPOSITORY)
        self.addCleanup(machine.close)
        for args in runs:
            self.completed(machine.batch(*args))
        machine.scripts()
        return machine

    def completed(self, run):
        """The run ended well and says so: last in batch mode, on its last screen in the full screen."""
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertIn(INSTALLED, run.ending or run.out)

    def owes(self, machine, components):
        """The mark of an unfinished run is there and owes the components, among others."""
        self.assertTrue(machine.unfinished(), "no mark of the unfinished run")
        self.assertLessEqual(set(components), set(machine.unfinished_components()))

    def settled(self, machine, packages, updates):
        """Nothing is owed; the RPM database holds the packages; the cache records the distributives at
        the updates (None: not installed) and what the product installed as the RPM database has it."""
        self.assertFalse(machine.unfinished(), machine.unfinished_components())
        self.assertEqual(machine.packages(), packages)
        self.assertEqual({d: c and c.update for d, c in machine.cache().items()}, updates)
        self.assertTrue(machine.sb.exists(life.CACHE + "installed.xml"), "no record of what the product installed")
        recorded = recorded_packages(machine.sb.read(life.CACHE + "installed.xml"))
        self.assertEqual(sorted(label for labels in recorded.values() for label in labels),
                         sorted(f"{p}-{v}" for p, v in packages.items()))


@dataclass
class Failure:
    """A first or later run that fails part way, and the way on its error names."""
    name: str
    before: Tuple[Tuple[str, ...], ...]  # the runs that make the machine
    args: Tuple[str, ...]
    says: str
    left: Dict[str, str]  # the packages the failed run leaves
    owed: Tuple[str, ...]  # components it was to install and did not
    after: Dict[str, str]  # the packages once the way on is taken
    failing: str = ""  # the configuration script that exits 1 in the failed run
    statuses: Dict[str, int] = field(default_factory=dict)  # what the repository answers in it


FAILURES = [
    Failure("a first installation whose tools' preinstall script fails", (), ("--install",), MENDED,
            SERVER_PART, (TOOLS.name, KELVANE.name), {**SERVER_PART, **TOOLS_PART},
            failing="zem-tools-preinstall"),
    Failure("components named at a first installation, the core library's postinstall script failing", (),
            ("--install", "-c", SEVERAL), MENDED, {"zem-core": "6.2-1"},
            (MN.name, TOOLS.name, AGENT_BS.name, KELVANE.name),
            {"zem-core": "6.2-1", "zem-mn": "6.2-1", "zem-agent-bs": "1.2-1", **TOOLS_PART},
            failing="zem-core-postinstall"),
    Failure("components named at an update, the core library's postupgrade script failing",
            (("--install", "-u", "6.0-1"),), ("--install", "-c", SEVERAL), MENDED,
            {**AT_6_0, "zem-core": "6.2-1", "zem-mn": "6.1-1"}, (MN.name, TOOLS.name, AGENT_BS.name),
            {**AT_6_0, **SERVER_PART, "zem-agent-bs": "1.2-1", **TOOLS_PART}, failing="zem-core-postupgrade"),
    Failure("an agent added at an update, its package file not found after the update went in",
            (("--install", "-u", "6.0-1"),), ("--install", "-c", AGENT_BS.name), DELIVERED,
            {**AT_6_0, **SERVER_PART}, (AGENT_BS.name,), {**AT_6_0, **SERVER_PART, "zem-agent-bs": "1.2-1"},
            statuses={AGENT_FILE: 404}),
]


class WayOnTest(OwedCase):
    def test_the_way_on_a_failed_batch_run_names_installs_all_it_was_to_install(self):
        for case in FAILURES:
            with self.subTest(case.name):
                machine = self.machine(*case.before)
                machine.statuses.update(case.statuses)
                failed = machine.batch(*case.args, failing=case.failing or None)
                self.assertEqual(failed.status, 255, failed.out + failed.err)
                self.assertIn(case.says, failed.err)
                self.assertEqual(machine.packages(), case.left)
                self.owes(machine, case.owed)
                machine.restore()
                machine.scripts()
                self.completed(machine.batch("--install"))
                self.settled(machine, case.after, {1: "6.2-1", 2: "1.2-1"})
                expected = changed_scripts(case.left, case.after)
                if case.failing:
                    package, kind = case.failing.rsplit("-", 1)
                    expected.add((kind, package, case.after[package]))
                self.assertLessEqual(expected, set(machine.scripts()))

    def test_the_full_screen_update_after_a_failed_installation_installs_all_it_was_to_install(self):
        machine = self.machine()
        shown = []
        failed = machine.full_screen(Plan(installation="Default installation (Management Server)"),
                                     failing="zem-tools-preinstall", on_error=lambda: shown.append(machine.packages()))
        self.assertEqual(failed.status, 255, failed.out)
        self.assertEqual(shown, [SERVER_PART])
        self.assertEqual(machine.packages(), SERVER_PART)
        self.owes(machine, (TOOLS.name, KELVANE.name))
        machine.scripts()
        self.completed(machine.full_screen(Plan(action=UPDATE)))
        self.settled(machine, {**SERVER_PART, **TOOLS_PART}, {1: "6.2-1", 2: "1.2-1"})
        self.assertLessEqual(changed_scripts(SERVER_PART, {**SERVER_PART, **TOOLS_PART}), set(machine.scripts()))


class FailedScriptTest(OwedCase):
    def test_the_script_that_failed_runs_again_once_with_its_arguments(self):
        for name, before, component, kind in [
                ("the core library's postupgrade script at an update", (("--install", "-u", "6.0-1"),), CORE,
                 "postupgrade"),
                ("the tools' postinstall script, the last of a first installation", (), TOOLS, "postinstall")]:
            with self.subTest(name):
                machine = self.machine(*before)
                failed = machine.batch("--install", failing=f"{component.package}-{kind}")
                self.assertEqual(failed.status, 255, failed.out + failed.err)
                self.assertIn(MENDED, failed.err)
                ran = [line for line in machine.script_lines() if line.split()[:2] == [kind, component.package]]
                self.assertEqual(len(ran), 1, ran)
                self.assertIn(" --packages ", ran[0])
                self.assertIn((kind, component.name), owed_scripts(machine.sb.read(life.MARK)))
                self.completed(machine.batch("--install"))
                lines = machine.script_lines()
                # Owed, it runs before anything else the run does.
                self.assertEqual(lines[:1], ran)
                self.assertEqual(lines.count(ran[0]), 1, lines)
                self.assertFalse(machine.unfinished())


class SmallerListTest(OwedCase):
    """A run stopped by SIGTERM as the management server's preinstall script starts: the core library
    is in, the rest it was to install is owed."""

    NAMED = ",".join((CORE.name, MN.name))
    WARNING = ("[WARNING] The previous run did not install {}; this run installs only the components named on "
               "its command line")

    def test_a_batch_run_naming_fewer_components_installs_only_those(self):
        for name, args, left_out in [
                ("the newest", ("--install",), (KELVANE, TOOLS)),
                ("an older update", ("--install", "-u", "6.0-1"), (WEB,))]:
            with self.subTest(name):
                machine = self.machine()
                stopped = machine.batch(*args, env=life.stop_in("zem-mn-preinstall.sh"))
                self.assertEqual(stopped.status, 128 + 15, stopped.out + stopped.err)
                self.owes(machine, [MN.name] + [c.name for c in left_out])
                machine.scripts()
                run = machine.batch("--install", "-c", self.NAMED)
                self.completed(run)
                warning = self.WARNING.format(", ".join(f"'{c.name}'" for c in left_out))
                self.assertIn(warning, run.out.splitlines())
                self.assertEqual(run.out.count("[WARNING] The previous run did not install"), 1, run.out)
                self.settled(machine, SERVER_PART, {1: "6.2-1", 2: None})
                left = {c.package for c in left_out}
                self.assertEqual([s for s in machine.scripts() if s[1] in left], [])
                # Owed no more: a plain run does not bring them back.
                self.completed(machine.batch("--install"))
                self.settled(machine, SERVER_PART, {1: "6.2-1", 2: None})
                self.assertEqual([s for s in machine.scripts() if s[1] in left], [])

    def test_the_full_screen_ticks_the_owed_components_and_leaves_out_one_unticked(self):
        machine = self.machine()
        stopped = machine.batch("--install", "-c", SEVERAL, env=life.stop_in("zem-mn-preinstall.sh"))
        self.assertEqual(stopped.status, 128 + 15, stopped.out + stopped.err)
        self.owes(machine, (MN.name, TOOLS.name, AGENT_BS.name))
        run = machine.full_screen(Plan(action=UPDATE, marks={TOOLS.name: False}))
        self.completed(run)
        # The agent, which a machine without Brannock Server does not tick by itself, comes ticked.
        self.assertEqual({n: run.marks.get(n) for n in (MN.name, AGENT_BS.name, TOOLS.name)},
                         {MN.name: True, AGENT_BS.name: True, TOOLS.name: False})
        # The Kelvane only the tools need goes with them.
        installed = {"zem-core": "6.2-1", "zem-mn": "6.2-1", "zem-agent-bs": "1.2-1"}
        self.settled(machine, installed, {1: "6.2-1", 2: "1.2-1"})
        self.completed(machine.batch("--install"))
        self.settled(machine, installed, {1: "6.2-1", 2: "1.2-1"})


if __name__ == "__main__":
    unittest.main()
