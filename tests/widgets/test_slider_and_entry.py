"""Progress bar, number scale and entry fields, driven through a real terminal."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from termdriver import Terminal, binary, ctrl  # noqa: E402

DEMO = binary("widgets/widget-demo")
BAR_ROW = 5


class SliderTest(unittest.TestCase):
    def setUp(self):
        self.term = Terminal([DEMO, "slider"])
        self.addCleanup(self.term.close)
        self.term.wait_for("slider 1.50 scale 42")

    def bar_cells(self):
        return sum(1 for x in range(80) if self.term.cell(x, BAR_ROW).reverse)

    def expect(self, status, cells=None):
        t = self.term
        t.wait_for(status)
        if cells is not None:
            t.wait_until(lambda: self.bar_cells() == cells, "%d bar cells" % cells)

    def test_bar_length_follows_the_value(self):
        t = self.term
        self.assertEqual(self.bar_cells(), 28)
        self.assertEqual(t.cell(*t.find("Value:")).fg, "white", "the label keeps its colour markup")
        self.assertEqual(t.bells(), 0, "values the program sets out of range do not ring")
        t.key("end")
        self.expect("slider 3.00", 56)
        t.key("up")
        t.key("home")
        self.expect("slider 0.00", 0)
        self.assertEqual(t.bells(), 1, "a step past the top rings")
        for keys, value, cells in [("+", "0.50", 9), ("U", "1.50", 28), ("d", "1.00", 18), ("G", "3.00", 56),
                                   ("D", "2.00", 37), ("0", "0.00", 0)]:
            t.send(keys)
            self.expect("slider %s" % value, cells)
        t.send("x")
        t.key("left")
        t.wait_until(lambda: t.bells() == 3, "bells for keys the slider does not take")
        t.key("pageup", "tab")
        t.wait_for("slider 1.00 scale 42 | widget 1 exit 2 result 1.00")

    def test_scale_keys_and_digit_editing(self):
        t = self.term
        t.key("tab")
        t.wait_for("widget 1 exit 2")
        column, row = t.find("Value:42 ")
        digits = column + len("Value:")
        t.wait_until(lambda: t.cursor() == (digits + 2, row), "the cursor after the number")
        t.key("left")
        t.wait_until(lambda: t.cursor() == (digits + 1, row), "the cursor on the 2")
        t.send("7")
        t.wait_for("scale 47")
        t.send("a")
        t.wait_until(lambda: t.bells() == 1, "a bell for a letter among the digits")
        t.key("left", "left", "left")
        t.wait_until(lambda: t.bells() == 3, "bells past the left edge of the field")
        t.wait_until(lambda: t.cursor() == (digits, row), "the cursor on the 4")
        t.key("right", "right", "right")
        t.wait_until(lambda: t.bells() == 4, "a bell right of the last digit")
        for key, value in [("up", 48), ("pagedown", 38), ("end", 99), ("up", 99), ("home", 0), ("u", 1),
                           ("G", 99), ("g", 0), ("+", 1)]:
            t.key(key) if len(key) > 1 else t.send(key)
            t.wait_for("scale %d " % value)
        t.key("escape")
        t.wait_for("scale 1 | widget 2 exit 1 result -1")


ENTRY_ROWS = {"Text": 3, "Copy": 5, "Number": 7, "Upper": 9, "Secret": 11, "Fixed": 13, "Short": 15}
FIELD_COLUMN = 13


class EntryTest(unittest.TestCase):
    def setUp(self):
        self.term = Terminal([DEMO, "entry"])
        self.addCleanup(self.term.close)
        self.term.wait_for("entry 0 ''")

    def field(self, name, width=40):
        return self.term.line(ENTRY_ROWS[name])[FIELD_COLUMN:FIELD_COLUMN + width]

    def wait_field(self, name, text, width=40):
        self.term.wait_until(lambda: self.field(name, width) == text, "%s field %r" % (name, text))

    def wait_bells(self, count):
        self.term.wait_until(lambda: self.term.bells() == count, "%d bells" % count)

    def test_focus_colours(self):
        t = self.term
        row = ENTRY_ROWS["Text"]
        t.wait_until(lambda: t.cell(FIELD_COLUMN, row).bg == "blue", "the focused field in white on blue")
        self.assertEqual(t.cell(FIELD_COLUMN, row).fg, "white")
        self.assertEqual(t.cell(FIELD_COLUMN, ENTRY_ROWS["Copy"]).bg, "white")
        t.key("tab")
        t.wait_for("entry 1 ''")
        t.wait_until(lambda: t.cell(FIELD_COLUMN, row).bg == "white" and
                     t.cell(FIELD_COLUMN, ENTRY_ROWS["Copy"]).bg == "blue", "the focus colours moved")
        self.assertEqual(t.cell(FIELD_COLUMN, row).fg, "black")

    def test_long_text_scrolls_in_the_field(self):
        t = self.term
        text = "".join(chr(ord("a") + i % 26) for i in range(45))
        t.send(text)
        t.wait_for("entry 0 '%s'" % text)
        self.wait_field("Text", text[6:] + ".")
        t.wait_until(lambda: t.cursor() == (FIELD_COLUMN + 39, ENTRY_ROWS["Text"]), "the cursor in the last column")
        t.key("home")
        self.wait_field("Text", text[:40])
        t.wait_until(lambda: t.cursor() == (FIELD_COLUMN, ENTRY_ROWS["Text"]), "the cursor at the start")
        t.key("end", "left")
        t.send("X")
        t.wait_for("entry 0 '%sX%s'" % (text[:44], text[44]))
        self.wait_field("Text", text[6:44] + "X" + text[44])

    def test_editing_keys(self):
        t = self.term
        t.send("hello")
        t.wait_for("entry 0 'hello'")
        t.key("left", "left")
        t.send(ctrl("t"))
        t.wait_for("entry 0 'helol'")
        t.key("delete")
        t.wait_for("entry 0 'hell'")
        t.key("backspace")
        t.wait_for("entry 0 'hel'")
        t.send(ctrl("a") + "<")
        t.wait_for("entry 0 '<hel'")
        t.send(ctrl("e"))
        t.key("right")
        self.wait_bells(1)
        t.send(ctrl("u"))
        t.wait_for("entry 0 ''")
        self.wait_field("Text", "." * 40)
        t.key("backspace", "delete", "up", "down")
        self.wait_bells(5)

    def test_cut_and_paste_between_entries(self):
        t = self.term
        t.send(ctrl("v"))
        self.wait_bells(1)
        t.send("moved text" + ctrl("x"))
        t.wait_for("entry 0 ''")
        t.key("tab")
        t.wait_for("entry 1 ''")
        t.send(ctrl("v"))
        t.wait_for("entry 1 'moved text'")
        self.wait_field("Copy", "moved text" + "." * 30)
        t.send(ctrl("y") + ctrl("u"))
        t.wait_for("entry 1 ''")
        t.send(ctrl("v"))
        t.wait_for("entry 1 'moved text'")
        self.assertEqual(t.bells(), 1, "copying and pasting a text ring no bell")

    def test_display_types(self):
        t = self.term
        t.key("tab", "tab")
        t.wait_for("entry 2 ''")
        t.send("a1b2")
        t.wait_for("entry 2 '12'")
        self.wait_bells(2)
        t.key("tab")
        t.wait_for("entry 3 ''")
        t.send("ab")
        t.wait_for("entry 3 'AB'")
        t.key("tab")
        self.wait_bells(3)
        t.send("c")
        t.key("tab")
        t.wait_for("entry 4 '' | widget 4 exit 2 result ABC")
        t.send("pw")
        t.wait_for("entry 4 'pw'")
        self.wait_field("Secret", "." * 10, 10)
        t.key("tab")
        t.wait_for("entry 5 'fixed'")
        t.send("x")
        t.key("backspace", "delete")
        self.wait_bells(6)
        t.wait_for("entry 5 'fixed'")
        t.key("tab")
        t.wait_for("entry 6 ''")
        t.send("12345")
        t.wait_for("entry 6 '1234'")
        self.wait_bells(7)
        self.wait_field("Short", "1234......", 10)
        t.key("escape")
        t.wait_for("widget 7 exit 1 result (none)")


if __name__ == "__main__":
    unittest.main()
