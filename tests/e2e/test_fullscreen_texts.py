"""Whole-program full-screen runs about what the screens show and how: a
closing text longer than the finish screen, a terminal without a mouse, a
component list longer than its frame, and texts from the repository and the
command line that are long, not ASCII, look like markup (or like a link to a
file, on the error screen) or hold control characters. Each screen must stay
whole inside its frame and show the whole text, as text, each character whole."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_product as product  # noqa: E402
from fullscreen import FullScreen  # noqa: E402
from sandbox import binary_dir  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, held_while, write_repository  # noqa: E402

FINISHED = "zem-setup successfully finished its work"
MARKUP_NAME = "Control Center <beta> </9>red<!9>"
LONG_NAME = "Server " + "x" * 103
COMPONENTS = 44
# Seventy letters each, none twice: of three bytes, of two and of two.
CJK_NAME = "".join(chr(0x4E00 + i) for i in range(70))
CYRILLIC_NAME = "".join(chr(0x410 + i) for i in range(70))
LATIN_NAME = "".join(chr(0x100 + i) for i in range(70))


def build_repository(directory, calls):
    command = [os.path.join(binary_dir(), "tests", "zem-repo-builder"), directory]
    for call in calls:
        command += call
    subprocess.run(command, check=True)


def write_long_repository(directory):
    """One distributive with a long name, two updates and a list of 44 components, one named like markup."""
    calls = [["--product", "zem"], ["--collection", "zem_mn"], ["--distributive", "1", LONG_NAME],
             ["--component", "200", "Brannock Zemlane", "major_package=zem-base", "action=install"]]
    names = [MARKUP_NAME] + ["Component %02d" % n for n in range(1, COMPONENTS)]
    for number, name in enumerate(names):
        calls.append(["--component", str(300 + number), name, "major_package=zem-c%d" % number,
                      "super_component_id=200"])
    calls.append(["--branch", "main"])
    for version, date in [("6.0", "2013-01-01"), ("6.1", "2013-02-01")]:
        calls += [["--update", version, "1", "major", "date=" + date], ["--carries", "200", version, "1"],
                  ["--package", "200", "200", "zem-base-%s-1.noarch.rpm" % version]]
        for number in range(len(names)):
            calls += [["--carries", str(300 + number), version, "1"],
                      ["--package", str(300 + number), str(300 + number), "zem-c%d-%s-1.noarch.rpm" % (number, version)]]
    build_repository(directory, calls)


def write_non_ascii_repository(directory):
    """A distributive and two components with the long non-ASCII names, 6.0-1 and 6.1-1 of both."""
    calls = [["--product", "zem"], ["--collection", "zem_mn"], ["--distributive", "1", CJK_NAME],
             ["--component", "220", CYRILLIC_NAME, "major_package=zem-mn", "action=install"],
             ["--component", "230", LATIN_NAME, "major_package=zem-x", "action=install"], ["--branch", "main"]]
    for version, date in [("6.0", "2013-01-01"), ("6.1", "2013-02-01")]:
        calls.append(["--update", version, "1", "major", "date=" + date])
        for component, package in [(220, "zem-mn"), (230, "zem-x")]:
            calls += [["--carries", str(component), version, "1"],
                      ["--package", str(component), str(component), "%s-%s-1.noarch.rpm" % (package, version)]]
    build_repository(directory, calls)


class TextsCase(product.ProductCase):
    def serve(self, name, write):
        served = os.path.join(self.tmp, name)
        if not os.path.isdir(served):
            write(served)
        http = HttpServer(served)
        http.start()
        self.addCleanup(http.stop)
        return http.url("/")

    def start(self, sb, *args, **kwargs):
        run = FullScreen(sb, *args, **kwargs)
        self.addCleanup(run.close)
        return run

    def custom_installation_to_version_choice(self, name, write):
        """A bare machine's run from the repository that write makes, on to the version choice."""
        run = self.start(self.machine(), "-r", self.serve(name, write))
        run.button("[ Next ]")
        run.click_text("Custom installation")
        run.button("[ Next ]")
        run.wait_for("Choose version to install")
        return run

    def exit_now(self, run):
        """ESC and Yes to "Exit now?": the run ends as quit."""
        run.press("escape")
        run.wait_for("Exit now?")
        run.press("left", "enter")
        run.wait_for(FINISHED)
        run.press("enter")
        self.assertEqual(run.finish().status, 0)

    def assert_frame_whole(self, run):
        """Every row of the work window begins and ends with its frame line."""
        top, left = run.term.rows // 2 - 11, run.term.columns // 2 - 38
        for row in range(top + 1, top + 21):
            line = run.term.line(row)
            self.assertIn(line[left], "│├", "row %d: %r\n%s" % (row, line, run.screen()))
            self.assertIn(line[left + 75], "│┤▒ ", "row %d: %r\n%s" % (row, line, run.screen()))


