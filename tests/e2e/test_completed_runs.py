"""Whole-program runs that a careful installer completes, and the refusals
that stay, each of which changes nothing and names a way out that works: a
component with no package for this system, a component name the settings
file remembers from an earlier run, an uninstall whose repository cannot be
reached, a configuration script that fails after a transaction, and a named
component the update the run ends at retires. The product of the life test
(tests/fixtures/life.py) on one sandboxed machine per test, with real
packages in its RPM database and its repository served on 127.0.0.1."""

import os
import shutil
import socket
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
import refusals  # noqa: E402
from life import BY_PACKAGE, CONFIGURED, KELVANE, PRODUCT, TOOLS, UPDATE, Machine, Plan  # noqa: E402
from sandbox import MachineCase  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

WORK = None
REPOSITORIES = {}
INSTALLED = "# The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer."
UNINSTALLED = "# The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your computer."
REPAIRED = "# The zem-setup program successfully repaired the 'Brannock Zemlane' software on your computer."


def for_another_system(repository, package):
    """Every package element of the package in the repository's contents gets a condition this machine
    (CentOS 5) does not meet."""
    for top, _, files in os.walk(repository):
        if "content.xml" not in files:
            continue
        path = os.path.join(top, "content.xml")
        tree = ElementTree.parse(path)
        changed = False
        for element in tree.iter("package"):
            if os.path.basename(element.findtext("file", "")).startswith(package + "-"):
                ElementTree.SubElement(ElementTree.SubElement(element, "condition"), "os_distr").text = "RHEL4"
                changed = True
        if changed:
            tree.write(path, encoding="utf-8", xml_declaration=True)


