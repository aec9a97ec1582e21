"""Radio and selection lists, driven through a real terminal."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from termdriver import Terminal, binary  # noqa: E402

DEMO = binary("widgets/widget-demo")
FIRST_ROW = 4  # the screen row of the first item of both lists
RADIO_COLUMN = 5  # the screen column of a radio row's "("


class ListTest(unittest.TestCase):
    def setUp(self):
        self.term = Terminal([DEMO, "lists"])
        self.addCleanup(self.term.close)
        self.term.wait_for("radio 0 selection 00100")

    def radio_rows(self):
        """The radio list's rows as "(*)Choice n", stripped."""
        return [self.term.line(FIRST_ROW + i)[RADIO_COLUMN:RADIO_COLUMN + 15].strip() for i in range(10)]

    def wait_rows(self, first, current, selected=0):
        t = self.term

        def shown():
            rows = self.radio_rows()
            wanted = ["(%s)Choice %d" % ("*" if n == selected else " ", n) for n in range(first, first + 10)]
            if rows != wanted:
                return False
            row = FIRST_ROW + current - first
            return t.cell(RADIO_COLUMN + 3, row).reverse and not t.cell(RADIO_COLUMN + 3, FIRST_ROW + (
                (current - first + 1) % 10)).reverse

        t.wait_until(shown, "items %d to %d with %d current" % (first, first + 9, current))

    def test_scrolling(self):
        t = self.term
        self.wait_rows(0, 0)
        t.key("end")
        self.wait_rows(10, 19)
        t.key("pageup")
        self.wait_rows(1, 10)
        t.key("home")
        self.wait_rows(0, 0)
        t.key("pagedown")
        self.wait_rows(9, 9)
        t.key("pagedown", "pagedown")
        self.wait_rows(10, 19)
        # The first reached the end; the second rings, after the rows are drawn.
        t.wait_until(lambda: t.bells() == 1, "a bell for the second page-down")
        t.key("pagedown")
        t.wait_until(lambda: t.bells() == 2, "a bell at the end")
        t.send("g")
        self.wait_rows(0, 0)
        t.key("up")
        t.wait_until(lambda: t.is_reverse("Server"), "the focus on the list before, which wraps to the last")
        self.assertEqual(t.bells(), 2)

    def test_space_and_clicks_choose(self):
        t = self.term
        t.key("down", "down", "space")
        t.wait_for("radio 2 selection")
        self.wait_rows(0, 2, selected=2)
        t.click(RADIO_COLUMN + 5, FIRST_ROW + 6)
        t.wait_for("radio 6 selection")
        self.wait_rows(0, 6, selected=6)
        t.key("tab")
        t.wait_for("widget 1 exit 2 result 6")

    def test_down_on_the_last_item_moves_the_focus(self):
        t = self.term
        t.key("end", "down")
        t.wait_until(lambda: t.is_reverse("Server"), "the selection list focused")
        self.assertEqual(t.bells(), 0)

    def test_selection_marks_and_locks(self):
        t = self.term
        t.key("tab")
        t.wait_for("widget 1 exit 2 result 0")
        t.wait_until(lambda: t.is_reverse("Server"), "the selection list focused")
        t.key("space")
        t.wait_for("selection 10100")
        t.wait_for("[x] Server")
        t.key("space")
        t.wait_for("selection 00100")
        t.key("down", "down", "space", "enter")
        t.wait_until(lambda: t.bells() == 2, "bells on the locked item")
        t.wait_for("radio 0 selection 00100")
        t.wait_for("[x] Locked part")
        place = t.find("Docs")
        t.click(place[0], place[1])
        t.wait_for("selection 00101")
        t.wait_for("[x] Docs")
        t.wait_until(lambda: t.is_reverse("Docs"), "the clicked item current")
        t.key("down")
        t.wait_until(lambda: t.bells() == 3, "a bell below the last item")
        t.key("tab")
        t.wait_for("widget 2 exit 2 result 1")


if __name__ == "__main__":
    unittest.main()