class FinishScreenTest(TextsCase):
    KELVANE_END = "http://<Container_IP_address>:4643 in your browser."
    REBOOT = "be restarted to finish Brannock Zemlane configuration."

    def test_whole_closing_text_is_readable(self):
        # Agents and Kelvane installed and a reboot required: the longest closing text.
        address = self.serve("repo", lambda d: product.write_repository(d, "zem_mn"))
        for rows, columns in [(24, 80), (22, 76)]:
            with self.subTest(size=(rows, columns)):
                sb = self.machine([("zem-mn", "6.0", "1"), ("zem-agent-bs", "6.0", "1"),
                                   ("zem-kelvane", "6.0", "1")], hostname="mn1", domainname="(none)")
                run = self.start(sb, "-r", address, "reboot_required=yes", rows=rows, columns=columns)
                run.button("[ Next ]")
                run.wait_for("Installed versions")
                run.button("[ Next ]")
                run.wait_for("Available actions")
                run.button("[ Next ]")
                run.wait_for("is up-to-date")
                run.button("[ Next ]")
                run.wait_for(FINISHED)
                run.wait_for("The zem-setup program successfully installed/updated")
                self.assert_frame_whole(run)
                run.press("G")
                run.wait_for(self.REBOOT)
                run.wait_for(self.KELVANE_END)
                self.assert_frame_whole(run)
                run.press("enter")
                self.assertEqual(run.finish().status, 0)
                run.close()


    def test_folded_lines_stay_inside_the_frame(self):
        # With the three blanks before it, each is one column wider than the
        # finish screen's text, the second with a blank after that column;
        # the third's fold falls inside a two-byte character.
        for directory in ["/var/opt/zem/" + "d" * 58, "/var/opt/zem/" + "d" * 58 + " x",
                          "/var/opt/zem/" + "\u00e9" * 29]:
            with self.subTest(directory=directory):
                sb = self.machine()
                run = self.start(sb, "-r", "http://127.0.0.1:9/", "-d", directory)
                run.button("[ Quit ]")
                run.wait_for(FINISHED)

                def folded():
                    lines = run.window()
                    starts = [i for i, line in enumerate(lines) if "Downloaded files are stored at:" in line]
                    return starts and "".join(line.strip() for line in lines[starts[0] + 1:starts[0] + 3])

                run.term.wait_until(lambda: folded() == directory, "the download directory, folded")
                self.assert_frame_whole(run)
                run.press("enter")
                self.assertEqual(run.finish().status, 0)
                run.close()


