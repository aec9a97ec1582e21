"""The text viewer with its popups, driven through a real terminal.

The demo shows 40 lines "Line n" in 18 text rows; line 5 is bold markup, line 7
is wider than the view, line 12 links a missing file and line 20 holds "abc".
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from termdriver import Terminal, binary  # noqa: E402

DEMO = binary("widgets/widget-demo")
TOP_ROW, LEFT_COLUMN, ROWS = 2, 3, 18
MAX_TOP = 40 - ROWS + 1


class ViewerTest(unittest.TestCase):
    def setUp(self):
        self.term = Terminal([DEMO, "viewer"])
        self.addCleanup(self.term.close)
        self.term.wait_for("[ Quit ]")
        self.wait_top(0)

    def row(self, i):
        return self.term.line(TOP_ROW + i)[LEFT_COLUMN:LEFT_COLUMN + 73].rstrip()

    def expected_row(self, line):
        texts = {5: "Bold line 5", 7: "Wide line 7 " + "-" * 61, 20: "Line 20 holds abc here",
                 12: "      Link Failed: Could not open the file /nonexistent/zem-demo.txt"}
        return texts.get(line, "Line %d" % line) if line < 40 else ""

    def wait_top(self, top):
        """Waits until the view shows line top first and every row below it right."""
        def shown():
            return all(self.row(i) == self.expected_row(top + i) for i in range(ROWS))
        self.term.wait_until(shown, "the view from line %d" % top)

    def test_paging_and_jumps(self):
        t = self.term
        for keys, top in [(["pagedown"], 17), (["pagedown"], MAX_TOP), (["pageup"], 6), (["G"], MAX_TOP),
                          (["g"], 0), (["down", "down"], 2), (["L"], 21), (["l"], 10), ([">"], MAX_TOP),
                          (["<"], 0), (["f"], 17), (["b"], 0)]:
            for key in keys:
                t.key(key) if len(key) > 1 else t.send(key)
            self.wait_top(top)
        bells = t.bells()
        t.key("up", "pageup")
        t.wait_until(lambda: t.bells() == bells + 2, "bells at the top")
        t.send("G")
        self.wait_top(MAX_TOP)
        self.assertEqual(self.row(ROWS - 1), "", "nothing is read past the last line")
        t.key("down", "pagedown")
        t.wait_until(lambda: t.bells() == bells + 4, "bells at the bottom")

    def test_markup_and_horizontal_scrolling(self):
        t = self.term
        place = t.find("Bold line 5")
        self.assertTrue(t.cell(*place).bold)
        place = t.find("Link Failed")
        self.assertEqual((t.cell(*place).fg, t.cell(*place).bg), ("red", "black"))
        t.key("right", "right")
        t.wait_until(lambda: self.row(7).startswith("de line 7"), "the view two columns right")
        t.key("end")
        t.wait_until(lambda: self.row(7).endswith("- end"), "the end of the wide line")
        t.key("home")
        t.wait_until(lambda: self.row(7).startswith("Wide line 7"), "the view back left")

    def test_search_and_its_messages(self):
        t = self.term
        t.send("n")
        t.wait_for("There is no pattern in the buffer.")
        t.send("x")
        self.wait_top(0)
        t.send("/")
        t.wait_for("Search Down: ")
        t.send("abc")
        t.key("enter")
        self.wait_top(20)
        t.send("?")
        t.wait_for("Search Up  : abc")
        t.key("enter")
        t.wait_for("Pattern 'abc' not found.")
        t.send("x")
        self.wait_top(20)
        t.send("g")
        self.wait_top(0)
        t.send("n")
        t.wait_for("Pattern 'abc' not found.")
        t.send("x")
        self.wait_top(0)
        t.send("N")
        self.wait_top(20)
        t.send("/")
        t.wait_for("Search Down: abc")
        t.key("escape")
        self.wait_top(20)
        t.send("n")
        t.wait_for("There is no pattern in the buffer.")

    def test_jump_and_statistics_popups(self):
        t = self.term
        t.send(":")
        t.wait_for("Jump To Line")
        t.key("up", "up", "up", "enter")
        self.wait_top(3)
        t.send(":")
        t.wait_for("Jump To Line")
        t.key("end", "enter")
        self.wait_top(MAX_TOP)
        t.send(":")
        t.wait_for("Jump To Line")
        t.key("home", "escape")
        self.wait_top(MAX_TOP)
        t.send("s")
        texts = ["File Statistics", "Character Count: 383 ", "Line Count     : 40 ", "Press Any Key To Continue."]
        t.wait_until(lambda: all(t.find(text) for text in texts), "the statistics popup")
        t.send("q")
        self.wait_top(MAX_TOP)

    def test_buttons(self):
        t = self.term
        t.wait_until(lambda: t.is_reverse("[ OK ]"), "OK highlighted")
        t.key("tab", "tab", "enter")
        t.wait_for("round 1 viewer 2 top 0")
        t.key("backtab", "space")
        t.wait_for("round 2 viewer 1 top 0")
        column, row = t.wait_for("[ Quit ]")
        t.click(column + len("[ Quit ]"), row)
        t.wait_for("round 3 viewer 2 top 0")
        t.click(column, row - 3)
        t.key("escape")
        t.wait_for("round 4 viewer -1 top 0")


if __name__ == "__main__":
    unittest.main()
