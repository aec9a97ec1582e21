"""Whole-program runs an operator of a real server meets over a product's
life: the whole uninstall after a component's own package went by hand,
leaving another package of it, and the run after a first installation that
was stopped half way. The product of the life test
(tests/fixtures/life.py), its tools listing a library package of their own,
on one sandboxed machine per test with real packages in its RPM database
and its repository served on 127.0.0.1."""

import dataclasses
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
from life import CONFIGURED, Machine, Plan  # noqa: E402
from sandbox import MachineCase  # noqa: E402
from zemrepo import Component, PackageShelf, write_repository  # noqa: E402

WORK = None
REPOSITORIES = {}
UNINSTALLED = "The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your computer."
# A library the tools bring at a version of its own.
TOOLS_LIBRARY = Component(0, "Tools library", "zem-tools-lib")
TOOLS = dataclasses.replace(life.TOOLS, also_lists=[(TOOLS_LIBRARY, "0.9-4")])
PACKAGES = {c.package: c for c in life.COMPONENTS.values()}


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-operator-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    toolkit = dataclasses.replace(life.TOOLKIT, components=[TOOLS, life.AGENT_BS, life.AGENT_CT])
    REPOSITORIES["life"] = os.path.join(WORK, "life")
    write_repository(REPOSITORIES["life"], life.PRODUCT, shelf, dependencies=life.DEPENDENCIES, package_ids="per_file")
    REPOSITORIES["tools_library"] = os.path.join(WORK, "tools_library")
    write_repository(REPOSITORIES["tools_library"], (life.SERVER, toolkit), shelf, dependencies=life.DEPENDENCIES,
                     package_ids="per_file")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class OperatorCase(MachineCase):
    def machine(self, repository):
        machine = Machine(REPOSITORIES[repository])
        self.addCleanup(machine.close)
        return machine

    def rpm_packages(self, machine):
        """Every package in the RPM database, the product's own and the others, with its version."""
        result = machine.sb.run(["rpm", "-qa", "--qf", "%{NAME} %{VERSION}-%{RELEASE}\n"])
        self.assertEqual(result.returncode, 0, result.err)
        return dict(line.split() for line in result.out.splitlines())


class LeftPackageTest(OperatorCase):
    """The tools' own package erased by hand; their library stays."""

    def test_the_whole_uninstall_erases_it_with_the_tools_removal_scripts(self):
        for source in ("repository", "cache", "full screen"):
            with self.subTest(source=source):
                machine = self.machine("tools_library")
                run = machine.batch("--install")
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertEqual(self.rpm_packages(machine).get("zem-tools-lib"), "0.9-4")
                self.assertEqual(machine.sb.run(["rpm", "-e", "--nodeps", "zem-tools"]).returncode, 0)
                before = machine.packages()
                machine.scripts()
                if source == "full screen":
                    run = machine.full_screen(Plan(action="Uninstall Product"))
                else:
                    run = machine.batch("--uninstall", repository=source == "repository")
                self.assertEqual(run.status, 0, run.out + run.err)
                if source != "full screen":
                    self.assertIn(UNINSTALLED, run.out)
                self.assertEqual(self.rpm_packages(machine), {})
                expected = {(kind, package, version) for package, version in before.items()
                            if PACKAGES[package].id in CONFIGURED for kind in ("preuninstall", "postuninstall")}
                # The tools' own scripts, at the update their library came with.
                expected |= {(kind, "zem-tools", "1.1-1") for kind in ("preuninstall", "postuninstall")}
                self.assertEqual(set(machine.scripts()), expected)


class StoppedFirstInstallationTest(OperatorCase):
    """The default installation stopped as the management server's preinstall script starts: the base
    and the core library are in, the management server, the tools and the Kelvane they need are not."""

    DEFAULT_SET = {"zem-base": "6.0-1", "zem-core": "6.2-1", "zem-mn": "6.2-1", "zem-kelvane": "6.0-1",
                   "zem-tools": "1.1-1"}

    def test_the_next_run_installs_what_it_did_not(self):
        for mode, plan in (("batch", None), ("full screen update", Plan(action=life.UPDATE)),
                           ("full screen add/remove", Plan(action=life.ADD_REMOVE))):
            with self.subTest(mode=mode):
                machine = self.machine("life")
                run = machine.batch("--install", env=life.stop_in("zem-mn-preinstall.sh"))
                self.assertNotEqual(run.status, 0)
                self.assertEqual(machine.packages(), {"zem-base": "6.0-1", "zem-core": "6.2-1"})
                run = machine.batch("--install") if plan is None else machine.full_screen(plan)
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertIn("[WARNING] The previous run did not finish", "\n".join(run.log))
                self.assertEqual(machine.packages(), self.DEFAULT_SET)
                self.assertFalse(machine.unfinished())


if __name__ == "__main__":
    unittest.main()
