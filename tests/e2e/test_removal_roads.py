"""Whole-program runs that remove components where the installed content is
known only in part: an installed update the repository dropped, a listed
update whose files are gone, the setup program at a build the repository no
longer lists, and a cache directory named without its final slash; and an
Add/Remove that only adds, on a machine whose installed update neither the
repository nor the cache holds. Real packages in the sandbox's RPM database,
the repository served on 127.0.0.1, full-screen runs in an 80x25 terminal."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen as fs  # noqa: E402
import test_runs as runs  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

ROOT, CORE, MN, WEB, TOOLS = fs.ROOT, fs.CORE, fs.MN, fs.WEB, fs.TOOLS
REPORTS = fs.child(Component(227, "ZEM Reports", "zem-reports", priority=30))
# How the server's 6.1-1 update comes: minor content only, in both layouts
# of its major content, or with major content of its own.
SERVER_6_1 = [("minor", "empty"), ("minor", "full"), ("major minor", "empty")]
FINISHED = "zem-setup successfully finished its work"
NOTHING_OFFERED = "No components available to install"
CHOOSE = "Choose components to install"
ERROR = "┤Error├"
SETUP_6_0_295 = None
WORK = None


def product(*server_updates, tools=(TOOLS,)):
    distributive = Distributive(2, "Tools", list(tools))
    distributive.branch("main").update("1.0", "1", "2013-01-01", {c.id: "1.0-1" for c in tools})
    return [runs.server(*server_updates, components=(ROOT, CORE, MN, WEB)), distributive]


def name_6_1(content, layout):
    return f"roads_6.1_{content}_{layout}"


def setUpModule():
    global WORK, SETUP_6_0_295
    WORK = tempfile.mkdtemp(prefix="zem-removal-roads-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives, **options):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, dependencies=runs.DEPENDENCIES, **options)

    # Lists the server's 6.0-1 only: after 6.1-1 the installed version reads "> 6.0-1".
    repository("roads_6.0", product(fs.SERVER_6_0))
    for content, layout in SERVER_6_1:
        name = name_6_1(content, layout)
        repository(name, product(fs.SERVER_6_0, ("6.1", "2013-02-01", {220: "6.1-1"}, content)),
                   minor_only_major=layout)
        # Its history still lists 6.0-1, whose files are gone.
        runs.REPOS[name + "_gone"] = runs.REPOS[name] + "_gone"
        shutil.copytree(runs.REPOS[name], runs.REPOS[name + "_gone"])
        shutil.rmtree(os.path.join(runs.REPOS[name + "_gone"], "linux/i386/1/6.0-1"))

    # The setup program's installed build is not listed, only a newer one.
    setup = Distributive(9, "Setup", [runs.SETUP])
    setup.branch("main").update("6.0", "296", "2013-05-01", {900: "6.0-296"})
    repository("roads_setup_6.0-296", product(fs.SERVER_6_0) + [setup], selfupdate=9)
    SETUP_6_0_295 = shelf.get(runs.SETUP, "6.0-295")

    # Tools with a second component; the later history lists the server's 6.1-1 only.
    repository("roads_reports_6.0", product(fs.SERVER_6_0, tools=(TOOLS, REPORTS)))
    everything_6_1 = {200: "6.1-1", 223: "6.1-1", 220: "6.1-1", 226: "6.1-1"}
    repository("roads_reports_6.1", product(("6.1", "2013-02-01", everything_6_1, "major"), tools=(TOOLS, REPORTS)))


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class RemovalCase(fs.FullScreenCase):
    upgrade_server = fs.InstalledProductTest.upgrade_server

    def at_6_1(self, content, layout):
        """A machine with everything of 6.0-1, then the server updated to 6.1-1 (which the cache holds)."""
        sb = self.machine()
        self.batch(sb, "roads_6.0", "--install")
        if "major" in content:
            self.batch(sb, name_6_1(content, layout), "--install")
        else:
            # A batch run updates to major updates only.
            self.upgrade_server(sb, name_6_1(content, layout))
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1",
                                             "zem-web-6.0-1"])
        self.assertEqual(self.cached_history(sb), [("1", "6.1-1"), ("2", "1.0-1")])
        self.script_log(sb)
        return sb

    def add_remove(self, sb, repository, clicks, marks, *args, installed=None):
        """Add/Remove Product Components: clicks the component names, then waits for the marks
        ({name: "[x]" or "[ ]"}) and goes on; returns the run. installed: a text the "Installed
        versions" screen must show."""
        run = self.start(sb, repository, *args)
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        if installed:
            run.wait_for(installed)
        run.button("[ Next ]")
        run.click_text("Add/Remove Product Components")
        run.button("[ Next ]")
        # A distributive offered nothing is told first; not what these tests are about.
        run.term.wait_until(lambda: run.shows(NOTHING_OFFERED) or run.shows(CHOOSE), "the component screen")
        if run.shows(NOTHING_OFFERED):
            run.button("[ Next ]")
        run.wait_for(CHOOSE)
        for name in clicks:
            run.click_text(name)
        self.expect_marks(run, marks)
        run.button("[ Next ]")
        return run

    def finished(self, run):
        """The finish screen of a successful run, left; the run's ending."""
        run.term.wait_until(lambda: run.shows(FINISHED) or run.shows(ERROR), "the finish or an error", timeout=60)
        self.assertFalse(run.shows(ERROR), run.screen())
        run.wait_for("Full log is available at:")
        self.assertTrue(run.shows("successfully installed/updated"), run.screen())
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 0, end.text())
        return end


