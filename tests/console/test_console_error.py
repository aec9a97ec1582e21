"""The full-screen error screen: Back, Skip and Quit, the exit question, long
messages and the fallback before the terminal is started."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402

LONG = ("Failed to run transaction: the package zem-mn-6.2-5.i386.rpm conflicts with a file of "
        "zem-agent-6.0-295.i386.rpm")


class ErrorScreenTest(unittest.TestCase):
    def start(self, *args):
        run = Screens(*args)
        self.addCleanup(run.close)
        run.term.wait_for("┤Error├")
        return run, run.term

    def test_not_skippable_error_offers_back_and_quit(self):
        run, t = self.start("message=" + LONG + "\nsecond line\n", "init", "error", "error")
        t.wait_until(lambda: t.is_reverse("[ Quit ]"), "Quit preselected")
        t.wait_for("[ Back ]")
        self.assertIsNone(t.find("Skip"))
        lines = [line[3:77].rstrip() for line in t.lines()]
        start = lines.index("Failed to run transaction: the package zem-mn-6.2-5.i386.rpm conflicts")
        self.assertEqual(lines[start + 1:start + 4], ["   with a file of zem-agent-6.0-295.i386.rpm", "second line", ""])
        t.key("enter")
        self.assertEqual(run.result(2), "UIFailedQuitException")
        t.wait_until(lambda: t.is_reverse("[ Quit ]"), "the second error")
        t.key("backtab")
        t.wait_until(lambda: t.is_reverse("[ Back ]"), "Back highlighted")
        t.key("enter")
        self.assertEqual(run.result(3), "UIBackException")
        run.finish()

    def test_skip_returns_and_shows_the_progress_window_again(self):
        run, t = self.start("message=Script post-install failed", "init", "state:3", "error_skippable", "wait")
        # The button row is drawn from left to right: the last button tells it is whole.
        t.wait_until(lambda: all(t.find(b) for b in ("[ Back ]", "[ Skip ]", "[ Quit ]")) and
                     t.is_reverse("[ Skip ]"), "the three buttons, Skip preselected")
        self.assertIsNone(t.find("Downloading files"), "the error is shown over the progress window")
        t.key("enter")
        self.assertEqual(run.result(3), "returned")
        t.wait_for("┤ Downloading files ├")
        t.wait_for("[< Abort >]")
        t.key("enter")
        run.finish()

    def test_escape_and_resize(self):
        run, t = self.start("message=Dependency check failed", "init", "error_skippable")
        t.resize(30, 90)
        t.wait_until(lambda: (t.find("┤Error├") or (0, 0))[1] == 4, "the error screen rebuilt")
        t.wait_until(lambda: t.line(29).startswith("ESC quit/cancel"), "the key help at the new bottom")
        t.wait_for("Dependency check failed")
        t.key("escape")
        t.wait_for("Exit now?")
        t.key("left", "enter")
        # Left by its exit question, the error still fails the run.
        self.assertEqual(run.result(2), "UIFailedQuitException")
        run.finish()

    def test_error_before_the_terminal_starts_is_only_logged(self):
        run = Screens("message=Variable 'productname' is empty", "error", "init")
        self.addCleanup(run.close)
        run.finish()
        self.assertEqual(run.results()[0], "error -> UIFailedQuitException")
        self.assertIn((0, "[ERROR] Variable 'productname' is empty"), run.log())
        # init then starts the terminal normally; the error itself drew nothing.
        self.assertIsNone(run.term.find("Error"))


if __name__ == "__main__":
    unittest.main()
