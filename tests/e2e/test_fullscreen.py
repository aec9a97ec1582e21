"""Whole-program full-screen runs of zem-setup in the sandbox, in a real 80x25
terminal, against repositories of real packages served on 127.0.0.1: a fresh
installation through every screen, the question before a component whose
virtualization product is missing, a run without a repository address, an
upgrade, the removal of a component whose package another distributive
lists (also one offered nothing, or no longer in the repository's history),
an uninstallation and a configure change that the next run uses."""

import dataclasses
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_runs as runs  # noqa: E402
from fullscreen import FullScreen  # noqa: E402
from sandbox import SETTINGS_FILE  # noqa: E402
from servers import HttpServer  # noqa: E402
from termdriver import ctrl  # noqa: E402
from zemrepo import Component, PackageShelf, write_repository  # noqa: E402

# The component screen lists the children of the first top-level component.
ROOT = Component(200, "Brannock Zemlane", "zem-base", priority=5)


def child(component):
    return dataclasses.replace(component, fields={**component.fields, "super_component_id": "200"})


CORE, MN, WEB, TOOLS = (child(c) for c in (runs.CORE, runs.MN, runs.WEB, runs.TOOLS))
AGENT_CT = child(Component(222, "ZEM Agent for Calderra", "zem-agent-ct", priority=20))
ROOT_6_0 = {200: "6.0-1"}
SERVER_6_0 = ("6.0", "2013-01-01", {**ROOT_6_0, 223: "6.0-1", 220: "6.0-1", 226: "6.0-1"}, "major")
EVERYTHING_6_0 = ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1", "zem-web-6.0-1"]
DEFAULT_MN_REPOSITORY = "/zem/repo/mn"
WORK = None


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-fullscreen-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, dependencies=runs.DEPENDENCIES)

    repository("tree", [runs.server(SERVER_6_0, components=(ROOT, CORE, MN, WEB)),
                        runs.tools(runs.TOOLS_1_0, component=TOOLS)])
    repository("tree_later", [runs.server(SERVER_6_0, ("6.1", "2013-02-01", {220: "6.1-1"}, "major minor"),
                                          components=(ROOT, CORE, MN, WEB)),
                              runs.tools(runs.TOOLS_1_0, component=TOOLS)])
    # Tools lists the core library's package file too.
    tools_with_core = dataclasses.replace(TOOLS, also_lists=[(CORE, "6.0-1")])
    repository("shared", [runs.server(SERVER_6_0, components=(ROOT, CORE, MN)),
                          runs.tools(runs.TOOLS_1_0, component=tools_with_core)])
    # The same, with a server update that has minor content only, and a
    # repository that no longer lists the server's first update.
    minor_6_1 = ("6.1", "2013-02-01", {220: "6.1-1"}, "minor")
    repository("shared_minor", [runs.server(SERVER_6_0, minor_6_1, components=(ROOT, CORE, MN)),
                                runs.tools(runs.TOOLS_1_0, component=tools_with_core)])
    repository("shared_pruned", [runs.server(("6.1", "2013-02-01", {200: "6.1-1", 223: "6.1-1", 220: "6.1-1"}, "major"),
                                             components=(ROOT, CORE, MN)),
                                 runs.tools(runs.TOOLS_1_0, component=tools_with_core)])
    repository("agents", [runs.server(("6.0", "2013-01-01", {**ROOT_6_0, 220: "6.0-1", 222: "6.0-1"}, "major"),
                                      components=(ROOT, MN, AGENT_CT))])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class FullScreenCase(runs.RunCase):
    def start(self, sb, repository=None, *args, statuses=None, **kwargs):
        """A full-screen run; repository names one of the module's, served over HTTP for the test
        (answering each path of statuses with its status)."""
        address = []
        if repository:
            http = HttpServer(runs.REPOS[repository], statuses=statuses)
            http.start()
            self.addCleanup(http.stop)
            address = ["-r", http.url("/")]
        run = FullScreen(sb, *address, *args, **kwargs)
        self.addCleanup(run.close)
        return run

    def marks(self, run, names):
        """The mark ("[x]" or "[ ]") before each component name on the component screen."""
        found = {}
        for name in names:
            column, row = run.wait_for("] " + name)
            found[name] = run.lines()[row][column - 2:column + 1]
        return found

    def expect_marks(self, run, expected):
        """Waits, bounded, for the marks: the list is redrawn after a question closes."""
        run.term.wait_until(lambda: self.marks(run, list(expected)) == expected, f"the marks {expected}")



