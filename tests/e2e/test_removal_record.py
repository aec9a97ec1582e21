"""Whole-program removals that must erase what they report, where the record
of what is installed is easy to get wrong: the cache refreshed while the
repository could not deliver an earlier update, package ids that meet
across content files, a component a later whole update no longer lists,
and the whole uninstall between two updates without a cache. Add/Remove
runs in the full screen, in an 80x25 terminal; the whole uninstall in
batch, from the repository and from the cache. Real packages in the
sandbox's RPM database, repositories served on 127.0.0.1."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen as fs  # noqa: E402
import test_removals as removals  # noqa: E402
import test_runs as runs  # noqa: E402
from zemrepo import Distributive, PackageShelf, write_repository  # noqa: E402

ROOT, CORE, MN, WEB, TOOLS = fs.ROOT, fs.CORE, fs.MN, fs.WEB, fs.TOOLS
SERVER_6_0 = ("6.0", "2013-01-01", {200: "6.0-1", 223: "6.0-1", 220: "6.0-1", 226: "6.0-1"}, "major")
# Only the management server changes, and the update has no major content.
MINOR_6_1 = ("6.1", "2013-02-01", {220: "6.1-1"}, "minor")
EVERYTHING_6_0 = ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1", "zem-web-6.0-1"]
UPGRADED = ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1", "zem-web-6.0-1"]
UNINSTALLED = removals.UNINSTALLED
WORK = None


def server(*updates, components=(ROOT, CORE, MN, WEB)):
    """The server's main branch; updates are (version, date, changes, content[, options of Branch.update])."""
    distributive = Distributive(1, "Server", list(components))
    main = distributive.branch("main")
    for version, date, changes, content, *options in updates:
        main.update(version, "1", date, changes, content, **(options[0] if options else {}))
    return distributive


def tools(*updates):
    return runs.tools(*updates, component=TOOLS)


def removal_scripts(*installed):
    """The log lines of the removal scripts of each (package, version), each given its own package."""
    return sorted(runs.scripts(*((kind, package, version, package) for package, version in installed
                                 for kind in ("preuninstall", "postuninstall"))))


class Repositories:
    """Writes the module's repositories into its work directory, under keys of runs.REPOS."""

    def __init__(self, work):
        self.work = work
        self.shelf = PackageShelf(os.path.join(work, "rpms"))

    def add(self, key, distributives, **options):
        runs.REPOS[key] = os.path.join(self.work, key)
        write_repository(runs.REPOS[key], distributives, self.shelf, dependencies=runs.DEPENDENCIES, **options)

    def without(self, key, gone_key, *paths):
        """A copy of the repository whose given paths below linux/i386/ are gone."""
        runs.REPOS[gone_key] = os.path.join(self.work, gone_key)
        shutil.copytree(runs.REPOS[key], runs.REPOS[gone_key])
        for path in paths:
            shutil.rmtree(os.path.join(runs.REPOS[gone_key], "linux/i386", path))


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-removal-record-")
    repos = Repositories(WORK)
    tools_1_0 = tools(runs.TOOLS_1_0)
    repos.add("record_first", [server(SERVER_6_0), tools_1_0])
    # The server's 6.1-1 lists nothing in its major content; then its 6.0-1
    # directory is gone while the history still lists it.
    repos.add("record_minor", [server(SERVER_6_0, MINOR_6_1), tools_1_0])
    repos.without("record_minor", "record_minor_gone", "1/6.0-1")
    # Ids numbered anew in each file: the web console's package has id 2 in
    # 6.0-1's major content, and so has the management server's 6.1-1
    # package in 6.1-1's minor content.
    ids_components = (ROOT, WEB, CORE, MN)
    repos.add("record_ids_first", [server(SERVER_6_0, components=ids_components), tools_1_0],
              package_ids="per_file")
    repos.add("record_ids", [server(SERVER_6_0, ("6.1", "2013-02-01", {223: "6.1-1", 220: "6.1-1"}, "minor"),
                                    components=ids_components), tools_1_0],
              package_ids="per_file")
    # A whole 6.1-1 that no longer lists the web console.
    repos.add("record_retired", [server(SERVER_6_0, ("6.1", "2013-02-01", {220: "6.1-1"}, "major",
                                                     {"retires": [226]})), tools_1_0])
    # The tools at 1.1-1; the later repository lists their 1.0-1 only.
    repos.add("record_tools_1.1", [server(SERVER_6_0),
                                   tools(runs.TOOLS_1_0, ("1.1", "2013-03-01", {218: "1.1-1"}, "major minor"))])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class RecordCase(removals.RemovalCase):
    def uninstalled(self, sb, result, scripts):
        """The whole uninstall succeeded and erased everything, running the removal scripts."""
        self.assertEqual(self.packages(sb), [])
        self.assertEqual(sorted(set(self.script_log(sb))), scripts)
        self.assertIn(UNINSTALLED, result.out)
        self.assertEqual(sb.listdir(runs.CACHE), [])

    def uninstall_from_cache(self, sb):
        result = sb.run_setup("--uninstall")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertIn("# Initializing repository (cached)\n", result.out)
        return result

    def remove_web_and_tools(self, sb, repository, expected):
        """Add/Remove with the web console and the tools unticked; both go, with their scripts."""
        marks = {"ZEM Web Console": "[ ]", "ZEM Tools": "[ ]", "ZEM Management Server": "[x]"}
        self.finished(self.add_remove(sb, repository, ["ZEM Web Console", "ZEM Tools"], marks))
        self.assertEqual(self.packages(sb), expected)
        self.assertFalse(sb.exists("/opt/zem/zem-web/version"))
        # Each group runs the scripts of the groups before it again.
        self.assertEqual(sorted(set(self.script_log(sb))),
                         removal_scripts(("zem-tools", "1.0-1"), ("zem-web", "6.0-1")))


