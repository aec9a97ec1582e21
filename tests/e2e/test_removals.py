"""Whole-program removals after an update to a server update without major
content, in both layouts of such an update's major content (empty, or
listing every component): a component unticked on "Add/Remove Product
Components" in the full screen is erased with its scripts, a package the
other distributive lists too stays when that distributive's component goes,
and the whole product is uninstalled in batch from the repository and from
the cache, or refused when the installed content is nowhere to be read.
Real packages in the sandbox's RPM database, repositories on 127.0.0.1."""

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
from zemrepo import Component, PackageShelf, write_repository  # noqa: E402

LAYOUTS = ("empty", "full")
SERVER_6_0 = ("6.0", "2013-01-01", {200: "6.0-1", 223: "6.0-1", 220: "6.0-1", 226: "6.0-1"}, "major")
# Only the management server changes, and the update has no major content.
SERVER_6_1 = ("6.1", "2013-02-01", {220: "6.1-1"}, "minor")
# A package file that a server component and the tools both list.
SHARED = Component(0, "Shared", "zem-shared")
MN_SHARING = dataclasses.replace(fs.MN, also_lists=[(SHARED, "1.0-1")])
TOOLS_SHARING = dataclasses.replace(fs.TOOLS, also_lists=[(SHARED, "1.0-1")])
UPGRADED = ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1", "zem-web-6.0-1"]
UNINSTALLED = "\n# The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your computer.\n"
WORK = None


def name(repository, layout):
    return f"removals_{repository}_{layout}"


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-removals-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(key, distributives, **options):
        runs.REPOS[key] = os.path.join(WORK, key)
        write_repository(runs.REPOS[key], distributives, shelf, dependencies=runs.DEPENDENCIES, **options)

    minor = [fs.ROOT, fs.CORE, fs.MN, fs.WEB]
    shared = [fs.ROOT, fs.CORE, MN_SHARING]
    shared_6_0 = SERVER_6_0[:2] + ({200: "6.0-1", 223: "6.0-1", 220: "6.0-1"}, "major")
    # The machine installs the first update from a repository without the second.
    repository(name("minor", "first"), [runs.server(SERVER_6_0, components=minor),
                                        runs.tools(runs.TOOLS_1_0, component=fs.TOOLS)])
    repository(name("shared", "first"), [runs.server(shared_6_0, components=shared),
                                         runs.tools(runs.TOOLS_1_0, component=TOOLS_SHARING)])
    for layout in LAYOUTS:
        repository(name("minor", layout), [runs.server(SERVER_6_0, SERVER_6_1, components=minor),
                                           runs.tools(runs.TOOLS_1_0, component=fs.TOOLS)],
                   minor_only_major=layout)
        repository(name("shared", layout), [runs.server(shared_6_0, SERVER_6_1, components=shared),
                                            runs.tools(runs.TOOLS_1_0, component=TOOLS_SHARING)],
                   minor_only_major=layout)
        # The same history, but the server's update directories are gone.
        unserved = name("unserved", layout)
        runs.REPOS[unserved] = os.path.join(WORK, unserved)
        shutil.copytree(runs.REPOS[name("minor", layout)], runs.REPOS[unserved])
        for update in ("6.0-1", "6.1-1"):
            shutil.rmtree(os.path.join(runs.REPOS[unserved], "linux/i386/1", update))


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class RemovalCase(fs.FullScreenCase):
    upgrade_server = fs.InstalledProductTest.upgrade_server
    add_remove = roads.RemovalCase.add_remove
    finished = roads.RemovalCase.finished
    remove_tools = fs.InstalledProductTest.remove_tools
    choose_to_remove_tools = fs.InstalledProductTest.choose_to_remove_tools

    def upgraded(self, kind, layout):
        """A machine with 6.0-1 installed, then its server upgraded to 6.1-1 from the kind's repository
        in the full screen (a batch run offers no update without major content)."""
        sb = self.machine()
        self.batch(sb, name(kind, "first"), "--install")
        self.upgrade_server(sb, name(kind, layout))
        self.assertEqual(self.cached_history(sb), [("1", "6.1-1"), ("2", "1.0-1")])
        self.script_log(sb)
        return sb


class RemoveComponentTest(RemovalCase):
    def test_component_of_a_distributive_offered_nothing_is_erased(self):
        for layout in LAYOUTS:
            with self.subTest(layout=layout):
                repository = name("minor", layout)
                sb = self.upgraded("minor", layout)
                self.assertEqual(self.packages(sb), UPGRADED)
                marks = {"ZEM Management Server": "[x]", "ZEM Core Library": "[x]", "ZEM Web Console": "[ ]",
                         "ZEM Tools": "[x]"}
                end = self.finished(self.add_remove(sb, repository, ["ZEM Web Console"], marks))
                self.assertIn("Major update 6.1-1 is not available for distributive 'Server'", end.log)

                self.assertEqual(self.packages(sb), [p for p in UPGRADED if p != "zem-web-6.0-1"])
                self.assertFalse(sb.exists("/opt/zem/zem-web/version"))
                self.assertEqual(self.script_log(sb), runs.scripts(
                    ("preuninstall", "zem-web", "6.0-1", "zem-web"),
                    ("postuninstall", "zem-web", "6.0-1", "zem-web")))
                listing = self.batch(sb, repository, "--list")
                self.assertNotIn("Component 'ZEM Web Console' installed version is", listing.out)
                self.assertIn("\t\tComponent 'ZEM Core Library' installed version is:\n\t\t\t'6.0-1'\n",
                              listing.out)
                self.assertNotIn("[WARNING]", listing.out)


