"""Whole-program runs an operator of a real server meets over a product's
life: the whole uninstall after a component's own package went by hand,
leaving another package of it, the run after a first installation that
was stopped half way, and a repository that pruned the installed update of
a broken installation. The product of the life test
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
                            if package in PACKAGES and PACKAGES[package].id in CONFIGURED
                            for kind in ("preuninstall", "postuninstall")}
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

    def test_a_version_that_leaves_out_what_it_did_not_install_is_refused_with_the_way_on(self):
        machine = self.machine("life")
        run = machine.batch("--install", env=life.stop_in("zem-tools-preinstall.sh"))
        self.assertNotEqual(run.status, 0)
        before = machine.packages()
        self.assertNotIn("zem-tools", before)
        machine.scripts()
        # The server is at 6.2-1 already; the tools offer no 6.2-1.
        run = machine.batch("--install", "-u", "6.2-1")
        self.assertEqual(run.status, 255, run.out + run.err)
        self.assertEqual(run.err, "[ERROR] Component 'ZEM Tools', which the previous run did not install, cannot be "
                                  "installed: distributive 'Tools' has no version to install (it offers no version "
                                  "6.2-1, only 1.0-1, 1.2-1)\nNothing was installed or updated: run zem-setup again "
                                  "with -u naming a version that the distributives above offer, or without -u\n")
        self.assertEqual((machine.packages(), machine.scripts()), (before, []))
        self.assertTrue(machine.unfinished())
        run = machine.batch("--install")
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertEqual(machine.packages(), self.DEFAULT_SET)
        self.assertFalse(machine.unfinished())


class PrunedUpdateTest(OperatorCase):
    """The server at 6.0-1 without its core library, which the management server requires; then the
    repository drops 6.0-1."""

    def pruned(self):
        machine = self.machine("life")
        self.assertEqual(machine.batch("--install", "-u", "6.0-1").status, 0)
        self.assertEqual(machine.sb.run(["rpm", "-e", "--nodeps", "zem-core"]).returncode, 0)
        machine.lose("6.0-1")
        machine.scripts()
        return machine

    def test_a_listing_lists_and_a_repair_reads_the_cache(self):
        machine = self.pruned()
        before = machine.packages()
        run = machine.batch("--list")
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertEqual((machine.packages(), machine.scripts()), (before, []))
        # The package file is still in the download directory, its scripts in the cache.
        run = machine.batch("--install")
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertIn("[WARNING] The repository does not deliver update 6.0-1 of distributive 'Server', which is "
                      f"installed: its content is read from the cache directory '{life.CACHE}'", run.out)
        self.assertEqual(machine.packages(), {**before, "zem-core": "6.0-1"})

    def test_a_listing_that_no_cache_answers_ends_and_changes_nothing(self):
        def empty_machine():
            machine = self.machine("life")
            # A listing of the whole repository leaves the settings to hold the next one's against.
            self.assertEqual(machine.batch("--list").status, 0)
            machine.lose("6.0-1")
            return machine

        def pruned_without_cache():
            machine = self.pruned()
            machine.sb.remove(life.CACHE)
            return machine

        # (road, machine, listing's arguments)
        for road, make, args in (("empty machine", empty_machine, ["-u", "6.0-1"]),
                                 ("pruned installation without its cache", pruned_without_cache, [])):
            with self.subTest(road):
                machine = make()
                before = machine.packages()
                settings = machine.settings()
                run = machine.batch("--list", *args)
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertIn("[WARNING] The components of update 6.0-1 of distributive 'Server' are not listed: "
                              "Error while downloading ", run.out)
                self.assertEqual((machine.packages(), machine.scripts(), machine.sb.exists(life.CACHE),
                                  machine.unfinished()), (before, [], False, False))
                # Only the address the run was given is remembered anew, as by every run.
                self.assertEqual({**machine.settings(), "repository": None}, {**settings, "repository": None})

    def test_a_package_file_gone_too_names_it_and_the_update_that_helps(self):
        machine = self.pruned()
        machine.sb.remove("/var/opt/zem/setup/downloads")
        before = machine.packages()
        for args in (["--install"], ["--install", "-c", "ZEM Tools"]):
            with self.subTest(args=args):
                run = machine.batch(*args)
                self.assertEqual(run.status, 255, run.out + run.err)
                self.assertEqual((machine.packages(), machine.scripts()), (before, []))
                self.assertIn("/linux/i386/1/6.0-1/files/zem-core-6.0-1.noarch.rpm", run.err)
                self.assertIn("The repository no longer holds update 6.0-1 of distributive 'Server', and not every "
                              "file of it is at hand; nothing was changed. An update to one the repository holds "
                              "installs what is missing at that update: zem-setup --install -u 6.2-1. The whole "
                              "uninstall needs none of its files: zem-setup --uninstall\n", run.err)
        run = machine.batch("--install", "-u", "6.2-1")
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertEqual(machine.packages(), {**before, "zem-core": "6.2-1", "zem-mn": "6.2-1"})


if __name__ == "__main__":
    unittest.main()
