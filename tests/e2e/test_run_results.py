"""Whole-program runs whose every transaction succeeds but whose result is
not what the run chose, because the repository's content says otherwise
than its files do: a component whose major package none of its files
installs, an update whose file installs a package of another name, and a
component whose major package is one that a component of another
distributive, staying installed, lists too. Each ends in the error state
naming the component, in batch and in the full screen, and the cache is
left telling what the machine has; components that the installed-version
detection does not read by a package of their own leave a run successful.
Real packages in the sandbox's RPM database, repositories served on
127.0.0.1."""

import dataclasses
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen as fs  # noqa: E402
import test_removal_roads as roads  # noqa: E402
import test_runs as runs  # noqa: E402
from records import parse_records  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

HEADING = "The run's transactions succeeded, but the RPM database does not show what the run chose:\n"
NOT_INSTALLED = ("   component 'ZEM Tools' of distributive 'Tools' is not installed: package 'zem-other' is not in "
                 "the RPM database\n")
FAILED = "\n# The zem-setup program failed to install/update the 'Brannock Zemlane' software on your computer.\n"
WORK = None


def tools(component, *versions):
    """The tools with updates of those versions, a month apart."""
    distributive = Distributive(2, "Tools", [component])
    main = distributive.branch("main")
    for month, version in enumerate(versions, 1):
        main.update(*version.split("-"), f"2013-0{month}-01", {218: version})
    return distributive


# Components that the check leaves alone, beside the tools: one installed
# beside its older versions, one only downloaded, one of a third party, and
# one without a package of its own, read by its super component's.
MANY = Component(231, "ZEM Drivers", "zem-drivers", priority=30, fields={"can_have_many_versions": "true"})
KIT = Component(232, "ZEM Kit", "zem-kit", priority=30, fields={"action": "download"})
PARTNER = Component(233, "ZEM Partner Tools", "zem-partner", priority=30, fields={"type": "third_party"})
DOCS = Component(234, "ZEM Tools Docs", "zem-docs", priority=30,
                 fields={"major_package": "", "super_component_id": "218"})


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-run-results-")

    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, dependencies=runs.DEPENDENCIES)

    def server(*components):
        return runs.server(fs.SERVER_6_0, components=(fs.ROOT, fs.CORE, fs.MN, *components))

    repository("results_sound", [server(fs.WEB), tools(fs.TOOLS, "1.0-1")])
    # The tools' content names a major package that their file does not install.
    elsewhere = dataclasses.replace(fs.TOOLS, fields={**fs.TOOLS.fields, "major_package": "zem-other"})
    repository("results_elsewhere", [server(fs.WEB), tools(elsewhere, "1.0-1")])
    # Their update 1.1-1 comes as a file named zem-tools that installs zem-tools-ng.
    renamed = dataclasses.replace(fs.TOOLS, package="zem-tools-ng",
                                  fields={**fs.TOOLS.fields, "major_package": "zem-tools"},
                                  file_names={"1.1-1": "zem-tools-1.1-1.noarch.rpm"})
    repository("results_renamed_update", [server(fs.WEB), tools(renamed, "1.0-1", "1.1-1")])
    # The tools are read by the server's core library package, which they
    # list too, at the version of the tools' own package.
    on_core = dataclasses.replace(fs.TOOLS, fields={**fs.TOOLS.fields, "major_package": "zem-core"},
                                  also_lists=[(fs.CORE, "6.0-1")])
    tools_on_core = Distributive(2, "Tools", [on_core])
    tools_on_core.branch("main").update("1.0", "1", "2013-01-01", {218: "6.0-1"})
    kinds = Distributive(2, "Tools", [fs.TOOLS, MANY, KIT, PARTNER, DOCS])
    kinds_main = kinds.branch("main")
    kinds_main.update("1.0", "1", "2013-01-01", {c.id: "1.0-1" for c in kinds.components})
    repository("results_kinds", [server(fs.WEB), kinds])
    kinds_main.update("1.1", "1", "2013-02-01", {218: "1.1-1", 231: "1.1-1"})
    repository("results_kinds_later", [server(fs.WEB), kinds])
    repository("results_tools_on_core", [server(fs.WEB), tools_on_core])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class ResultCase(fs.FullScreenCase):
    add_remove = roads.RemovalCase.add_remove

    def failed_on_screen(self, run, *texts):
        """The error screen shows the texts; quit, the finish screen tells the failure. The run's ending."""
        run.term.wait_until(lambda: run.shows("┤Error├") or run.shows(roads.FINISHED), "the error screen",
                            timeout=60)
        for text in ("The run's transactions succeeded, but the RPM database", *texts):
            run.wait_for(text)
        run.button("[ Quit ]")
        run.wait_for(roads.FINISHED)
        run.wait_for("failed to install/update the 'Brannock Zemlane'")
        self.assertFalse(run.shows("successfully installed/updated"), run.screen())
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 255, end.text())
        return end


