"""Whole-program removals on roads where a removal could erase nothing, or
the wrong thing, and still report success: every installed component of a
distributive known nowhere unticked, a minor content on the way back that
cannot be fetched, two updates whose removal scripts share a file name,
and the setup program at a build the repository no longer lists while a
removed component lists its package too. Add/Remove in the full screen,
in an 80x25 terminal; the whole uninstall in batch. Real packages in the
sandbox's RPM database, repositories served on 127.0.0.1."""

import dataclasses
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_removal_record as record  # noqa: E402
import test_removal_roads as roads  # noqa: E402
import test_runs as runs  # noqa: E402
from zemrepo import Distributive  # noqa: E402

SERVER_6_0, MINOR_6_1, server, tools = record.SERVER_6_0, record.MINOR_6_1, record.server, record.tools
NO_CACHE = "/var/opt/zem/no-cache/"
WORK = None


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-removal-guards-")
    repos = record.Repositories(WORK)
    tools_1_0 = tools(runs.TOOLS_1_0)
    repos.add("guards_first", [server(SERVER_6_0), tools_1_0])
    # The tools' installed 1.0-1 is no longer listed, only a later update.
    repos.add("guards_tools_moved", [server(SERVER_6_0), tools(("1.1", "2013-03-01", {218: "1.1-1"}, "major"))])
    # Two minor-only updates, the web console changed in the first; then
    # that one's minor content is gone.
    repos.add("guards_chain", [server(SERVER_6_0, ("6.1", "2013-02-01", {226: "6.1-1"}, "minor"),
                                      ("6.2", "2013-03-01", {223: "6.2-1"}, "minor")), tools_1_0])
    repos.without("guards_chain", "guards_chain_gone", "1/6.1-1/minor")
    # The web console's scripts in 6.0-1 and the management server's in
    # 6.1-1 share their file names, with different bodies.
    shared_names = {"script_names": {226: "{type}.sh"}}
    repos.add("guards_names_first", [server(SERVER_6_0 + (shared_names,)), tools_1_0])
    repos.add("guards_names", [server(SERVER_6_0 + (shared_names,),
                                      MINOR_6_1 + ({"script_names": {220: "{type}.sh"}},)), tools_1_0])
    # The tools list the setup program's package too; the later repository
    # lists only a newer build of the setup program.
    tools_with_setup = dataclasses.replace(record.TOOLS, also_lists=[(runs.SETUP, "6.0-295")])
    tools_listing_setup = runs.tools(runs.TOOLS_1_0, component=tools_with_setup)
    repos.add("guards_setup_first", [server(SERVER_6_0), tools_listing_setup])
    setup = Distributive(9, "Setup", [runs.SETUP])
    setup.branch("main").update("6.0", "296", "2013-05-01", {900: "6.0-296"})
    repos.add("guards_setup_6.0-296", [server(SERVER_6_0), tools_listing_setup, setup], selfupdate=9)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class UnknownRemovedDistributiveTest(record.RecordCase):
    def test_unticking_every_component_of_a_distributive_known_nowhere_is_refused(self):
        sb = self.machine()
        self.batch(sb, "guards_first", "--install")
        self.script_log(sb)
        run = self.add_remove(sb, "guards_tools_moved", ["ZEM Tools"], {"ZEM Tools": "[ ]", "ZEM Core Library": "[x]"},
                              "cached_repo=" + NO_CACHE, installed="'Tools' installed versions is '< 1.1-1'")
        run.wait_for(roads.ERROR)
        run.wait_for("The packages of the components of distributive 'Tools' that are")
        run.wait_for(f"cache directory '{NO_CACHE}' does not hold the content they")
        run.button("[ Quit ]")
        run.wait_for(roads.FINISHED)
        run.press("enter")
        self.assertEqual(run.finish().status, 255)
        self.assertIn("The packages of the components of distributive 'Tools' that are to be removed are not "
                      f"known: it is installed between two updates, and the cache directory '{NO_CACHE}' does not "
                      "hold the content they were installed from, so no component is removed", run.log())
        self.assertEqual(self.packages(sb), record.EVERYTHING_6_0)
        self.assertEqual(self.script_log(sb), [])


class UnfetchedMinorContentTest(record.RecordCase):
    def test_minor_content_that_cannot_be_fetched_is_read_from_the_cache_or_refused(self):
        # At 6.2-1, the web console was installed from 6.1-1's minor
        # content, which the repository can no longer deliver.
        sb = self.machine()
        self.batch(sb, "guards_first", "--install")
        self.upgrade_server(sb, "guards_chain", "6.2-1")
        before = self.packages(sb)
        self.assertEqual(before, ["zem-base-6.0-1", "zem-core-6.2-1", "zem-mn-6.0-1", "zem-tools-1.0-1",
                                  "zem-web-6.1-1"])
        self.script_log(sb)
        left = [p for p in before if p != "zem-web-6.1-1"]

        with self.subTest("with the cache, Add/Remove runs the scripts of 6.1-1"):
            marks = {"ZEM Web Console": "[ ]", "ZEM Core Library": "[x]"}
            self.finished(self.add_remove(sb, "guards_chain_gone", ["ZEM Web Console"], marks))
            self.assertEqual(self.packages(sb), left)
            self.assertEqual(sorted(set(self.script_log(sb))), record.removal_scripts(("zem-web", "6.1-1")))

        with self.subTest("without a cache, the whole uninstall is refused"):
            # The components left are read along the same walk.
            self.assertEqual(sb.run(["mv", runs.CACHE, "/var/opt/zem/kept-cache"]).returncode, 0)
            result = self.batch(sb, "guards_chain_gone", "--uninstall", expect=255)
            self.assertIn("[ERROR] The packages of the components of distributive 'Server' are not known: neither "
                          f"the repository nor the cache directory '{runs.CACHE}' holds the content they were "
                          "installed from, so nothing is uninstalled\n", result.err)
            self.assertEqual(self.packages(sb), left)
            self.assertEqual(self.script_log(sb), [])


class SharedScriptNameTest(record.RecordCase):
    def test_uninstall_from_the_cache_runs_each_components_own_script(self):
        sb = self.machine()
        self.batch(sb, "guards_names_first", "--install")
        self.upgrade_server(sb, "guards_names")
        self.assertEqual(self.packages(sb), record.UPGRADED)
        self.script_log(sb)
        self.uninstalled(sb, self.uninstall_from_cache(sb), record.removals.UninstallTest.SCRIPTS)


class SetupPackageListedByRemovedComponentTest(record.RecordCase):
    def test_setup_programs_package_stays_when_a_component_listing_it_goes(self):
        sb = self.machine()
        self.batch(sb, "guards_setup_first", "--install")
        self.assertIn("zem-setup-6.0-295", self.packages(sb))
        self.script_log(sb)
        run = self.add_remove(sb, "guards_setup_6.0-296", ["ZEM Tools"], {"ZEM Tools": "[ ]"},
                              "skip_self_update_check=yes")
        self.finished(run)
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-setup-6.0-295",
                                             "zem-web-6.0-1"])
        self.assertEqual(sb.read("/opt/zem/zem-setup/version"), "6.0-295\n")
        # The package that stays is not given to the scripts.
        self.assertEqual(sorted(set(self.script_log(sb))), record.removal_scripts(("zem-tools", "1.0-1")))


if __name__ == "__main__":
    unittest.main()
