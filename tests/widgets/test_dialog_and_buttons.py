"""A Yes/No dialog and a screen of button rows, driven through a real terminal."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from termdriver import Terminal, binary  # noqa: E402

DEMO = binary("widgets/widget-demo")


class DialogTest(unittest.TestCase):
    def setUp(self):
        self.term = Terminal([DEMO, "dialog"])
        self.addCleanup(self.term.close)
        t = self.term
        t.wait_until(lambda: t.find("├────────────────────────┤") and t.cursor() == t.find("[ Yes ] [ No ]"),
                     "the dialog drawn")

    def expect_answer(self, round_number, answer):
        """Waits for the bottom line to give that round's answer."""
        self.term.wait_for_line(23, "round %d result %s" % (round_number, answer))

    def test_frames_title_and_colours(self):
        t = self.term
        self.assertIn("┌────────┤ Info ├────────┐", t.lines()[9])
        self.assertIn("│Do you want to continue?│", t.lines()[10])
        self.assertIn("├────────────────────────┤", t.lines()[12])
        column, row = t.find("Info")
        self.assertEqual(t.cell(column, row).fg, "blue")
        self.assertEqual(t.cell(column, row).bg, "white")
        column, row = t.find("Choose")
        self.assertEqual((t.cell(column, row).fg, t.cell(column, row).bg), ("black", "white"))
        yes = t.cell(*t.find("[ Yes ]"))
        self.assertTrue(yes.reverse)
        self.assertEqual((yes.fg, yes.bg), ("white", "red"))
        self.assertEqual(t.cursor(), t.find("[ Yes ]"))

    def test_highlight_moves_and_wraps(self):
        t = self.term
        steps = [("right", "[ No ]"), ("right", "[ Yes ]"), ("left", "[ No ]"), ("tab", "[ Yes ]"),
                 ("backtab", "[ No ]"), ("backspace", "[ Yes ]")]
        for key, highlighted in steps:
            t.key(key)
            other = "[ Yes ]" if highlighted == "[ No ]" else "[ No ]"
            t.wait_until(lambda: t.is_reverse(highlighted) and not t.is_reverse(other),
                         "%s highlighted after %s" % (highlighted, key))
        self.assertIsNone(t.find("result"), "moving never ends the dialog")
        bells = t.bells()
        t.key("up", "down", "enter")
        self.expect_answer(1, 0)
        self.assertEqual(t.bells(), bells + 2)

    def test_enter_space_and_escape(self):
        t = self.term
        t.key("right", "enter")
        self.expect_answer(1, 1)
        t.key("space")
        self.expect_answer(2, 1)
        t.key("escape")
        self.expect_answer(3, -1)

    def test_a_click_on_a_button_returns_at_once(self):
        t = self.term
        column, row = t.wait_for("[ No ]")
        t.click(column + 2, row)
        self.expect_answer(1, 1)
        column, row = t.wait_for("[ Yes ]")
        t.click(column + len("[ Yes ]"), row)
        self.expect_answer(2, 0)

    def test_clicks_outside_the_dialog_are_ignored(self):
        t = self.term
        t.key("right")
        t.wait_until(lambda: t.is_reverse("[ No ]"), "No highlighted")
        beneath = t.wait_for("[ Beneath ]")
        t.click(beneath[0] + 3, beneath[1])
        t.click(5, 5)
        column, row = t.wait_for("Do you want")
        t.click(column, row)
        t.key("enter")
        self.expect_answer(1, 1)
        self.assertFalse(t.is_reverse("[ Beneath ]"))


class ScreenTest(unittest.TestCase):
    """A title label, a button row, an inline dialog and the bottom button row."""

    def setUp(self):
        self.term = Terminal([DEMO, "screen"])
        self.addCleanup(self.term.close)
        self.term.wait_for("focus 1")
        self.term.wait_until(lambda: self.term.is_reverse("[ Alpha ]"), "the first row focused")

    def wait_focus(self, index):
        self.term.wait_for("focus %d |" % index)

    def test_highlight_only_while_focused(self):
        t = self.term
        self.assertTrue(t.is_reverse("[ Alpha ]"))
        self.assertFalse(t.is_reverse("[ Quit ]"), "a button row without the focus shows no highlight")
        t.key("tab", "tab")
        self.wait_focus(3)
        t.wait_until(lambda: t.is_reverse("[ Quit ]") and not t.is_reverse("[ Alpha ]"), "Quit highlighted")
        t.wait_until(lambda: t.cursor() == t.find("[ Quit ]"), "the cursor on Quit")

    def test_tab_and_backtab_cross_the_screen(self):
        t = self.term
        for key, index in [("tab", 2), ("tab", 3), ("tab", 1), ("backtab", 3), ("backtab", 2), ("backtab", 1)]:
            t.key(key)
            self.wait_focus(index)

    def test_arrows_move_the_focus_past_the_ends_of_a_row(self):
        t = self.term
        t.key("right")
        t.wait_until(lambda: t.is_reverse("[ Beta ]"), "Beta highlighted")
        t.key("right")
        self.wait_focus(2)
        t.key("tab")
        self.wait_focus(3)
        t.key("left")
        self.wait_focus(2)
        t.key("tab", "right", "right")
        t.wait_until(lambda: t.is_reverse("[ Configure ]"), "Configure highlighted")
        t.key("right")
        self.wait_focus(1)
        t.wait_until(lambda: t.is_reverse("[ Alpha ]") and not t.is_reverse("[ Configure ]"),
                     "the next row focused on its first button")

    def test_enter_and_clicks_choose_buttons(self):
        t = self.term
        t.key("tab", "tab", "right", "enter")
        t.wait_for("round 1 chosen 301")
        column, row = t.wait_for("[ Configure ]")
        t.click(column + 1, row)
        t.wait_for("round 2 chosen 302")
        column, row = t.wait_for("[ No ]")
        t.click(column, row)
        t.wait_for("round 3 chosen 201")
        self.wait_focus(2)

    def test_a_real_key_numbered_like_a_click_presses_nothing(self):
        t = self.term
        t.key("ctrl-pagedown", "tab")
        self.wait_focus(2)
        self.assertIsNone(t.find("chosen"))
        t.key("space")
        t.wait_for("round 1 chosen 200")

    def test_resize_ends_the_key_loop(self):
        t = self.term
        t.resize(30, 100)
        t.wait_for("round 1 resized")
        t.key("tab", "tab", "right", "enter")
        t.wait_for("round 2 chosen 301")
        t.key("left", "enter")
        self.assertEqual(t.wait_exit(), 0, "Quit ends the demo")


class KeyReaderTest(unittest.TestCase):
    def test_control_keys_and_resize(self):
        with Terminal([DEMO, "keys"]) as t:
            t.wait_for("ready")
            cases = [("\x01", 262), ("\x02", 260), ("\x05", 360), ("\x06", 261), ("\x08", 263), ("\x7f", 263),
                     ("\x0e", 9), ("\x10", 353), ("\r", 343), ("\n", 343), ("\x1b[Z", 353), ("\x1bOA", 259),
                     ("g", 103), ("\x1b[21~", 274)]
            for count, (sent, code) in enumerate(cases, 1):
                t.send(sent)
                t.wait_for("#%d key %d" % (count, code))
            count = len(cases)
            t.key("ctrl-pagedown")
            t.send("x")
            t.wait_for("#%d key 120" % (count + 1))
            t.resize(20, 70)
            t.wait_for("#%d key 410" % (count + 2))
            t.send("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