# A third distributive whose one component, which the tools require, has packages for RHEL 4 only.
HEDDLE = Component(230, "ZEM Loom Heddle", "zem-loom-heddle", priority=30, condition=(("os_distr", "RHEL4"),))
LOOM = Distributive(3, "Loom", [HEDDLE])
_loom = LOOM.branch("main")
_loom.update("1.0", "1", "2013-01-20", {230: "1.0-1"})
_loom.update("1.1", "1", "2013-03-10", {230: "1.1-1"})


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-completed-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    for name in ("product", "kelvane_elsewhere"):
        REPOSITORIES[name] = os.path.join(WORK, name)
        write_repository(REPOSITORIES[name], PRODUCT, shelf, dependencies=life.DEPENDENCIES, package_ids="per_file")
    for_another_system(REPOSITORIES["kelvane_elsewhere"], KELVANE.package)
    REPOSITORIES["loom"] = os.path.join(WORK, "loom")
    write_repository(REPOSITORIES["loom"], PRODUCT + (LOOM,), shelf,
                     dependencies=life.DEPENDENCIES + ((HEDDLE.id, TOOLS.id),), package_ids="per_file")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def closed_address():
    """An address on 127.0.0.1 where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}/"


def removal_scripts(packages):
    """The scripts an uninstall runs for the packages, each at its own version."""
    return {(kind, package, version) for package, version in packages.items()
            if BY_PACKAGE[package].id in CONFIGURED for kind in ("preuninstall", "postuninstall")}


class CompletedRunCase(MachineCase):
    def machine(self, repository="product"):
        machine = Machine(REPOSITORIES[repository])
        self.addCleanup(machine.close)
        return machine

    def completed(self, run, *texts):
        self.assertEqual(run.status, 0, run.out + run.err)
        for text in texts:
            self.assertIn(text, run.out)

    def refused(self, run, machine, before, *texts):
        """The run failed, saying the texts, with no package changed and no script run."""
        refusals.assert_refused(self, run.status, run.err, before, machine.packages(), machine.scripts(), texts=texts)

    def uninstalled(self, machine, run, before):
        """The whole uninstall took every package, each with its own removal scripts."""
        self.completed(run, UNINSTALLED)
        self.assertEqual(machine.packages(), {})
        self.assertEqual(set(machine.scripts()), removal_scripts(before))


class ComponentForAnotherSystemTest(CompletedRunCase):
    """The Kelvane the tools require has packages for another system only."""

    LEFT_OUT = "[WARNING] Component 'ZEM Kelvane' is left out: update {} of distributive 'Server' has no package " \
               "of it for this system"

    def test_what_requires_it_is_installed_without_it(self):
        for args in (["--install"], ["--install", "-c", "ZEM Management Server,ZEM Tools"]):
            with self.subTest(args=args):
                machine = self.machine("kelvane_elsewhere")
                self.completed(machine.batch(*args), INSTALLED, self.LEFT_OUT.format("6.2-1"))
                installed = machine.packages()
                self.assertNotIn("zem-kelvane", installed)
                self.assertEqual((installed.get("zem-mn"), installed.get("zem-tools")), ("6.2-1", "1.1-1"))

    def test_later_runs_are_no_repair_and_update(self):
        machine = self.machine("kelvane_elsewhere")
        self.completed(machine.batch("--install", "-u", "6.0-1"))
        self.completed(machine.batch("--install", "-u", "1.0-1", "-c", "ZEM Tools"), INSTALLED,
                       self.LEFT_OUT.format("6.0-1"))
        installed = machine.packages()
        self.assertEqual((installed["zem-mn"], installed["zem-tools"]), ("6.0-1", "1.0-1"))
        self.assertNotIn("zem-kelvane", installed)
        # Both distributives go through updates with minor content only.
        run = machine.batch("--install")
        self.completed(run, INSTALLED, self.LEFT_OUT.format("6.0-1"))
        self.assertNotIn("Need to repair", run.out)
        before = machine.packages()
        self.assertEqual((before["zem-mn"], before["zem-tools"]), ("6.2-1", "1.1-1"))
        self.assertNotIn("zem-kelvane", before)
        self.assertNotIn("Need to repair", machine.batch("--install").out)
        machine.scripts()
        self.uninstalled(machine, machine.batch("--uninstall", repository=False), before)


class NamedForAnotherSystemTest(CompletedRunCase):
    """A component named with -c that has no package for this system is refused before anything
    changes; left out, the run would install less than it was asked, or nothing, and say it succeeded."""

    def test_refused_with_its_reason_and_the_run_without_it_completes(self):
        legacy = "ZEM Tools Legacy Support"
        # (repository, installed first with, named, the update of its distributive the run ends at)
        cases = [
            ("kelvane_elsewhere", None, "ZEM Kelvane,ZEM Tools", "ZEM Kelvane", "6.2-1", "Server"),
            ("product", None, legacy, legacy, "1.2-1", "Tools"),
            ("product", None, "ZEM Management Server," + legacy, legacy, "1.2-1", "Tools"),
            # Refused before the updates the run would apply first.
            ("product", ["-u", "6.0-1"], legacy, legacy, "1.2-1", "Tools"),
        ]
        for repository, first, named, refused, update, distributive in cases:
            with self.subTest(repository=repository, first=first, named=named):
                machine = self.machine(repository)
                if first:
                    self.completed(machine.batch("--install", *first), INSTALLED)
                before = machine.packages()
                remembered = machine.setting("components")
                machine.scripts()
                self.refused(machine.batch("--install", "-c", named), machine, before,
                             f"[ERROR] Component '{refused}' cannot be installed: update {update} of distributive "
                             f"'{distributive}' has no package of it for this system\nNothing was installed or "
                             "updated: run zem-setup again without the components named above\n")
                self.assertEqual(machine.setting("components"), remembered)
                self.completed(machine.batch("--install", "-c", "ZEM Tools"), INSTALLED)
                self.assertIn("zem-tools", machine.packages())


class RequiredInAnotherDistributiveTest(CompletedRunCase):
    """The tools require the Loom's heddle, whose every package is for another system; the Loom,
    which offers two updates, is never installed."""

    LEFT_OUT = "[WARNING] Component 'ZEM Loom Heddle' is left out: update 1.1-1 of distributive 'Loom' has no " \
               "package of it for this system"

    def test_what_requires_it_is_installed_and_repaired_without_it(self):
        # (what goes by hand, the run, what it says it did)
        cases = [
            ("zem-kelvane", ["--install"], REPAIRED),
            ("zem-kelvane", ["--install", "-c", "ZEM Tools"], REPAIRED),
            ("zem-core", ["--install"], REPAIRED),
            # The tools are at that update already.
            (None, ["--install", "-u", "1.2-1"], INSTALLED),
        ]
        for erased, args, done in cases:
            with self.subTest(erased=erased, args=args):
                machine = self.machine("loom")
                self.completed(machine.batch("--install", "-c", "ZEM Tools"), INSTALLED, self.LEFT_OUT)
                installed = machine.packages()
                self.assertEqual((installed.get("zem-tools"), installed.get("zem-kelvane")), ("1.1-1", "6.0-1"))
                self.assertNotIn("zem-loom-heddle", installed)
                if erased:
                    machine.erase(erased)
                self.completed(machine.batch(*args), done, self.LEFT_OUT)
                self.assertEqual(machine.packages(), installed)


class RememberedNameTest(CompletedRunCase):
    """The settings file remembers the web console, which the server's 6.2-1 retires, from a first
    installation at 6.0-1."""

    LEFT_OUT = "[WARNING] Component 'ZEM Web Console', remembered from an earlier run, is left out: update 6.2-1 " \
               "of distributive 'Server' does not contain it"

    def remembering(self):
        machine = self.machine()
        self.completed(machine.batch("--install", "-u", "6.0-1", "-c", "ZEM Management Server,ZEM Web Console"))
        self.assertEqual(machine.setting("components"), "ZEM Management Server,ZEM Web Console")
        return machine

    def test_a_first_installation_after_the_whole_uninstall_leaves_it_out(self):
        machine = self.remembering()
        self.completed(machine.batch("--install"), INSTALLED)
        self.completed(machine.batch("--uninstall"), UNINSTALLED)
        self.completed(machine.batch("--install"), INSTALLED, self.LEFT_OUT)
        self.assertEqual(machine.packages(), {"zem-core": "6.2-1", "zem-mn": "6.2-1"})

    def test_an_update_that_ends_where_it_is_retired_leaves_it_out(self):
        machine = self.remembering()
        self.assertEqual(machine.sb.run(["rpm", "-e", "--nodeps", "zem-web"]).returncode, 0)
        for _ in range(2):
            self.completed(machine.batch("--install"), INSTALLED, self.LEFT_OUT)
            self.assertEqual(machine.packages(), {"zem-core": "6.2-1", "zem-mn": "6.2-1"})


class UnreachableRepositoryTest(CompletedRunCase):
    """The whole uninstall names a repository whose server is down."""

    def test_the_uninstall_reads_the_cache(self):
        machine = self.machine()
        self.completed(machine.batch("--install"))
        before = machine.packages()
        machine.scripts()
        address = closed_address()
        run = machine.batch("--uninstall", "-r", address, repository=False)
        self.uninstalled(machine, run, before)
        self.assertIn(f"[WARNING] The uninstall cannot read the repository '{address}' (Error while downloading", run.out)
        self.assertIn(f"it reads the cache directory '{life.CACHE}' alone", run.out)

    def test_a_cache_that_does_not_cover_the_machine_refuses_naming_both_places(self):
        machine = self.machine()
        self.completed(machine.batch("--install", "-u", "6.2-1", "-c", "ZEM Management Server"))
        # The tools are in, the cache was not told of their distributive: the run was killed.
        run = machine.batch("--install", "-c", "ZEM Tools", env=life.stop_in("zem-tools-postinstall.sh", kill=True))
        self.assertNotEqual(run.status, 0)
        before = machine.packages()
        self.assertIn("zem-tools", before)
        machine.scripts()
        address = closed_address()
        self.refused(machine.batch("--uninstall", "-r", address, repository=False), machine, before,
                     "[ERROR] The packages of the components of distributive 'Tools' are not known: the cache "
                     f"directory '{life.CACHE}' does not hold the content they were installed from, so nothing is "
                     "uninstalled; the run read the cache directory only, as it could not read the repository "
                     f"'{address}' (Error while downloading",
                     "): run it again once it can read the repository\n")
        self.uninstalled(machine, machine.batch("--uninstall"), before)


class FailedScriptTest(CompletedRunCase):
    """The core library's post-upgrade script of 6.2-1 exits 1, after its transaction."""

    def failing(self):
        machine = self.machine()
        self.completed(machine.batch("--install", "-u", "6.0-1"))
        script = os.path.join(machine.repository, "linux/i386/1/6.2-1/hints/zem-core-postupgrade.sh")
        with open(script) as f:
            text = f.read()
        # The repository's files are links to the shared ones.
        os.unlink(script)
        with open(script, "w") as f:
            f.write(text + "exit 1\n")
        return machine

    def test_the_uninstall_after_it_erases_everything_with_its_own_scripts(self):
        for mode in ("batch", "full screen"):
            with self.subTest(mode=mode):
                machine = self.failing()
                if mode == "batch":
                    run = machine.batch("--install")
                else:
                    run = machine.full_screen(Plan(action=UPDATE, versions={"Server": life.NEWEST}))
                self.assertNotEqual(run.status, 0)
                self.assertIn("Failed to execute hint", "\n".join(run.log))
                before = machine.packages()
                self.assertEqual(before["zem-core"], "6.2-1")
                machine.scripts()
                self.uninstalled(machine, machine.batch("--uninstall", repository=False), before)


