"""Whole-program runs where the RPM database and the product's account of what
it installed part ways: the whole uninstall over a package that a component
never installed lists (the operator's own build of it, or one an installed
component lists too), the whole uninstall while a package of the operator's
requires one of the product's, and the runs after a package an installed
component came with was erased by hand. The product of the life test
(tests/fixtures/life.py), on one sandboxed machine per case with real
packages in its RPM database and its repository served on 127.0.0.1."""

import dataclasses
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
import refusals  # noqa: E402
from life import AGENT_BS, CONFIGURED, MN, OWN_PACKAGES, TOOLS, Machine, Plan  # noqa: E402
from rpms import build_rpm  # noqa: E402
from sandbox import MachineCase, recorded_packages  # noqa: E402
from zemrepo import Component, PackageShelf, write_repository  # noqa: E402

WORK = None
REPOSITORIES = {}
# The operator's own packages, built at test time: name to file.
OPERATORS = {}
INSTALLED = "# The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer."
UNINSTALLED = "# The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your computer."
RECORD = life.CACHE + "installed.xml"
UNINSTALL = "Uninstall Product"
# The agent for Brannock Server is left out of the default set on this machine: the product never installs it.
BRIDGE = Component(0, "Brannock Server bridge", "zem-bs-bridge")
SHARED = Component(0, "Shared runtime", "zem-shared")


def listing(component, *packages):
    return dataclasses.replace(component, also_lists=[(package, "1.0-1") for package in packages])


def with_components(*replacements):
    """The life product with the given components in place of those of their ids."""
    by_id = {c.id: c for c in replacements}
    return tuple(dataclasses.replace(d, components=[by_id.get(c.id, c) for c in d.components]) for d in life.PRODUCT)


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-owned-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    # Laid out as the life test's "library" repository, which is one of them.
    for name, product in (("bridge", with_components(listing(AGENT_BS, BRIDGE))),
                          ("shared", with_components(listing(AGENT_BS, SHARED), listing(MN, SHARED))),
                          ("library", life.product_of("library"))):
        REPOSITORIES[name] = os.path.join(WORK, name)
        write_repository(REPOSITORIES[name], product, shelf, dependencies=life.DEPENDENCIES,
                         minor_only_major=life.MINOR_ONLY_MAJOR["library"], package_ids="per_file")
    operators = os.path.join(WORK, "operator")
    # Files of its own, apart from those of the product's build of the name.
    OPERATORS[BRIDGE.package] = build_rpm(operators, BRIDGE.package, "2.0", "1",
                                          files={"/opt/site/bridge/version": "2.0-1\n"})
    OPERATORS["site-monitor"] = build_rpm(operators, "site-monitor", "1.0", "1",
                                          files={"/opt/site/monitor/version": "1.0-1\n"}, requires=["zem-core"])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def removal_scripts(packages):
    """The scripts an uninstall runs for the components whose own packages are among those given."""
    return {(kind, package, version) for package, version in packages.items()
            if package in OWN_PACKAGES and life.BY_PACKAGE[package].id in CONFIGURED
            for kind in ("preuninstall", "postuninstall")}


class OwnedCase(MachineCase):
    def machine(self, repository):
        machine = Machine(REPOSITORIES[repository])
        self.addCleanup(machine.close)
        return machine

    def rpm(self, machine, *args):
        result = machine.sb.run(["rpm", *args])
        self.assertEqual(result.returncode, 0, f"rpm {' '.join(args)}: {result.out}{result.err}")
        return result.out

    def rpm_packages(self, machine):
        """Every package in the RPM database, the product's and the operator's, with its version."""
        out = self.rpm(machine, "-qa", "--qf", "%{NAME} %{VERSION}-%{RELEASE}\n")
        return dict(line.split() for line in out.splitlines())

    def install_own(self, machine, name):
        """The operator's package, by rpm -i."""
        path = "/var/opt/site/" + os.path.basename(OPERATORS[name])
        machine.sb.copy_in(OPERATORS[name], path)
        self.rpm(machine, "-i", path)

    def record(self, machine):
        """What the cache records the product installed, by component; nothing where there is no record."""
        return recorded_packages(machine.sb.read(RECORD)) if machine.sb.exists(RECORD) else {}

    def completed(self, run, *texts):
        self.assertEqual(run.status, 0, run.out + run.err)
        for text in texts:
            self.assertIn(text, run.out)

    def installed(self, repository, *own):
        """A machine with the operator's packages, then the default set installed; its RPM database."""
        machine = self.machine(repository)
        for name in own:
            self.install_own(machine, name)
        self.completed(machine.batch("--install"), INSTALLED)
        before = self.rpm_packages(machine)
        self.assertNotIn(AGENT_BS.package, before)
        self.assertNotIn(AGENT_BS.name, self.record(machine))
        machine.scripts()
        return machine, before


