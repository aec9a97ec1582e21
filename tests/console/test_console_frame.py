"""The frame every full-screen screen shares: main screen, work window, key
loop, the exit question, clicks and terminal resizes; shown on the welcome
screen."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402

HELP = "ESC quit/cancel; ENTER default [< button >]; SPACE select/clear; TAB/BTAB change focus"


class FrameTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        run = Screens(*args, **kwargs)
        self.addCleanup(run.close)
        run.term.wait_until(lambda: run.term.is_reverse("[ Next ]"), "the welcome screen")
        return run, run.term

    def test_main_screen_title_help_and_work_window(self):
        run, t = self.start("init", "welcome", columns=100)
        self.assertTrue(t.line(0).startswith("Brannock Zemlane installer 6.0-295"), t.line(0))
        self.assertEqual(t.line(23).rstrip(), HELP)
        for column in (0, len(HELP) - 1):
            cell = t.cell(column, 23)
            self.assertEqual((cell.fg, cell.bg, cell.bold), ("brown", "blue", True))
        self.assertEqual(t.cell(0, 0).bg, "blue")
        # 22 by 76 in the middle of 24 by 100.
        self.assertEqual(t.line(1)[12:88], "┌" + "─" * 26 + "┤Welcome to zem-setup├" + "─" * 26 + "┐")
        self.assertEqual(t.line(22)[12:88], "└" + "─" * 74 + "┘")
        self.assertEqual(t.line(20)[12], "├", "the button row's frame joins the window's")
        column, row = t.find("Welcome to")
        self.assertEqual((t.cell(column, row).fg, t.cell(column, row).bg), ("red", "white"))
        column, row = t.find("Current settings:")
        self.assertEqual((t.cell(column, row).fg, t.cell(column, row).bg), ("black", "white"))
        self.assertTrue(t.cell(column, row).bold)
        self.assertFalse(t.is_reverse("[ Quit ]") or t.is_reverse("[ Configure ]"))
        self.assertEqual(t.cursor(), t.find("[ Next ]"))
        self.assertIn((20, "Initializing mouse: mousemask returned 12"), run.log())
        self.assertIn((20, "Current terminal is xterm"), run.log())
        self.assertNotIn("descriptor 7 is used", [text for _, text in run.log()])

    def test_escape_asks_before_leaving(self):
        run, t = self.start("init", "welcome")
        t.key("escape")
        t.wait_for("     Exit now?     ")
        t.wait_until(lambda: t.is_reverse("[ No ]"), "No preselected")
        self.assertFalse(t.is_reverse("[ Yes ]"))
        t.wait_until(lambda: "┤ Info ├" in t.line(t.find("Exit now?")[1] - 1), "the question's title")
        column, row = t.find("Info")
        self.assertEqual((t.cell(column, row).fg, t.cell(column, row).bg), ("blue", "white"))
        # ENTER on No and ESC inside the question both come back to the screen.
        t.key("enter")
        t.wait_until(lambda: t.find("Exit now?") is None and t.is_reverse("[ Next ]"), "the screen again")
        t.key("escape")
        t.wait_for("Exit now?")
        t.key("escape")
        t.wait_until(lambda: t.find("Exit now?") is None and t.is_reverse("[ Next ]"), "the screen again")
        self.assertEqual(run.results(), ["init -> returned"])
        # A click on Yes leaves.
        t.key("escape")
        column, row = t.wait_for("[ Yes ]")
        t.click(column + 2, row)
        self.assertEqual(run.result(2), "UIQuitException")
        run.finish()

    def test_clicks_go_to_the_widget_under_the_pointer(self):
        run, t = self.start("init", "welcome")
        t.click(10, 5)  # the label takes no click
        t.key("tab")  # the only focusable widget keeps the focus
        column, row = t.find("[ Configure ]")
        t.click(column + 3, row)
        t.wait_for("┤Configure├")
        column, row = t.wait_for("[ Cancel ]")
        t.click(column, row)
        t.wait_for("Welcome to")
        # While the exit question is open, the screen behind it takes no click.
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "Next highlighted")
        t.key("escape")
        t.wait_for("Exit now?")
        column, row = t.find("[ Quit ]")
        t.click(column + 1, row)
        t.key("enter")
        t.wait_until(lambda: t.find("Exit now?") is None, "the question closed")
        self.assertEqual(run.results()[1:], [])
        column, row = t.wait_for("[ Next ]")
        t.click(column + 1, row)
        self.assertEqual(run.result(2), "returned")
        run.finish()

    def test_resize_rebuilds_the_screen_in_the_middle(self):
        run, t = self.start("init", "welcome")
        t.resize(30, 100)
        t.wait_until(lambda: (t.find("Welcome to") or (0, 0))[1] == 4, "the window moved down")
        t.wait_until(lambda: t.line(29).startswith("ESC quit/cancel"), "the key help at the bottom")
        t.wait_until(lambda: t.find("The zem-setup program will help") == (14, 6), "the text moved along")
        self.assertEqual(t.line(4)[12], "┌")
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "Next highlighted again")
        t.key("enter")
        self.assertEqual(run.result(2), "returned")
        run.finish()

    def test_centred_dialog_returns_the_chosen_button(self):
        run = Screens("init", "dialog", "dialog")
        self.addCleanup(run.close)
        t = run.term
        t.wait_until(lambda: t.is_reverse("[ Later ]"), "the question with Later preselected")
        self.assertIsNotNone(t.find("Really go on?"))
        self.assertIsNotNone(t.find("┤ Sure? ├"))
        t.key("right")
        t.wait_until(lambda: t.is_reverse("[ Yes ]"), "Yes highlighted")
        t.key("enter")
        self.assertEqual(run.result(2), "returned answer 0")
        t.wait_until(lambda: t.is_reverse("[ Later ]"), "the second question")
        t.key("escape")
        self.assertEqual(run.result(3), "returned answer -1")
        run.finish()


if __name__ == "__main__":
    unittest.main()