class DroppedUpdateTest(RemovalCase):
    def test_component_of_an_installed_update_the_repository_dropped_is_removed(self):
        # The cache holds the installed 6.1-1; the repository lists 6.0-1 only.
        for content, layout in SERVER_6_1:
            with self.subTest(content=content, layout=layout):
                sb = self.at_6_1(content, layout)
                run = self.add_remove(sb, "roads_6.0", ["ZEM Web Console"],
                                      {"ZEM Web Console": "[ ]", "ZEM Management Server": "[x]"},
                                      installed="'Server' installed versions is '> 6.0-1'")
                self.finished(run)
                self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1",
                                                     "zem-tools-1.0-1"])
                self.assertFalse(sb.exists("/opt/zem/zem-web/version"))
                self.assertEqual(sb.read("/opt/zem/zem-mn/version"), "6.1-1\n")
                self.assertEqual(self.script_log(sb), runs.scripts(
                    ("preuninstall", "zem-web", "6.0-1", "zem-web"),
                    ("postuninstall", "zem-web", "6.0-1", "zem-web")))
                # The next run finds the machine as the removal left it.
                listing = self.batch(sb, "roads_6.0", "--list")
                self.assertNotIn("Component 'ZEM Web Console' installed version is", listing.out)
                self.assertIn("\t\tComponent 'ZEM Management Server' installed version is:\n\t\t\t'6.1-1'\n",
                              listing.out)
                self.assertNotIn("[WARNING]", listing.out)


class GoneFilesTest(RemovalCase):
    def test_tools_are_removed_while_the_listed_first_update_of_the_server_has_no_files(self):
        # The server's 6.0-1 is listed but its directory is gone; the
        # machine is at 6.1-1, whose run wrote the cache.
        for content, layout in SERVER_6_1:
            with self.subTest(content=content, layout=layout):
                sb = self.at_6_1(content, layout)
                run = self.add_remove(sb, name_6_1(content, layout) + "_gone", ["ZEM Tools"],
                                      {"ZEM Tools": "[ ]", "ZEM Core Library": "[x]"})
                self.finished(run)
                self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1",
                                                     "zem-web-6.0-1"])
                self.assertFalse(sb.exists("/opt/zem/zem-tools/version"))
                self.assertEqual(sb.read("/opt/zem/zem-core/version"), "6.0-1\n")
                self.assertEqual(self.script_log(sb), runs.scripts(
                    ("preuninstall", "zem-tools", "1.0-1", "zem-tools"),
                    ("postuninstall", "zem-tools", "1.0-1", "zem-tools")))