class FreshInstallTest(FullScreenCase):
    def test_custom_installation_through_every_screen(self):
        sb = self.machine(hostname="zem1", domainname="(none)")
        run = self.start(sb, "tree")
        run.wait_for("Welcome to zem-setup")
        run.button("[ Next ]")

        run.wait_for("Custom installation")
        intro = ["", " The Brannock Zemlane software is not installed on this",
                 " computer. Please choose installation type.", "",
                 " ┌─────────────────────────Installation types───────────────────────────┐"]
        run.term.wait_until(lambda: run.window()[:5] == intro, "the introduction")
        run.wait_for("(*)Default installation (Management Server)")
        run.wait_for("( )Custom installation")
        run.click_text("Custom installation")
        run.button("[ Next ]")

        run.wait_for("Choose components to install")
        everything = ["ZEM Management Server", "ZEM Core Library", "ZEM Web Console", "ZEM Tools"]
        self.expect_marks(run, {name: "[x]" for name in everything})
        # The management server stays on a bare machine; another component can go.
        run.click_text("ZEM Management Server")
        run.click_text("ZEM Web Console")
        run.term.wait_until(lambda: self.marks(run, ["ZEM Web Console"])["ZEM Web Console"] == "[ ]", "Web unticked")
        self.assertEqual(self.marks(run, everything)["ZEM Management Server"], "[x]")
        run.button("[ Next ]")

        run.wait_for("zem-setup successfully finished its work", timeout=60)
        for text in ["The zem-setup program successfully installed/updated the 'Brannock",
                     "Downloaded files are stored at:",
                     "To log in to Brannock Zemlane Control Center, open http://zem1 in your"]:
            run.wait_for(text)
        run.button("[ Quit ]")
        end = run.finish()
        self.assertEqual(end.status, 0, end.text())
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1"])
        self.assertIn("Chose custom installation type", end.log)
        self.assertTrue(sb.exists(SETTINGS_FILE))

    def test_default_installation_installs_the_default_components(self):
        sb = self.machine()
        run = self.start(sb, "tree")
        run.button("[ Next ]")
        run.wait_for("(*)Default installation (Management Server)")
        run.button("[ Next ]")
        run.wait_for("zem-setup successfully finished its work", timeout=60)
        run.press("enter")
        self.assertEqual(run.finish().status, 0)
        self.assertEqual(self.packages(sb), EVERYTHING_6_0)


class ContinueAnywayTest(FullScreenCase):
    QUESTION = ["│Brannock Calderra Containers software is not installed or its version is",
                "│   not suitable (should be at least 4.0 + update 400006).",
                "│Continue anyway?"]

    def test_agent_on_a_bare_machine_is_ticked_only_after_yes(self):
        sb = self.machine()
        run = self.start(sb, "agents")
        run.button("[ Next ]")
        run.click_text("Custom installation")
        run.button("[ Next ]")
        self.expect_marks(run, {"ZEM Agent for Calderra": "[ ]"})

        for answer in ["enter", "escape"]:  # "[ No ]" is the default; ESC is No too
            with self.subTest(answer=answer):
                run.click_text("ZEM Agent for Calderra")
                for line in self.QUESTION:
                    run.wait_for(line)
                # The buttons are drawn after the question's lines.
                run.term.wait_until(lambda: run.term.is_reverse("[ No ]"), "[ No ] preselected")
                run.press(answer)
                run.wait_gone("Continue anyway?")
                self.expect_marks(run, {"ZEM Agent for Calderra": "[ ]"})

        run.click_text("ZEM Agent for Calderra")
        run.wait_for("Continue anyway?")
        run.press("left", "enter")
        run.wait_gone("Continue anyway?")
        self.expect_marks(run, {"ZEM Agent for Calderra": "[x]"})
        run.button("[ Next ]")
        run.wait_for("zem-setup successfully finished its work", timeout=60)
        run.press("enter")
        self.assertEqual(run.finish().status, 0)
        self.assertIn("zem-agent-ct-6.0-1", self.packages(sb))


