"""Whole-program full-screen runs that leave a road: Back past the choices of
a custom installation, Back on an error screen, leaving the finish screen by
ESC, and terminal resizes while a question is open, a download runs (also to
a size too small for its window and back) or a configuration script holds the
installing or uninstalling window. Real packages, served on 127.0.0.1, in an
80x25 terminal."""

import dataclasses
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen as fullscreen  # noqa: E402
import test_runs as runs  # noqa: E402
from fullscreen import FullScreen  # noqa: E402
from servers import HttpServer  # noqa: E402
from termdriver import ctrl  # noqa: E402
from zemrepo import Distributive, PackageShelf, held_while, write_repository  # noqa: E402

ROOT, CORE, MN, TOOLS, AGENT_CT = fullscreen.ROOT, fullscreen.CORE, fullscreen.MN, fullscreen.TOOLS, fullscreen.AGENT_CT
# What a fresh default installation of the "versions" repository installs.
NEWEST = ["zem-base-1.0-1", "zem-core-1.1-1", "zem-mn-1.1-1", "zem-tools-1.1-1"]
KEY_HELP = "ESC quit/cancel; ENTER default"
DOWNLOAD_LABEL = "Download directory:     "
# Half of it comes, then the server waits: its download stays open.
STALLED = "/linux/i386/1/6.0-1/files/zem-mn-6.0-1.noarch.rpm"
REPOS = {}
WORK = None
# While these files exist, the core library's scripts before and after its
# installation or removal wait for the test.
HOLD_BEFORE = HOLD_AFTER = None


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-roads-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    # Two versions of each distributive, and a release that names the newer ones.
    server = Distributive(1, "Server", [ROOT, CORE, MN])
    main = server.branch("main")
    main.update("1.0", "1", "2013-01-01", {200: "1.0-1", 223: "1.0-1", 220: "1.0-1"})
    main.update("1.1", "1", "2013-02-01", {223: "1.1-1", 220: "1.1-1"})
    tools = Distributive(2, "Tools", [TOOLS])
    main = tools.branch("main")
    main.update("1.0", "1", "2013-01-01", {218: "1.0-1"})
    main.update("1.1", "1", "2013-02-01", {218: "1.1-1"})
    REPOS["versions"] = os.path.join(WORK, "versions")
    write_repository(REPOS["versions"], [server, tools], shelf, dependencies=runs.DEPENDENCIES,
                     releases=[("Spring", "the newest", {1: "1.1-1", 2: "1.1-1"})])
    agents = Distributive(1, "Server", [ROOT, MN, AGENT_CT])
    agents.branch("main").update("6.0", "1", "2013-01-01", {200: "6.0-1", 220: "6.0-1", 222: "6.0-1"})
    REPOS["agents"] = os.path.join(WORK, "agents")
    write_repository(REPOS["agents"], [agents], shelf)
    global HOLD_BEFORE, HOLD_AFTER
    HOLD_BEFORE, HOLD_AFTER = os.path.join(WORK, "hold-before"), os.path.join(WORK, "hold-after")
    held_core = dataclasses.replace(CORE, script_tails={
        **{kind: held_while(HOLD_BEFORE) for kind in ("preinstall", "preuninstall")},
        **{kind: held_while(HOLD_AFTER) for kind in ("postinstall", "postuninstall")}})
    held = Distributive(1, "Server", [ROOT, held_core, MN])
    held.branch("main").update("6.0", "1", "2013-01-01", {200: "6.0-1", 223: "6.0-1", 220: "6.0-1"})
    REPOS["held"] = os.path.join(WORK, "held")
    write_repository(REPOS["held"], [held], shelf, dependencies=runs.DEPENDENCIES)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def progress_window_faults(lines, title, height, text=None):
    """What differs from a progress window of that height laid out for the
    terminal's size: the key help at the bottom, the window with its title
    centred, text (when given) in it, and nothing else on the screen."""
    rows, columns = len(lines), len(lines[0])
    top, left = rows // 2 - height // 2, columns // 2 - 30
    bottom, right = top + height, left + 60
    faults = []
    if not lines[rows - 1].startswith(KEY_HELP):
        faults.append("no key help at the bottom")
    if lines[top][left] != "┌" or "┤ " + title + " ├" not in lines[top]:
        faults.append("no window top at row %d, column %d" % (top, left))
    if text and not any(text in line for line in lines[top:bottom]):
        faults.append("no %r in the window" % text)
    # The window and its shadow, one row lower and one column further right.
    for row in range(1, rows - 1):
        inside = top <= row <= bottom
        outside = lines[row][:left] + lines[row][right + 1:] if inside else lines[row]
        if outside.strip():
            faults.append("row %d has %r outside the window" % (row, outside.strip()))
    return faults