class UnlistedSetupBuildTest(RemovalCase):
    def test_component_is_removed_while_the_setup_program_is_at_a_build_no_longer_listed(self):
        # The setup program came by rpm, so the cache holds nothing of its
        # distributive; the repository lists only a newer build of it.
        sb = self.machine()
        self.rpm(sb, "-i", SETUP_6_0_295)
        self.batch(sb, "roads_6.0", "--install")
        self.script_log(sb)

        run = self.add_remove(sb, "roads_setup_6.0-296", ["ZEM Tools"], {"ZEM Tools": "[ ]"},
                              "skip_self_update_check=yes")
        self.finished(run)
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-setup-6.0-295",
                                             "zem-web-6.0-1"])
        self.assertEqual(sb.read("/opt/zem/zem-setup/version"), "6.0-295\n")
        self.assertEqual(self.script_log(sb), runs.scripts(("preuninstall", "zem-tools", "1.0-1", "zem-tools"),
                                                           ("postuninstall", "zem-tools", "1.0-1", "zem-tools")))


class CacheWithoutFinalSlashTest(RemovalCase):
    def test_install_then_uninstall_from_the_cache(self):
        sb = self.machine()
        self.batch(sb, "roads_6.0", "--install", "cached_repo=/var/opt/zem/zc")
        self.assertEqual(sb.listdir("/var/opt/zem/zc"), ["installed.xml", "linux", "product.xml"])
        self.assertIn("<history", sb.read("/var/opt/zem/zc/linux/i386/history.xml"))
        # Nothing beside it, such as /var/opt/zem/zcproduct.xml or zclinux.
        self.assertEqual([name for name in sb.listdir("/var/opt/zem") if name.startswith("zc")], ["zc"])

        # With the cache there, a removal takes it without being told.
        result = sb.run_setup("--uninstall")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertIn("# Initializing repository (cached)\n", result.out)
        self.assertEqual(self.packages(sb), [])
        self.assertIn("\n# The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your "
                      "computer.\n", result.out)
        self.assertEqual(sb.listdir("/var/opt/zem/zc"), [])
        self.assertLessEqual({name for name in sb.listdir("/var/opt/zem") if name.startswith("zc")}, {"zc"})


class OnlyAddingTest(RemovalCase):
    def test_component_is_added_while_the_installed_update_is_known_nowhere(self):
        # Installed from the server's 6.0-1, which the repository no longer
        # lists and the named cache does not hold: nothing is removed, so
        # nothing of it needs to be known. The components of a distributive
        # not installed come ticked.
        server = "Brannock Zemlane,ZEM Management Server,ZEM Web Console"
        cases = [("a second component of an installed distributive", server + ",ZEM Tools", ["ZEM Reports"],
                  {"ZEM Reports": "[x]", "ZEM Tools": "[x]"}, "zem-reports-1.0-1"),
                 ("a distributive not installed", server, ["ZEM Reports"],
                  {"ZEM Reports": "[ ]", "ZEM Tools": "[x]"}, "zem-tools-1.0-1")]
        for what, installed, clicks, marks, added in cases:
            with self.subTest(what):
                sb = self.machine()
                self.batch(sb, "roads_reports_6.0", "--install", "-c", installed)
                before = self.packages(sb)
                self.assertNotIn(added, before)
                run = self.add_remove(sb, "roads_reports_6.1", clicks, marks, "cached_repo=/var/opt/zem/no-cache/",
                                      installed="'Server' installed versions is '< 6.1-1'")
                self.finished(run)
                self.assertEqual(self.packages(sb), sorted(before + [added]))


if __name__ == "__main__":
    unittest.main()