class DefaultRepositoryTest(FullScreenCase):
    def test_run_without_an_address_shows_the_default_repository(self):
        sb = self.machine()
        run = self.start(sb)
        run.wait_for("Welcome to zem-setup")
        _, row = run.wait_for("Repository address is:")
        address = re.compile(r"│   http://[^ /]+" + DEFAULT_MN_REPOSITORY + " +│")
        run.term.wait_until(lambda: address.search(run.lines()[row + 1]), "the default repository address")
        run.button("[ Quit ]")
        run.wait_for("zem-setup successfully finished its work")
        run.press("enter")
        self.assertEqual(run.finish().status, 0)


class InstalledProductTest(FullScreenCase):
    def installed(self):
        sb = self.machine()
        self.batch(sb, "tree", "--install")
        return sb

    def upgrade_server(self, sb, repository, version="6.1-1"):
        """Upgrades the server to the version; the tools have no update."""
        run = self.start(sb, repository)
        run.button("[ Next ]")
        run.wait_for("'Server' installed versions is '6.0-1'")
        run.button("[ Next ]")
        run.wait_for("(*)Update Product Installation")
        run.button("[ Next ]")
        run.wait_for("Choose version to upgrade to")
        run.click_text(version)
        run.button("[ Next ]")
        run.wait_for("The version of Tools installed")
        run.button("[ Next ]")
        run.wait_for("zem-setup successfully finished its work", timeout=60)
        run.wait_for("successfully installed/updated")
        run.press("enter")
        self.assertEqual(run.finish().status, 0)

    def test_upgrade(self):
        sb = self.installed()
        self.upgrade_server(sb, "tree_later")
        self.assertIn("zem-mn-6.1-1", self.packages(sb))
        self.assertEqual(self.cached_history(sb), [("1", "6.1-1"), ("2", "1.0-1")])

    def test_uninstall(self):
        sb = self.installed()
        run = self.start(sb, "tree")
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        run.button("[ Next ]")
        run.click_text("Uninstall Product")
        run.button("[ Next ]")
        run.wait_for("zem-setup successfully finished its work", timeout=60)
        run.wait_for("successfully uninstalled the 'Brannock Zemlane'")
        run.press("enter")
        self.assertEqual(run.finish().status, 0)
        self.assertEqual(self.packages(sb), [])
        self.assertEqual(sb.listdir(runs.CACHE), [])

    def remove_tools(self, sb, repository, server_offered=True):
        """Unticks only the tools on "Add/Remove Product Components"; the run must succeed."""
        self.script_log(sb)
        run = self.choose_to_remove_tools(sb, repository, server_offered)
        run.wait_for("zem-setup successfully finished its work", timeout=60)
        run.wait_for("successfully installed/updated")
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 0, end.text())
        return end

    def choose_to_remove_tools(self, sb, repository, server_offered, *args):
        """A run in which the user unticks only the tools on "Add/Remove Product Components"."""
        run = self.start(sb, repository, *args)
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        run.button("[ Next ]")
        run.click_text("Add/Remove Product Components")
        run.button("[ Next ]")
        if not server_offered:
            run.wait_for("No components available to install")
            run.button("[ Next ]")
        run.wait_for("Choose components to install")
        run.click_text("ZEM Tools")
        self.expect_marks(run, {"ZEM Tools": "[ ]", **({"ZEM Core Library": "[x]"} if server_offered else {})})
        run.button("[ Next ]")
        return run

    def check_core_stayed(self, sb, repository, mn="6.0-1"):
        """The core library and its file stay; the tools' scripts were not given its package."""
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-" + mn])
        self.assertEqual(sb.read("/opt/zem/zem-core/version"), "6.0-1\n")
        self.assertEqual(self.script_log(sb), runs.scripts(("preuninstall", "zem-tools", "1.0-1", "zem-tools"),
                                                           ("postuninstall", "zem-tools", "1.0-1", "zem-tools")))
        listing = self.batch(sb, repository, "--list")
        self.assertIn("\t\tComponent 'ZEM Core Library' installed version is:\n\t\t\t'6.0-1'\n", listing.out)
        self.assertNotIn("[WARNING]", listing.out)

    def test_removing_a_component_keeps_the_package_another_distributive_lists(self):
        sb = self.machine()
        self.batch(sb, "shared", "--install")
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1"])
        self.remove_tools(sb, "shared")
        self.check_core_stayed(sb, "shared")

        # Removing the whole product takes the shared package too.
        self.batch(sb, "shared", "--uninstall")
        self.assertEqual(self.packages(sb), [])

    def test_removing_a_component_keeps_the_package_of_a_distributive_offered_nothing(self):
        # The server's installed update has minor content only: nothing of it is offered.
        sb = self.machine()
        self.batch(sb, "shared", "--install")
        self.upgrade_server(sb, "shared_minor")
        self.assertIn("zem-mn-6.1-1", self.packages(sb))
        end = self.remove_tools(sb, "shared_minor", server_offered=False)
        self.assertIn("Major update 6.1-1 is not available for distributive 'Server'", end.log)
        self.check_core_stayed(sb, "shared_minor", mn="6.1-1")

    def test_removing_a_component_keeps_the_package_of_a_distributive_the_repository_no_longer_lists(self):
        sb = self.machine()
        self.batch(sb, "shared", "--install")
        everything = self.packages(sb)
        self.script_log(sb)
        # Without the cache the server's installed content is nowhere.
        run = self.choose_to_remove_tools(sb, "shared_pruned", False, "cached_repo=/var/opt/zem/no-cache/")
        run.wait_for("┤Error├")
        # It is between two updates, so only the cache was asked.
        run.wait_for("The packages of the components of distributive 'Server' that stay")
        run.wait_for("installed are not known: it is installed between two updates, and the")
        run.wait_for("cache directory '/var/opt/zem/no-cache/' does not hold the content they")
        run.button("[ Quit ]")
        run.wait_for("zem-setup successfully finished its work")
        run.press("enter")
        self.assertEqual(run.finish().status, 255)
        self.assertEqual(self.packages(sb), everything)
        self.assertEqual(self.script_log(sb), [])

        # The cache still holds it.
        self.remove_tools(sb, "shared_pruned", server_offered=False)
        self.check_core_stayed(sb, "shared_pruned")

    def test_uninstalling_the_product_erases_the_package_both_distributives_list(self):
        sb = self.machine()
        self.batch(sb, "shared", "--install")
        self.batch(sb, "shared", "--uninstall")
        self.assertEqual(self.packages(sb), [])


