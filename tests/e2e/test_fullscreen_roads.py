"""Whole-program full-screen runs that leave a road: Back past the choices of
a custom installation, Back on an error screen, leaving the finish screen by
ESC, and terminal resizes while a question is open or a download runs. Real
packages, served on 127.0.0.1, in an 80x25 terminal."""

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
from zemrepo import Distributive, PackageShelf, write_repository  # noqa: E402

ROOT, CORE, MN, TOOLS, AGENT_CT = fullscreen.ROOT, fullscreen.CORE, fullscreen.MN, fullscreen.TOOLS, fullscreen.AGENT_CT
# What a fresh default installation of the "versions" repository installs.
NEWEST = ["zem-base-1.0-1", "zem-core-1.1-1", "zem-mn-1.1-1", "zem-tools-1.1-1"]
KEY_HELP = "ESC quit/cancel; ENTER default"
# Half of it comes, then the server waits: its download stays open.
STALLED = "/linux/i386/1/6.0-1/files/zem-mn-6.0-1.noarch.rpm"
REPOS = {}
WORK = None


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


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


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


class ResizeDuringDownloadTest(RoadCase):
    ROWS, COLUMNS = 30, 100
    # The download window, 60 by 9 with its shadow one lower and further right.
    TOP, LEFT = ROWS // 2 - 4, COLUMNS // 2 - 30
    BOTTOM, RIGHT = TOP + 9, LEFT + 60

    def layout_faults(self, lines, no_question):
        """What differs from the new size's layout: the title on top, the key help
        at the bottom, the window centred and nothing else on the screen."""
        faults = []
        if not lines[self.ROWS - 1].startswith(KEY_HELP):
            faults.append("no key help at the bottom")
        if lines[self.TOP][self.LEFT] != "┌" or "┤ Downloading files ├" not in lines[self.TOP]:
            faults.append("no window top at row %d, column %d" % (self.TOP, self.LEFT))
        if no_question:
            if not any("zem-mn-6.0-1" in line for line in lines[self.TOP:self.BOTTOM]):
                faults.append("no bar text in the window")
            faults += ["%r left of the question" % text for text in ["Warning", "[ Yes ]", "[ No ]"]
                       if any(text in line for line in lines)]
        for row in range(1, self.ROWS - 1):
            inside = self.TOP <= row <= self.BOTTOM
            outside = lines[row][:self.LEFT] + lines[row][self.RIGHT + 1:] if inside else lines[row]
            if outside.strip():
                faults.append("row %d has %r outside the window" % (row, outside.strip()))
        return faults

    def expect_layout(self, run, no_question=True):
        """no_question: none is open, the download's name is shown in the window."""
        run.term.wait_until(lambda: not self.layout_faults(run.lines(), no_question),
                            "the download window laid out for the new size")

    def test_the_window_follows_a_resize_with_or_without_the_question(self):
        for question_open in [False, True]:
            with self.subTest(question_open=question_open):
                sb = self.machine()
                run, _ = self.start(sb, "agents", stall=[STALLED])
                run.button("[ Next ]")
                self.title(run, "Choose installation type")
                run.button("[ Next ]")
                run.wait_for("zem-mn-6.0-1", timeout=60)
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


if __name__ == "__main__":
    unittest.main()
