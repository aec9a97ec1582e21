"""The finish screen with the closing message, and the self-update notice."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402

LOCATIONS = ["Full log is available at:", "   /var/log/zem/setup/13.02.28_17.05.09", "",
             "Downloaded files are stored at:", "   /var/opt/zem/setup/downloads"]


class FinishTest(unittest.TestCase):
    def finish_lines(self, t, count):
        return [t.line(row)[4:77].rstrip() for row in range(3, 3 + count)]

    def test_success_and_failure_share_the_title(self):
        cases = [
            ("0", [], ["The zem-setup program successfully installed/updated the 'Brannock",
                       "   Zemlane' software on your computer.", ""] + LOCATIONS + ["", ""]),
            ("-1", ["reboot_required=yes"],
             ["The zem-setup program failed to install/update the 'Brannock Zemlane'",
              "   software on your computer.", ""] + LOCATIONS +
             ["", "Your system should be restarted to finish Brannock Zemlane configuration.", ""]),
        ]
        for result, settings, lines in cases:
            with self.subTest(result=result):
                run = Screens(*settings, "init", "finished:" + result)
                self.addCleanup(run.close)
                t = run.term
                t.wait_until(lambda: t.is_reverse("[ Quit ]"), "the finish screen")
                t.wait_for("┤zem-setup successfully finished its work├")
                self.assertEqual(self.finish_lines(t, len(lines) + 1), lines + [""])
                t.key("enter")
                self.assertEqual(run.result(2), "returned true")
                run.finish()

    def test_escape_quits_and_resize_keeps_the_text(self):
        with Screens("init", "finished:0") as run:
            t = run.term
            t.wait_until(lambda: t.is_reverse("[ Quit ]"), "the finish screen")
            t.resize(28, 80)
            t.wait_until(lambda: t.line(6)[4:76].rstrip() == "   Zemlane' software on your computer.",
                         "the text in the rebuilt screen")
            self.assertEqual(t.find("finished its work")[1], 3)
            t.key("escape")
            t.wait_for("Exit now?")
            t.key("left", "enter")
            self.assertEqual(run.result(2), "UIQuitException")
            run.finish()


class SelfUpdateTest(unittest.TestCase):
    def test_updates_listed_and_next_or_back(self):
        with Screens("init", "selfupdate", "selfupdate") as run:
            t = run.term
            t.wait_until(lambda: t.is_reverse("[ Next ]"), "the notice")
            t.wait_for("┤Need to install self-updates├")
            column, row = t.find("Next self-updates are available:")
            # Each update after a TAB, in the order given.
            self.assertEqual(t.line(row + 1)[column:77].rstrip(), " " * 8 + "6.0-296")
            self.assertEqual(t.line(row + 2)[column:77].rstrip(), " " * 8 + "6.0-297")
            t.key("enter")
            self.assertEqual(run.result(2), "returned")
            t.wait_until(lambda: t.is_reverse("[ Next ]"), "the notice again")
            t.key("backtab")
            t.wait_until(lambda: t.is_reverse("[ Back ]"), "Back highlighted")
            t.key("enter")
            self.assertEqual(run.result(3), "UIBackException")
            run.finish()
            self.assertEqual(run.results()[-1], "settings -> installation_type 'selfupdate' action ''")


if __name__ == "__main__":
    unittest.main()