class ConfigureTest(FullScreenCase):
    LABEL = "Download directory:     "

    def edit_download_directory(self, run, *keys):
        """Clicks into the download directory's entry on the configure screen and presses the keys."""
        column, row = run.wait_for(self.LABEL)
        run.click(column + len(self.LABEL) + 1, row)
        run.press(*keys)

    def ok_and_quit(self, sb, run, directory):
        """[ OK ] with the directory entered; the welcome screen shows it, the run quits and saves it."""
        run.button("[ OK ]")
        run.wait_for("Welcome to zem-setup")
        run.wait_for("  " + directory)
        run.button("[ Quit ]")
        run.wait_for("zem-setup successfully finished its work")
        run.press("enter")
        self.assertEqual(run.finish().status, 0)
        self.assertIn("<name>downloaddir</name><value>%s</value>" % directory, sb.read(SETTINGS_FILE))

    def test_download_directory_changed_on_the_configure_screen_is_used_by_the_next_run(self):
        sb = self.machine()
        run = self.start(sb, "tree")
        run.button("[ Configure ]")
        self.edit_download_directory(run, "end", *["backspace"] * len(runs.DOWNLOADS), "/var/opt/zem/elsewhere")
        self.ok_and_quit(sb, run, "/var/opt/zem/elsewhere")

        result = self.batch(sb, "tree", "--install")
        self.assertIn("Downloaded files are stored at:\n   /var/opt/zem/elsewhere\n", result.out)
        self.assertTrue(sb.listdir("/var/opt/zem/elsewhere"))

    def test_empty_download_directory_is_refused_on_the_configure_screen(self):
        sb = self.machine()
        run = self.start(sb, "tree")
        run.button("[ Configure ]")
        self.edit_download_directory(run, ctrl("u"))
        empty = self.LABEL + "." * 40
        run.wait_for(empty)
        run.button("[ OK ]")
        run.wait_for("The download directory (setting 'downloaddir') must not be empty")
        run.press("enter")
        # Still on the configure screen, the entry as the user left it.
        run.wait_gone("must not be empty")
        run.wait_for(empty)
        self.edit_download_directory(run, "/var/opt/zem/elsewhere")
        self.ok_and_quit(sb, run, "/var/opt/zem/elsewhere")


if __name__ == "__main__":
    unittest.main()