class NeverInstalledComponentTest(OwnedCase):
    """The agent for Brannock Server lists a package besides its own, which the RPM database has though the
    product never installed the agent."""

    CASES = (
        # (what the package is, repository, the operator's packages, the package's version once the product is
        # installed, what the uninstall leaves, the roads of the uninstall)
        ("the operator's own build of a package only the agent lists", "bridge", (BRIDGE.package,),
         {BRIDGE.package: "2.0-1"}, {BRIDGE.package: "2.0-1"}, ("repository", "cache", "full screen")),
        ("a package the management server, installed, lists too", "shared", (), {SHARED.package: "1.0-1"}, {},
         ("repository", "cache")),
    )

    def test_the_whole_uninstall_erases_what_the_product_installed_and_runs_only_their_scripts(self):
        for case, repository, own, present, left, roads in self.CASES:
            for road in roads:
                with self.subTest(case, road=road):
                    machine, before = self.installed(repository, *own)
                    self.assertEqual({package: before.get(package) for package in present}, present)
                    if road == "full screen":
                        run = machine.full_screen(Plan(action=UNINSTALL))
                        self.assertEqual(run.status, 0, run.out)
                    else:
                        self.completed(machine.batch("--uninstall", repository=road == "repository"), UNINSTALLED)
                    self.assertEqual(self.rpm_packages(machine), left)
                    self.assertEqual(set(machine.scripts()), removal_scripts(before))
                    self.assertFalse(machine.unfinished())
                    self.assertEqual(machine.sb.listdir(life.CACHE), [])


class DependentOperatorPackageTest(OwnedCase):
    """A package of the operator's requires the core library, which the uninstall erases."""

    REFUSED = ("Packages that stay installed require packages to be removed, so nothing is removed: "
               "Dependency check failed:\n\tzem-core is needed by (installed) site-monitor-1.0-1.noarch\n")

    def test_the_uninstall_is_refused_with_nothing_erased_until_the_operator_erases_it(self):
        machine, _ = self.installed("bridge")
        self.install_own(machine, "site-monitor")
        before = self.rpm_packages(machine)
        record = self.record(machine)
        for road, repository in (("with -r", True), ("again, without -r", False), ("again, with -r", True)):
            with self.subTest(road):
                run = machine.batch("--uninstall", repository=repository)
                refusals.assert_refused(self, run.status, run.err, before, self.rpm_packages(machine),
                                        machine.scripts(), cache=(record, self.record(machine)), message=self.REFUSED)
                self.assertFalse(machine.unfinished())
        self.rpm(machine, "-e", "site-monitor")
        del before["site-monitor"]
        self.completed(machine.batch("--uninstall"), UNINSTALLED)
        self.assertEqual(self.rpm_packages(machine), {})
        self.assertEqual(set(machine.scripts()), removal_scripts(before))


class MissingPackageTest(OwnedCase):
    """A package an installed component came with, erased by hand: a run that ends well puts it back."""

    def test_the_tools_library_comes_back_at_its_recorded_version(self):
        for args in (("--install", "installation_type=repair"), ("--install",)):
            with self.subTest(args=args):
                machine, before = self.installed("library")
                self.assertEqual(before["zem-tools-lib"], life.LIBRARY_VERSION)
                self.rpm(machine, "-e", "--nodeps", "zem-tools-lib")
                self.completed(machine.batch(*args), INSTALLED,
                               "[WARNING] Component 'ZEM Tools' is installed without 'zem-tools-lib', which the "
                               "product installed with it; this run puts it back")
                self.assertEqual(self.rpm_packages(machine), before)
                self.assertFalse(machine.unfinished())
                self.assertIn("zem-tools-lib-" + life.LIBRARY_VERSION, self.record(machine).get(TOOLS.name, []))

    def test_the_management_server_comes_back(self):
        for road in ("full screen", "batch"):
            with self.subTest(road=road):
                machine, before = self.installed("library")
                self.rpm(machine, "-e", "--nodeps", MN.package)
                run = machine.full_screen(Plan()) if road == "full screen" else machine.batch("--install")
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertEqual(self.rpm_packages(machine), before)
                self.assertIn(f"zem-mn-{before['zem-mn']}", self.record(machine).get(MN.name, []))
                self.assertFalse(machine.unfinished())


if __name__ == "__main__":
    unittest.main()
