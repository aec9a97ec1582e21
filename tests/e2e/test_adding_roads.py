"""Whole-program runs that add a component of a distributive offered nothing
at its installed update: the server at its 6.1-1, which has minor content
only, and Tools, which reads "> 1.0-1" once the repository dropped its 1.1-1.
Add/Remove and a batch -c read the component's content as a removal reads
what is installed, and install it from there; where that
content can be read nowhere the component is not offered, and naming it is
an error. Real packages in the sandbox's RPM database, the repository served
on 127.0.0.1, full-screen runs in an 80x25 terminal."""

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
from zemrepo import Distributive, PackageShelf, write_repository  # noqa: E402

SERVER = "Brannock Zemlane,ZEM Management Server,ZEM Web Console"
INSTALLED = ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.1-1", "zem-web-6.0-1"]
NO_CACHE = "cached_repo=/var/opt/zem/no-cache/"
WORK = None


def product(*tools_updates):
    tools = Distributive(2, "Tools", [fs.TOOLS, roads.REPORTS])
    main = tools.branch("main")
    for version, changes in tools_updates:
        main.update(version, "1", "2013-0%s-01" % version[-1], changes)
    return [runs.server(fs.SERVER_6_0, components=(fs.ROOT, fs.CORE, fs.MN, fs.WEB)), tools]


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-adding-roads-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    first = ("1.0", {218: "1.0-1", 227: "1.0-1"})
    for name, updates in [("adding_1.1", [first, ("1.1", {218: "1.1-1"})]), ("adding_1.0", [first])]:
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], product(*updates), shelf, dependencies=runs.DEPENDENCIES)
    # The server's 6.1-1 has minor content only.
    server = [fs.ROOT, fs.CORE, fs.MN, fs.WEB]
    minor_6_1 = ("6.1", "2013-02-01", {220: "6.1-1"}, "minor")
    for name, updates in [("adding_server_6.0", [fs.SERVER_6_0]), ("adding_server_6.1", [fs.SERVER_6_0, minor_6_1])]:
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], [runs.server(*updates, components=server),
                                            runs.tools(runs.TOOLS_1_0, component=fs.TOOLS)],
                         shelf, dependencies=runs.DEPENDENCIES)
    # History still lists Tools' 1.0-1, but its files are gone.
    runs.REPOS["adding_gone"] = os.path.join(WORK, "adding_gone")
    shutil.copytree(runs.REPOS["adding_1.0"], runs.REPOS["adding_gone"])
    shutil.rmtree(os.path.join(runs.REPOS["adding_gone"], "linux/i386/2/1.0-1"))


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class AddingCase(roads.RemovalCase):
    upgrade_server = fs.InstalledProductTest.upgrade_server

    def minor_only(self):
        """Everything but the web console, the server then updated to its minor-only 6.1-1."""
        sb = self.machine()
        self.batch(sb, "adding_server_6.0", "--install", "-c", "Brannock Zemlane,ZEM Management Server,ZEM Tools")
        self.upgrade_server(sb, "adding_server_6.1")
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1"])
        self.script_log(sb)
        return sb

    def between(self):
        """Everything but the reports, Tools at 1.1-1 from a repository that then drops it."""
        sb = self.machine()
        self.batch(sb, "adding_1.1", "--install", "-c", SERVER + ",ZEM Tools")
        self.assertEqual(self.packages(sb), INSTALLED)
        self.script_log(sb)
        return sb

    def check_added(self, sb):
        self.assertEqual(self.packages(sb), sorted(INSTALLED + ["zem-reports-1.0-1"]))
        self.assertEqual(sb.read("/opt/zem/zem-reports/version"), "1.0-1\n")
        # The cache knows it now: a removal from it takes it too.
        result = sb.run_setup("--uninstall")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(sb), [])


class AddAtInstalledUpdateTest(AddingCase):
    def test_component_is_added_at_the_minor_only_installed_update(self):
        # Its content and scripts are those of the server's 6.0-1.
        for mode in ("full screen", "batch"):
            with self.subTest(mode):
                sb = self.minor_only()
                if mode == "batch":
                    result = self.batch(sb, "adding_server_6.1", "--install", "-c", "ZEM Web Console")
                    self.assertNotIn("# No available components", result.out)
                else:
                    self.finished(self.add_remove(sb, "adding_server_6.1", ["ZEM Web Console"],
                                                  {"ZEM Web Console": "[x]", "ZEM Management Server": "[x]"}))
                self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.1-1",
                                                     "zem-tools-1.0-1", "zem-web-6.0-1"])
                self.assertEqual(self.script_log(sb), runs.scripts(("preinstall", "zem-web", "6.0-1", runs.WEB_FILE),
                                                                   ("postinstall", "zem-web", "6.0-1", runs.WEB_FILE)))
                result = sb.run_setup("--uninstall")
                self.assertEqual(result.returncode, 0, result.out + result.err)
                self.assertEqual(self.packages(sb), [])
                self.assertIn(("preuninstall zem-web 6.0-1 --packages \"zem-web\""), self.script_log(sb))

    def test_component_is_added_at_the_installed_update(self):
        for mode in ("full screen", "batch"):
            with self.subTest(mode):
                sb = self.between()
                if mode == "batch":
                    result = self.batch(sb, "adding_1.0", "--install", "-c", "ZEM Reports")
                    self.assertNotIn("# No available components", result.out)
                else:
                    run = self.add_remove(sb, "adding_1.0", ["ZEM Reports"],
                                          {"ZEM Reports": "[x]", "ZEM Tools": "[x]"},
                                          installed="'Tools' installed versions is '> 1.0-1'")
                    self.finished(run)
                self.check_added(sb)

    def test_component_known_nowhere_is_not_offered_and_naming_it_fails(self):
        sb = self.between()
        result = self.batch(sb, "adding_gone", "--install", "-c", "ZEM Reports", NO_CACHE, expect=255)
        self.assertIn("[ERROR] Component 'ZEM Reports' cannot be installed: neither the repository nor the cache "
                      "directory '/var/opt/zem/no-cache/' holds its content at update > 1.0-1 of distributive "
                      "'Tools', which is installed\n", result.err)
        self.assertEqual(self.packages(sb), INSTALLED)

        run = self.start(sb, "adding_gone", NO_CACHE)
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        run.button("[ Next ]")
        run.click_text("Add/Remove Product Components")
        run.button("[ Next ]")
        run.term.wait_until(lambda: run.shows(roads.NOTHING_OFFERED) or run.shows(roads.CHOOSE), "a screen")
        while run.shows(roads.NOTHING_OFFERED):
            run.button("[ Next ]")
            run.term.wait_until(lambda: run.shows(roads.NOTHING_OFFERED) or run.shows(roads.CHOOSE), "a screen")
        run.wait_for("ZEM Tools")
        self.assertFalse(run.shows("ZEM Reports"), run.screen())
        run.button("[ Next ]")
        self.finished(run)
        self.assertEqual(self.packages(sb), INSTALLED)
        self.assertEqual(self.script_log(sb), [])


if __name__ == "__main__":
    unittest.main()