class NonAsciiTextTest(TextsCase):
    def letters(self, run, first, end):
        """The letters of the work window's rows first to end (screen rows), in order, blanks dropped."""
        left = run.term.columns // 2 - 38
        text = ""
        for row in range(first, end):
            line = run.term.line(row)
            # pyte gives a wide character one place: the right frame line is the row's last.
            text += "".join(line[left + 1:line.rindex("\u2502")].split())
        return text

    def rows_between(self, run, above, below):
        """The screen rows between the rows showing above and below."""
        return run.wait_for(above)[1] + 1, run.wait_for(below)[1]

    def test_long_names_are_folded_and_cut_between_characters(self):
        # Each fold and the title's cut fall inside a character when counted in bytes;
        # curses would show the parted bytes as "~G", "M-0" and the like.
        directory = "/var/opt/zem/" + LATIN_NAME[:5] + CJK_NAME[:40]
        installed = ("'%s' installed versions is '6.0-1'" % CJK_NAME +
                     "Component '%s' - 6.0-1 (6.0-1)" % CYRILLIC_NAME + "Component '%s' - 6.0-1 (6.0-1)" % LATIN_NAME)
        sb = self.machine([("zem-mn", "6.0", "1"), ("zem-x", "6.0", "1")])
        run = self.start(sb, "-r", self.serve("non-ascii", write_non_ascii_repository), "-d", directory)
        run.wait_for("[ Configure ]")
        rows = self.rows_between(run, "Downloaded files will be stored at:", "Repository address is:")
        self.assertEqual(self.letters(run, *rows), directory, run.screen())

        run.button("[ Next ]")
        run.wait_for("Installed versions")
        top = run.term.rows // 2 - 11
        run.term.wait_until(lambda: self.letters(run, top + 1, top + 19) == "".join(installed.split()),
                            "the installed versions, every letter once and in order")

        run.button("[ Next ]")
        run.wait_for("Update Product Installation")
        run.button("[ Next ]")
        run.wait_for("Choose version to upgrade to")
        run.wait_for("6.1-1")
        # Cut to the 64 columns of the list's frame as bytes count them: 21 whole
        # letters, 63 bytes, centred as such. A 22nd letter's first byte, which
        # curses does not show, would shift the title by a column.
        line = run.term.line(run.wait_for(CJK_NAME[:3])[1])
        self.assertEqual(line[line.index("\u250c"):line.index("\u2510") + 1],
                         "\u250c" + "\u2500" * 3 + CJK_NAME[:21] + "\u2500" * 25 + "\u2510")
        self.exit_now(run)


class NoMouseTest(TextsCase):
    def test_terminal_without_a_mouse_keeps_the_screen_whole(self):
        # A serial console's terminal: curses has no mouse there, which the run logs.
        sb = self.machine()
        address = self.serve("repo", lambda d: product.write_repository(d, "zem_mn"))
        run = self.start(sb, "-r", address, env={"TERM": "vt100"})
        run.wait_for("[ Configure ]")
        run.wait_for("Repository address is:")
        self.assertTrue(run.term.line(0).startswith("Brannock Zemlane installer "), run.screen())
        self.assertTrue(run.term.line(run.term.rows - 1).startswith("ESC quit/cancel;"), run.screen())
        self.assert_frame_whole(run)
        self.assertFalse(run.shows("Failed to initialise mouse"), run.screen())
        run.press("escape")
        run.wait_for("Exit now?")
        run.press("left", "enter")
        run.wait_for(FINISHED)
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 0)
        self.assertIn("\tFailed to initialise mouse\n", end.log)
        self.assertNotIn(b"Failed to initialise mouse", end.output)


class LongListTest(TextsCase):
    def to_version_choice(self):
        return self.custom_installation_to_version_choice("long", write_long_repository)

    def bar(self, run):
        """The column of the component list's right frame line, over the list's rows."""
        top, left = run.term.rows // 2 - 11, run.term.columns // 2 - 38
        return "".join(run.term.line(row)[left + 75 - 2] for row in range(top + 3, top + 18))

    def test_component_list_shows_its_scroll_bar(self):
        run = self.to_version_choice()
        run.button("[ Next ]")
        run.wait_for("Choose components to install")
        run.wait_for("Component 05")
        # The thumb (a blank) on the first row, the rest of the bar below it.
        run.term.wait_until(lambda: self.bar(run) == " " + "\u2592" * 14, "the scroll bar, thumb at the top")
        run.click_text("Component 05")
        run.press("end")
        run.wait_for("Component 43")
        run.term.wait_until(lambda: self.bar(run) == "\u2592" * 14 + " ", "the scroll bar, thumb at the bottom")
        self.assert_frame_whole(run)

    def test_long_distributive_name_keeps_the_version_list_in_the_window(self):
        run = self.to_version_choice()
        run.wait_for("6.1-1")
        self.assert_frame_whole(run)
        # The list's title is cut inside the list's frame, which stays whole.
        _, row = run.wait_for("Server xxx")
        line = run.term.line(row)
        left = run.term.columns // 2 - 38
        self.assertEqual(line[left + 2], "\u250c", line)
        self.assertIn("\u2510", line[left + 3:left + 75], line)

    def test_component_named_like_markup_is_shown_as_it_is(self):
        run = self.to_version_choice()
        run.button("[ Next ]")
        run.wait_for("Choose components to install")
        run.wait_for("] " + MARKUP_NAME)