class FailureAfterTransactionTest(CompletedRunCase):
    def test_the_cache_shows_the_machine_while_the_error_is_shown(self):
        # The update to the newest installs the server's 6.1-1, then cannot fetch a package of its
        # 6.2-1. A run cut off at its Error screen leaves a cache that tells what is installed.
        machine = self.machine()
        self.completed(machine.batch("--install", "-u", "6.0-1"))
        machine.statuses["/linux/i386/1/6.2-1/files/zem-core-6.2-1.noarch.rpm"] = 503
        seen = []
        run = machine.full_screen(Plan(action=UPDATE, versions={"Server": life.NEWEST}),
                                  on_error=lambda: seen.append((machine.packages(), machine.cache())))
        self.assertNotEqual(run.status, 0)
        self.assertEqual(len(seen), 1)
        installed, cache = seen[0]
        self.assertEqual(installed["zem-mn"], "6.1-1")
        self.assertEqual(cache[PRODUCT[0].id].update, "6.1-1")


class NamedRetiredComponentTest(CompletedRunCase):
    """The machine has the server at 6.0-1 without its web console, which 6.2-1 retires."""

    def test_refused_before_the_first_transaction_and_the_run_without_it_completes(self):
        machine = self.machine()
        self.completed(machine.batch("--install", "-u", "6.0-1", "-c", "ZEM Management Server"))
        before = machine.packages()
        machine.scripts()
        self.refused(machine.batch("--install", "-c", "ZEM Web Console"), machine, before,
                     "[ERROR] Component 'ZEM Web Console' cannot be installed: update 6.2-1 of distributive 'Server' "
                     "does not contain it\nNothing was installed or updated: run zem-setup again without the "
                     "components named above\n")
        self.completed(machine.batch("--install"), INSTALLED)
        self.assertEqual(machine.packages(), {"zem-core": "6.2-1", "zem-mn": "6.2-1"})


if __name__ == "__main__":
    unittest.main()
