"""Texts that come from outside the program (the repository's names,
descriptions and versions, the installed versions, settings, messages, file
names) on every kind of full-screen screen: each is shown as it is, none of
it read as markup or as a file link, and the program's own markup around it
still draws."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402

# Read as markup it would draw a diamond and a red "!".
MARK = "<#DI></9>!<!9>"
PRODUCT = "Zem" + MARK
LINKED_TEXT = "TEXT OF THE LINKED FILE"


class OutsideTextTest(unittest.TestCase):
    def red(self, t, text):
        """Whether the text's first place in a window (below the title line) is drawn in red."""
        for row in range(1, t.rows):
            column = t.line(row).find(text)
            if column >= 0:
                return all(t.cell(column + i, row).fg == "red" for i in range(len(text)))
        return False

    def test_every_kind_of_screen_shows_outside_texts_as_they_are(self):
        with tempfile.NamedTemporaryFile("w", prefix="zem-linked-") as linked:
            linked.write(LINKED_TEXT + "\n")
            linked.flush()
            link = "<F=" + linked.name + ">"
            cases = [
                # what, console-screens arguments, texts shown as they are, of them the ones in red
                ("title line and welcome",
                 ["productname=" + PRODUCT, "repository=http://repo.example/" + MARK, "init", "welcome"],
                 [PRODUCT + " installer 6.0-295", "the " + PRODUCT + " software", "  http://repo.example/" + MARK],
                 [PRODUCT]),
                ("error screen", ["message=Failed: " + MARK + "\n" + link + " is gone", "init", "error"],
                 ["Failed: " + MARK, link + " is gone"], []),
                ("installed versions", ["model=broken", "outside=" + MARK, "init", "installed"],
                 ["'Server" + MARK + "' installed versions is '6.0-295" + MARK + "'",
                  "Component 'Web console" + MARK + "' is required but not"],
                 ["Component 'Web console" + MARK + "' is required but not"]),
                ("installation type", ["productname=" + PRODUCT, "init", "type"],
                 ["The " + PRODUCT + " software is not"], [PRODUCT]),
                ("action", ["model=installed", "productname=" + PRODUCT, "init", "action"],
                 ["The " + PRODUCT + " software is"], [PRODUCT]),
                ("product releases", ["outside=" + MARK, "init", "release:0"],
                 ["(*)Autumn" + MARK + " (third" + MARK + ")"], []),
                ("versions", ["outside=" + MARK, "init", "version:0"],
                 ["─Server" + MARK + "─", "(*)6.0-295" + MARK], []),
                ("components", ["productname=" + PRODUCT, "outside=" + MARK, "init", "components"],
                 ["─" + PRODUCT + "─", "[x] Management server" + MARK], []),
                ("no components", ["model=installed", "productname=" + PRODUCT, "outside=" + MARK, "init",
                                   "nocomponents"],
                 ["Server" + MARK + " installed version is 6.0-295" + MARK + ".", PRODUCT + "."], ["Server" + MARK]),
                ("self-updates", ["outside=" + MARK, "init", "selfupdate"], [" " * 8 + "6.0-296" + MARK], []),
                ("finish screen", ["productname=" + PRODUCT, "downloaddir=/var/" + MARK, "init", "finished:0"],
                 ["'" + PRODUCT + "' software", "   /var/" + MARK], []),
                ("progress window", ["item=zem" + MARK + ".rpm", "init", "progress:3"], ["zem" + MARK + ".rpm"], []),
            ]
            for what, args, texts, red in cases:
                with self.subTest(what), Screens(*args) as run:
                    t = run.term
                    for text in texts:
                        t.wait_for(text)
                    for text in red:
                        t.wait_until(lambda: self.red(t, text), "%r in red" % text)
                    self.assertIsNone(t.find(LINKED_TEXT), t.dump())


class FoldedTextTest(unittest.TestCase):
    """Texts folded or cut to fit their frame: each character shows whole and
    once, in order, and each control in its shown form of four columns."""

    def letters(self, t):
        """The letters inside the work window (24x80), in order, blanks dropped."""
        return "".join("".join(t.line(row)[3:77].split()) for row in range(2, 22))

    def frame_whole(self, t):
        """Each row has its left frame line, and its right one or a viewer's scroll bar there."""
        return all(t.line(row)[2] in "│├" and t.line(row)[77] in "│┤▒ " for row in range(2, 22))

    def test_every_character_shows_whole_inside_the_frame(self):
        cyrillic = "".join(chr(0x410 + i) for i in range(70))
        controls = "\x1b" * 20 + "\x9b" * 20
        shown = "\\x1b" * 20 + "\\x9b" * 20
        cases = [
            # what, console-screens arguments, a text that must show letter by letter
            ("error screen, two-byte letters", ["message=z" + cyrillic + cyrillic, "init", "error"],
             "z" + cyrillic + cyrillic),
            # Made visible after folding, each of these would be four times wider than its piece.
            ("error screen, controls", ["message=Failed: " + controls, "init", "error"], "Failed:" + shown),
            ("welcome screen", ["downloaddir=/var/" + controls, "init", "welcome"], "/var/" + shown),
            ("finish screen", ["downloaddir=/var/" + controls, "init", "finished:0"], "/var/" + shown),
            ("installed versions", ["model=installed", "outside=" + controls, "init", "installed"],
             "'Server%s'installedversionsis'6.0-295%s'" % (shown, shown)),
            # Cut to the 64 columns of the list's frame.
            ("version list's title", ["outside=" + controls, "init", "version:1"], ("Server" + shown)[:64]),
        ]
        for what, args, text in cases:
            with self.subTest(what), Screens(*args) as run:
                t = run.term
                # A screen read while it is drawn may lack either.
                t.wait_until(lambda: text in self.letters(t) and self.frame_whole(t),
                             "every letter of %r inside the whole frame" % text)


if __name__ == "__main__":
    unittest.main()