class RoadCase(fullscreen.FullScreenCase):
    def start(self, sb, repository, stall=()):
        """A full-screen run against the repository served for the test; returns the run and its server."""
        http = HttpServer(REPOS[repository], stall=stall)
        http.start()
        self.addCleanup(http.stop)
        run = FullScreen(sb, "-r", http.url("/"))
        self.addCleanup(run.close)
        return run, http

    def title(self, run, text):
        """Waits for the screen titled text."""
        run.wait_for("┤" + text + "├")

    def finish_by_escape(self, run):
        run.press("escape")
        run.wait_for("Exit now?")
        run.press("left", "enter")
        run.wait_for("successfully finished its work")
        run.press("enter")
        return run.finish()


class BackTest(RoadCase):
    def test_back_past_the_version_choices_forgets_them(self):
        sb = self.machine()
        run, _ = self.start(sb, "versions")
        run.button("[ Next ]")
        run.click_text("Custom installation")
        run.button("[ Next ]")
        self.title(run, "Choose product release to install")
        run.click_text("define manually for each distributive")
        run.button("[ Next ]")
        for name in ["Server", "Tools"]:
            self.title(run, "Choose version to install")
            run.wait_for("─" + name + "─")
            run.click_text("1.0-1")
            run.button("[ Next ]")
        self.title(run, "Choose components to install")

        # Each Back reaches the screen before, up to the installation type.
        for screen in ["Choose version to install", "Choose product release to install", "Choose installation type"]:
            run.button("[ Back ]")
            self.title(run, screen)
        run.click_text("Default installation")
        run.button("[ Next ]")
        run.wait_for("successfully finished its work", timeout=60)
        run.press("enter")
        self.assertEqual(run.finish().status, 0)
        self.assertEqual(self.packages(sb), NEWEST)

    def test_back_on_an_error_returns_to_the_last_screen_shown(self):
        sb = self.machine()
        run, http = self.start(sb, "versions")
        run.button("[ Next ]")
        self.title(run, "Choose installation type")
        http.stop()
        run.button("[ Next ]")
        self.title(run, "Error")
        run.wait_for("content.xml")
        run.button("[ Back ]")
        self.title(run, "Choose installation type")
        run.wait_gone("┤Error├")
        end = self.finish_by_escape(run)
        self.assertEqual(end.status, 0, end.text())
        self.assertEqual(end.log.count("Caught UIBackException"), 1, end.log)
        self.assertEqual(self.packages(sb), [])


class FinishScreenTest(RoadCase):
    def test_yes_to_exit_now_ends_the_run(self):
        sb = self.machine()
        run, _ = self.start(sb, "versions")
        run.button("[ Quit ]")
        end = self.finish_by_escape(run)
        self.assertEqual(end.status, 0, end.text())
        self.assertEqual(end.log.count("# STATE_FINISHED"), 1, end.log)