class InstallTest(ResultCase):
    def test_component_whose_major_package_is_not_installed_fails_the_batch_install(self):
        sb = self.machine()
        result = self.batch(sb, "results_elsewhere", "--install", expect=255)
        self.assertEqual(result.err, "[ERROR] " + HEADING + NOT_INSTALLED)
        self.assertIn(FAILED, result.out)
        self.assertNotIn("successfully installed/updated", result.out)
        # The transaction did install its file; the cache says what the
        # detection finds: nothing of the tools.
        self.assertEqual(self.packages(sb), fs.EVERYTHING_6_0)
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", None)])

    def test_framed_batch_gets_an_error_record_naming_the_component(self):
        sb = self.machine()
        result = self.batch(sb, "results_elsewhere", "--install", "batch_mode=kqup2date", expect=255)
        errors = [record.xml() for record in parse_records(result.stdout) if record.type == "error"]
        self.assertEqual([error.findtext("message") for error in errors], [HEADING + NOT_INSTALLED.rstrip("\n")])

    def test_sound_repository_still_succeeds(self):
        sb = self.machine()
        result = self.batch(sb, "results_sound", "--install")
        self.assertIn(runs.INSTALLED, result.out)
        self.assertEqual(self.packages(sb), fs.EVERYTHING_6_0)

    def test_full_screen_install_ends_on_the_error_screen(self):
        sb = self.machine()
        run = self.start(sb, "results_elsewhere")
        run.button("[ Next ]")
        run.wait_for("(*)Default installation (Management Server)")
        run.button("[ Next ]")
        self.failed_on_screen(run, "component 'ZEM Tools' of distributive 'Tools' is not installed")
        self.assertIn("zem-tools-1.0-1", self.packages(sb))


class UncheckedKindsTest(ResultCase):
    def test_components_the_detection_does_not_read_by_their_own_package_leave_the_run_successful(self):
        sb = self.machine()
        result = self.batch(sb, "results_kinds", "--install")
        self.assertIn(runs.INSTALLED, result.out)
        installed = self.packages(sb)
        self.assertIn("zem-drivers-1.0-1", installed)
        self.assertNotIn("zem-kit-1.0-1", installed)
        result = self.batch(sb, "results_kinds_later", "--install")
        self.assertIn(runs.INSTALLED, result.out)
        self.assertLessEqual({"zem-drivers-1.0-1", "zem-drivers-1.1-1", "zem-tools-1.1-1"}, set(self.packages(sb)))


class UpdateTest(ResultCase):
    def test_update_whose_file_installs_another_package_fails_and_the_cache_keeps_the_installed_update(self):
        sb = self.machine()
        self.batch(sb, "results_sound", "--install")
        result = self.batch(sb, "results_renamed_update", "--install", expect=255)
        self.assertEqual(result.err, "[ERROR] " + HEADING + "   component 'ZEM Tools' of distributive 'Tools' is "
                                                            "at 1.0-1, not at 1.1-1: package 'zem-tools'\n")
        self.assertEqual(self.packages(sb), sorted(fs.EVERYTHING_6_0 + ["zem-tools-ng-1.1-1"]))
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", "1.0-1")])


class RemovalTest(ResultCase):
    def test_component_whose_major_package_stays_fails_the_removal(self):
        sb = self.machine()
        self.batch(sb, "results_tools_on_core", "--install")
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-6.0-1",
                                             "zem-web-6.0-1"])
        # The core library stays, and with it the package the tools are read by.
        run = self.add_remove(sb, "results_tools_on_core", ["ZEM Tools"],
                              {"ZEM Tools": "[ ]", "ZEM Core Library": "[x]"})
        self.failed_on_screen(run, "component 'ZEM Tools' of distributive 'Tools' is still installed:",
                              "package 'zem-core' 6.0-1 is in the RPM database")
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-web-6.0-1"])
        listing = self.batch(sb, "results_tools_on_core", "--list")
        self.assertIn("\t\tComponent 'ZEM Tools' installed version is:\n\t\t\t'6.0-1'\n", listing.out)
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", "1.0-1")])

    def test_sound_removal_still_succeeds(self):
        sb = self.machine()
        self.batch(sb, "results_sound", "--install")
        run = self.add_remove(sb, "results_sound", ["ZEM Web Console"],
                              {"ZEM Web Console": "[ ]", "ZEM Core Library": "[x]"})
        roads.RemovalCase.finished(self, run)
        self.assertNotIn("zem-web-6.0-1", self.packages(sb))


if __name__ == "__main__":
    unittest.main()