class LongAddressTest(TextsCase):
    def test_long_repository_address_is_folded_inside_the_frame(self):
        sb = self.machine()
        address = "http://127.0.0.1:9/" + "/".join(["repository-of-zem-packages"] * 4) + "/<b>/"
        run = self.start(sb, "-r", address)
        run.wait_for("Repository address is:")
        run.wait_for("[ Configure ]")
        self.assert_frame_whole(run)
        lines = run.window()
        start = next(i for i, line in enumerate(lines) if "Repository address is:" in line) + 1
        self.assertEqual("".join(line.strip() for line in lines[start:start + 3]), address, run.screen())
        self.exit_now(run)


class OutsideTextTest(TextsCase):
    # Read as markup it would draw a diamond and a red "!".
    MARK = "<#DI></9>!<!9>"
    ROOT_ONLY = "/var/opt/zem/root-only"
    SECRET = "s3cret line of a file only root may read"

    def test_repository_text_on_the_error_screen_opens_no_file(self):
        def write(directory):
            product.write_repository(directory, "zem_mn")
            path = os.path.join(directory, "linux", "i386", "product.xml")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace("<name>zem</name>", "<name>zem\n&lt;F=%s&gt;</name>" % self.ROOT_ONLY))

        sb = self.machine()
        sb.write(self.ROOT_ONLY, self.SECRET + "\n", mode=0o600)
        run = self.start(sb, "-r", self.serve("named", write))
        run.button("[ Next ]")
        run.wait_for("┤Error├")
        run.wait_for("Provided repository is for product zem")
        run.wait_for("<F=%s>, not for zem" % self.ROOT_ONLY)
        # "[ Quit ]": the repository is read in the first state, which ends the run at once.
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 255)
        self.assertNotIn(self.SECRET.encode(), end.output)

    def test_names_on_the_installation_type_and_progress_screens(self):
        core = "ZEM Core " + self.MARK
        hold = os.path.join(self.tmp, "hold")

        def write(directory):
            held = Component(223, core, "zem-core", priority=10, script_tails={"preinstall": held_while(hold)})
            server = Distributive(1, "Server", [held, Component(220, "ZEM Management Server", "zem-mn", priority=20)])
            server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1"})
            write_repository(directory, [server], PackageShelf(os.path.join(self.tmp, "rpms")),
                             dependencies=[(223, 220)])

        sb = self.machine()
        address = self.serve("held", write)
        with open(hold, "w"):
            pass
        run = self.start(sb, "-r", address, "productname=Brannock " + self.MARK)
        run.wait_for("Brannock %s installer" % self.MARK)
        run.button("[ Next ]")
        run.wait_for("The Brannock %s software is not installed on this" % self.MARK)
        run.button("[ Next ]")
        # The configuration script holds the installing window with its text.
        run.wait_for("Reconfigurating " + core, timeout=60)
        with open(hold + ".go", "w"):
            pass
        run.wait_for(FINISHED, timeout=60)
        run.press("enter")
        self.assertEqual(run.finish().status, 0)

    def test_control_characters_of_names_are_shown_as_text(self):
        # A C1 sequence that clears the terminal, and a carriage return that
        # would put the rest of the line over its start.
        def write(directory):
            root = Component(200, "Brannock Zemlane", "zem-base", priority=5)
            core = Component(223, "ZEM Core\rALL FINE", "zem-core", priority=10,
                             fields={"super_component_id": "200"})
            server = Distributive(1, "Server\u009b2J", [root, core])
            main = server.branch("main")
            # Two versions to choose from, under the distributive's name.
            main.update("6.0", "1", "2013-01-01", {200: "6.0-1", 223: "6.0-1"})
            main.update("6.1", "1", "2013-02-01", {223: "6.1-1"}, "major minor")
            write_repository(directory, [server], PackageShelf(os.path.join(self.tmp, "rpms")))

        run = self.custom_installation_to_version_choice("controls", write)
        run.wait_for("Server\\x9b2J")
        run.button("[ Next ]")
        run.wait_for("Choose components to install")
        run.wait_for("] ZEM Core\\x0dALL FINE")
        self.assert_frame_whole(run)
        self.exit_now(run)


if __name__ == "__main__":
    unittest.main()
