"""The welcome screen by kind of repository and user, and the configure
screen that edits and saves the repository, proxy and download settings."""

import os
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import Screens  # noqa: E402

LABEL_COLUMN = 4
# Screen rows of the welcome text's lines 1 to 16.
ROW = {n: n + 2 for n in range(1, 17)}
DOWNLOADS = "  /var/opt/zem/setup/downloads"
WARNING = "WARNING: zem-setup is not run on the behalf of the root(user uid #0)"


def settings_xml(**values):
    variables = "".join("<variable><name>%s</name><value>%s</value></variable>" % item for item in values.items())
    return '<?xml version="1.0" encoding="utf8"?>\n<config>%s</config>\n' % variables


def saved_settings(path):
    root = ElementTree.parse(path).getroot()
    return {v.findtext("name"): v.findtext("value") for v in root.findall("variable")}


class WelcomeTest(unittest.TestCase):
    def welcome_lines(self, t):
        return {n: t.line(row)[LABEL_COLUMN:76].rstrip() for n, row in ROW.items()}

    def test_lines_by_repository_and_user(self):
        cases = [
            ("http://repo.example/zem", False,
             ["Downloaded files will be stored at:", DOWNLOADS, "Repository address is:", "  http://repo.example/zem"],
             ""),
            ("local", False, ["Repository location is:", DOWNLOADS, "Installation type is:", "  local"], ""),
            ("standalone", True, ["Installation files will be taken from:", DOWNLOADS, "", ""], WARNING),
            ("cached", False, ["Installation type is:", "  cached", "Only product uninstallation is available in",
                               "this mode"], ""),
        ]
        for repository, user, where, warning in cases:
            with self.subTest(repository=repository):
                run = Screens("repository=" + repository, "init", "welcome", user=user)
                self.addCleanup(run.close)
                t = run.term
                t.wait_until(lambda: t.is_reverse("[ Next ]"), "the welcome screen")
                lines = self.welcome_lines(t)
                self.assertEqual(lines[1], "The zem-setup program will help you to install or upgrade")
                self.assertEqual(lines[2], "the Brannock Zemlane software on your computer")
                self.assertEqual([lines[n] for n in (3, 4, 6, 9, 12, 15)], [""] * 6)
                self.assertEqual(lines[5], "Current settings:")
                self.assertEqual(lines[7], "Full log is available at:")
                self.assertEqual(lines[8], "  /var/log/zem/setup/13.02.28_17.05.09_zem-setup.log")
                self.assertEqual([lines[10], lines[11], lines[13], lines[14]], where)
                self.assertEqual(lines[16], warning)
                column, row = t.find("Brannock Zemlane software")
                self.assertEqual(t.cell(column, row).fg, "red")
                t.key("enter")
                self.assertEqual(run.result(2), "returned")
                run.finish()

    def test_quit_button(self):
        with Screens("init", "welcome") as run:
            run.term.wait_until(lambda: run.term.is_reverse("[ Next ]"), "the welcome screen")
            run.term.key("left", "enter")
            self.assertEqual(run.result(2), "UIQuitException")
            run.finish()


class ConfigureTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zem-console-settings-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.file = os.path.join(self.dir, "zem.xml")
        with open(self.file, "w") as f:
            f.write(settings_xml(repository="http://old.example/zem", login="alice", password="s3cret",
                                 proxy="proxy.example:3128", proxy_password="pr0xy", downloaddir="/var/tmp/dl"))
        self.before = open(self.file).read()

    def start(self, *args):
        run = Screens(*args, settings_dir=self.dir)
        self.addCleanup(run.close)
        run.term.wait_until(lambda: run.term.is_reverse("[ OK ]"), "the configure screen")
        return run, run.term

    def field(self, t, label):
        column, row = t.find(label)
        return t.line(row)[column + 24:column + 64]

    def test_fields_show_the_settings_but_not_the_passwords(self):
        run, t = self.start("init", "config")
        t.wait_for("┤Configure├")
        labels = ["Repository URL:", "Repository login:", "Repository password:", "Proxy host[:port]:",
                  "Proxy login:", "Proxy password:", "Download directory:"]
        self.assertEqual([t.find(label) for label in labels], [(4, 3 + i) for i in range(7)])
        self.assertEqual(self.field(t, "Repository URL:"), "http://old.example/zem" + "." * 18)
        self.assertEqual(self.field(t, "Repository login:"), "alice" + "." * 35)
        self.assertEqual(self.field(t, "Proxy login:"), "." * 40)
        self.assertIsNone(t.find("s3cret"))
        self.assertIsNone(t.find("pr0xy"))
        # Typed characters of a password do not show either.
        t.key("tab", "down", "down")
        t.send("typed")
        t.key("backtab", "backtab", "backtab")
        t.wait_until(lambda: t.is_reverse("[ Cancel ]"), "back on the button row, on its last button")
        self.assertIsNone(t.find("typed"))
        t.key("enter")
        self.assertEqual(run.result(2), "returned")
        run.finish()
        self.assertEqual(open(self.file).read(), self.before, "Cancel writes nothing")

    def test_ok_stores_every_field_and_saves(self):
        run, t = self.start("init", "config")
        t.key("tab")
        t.send("\x15http://new.example/zem")  # ^U clears the field
        t.key("down")
        t.send("\x15")
        for _ in range(6):
            t.key("down")
        # Down from the last field reaches the button row, on its first button.
        t.key("enter")
        self.assertEqual(run.result(2), "returned")
        run.finish()
        saved = saved_settings(self.file)
        self.assertEqual(saved.get("repository"), "http://new.example/zem")
        self.assertNotIn("login", saved, "an empty login is stored empty, and empty values are not saved")
        self.assertEqual((saved.get("password"), saved.get("proxy"), saved.get("downloaddir")),
                         ("s3cret", "proxy.example:3128", "/var/tmp/dl"))

    def test_value_longer_than_a_field_takes_is_cut_between_characters(self):
        # A field holds 4095 bytes: the last letter's two bytes are the 4095th and 4096th.
        directory = "/var/" + "d" * 4089 + "\u00e9"
        run, t = self.start("downloaddir=" + directory, "init", "config")
        t.key("enter")
        self.assertEqual(run.result(2), "returned")
        run.finish()
        self.assertEqual(saved_settings(self.file).get("downloaddir"), directory[:-1])

    def test_up_from_the_first_field_reaches_the_button_row(self):
        run, t = self.start("init", "config")
        t.key("tab")
        t.send("x")
        t.key("up")
        t.wait_until(lambda: t.is_reverse("[ Cancel ]"), "the last button of the row")
        t.key("enter")
        self.assertEqual(run.result(2), "returned")
        run.finish()
        self.assertEqual(open(self.file).read(), self.before)

    def test_local_repository_is_stored_for_the_run_only(self):
        run, t = self.start("repository=local", "init", "config", "welcome")
        t.key("tab", "down", "down", "down", "down", "down", "down")
        t.send("\x15/srv/zem/files")
        t.key("tab", "enter")
        self.assertEqual(run.result(2), "returned")
        t.wait_until(lambda: t.find("  /srv/zem/files") is not None, "the welcome screen with the new directory")
        t.key("enter")
        self.assertEqual(run.result(3), "returned")
        run.finish()
        self.assertEqual(open(self.file).read(), self.before)

    def test_configure_from_welcome_and_resize_drops_what_was_typed(self):
        run = Screens("init", "welcome", settings_dir=self.dir)
        self.addCleanup(run.close)
        t = run.term
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "the welcome screen")
        t.key("right", "enter")
        t.wait_until(lambda: t.is_reverse("[ OK ]"), "the configure screen")
        t.key("tab")
        t.send("-typed")
        t.wait_for("http://old.example/zem-typed")
        t.resize(30, 90)
        t.wait_until(lambda: (t.find("┤Configure├") or (0, 0))[1] == 4, "the configure screen rebuilt")
        t.wait_for("http://old.example/zem...")
        self.assertIsNone(t.find("-typed"))
        t.wait_until(lambda: t.is_reverse("[ OK ]"), "the focus on the button row")
        t.key("enter")
        t.wait_until(lambda: t.is_reverse("[ Next ]"), "the welcome screen again")
        t.wait_for("  http://old.example/zem")
        t.key("enter")
        self.assertEqual(run.result(2), "returned")
        run.finish()


if __name__ == "__main__":
    unittest.main()
