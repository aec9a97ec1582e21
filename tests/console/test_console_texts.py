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


if __name__ == "__main__":
    unittest.main()
