"""The choice screens through a terminal: installed versions, installation
type, action, product release, version, components and the notices."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402

TAB = " " * 8


class ChoiceCase(unittest.TestCase):
    def start(self, *args, ready="[ Next ]", **kwargs):
        run = Screens(*args, **kwargs)
        self.addCleanup(run.close)
        run.term.wait_until(lambda: run.term.is_reverse(ready), "the screen with %s highlighted" % ready)
        return run, run.term

    def inside(self, t, row):
        """A row of the work window without its frame."""
        return t.line(row)[4:77].rstrip()

    def viewer(self, t, row):
        """A row of a viewer, which fills the work window."""
        return t.line(row)[3:77].rstrip()

    def list_rows(self, t, first, count):
        return [t.line(row)[5:74].rstrip() for row in range(first, first + count)]


class InstalledVersionsTest(ChoiceCase):
    def test_report_of_an_installation_that_needs_repair(self):
        run, t = self.start("model=broken", "init", "installed", "installed")
        self.assertIsNotNone(t.find("┤Installed versions├"))
        self.assertEqual([self.viewer(t, row) for row in range(2, 12)], [
            "'Server' installed versions is '6.0-295'",
            TAB + "Component 'Brannock Zemlane' - 6.0-295 (6.0-295)",
            TAB + "Component 'Management server' - 6.0-295 (6.0-295)",
            TAB + "Component 'Brannock Agent':",
            TAB * 2 + "6.0-295 (6.0-295)",
            TAB * 2 + "6.1-10 (6.1-10)",
            TAB + "Component 'Web console' is required but not installed",
            "",
            "Need to repair installation before any other operations",
            "",
        ])
        column, row = t.find("Component 'Web console' is required")
        self.assertEqual(t.cell(column, row).fg, "red")
        t.key("enter")
        self.assertEqual(run.result(2), "returned true installation_type repair action ")
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "the report again")
        t.key("tab")
        t.wait_until(lambda: t.is_reverse("[ Back ]"), "Back highlighted")
        t.key("enter")
        self.assertEqual(run.result(3), "UIBackException")
        run.finish()

    def test_nothing_installed_shows_the_installation_types(self):
        run, t = self.start("installation_type=custom", "init", "installed")
        self.assertIsNotNone(t.find("┤Choose installation type├"))
        self.assertEqual([self.inside(t, row) for row in (3, 4, 5)], [
            "The Brannock Zemlane software is not", "installed on this computer. Please choose installation",
            "type"])
        column, row = t.find("Brannock Zemlane software")
        self.assertEqual(t.cell(column, row).fg, "red")
        self.assertIn("Installation types", t.line(7))
        self.assertEqual(self.list_rows(t, 8, 2), ["( )Default installation", "(*)Custom installation"])
        t.key("tab", "space", "tab", "right", "enter")
        self.assertEqual(run.result(2), "returned true installation_type express action install")
        run.finish()


class ActionTest(ChoiceCase):
    def test_actions_by_settings(self):
        cases = [
            (["action=install_components"], "Update or uninstall the program",
             ["( )Update Product Installation", "(*)Add/Remove Product Components", "( )Uninstall Product"],
             "install_components"),
            (["installation_type=repair", "action=uninstall"], "Repair or uninstall the program",
             ["( )Repair Product Installation", "(*)Uninstall Product"], "uninstall"),
            (["repository=cached", "action=install_updates"], "Update or uninstall the program",
             ["(*)Uninstall Product"], "uninstall"),
        ]
        for settings, title, items, action in cases:
            with self.subTest(settings=settings):
                run, t = self.start("model=installed", *settings, "init", "action")
                self.assertIsNotNone(t.find("┤%s├" % title))
                self.assertEqual(self.inside(t, 3), "The Brannock Zemlane software is")
                self.assertEqual(self.inside(t, 4), "installed on this computer. Please choose action to proceed with")
                self.assertIn("Available actions", t.line(7))
                self.assertEqual(self.list_rows(t, 8, len(items)), items)
                t.key("enter")
                self.assertEqual(run.result(2), "returned true action " + action)
                run.finish()

    def test_choosing_another_action_and_back(self):
        run, t = self.start("model=installed", "init", "action", "action")
        t.key("tab", "down", "down", "space", "tab", "right", "enter")
        self.assertEqual(run.result(2), "returned true action uninstall")
        t.wait_until(lambda: self.list_rows(t, 10, 1) == ["(*)Uninstall Product"], "the action chosen before")
        t.key("left", "enter")
        self.assertEqual(run.result(3), "UIBackException")
        run.finish()
        self.assertEqual(run.results()[-1], "settings -> installation_type '' action 'uninstall'")


class ReleaseAndVersionTest(ChoiceCase):
    def test_release_list_starts_on_the_last_release(self):
        run, t = self.start("init", "release:0", "release:1")
        self.assertIsNotNone(t.find("┤Choose product release to install├"))
        self.assertEqual(self.list_rows(t, 4, 4), ["( )define manually for each distributive", "( )Spring (first)",
                                                   "( )Summer (second)", "(*)Autumn (third)"])
        t.key("enter")
        self.assertEqual(run.result(2), "returned true chosen 2")
        t.wait_for("┤Choose product release to upgrade to├")
        t.key("tab", "space", "tab", "right", "enter")
        self.assertEqual(run.result(3), "returned true chosen -1")
        run.finish()

    def test_resize_keeps_the_chosen_item(self):
        run, t = self.start("init", "release:0")
        t.key("tab", "down", "space")
        t.wait_until(lambda: self.list_rows(t, 5, 1) == ["(*)Spring (first)"], "Spring chosen")
        t.resize(26, 80)
        t.wait_until(lambda: self.list_rows(t, 6, 1) == ["(*)Spring (first)"], "the rebuilt list")
        t.key("enter")
        self.assertEqual(run.result(2), "returned true chosen 0")
        run.finish()

    def test_upgrade_lists_every_update_after_do_not_upgrade(self):
        run, t = self.start("model=installed", "init", "version:1", "version:1")
        self.assertIsNotNone(t.find("┤Choose version to upgrade to├"))
        self.assertIn("Server", t.line(3))
        self.assertEqual(self.list_rows(t, 4, 5), ["(*)do not upgrade", "( )6.0-295", "( )6.1-10", "( )6.1.1-2",
                                                   "( )6.2-5"])
        t.key("enter")
        self.assertEqual(run.result(2), "returned true version '-'")
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "the list again")
        t.key("tab", "down", "down", "down", "space", "tab", "right", "enter")
        self.assertEqual(run.result(3), "returned true version '6.1.1-2'")
        run.finish()

    def test_installation_lists_only_major_updates(self):
        run, t = self.start("init", "version:0")
        self.assertIsNotNone(t.find("┤Choose version to install├"))
        self.assertEqual(self.list_rows(t, 4, 4), ["(*)6.0-295", "( )6.1.1-2", "( )6.2-5", ""])
        t.key("tab", "down", "down", "space", "tab", "enter")
        self.assertEqual(run.result(2), "UIBackException")
        run.finish()

    def test_notices_without_branches(self):
        run, t = self.start("branches=none", "model=installed", "init", "version:1", "version:0", "version:0")
        self.assertIsNotNone(t.find("┤No available updates├"))
        self.assertIsNotNone(t.find("The version of Server installed"))
        self.assertIsNotNone(t.find("on your computer is up-to-date"))
        t.key("enter")
        self.assertEqual(run.result(2), "returned false version '-'")
        t.wait_for("┤No available versions to install├")
        t.wait_for("Please check repository settings")
        self.assertIsNotNone(t.find("No available version to install"))
        t.key("enter")
        self.assertEqual(run.result(3), "UIQuitException")
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "the notice again")
        t.key("tab", "enter")
        self.assertEqual(run.result(4), "UIBackException")
        run.finish()


class ComponentsTest(ChoiceCase):
    def test_rows_marks_and_clicks(self):
        run, t = self.start("init", "components")
        self.assertIsNotNone(t.find("┤Choose components to install├"))
        self.assertIn("Brannock Zemlane", t.line(3))
        self.assertEqual(self.list_rows(t, 4, 6), ["[x] Management server", "[x]     Web console",
                                                   "[x]         Web help", "[x] Brannock Agent",
                                                   "[x] Third party library", ""])
        column, row = t.find("Management server")
        t.click(column, row)
        t.wait_until(lambda: self.list_rows(t, 4, 3) == ["[ ] Management server", "[ ]     Web console",
                                                         "[ ]         Web help"], "the children unticked")
        self.assertEqual(self.list_rows(t, 7, 2), ["[x] Brannock Agent", "[x] Third party library"])
        column, row = t.find("[ Next ]")
        t.click(column + 1, row)
        self.assertEqual(run.result(2), "returned true selected 100,221,270 removed ")
        run.finish()
        self.assertIn((1, "\t\tBrannock Agent - do_install"), run.log())

    def test_no_components_notice(self):
        run, t = self.start("model=installed", "init", "nocomponents", "nocomponents")
        self.assertIsNotNone(t.find("┤No components available to install├"))
        column, row = t.find("Server installed version is 6.0-295.")
        self.assertEqual(t.cell(column, row).fg, "red")
        self.assertEqual(self.viewer(t, row + 1),
                         "Perhaps you should upgrade your installation to any released version of")
        self.assertEqual(self.viewer(t, row + 2), "Brannock Zemlane.")
        t.key("enter")
        self.assertEqual(run.result(2), "returned true")
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "the notice again")
        t.key("tab", "enter")
        self.assertEqual(run.result(3), "UIBackException")
        run.finish()


if __name__ == "__main__":
    unittest.main()