class PartialReadTest(RecordCase):
    """The update to 6.1-1 ran while the repository could not deliver 6.0-1,
    which the cache held whole: the refreshed cache must still know what
    6.0-1 installed."""

    def updated_while_6_0_is_gone(self):
        sb = self.machine()
        self.batch(sb, "record_first", "--install")
        self.upgrade_server(sb, "record_minor_gone")
        self.assertEqual(self.packages(sb), UPGRADED)
        self.assertEqual(self.cached_history(sb), [("1", "6.1-1"), ("2", "1.0-1")])
        self.script_log(sb)
        return sb

    def test_add_remove_then_uninstall_from_the_cache(self):
        sb = self.updated_while_6_0_is_gone()
        self.remove_web_and_tools(sb, "record_minor_gone", ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1"])
        self.uninstalled(sb, self.uninstall_from_cache(sb),
                         removal_scripts(("zem-core", "6.0-1"), ("zem-mn", "6.1-1")))

    def test_uninstall_from_the_cache_right_after_the_update(self):
        sb = self.updated_while_6_0_is_gone()
        self.uninstalled(sb, self.uninstall_from_cache(sb), removals.UninstallTest.SCRIPTS)


class MeetingIdsTest(RecordCase):
    def test_package_whose_id_a_staying_package_of_another_file_has_is_erased(self):
        sb = self.machine()
        self.batch(sb, "record_ids_first", "--install")
        self.upgrade_server(sb, "record_ids")
        self.script_log(sb)
        self.remove_web_and_tools(sb, "record_ids", ["zem-base-6.0-1", "zem-core-6.1-1", "zem-mn-6.1-1"])


class RetiredComponentTest(RecordCase):
    def at_6_1(self):
        """Everything of 6.0-1, then the whole 6.1-1, which leaves the web console installed at 6.0-1."""
        sb = self.machine()
        self.batch(sb, "record_first", "--install")
        self.batch(sb, "record_retired", "--install")
        self.assertEqual(self.packages(sb), UPGRADED)
        self.assertEqual(self.cached_history(sb), [("1", "6.1-1"), ("2", "1.0-1")])
        self.script_log(sb)
        return sb

    def test_uninstall_erases_the_retired_component(self):
        for source in ("cache", "repository"):
            with self.subTest(source=source):
                sb = self.at_6_1()
                if source == "repository":
                    # Without a cache only the repository tells.
                    sb.remove(runs.CACHE)
                    result = self.batch(sb, "record_retired", "--uninstall")
                else:
                    result = self.uninstall_from_cache(sb)
                self.uninstalled(sb, result, removals.UninstallTest.SCRIPTS)

    def test_add_remove_erases_the_retired_component(self):
        sb = self.at_6_1()
        marks = {"ZEM Web Console": "[ ]", "ZEM Management Server": "[x]"}
        self.finished(self.add_remove(sb, "record_retired", ["ZEM Web Console"], marks))
        self.assertEqual(self.packages(sb), [p for p in UPGRADED if p != "zem-web-6.0-1"])
        self.assertEqual(sorted(self.script_log(sb)), removal_scripts(("zem-web", "6.0-1")))


class BetweenUpdatesTest(RecordCase):
    def test_uninstall_without_a_cache_reads_the_update_the_version_names(self):
        # The tools read "> 1.0-1" once the repository drops their 1.1-1.
        sb = self.machine()
        self.batch(sb, "record_tools_1.1", "--install")
        self.assertEqual(self.packages(sb), [p if p != "zem-tools-1.0-1" else "zem-tools-1.1-1"
                                             for p in EVERYTHING_6_0])
        sb.remove(runs.CACHE)
        self.script_log(sb)
        listing = self.batch(sb, "record_first", "--list")
        self.assertIn("'Tools' installed versions is '> 1.0-1'", listing.out)
        result = self.batch(sb, "record_first", "--uninstall")
        self.assertEqual(self.packages(sb), [])
        self.assertIn(UNINSTALLED, result.out)


if __name__ == "__main__":
    unittest.main()
