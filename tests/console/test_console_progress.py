"""Progress windows of the full-screen interface and the "Cancel download?"
question that a running download polls for."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402


def reverse_cells(t, row, first, last):
    return sum(1 for column in range(first, last) if t.cell(column, row).reverse)


class ProgressWindowTest(unittest.TestCase):
    def start(self, code):
        run = Screens("init", "progress:%d" % code)
        self.addCleanup(run.close)
        run.term.wait_for("zem-mn-6.2-5.i386.rpm")
        return run, run.term

    def test_download_window_with_two_bars_and_abort_button(self):
        run, t = self.start(3)
        # 9 rows by 60 columns from row 8, column 10.
        t.wait_until(lambda: t.is_reverse("[< Abort >]"), "the abort button focused")
        self.assertEqual(t.line(8)[10:70], "┌" + "─" * 18 + "┤ Downloading files ├" + "─" * 19 + "┐")
        self.assertEqual(t.line(16)[10:70], "└" + "─" * 58 + "┘")
        self.assertEqual(t.line(9)[11:69].strip(), "Downloading packages (1 of 2)")
        self.assertEqual(t.line(12)[11:69].strip(), "zem-mn-6.2-5.i386.rpm")
        self.assertEqual(t.find("[< Abort >]")[1], 15)
        column, row = t.find("Downloading files")
        self.assertEqual((t.cell(column, row).fg, t.cell(column, row).bg), ("red", "white"))
        # The bars: 50 and 25 per cent of 56 cells.
        t.wait_until(lambda: reverse_cells(t, 10, 12, 68) == 28 and reverse_cells(t, 13, 12, 68) == 14,
                     "the bars drawn")
        self.assertEqual(t.cell(12, 10).bg, "blue")
        self.assertIn((40, "\t>Downloading packages (1 of 2)"), run.log())
        self.assertIn((40, "\t>zem-mn-6.2-5.i386.rpm"), run.log())
        run.stop()
        self.assertEqual(run.result(2), "returned")
        run.finish()

    def test_transaction_window_has_no_abort_button(self):
        run, t = self.start(5)
        self.assertIsNotNone(t.find("┤ Installing packages ├"))
        self.assertIsNone(t.find("Abort"))
        # 7 rows from row 9.
        self.assertEqual(t.line(9)[10], "┌")
        self.assertEqual(t.line(15)[10:70], "└" + "─" * 58 + "┘")
        run.stop()
        self.assertEqual(run.result(2), "returned")
        run.finish()

    def test_cancel_question_by_keys(self):
        run, t = self.start(4)
        self.assertIsNotNone(t.find("┤ Downloading hints ├"))
        t.send("x")
        t.key("tab")
        t.key("enter")
        t.wait_for(" Cancel download? ")
        t.wait_until(lambda: t.is_reverse("[ No ]"), "No preselected")
        # The question is drawn again at every poll: wait for a whole drawing.
        t.wait_until(lambda: "┤ Warning ├" in t.line(t.find("Cancel download?")[1] - 1), "the question's title")
        t.key("enter")
        t.wait_until(lambda: t.find("Cancel download?") is None, "the question closed by No")
        t.key("escape")
        t.wait_for("Cancel download?")
        t.key("escape")
        t.wait_until(lambda: t.find("Cancel download?") is None, "the question closed by ESC")
        t.key("space")
        t.wait_for("Cancel download?")
        t.key("left")
        t.wait_until(lambda: t.is_reverse("[ Yes ]"), "Yes highlighted")
        self.assertEqual(run.results(), ["init -> returned"], "the download goes on while asking")
        t.key("enter")
        self.assertEqual(run.result(2), "UIQuitException")
        run.finish()

    def test_cancel_question_by_clicks(self):
        run, t = self.start(3)
        column, row = t.wait_for("[< Abort >]")
        t.click(column + 3, row)
        t.wait_for("Cancel download?")
        t.click(2, 2)  # outside the question
        t.click(column + 3, row)  # the abort button behind it
        yes = t.wait_for("[ Yes ]")
        self.assertIsNotNone(t.find("Cancel download?"))
        self.assertEqual(run.results(), ["init -> returned"])
        t.click(yes[0] + 1, yes[1])
        self.assertEqual(run.result(2), "UIQuitException")
        run.finish()


if __name__ == "__main__":
    unittest.main()