class SharedPackageTest(RemovalCase):
    def test_package_the_server_lists_too_stays_when_the_tools_go(self):
        for layout in LAYOUTS:
            with self.subTest(layout=layout):
                repository = name("shared", layout)
                sb = self.upgraded("shared", layout)
                self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1",
                                                     "zem-shared-1.0-1", "zem-tools-1.0-1"])
                self.remove_tools(sb, repository, server_offered=False)

                self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1",
                                                     "zem-shared-1.0-1"])
                self.assertEqual(sb.read("/opt/zem/zem-shared/version"), "1.0-1\n")
                self.assertEqual(self.script_log(sb), runs.scripts(
                    ("preuninstall", "zem-tools", "1.0-1", "zem-tools"),
                    ("postuninstall", "zem-tools", "1.0-1", "zem-tools")))


def cache_files(sb, top=runs.CACHE):
    """Every file below the directory, by path, with its bytes."""
    files = {}
    for entry in sb.listdir(top):
        path = top.rstrip("/") + "/" + entry
        files.update(cache_files(sb, path) if os.path.isdir(sb.path(path)) else {path: sb.read_bytes(path)})
    return files


class UninstallTest(RemovalCase):
    # Each component's removal scripts, given its own package only; the root
    # component's never run, its id being none of the product's own.
    SCRIPTS = sorted(runs.scripts(*((kind, package, version, package)
                                    for package, version in [("zem-core", "6.0-1"), ("zem-mn", "6.1-1"),
                                                             ("zem-web", "6.0-1"), ("zem-tools", "1.0-1")]
                                    for kind in ("preuninstall", "postuninstall"))))

    def test_every_package_goes_from_the_repository_and_from_the_cache(self):
        for layout in LAYOUTS:
            for source in ("repository", "cache"):
                with self.subTest(layout=layout, source=source):
                    repository = name("minor", layout)
                    sb = self.upgraded("minor", layout)
                    if source == "repository":
                        # Without a cache only the repository tells.
                        sb.remove(runs.CACHE)
                        result = self.batch(sb, repository, "--uninstall")
                    else:
                        result = sb.run_setup("--uninstall")
                        self.assertEqual(result.returncode, 0, result.out + result.err)
                    self.assertEqual(self.packages(sb), [])
                    self.assertFalse(sb.exists("/opt/zem/zem-web/version"))
                    # Each group runs the scripts of the groups before it again.
                    self.assertEqual(sorted(set(self.script_log(sb))), self.SCRIPTS)
                    self.assertIn(UNINSTALLED, result.out)
                    self.assertEqual(sb.listdir(runs.CACHE), [])

    def test_refused_when_the_installed_content_is_nowhere(self):
        empty = "/var/opt/zem/no-cache/"
        for layout in LAYOUTS:
            sb = self.upgraded("minor", layout)
            os.makedirs(sb.path(empty))
            product_xml = sb.read_bytes(runs.CACHE + "product.xml")
            # Each road on the same machine, the cache taken further apart
            # before it. A repository named with -r is read beside the cache.
            for road, repository, args, change, cache_dir in [
                    ("repository, empty cache directory", name("unserved", layout), ("cached_repo=" + empty,),
                     lambda: sb.remove(runs.CACHE + "product.xml"), empty),
                    ("repository, cache without the server", name("unserved", layout), (),
                     lambda: sb.remove(runs.CACHE + "linux/i386/1"), runs.CACHE),
                    ("cache without the server", None, (),
                     lambda: sb.write(runs.CACHE + "product.xml", product_xml), runs.CACHE)]:
                with self.subTest(layout=layout, road=road):
                    change()
                    cache = cache_files(sb)
                    if repository:
                        result = self.batch(sb, repository, "--uninstall", *args, expect=255)
                    else:
                        result = sb.run_setup("--uninstall", *args)
                        self.assertEqual(result.returncode, 255, result.out + result.err)
                    self.assertEqual(self.packages(sb), UPGRADED)
                    self.assertEqual(self.script_log(sb), [])
                    self.assertEqual(cache_files(sb), cache)
                    self.assertTrue(os.path.isdir(sb.path(empty)))
                    self.assertEqual(sb.listdir(empty), [])
                    if repository:
                        self.assertIn("[ERROR] The packages of the components of distributive 'Server' are not "
                                      f"known: neither the repository nor the cache directory '{cache_dir}' holds "
                                      "the content they were installed from, so nothing is uninstalled\n", result.err)
                    else:
                        # Only the cache was read, and the refusal says so.
                        self.assertIn("[ERROR] The packages of the components of distributive 'Server' are not "
                                      f"known: the cache directory '{cache_dir}' does not hold the content they were "
                                      "installed from, so nothing is uninstalled; the run read the cache directory "
                                      "only: run it with -r and the repository's address to read the repository as "
                                      "well\n", result.err)


if __name__ == "__main__":
    unittest.main()