class ResizeUnderQuestionTest(RoadCase):
    ROWS, COLUMNS = 30, 100

    def key_help_at_bottom(self, run):
        run.term.wait_until(lambda: run.lines()[self.ROWS - 1].startswith(KEY_HELP), "the key help at the bottom")

    def assert_centred(self, run, title):
        """The screen under the closed question is built again for the new size."""
        top = self.ROWS // 2 - 11
        run.term.wait_until(lambda: "┤" + title + "├" in run.lines()[top], "the screen centred")
        self.assertEqual(run.lines()[top].index("┌"), self.COLUMNS // 2 - 38, run.screen())

    def test_exit_question_and_product_question(self):
        cases = [
            ("Exit now?", "Choose installation type", "escape", None),
            ("Continue anyway?", "Choose components to install", None, "ZEM Agent for Calderra"),
        ]
        for question, title, key, row in cases:
            with self.subTest(question):
                sb = self.machine()
                run, _ = self.start(sb, "agents")
                run.button("[ Next ]")
                if row:
                    run.click_text("Custom installation")
                    run.button("[ Next ]")
                    self.title(run, title)
                    run.click_text(row)
                else:
                    self.title(run, title)
                    run.press(key)
                run.wait_for(question)
                run.resize(self.ROWS, self.COLUMNS)
                # The new size is taken while the question is still open.
                self.key_help_at_bottom(run)
                run.wait_for(question)
                run.press("enter")  # "[ No ]"
                run.wait_gone(question)
                self.assert_centred(run, title)
                self.key_help_at_bottom(run)
                if row:
                    self.assertEqual(self.marks(run, [row]), {row: "[ ]"})
                end = self.finish_by_escape(run)
                self.assertEqual(end.status, 0, end.text())
                run.close()

    def test_error_question_of_the_configure_screen(self):
        sb = self.machine()
        run, _ = self.start(sb, "agents")
        run.button("[ Configure ]")
        self.title(run, "Configure")
        column, row = run.wait_for(DOWNLOAD_LABEL)
        run.click(column + len(DOWNLOAD_LABEL) + 1, row)
        run.press(ctrl("u"))
        run.wait_for(DOWNLOAD_LABEL + "." * 40)
        run.button("[ OK ]")
        question = "The download directory (setting 'downloaddir') must not be empty"
        run.wait_for(question)
        run.resize(self.ROWS, self.COLUMNS)
        self.key_help_at_bottom(run)
        run.wait_for(question)
        run.press("enter")
        run.wait_gone(question)
        self.assert_centred(run, "Configure")
        self.key_help_at_bottom(run)
        # Built again from the settings, as after any resize.
        run.wait_for(DOWNLOAD_LABEL + runs.DOWNLOADS)
        run.button("[ Cancel ]")
        self.title(run, "Welcome to zem-setup")
        end = self.finish_by_escape(run)
        self.assertEqual(end.status, 0, end.text())


class ResizeDuringDownloadTest(RoadCase):
    ROWS, COLUMNS = 30, 100
    # The download window, 60 by 9.
    TOP, LEFT = ROWS // 2 - 4, COLUMNS // 2 - 30
    BOTTOM, RIGHT = TOP + 9, LEFT + 60

    def layout_faults(self, lines, no_question):
        if not no_question:
            return progress_window_faults(lines, "Downloading files", 9)
        return progress_window_faults(lines, "Downloading files", 9, "zem-mn-6.0-1") + [
            "%r left of the question" % text for text in ["Warning", "[ Yes ]", "[ No ]"]
            if any(text in line for line in lines)]

    def expect_layout(self, run, no_question=True):
        """no_question: none is open, the download's name is shown in the window."""
        run.term.wait_until(lambda: not self.layout_faults(run.lines(), no_question),
                            "the download window laid out for the terminal's size")

    def stalled_download(self, sb):
        """A default installation up to its download that stalls; the run and its server."""
        run, http = self.start(sb, "agents", stall=[STALLED])
        run.button("[ Next ]")
        self.title(run, "Choose installation type")
        run.button("[ Next ]")
        run.wait_for("zem-mn-6.0-1", timeout=60)
        return run, http

    def test_the_window_follows_a_resize_with_or_without_the_question(self):
        for question_open in [False, True]:
            with self.subTest(question_open=question_open):
                sb = self.machine()
                run, _ = self.stalled_download(sb)
                if question_open:
                    run.press("enter")
                    run.wait_for("Cancel download?")
                run.resize(self.ROWS, self.COLUMNS)
                if question_open:
                    # Asked again in the new window, "[ No ]" still chosen.
                    self.expect_layout(run, no_question=False)
                    column, row = run.wait_for("Cancel download?")
                    self.assertTrue(self.TOP < row < self.BOTTOM and self.LEFT < column < self.RIGHT,
                                    run.screen())
                    run.press("enter")
                    run.wait_gone("Cancel download?")
                self.expect_layout(run)
                # The new window's button takes the click where it is now.
                run.button("[< Abort >]")
                run.wait_for("Cancel download?")
                run.press("left", "enter")
                run.wait_for("successfully finished its work")
                run.press("enter")
                self.assertEqual(run.finish().status, 0)
                self.assertEqual(self.packages(sb), [])
                run.close()

    def test_a_terminal_too_small_for_the_window_and_back(self):
        sb = self.machine()
        run, http = self.stalled_download(sb)
        run.resize(8, 50)
        # The size is taken, though no window fits it: the title on top, the key
        # help at the bottom and nothing between.
        run.term.wait_until(lambda: run.lines()[0].startswith("Brannock Zemlane installer") and
                            run.lines()[7].startswith(KEY_HELP) and not "".join(run.lines()[1:7]).strip(),
                            "the screen laid out for 50x8")
        run.resize(25, 80)
        self.expect_layout(run)
        # Keys are read again.
        run.press("enter")
        run.wait_for("Cancel download?")
        run.press("enter")  # "[ No ]"
        run.wait_gone("Cancel download?")
        self.expect_layout(run)
        # The transfer breaks off: its error screen is built for the size the terminal has.
        http.stop()
        self.title(run, "Error")
        run.wait_for("Error while downloading")
        self.assertEqual(run.lines()[1].index("┌"), 2, run.screen())
        run.press("enter")  # "[ Quit ]"
        run.wait_for("successfully finished its work")
        run.press("enter")
        self.assertEqual(run.finish().status, 255)
        self.assertEqual(self.packages(sb), [])


class ResizeUnderAScriptTest(RoadCase):
    ROWS, COLUMNS = 30, 100
    SCRIPT_TEXT = "Reconfigurating ZEM Core Library"

    def touch(self, path):
        with open(path, "w"):
            pass
        self.addCleanup(lambda: os.path.exists(path) and os.unlink(path))

    def test_installing_and_uninstalling_windows_take_the_size_when_they_next_draw(self):
        cases = [
            # window, installed first, the screens on the road to it, the packages after it
            ("Installing packages", False, ["Choose installation type"],
             ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1"]),
            ("Uninstalling packages", True, ["Installed versions", "Available actions"], []),
        ]
        for title, installed, screens, packages in cases:
            with self.subTest(title):
                sb = self.machine()
                if installed:
                    with HttpServer(REPOS["held"]) as http:
                        result = sb.run_setup("--install", "-r", http.url("/"))
                    self.assertEqual(result.returncode, 0, result.out + result.err)
                self.touch(HOLD_BEFORE)
                self.touch(HOLD_AFTER)
                run, _ = self.start(sb, "held")
                run.button("[ Next ]")
                for screen in screens:
                    run.wait_for(screen)
                    if screen == "Available actions":
                        run.click_text("Uninstall Product")
                    run.button("[ Next ]")
                # The script before the packages holds the window.
                run.wait_for(self.SCRIPT_TEXT, timeout=60)
                run.resize(self.ROWS, self.COLUMNS)
                self.touch(HOLD_BEFORE + ".go")
                # What draws next, the transaction, builds the window for the new size.
                run.term.wait_until(lambda: not progress_window_faults(run.lines(), title, 7, self.SCRIPT_TEXT),
                                    "the window laid out for the new size", timeout=60)
                self.touch(HOLD_AFTER + ".go")
                run.wait_for("successfully finished its work", timeout=60)
                run.press("enter")
                self.assertEqual(run.finish().status, 0)
                self.assertEqual(self.packages(sb), packages)
                run.close()


if __name__ == "__main__":
    unittest.main()

