"""Whole-program full-screen runs about what the screens show and how: a
closing text longer than the finish screen, a terminal without a mouse, a
component list longer than its frame, and texts from the repository and the
command line that are long, not ASCII, look like markup (or like a link to a
file, on the error screen) or hold control characters, the latter on every
screen of an installation, an update, a repair and a self-update offer, and
in an error written once the screens are gone. Each screen must stay whole
inside its frame and show the whole text, as text, each character whole."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen_ends as ends  # noqa: E402
import test_hostile_files as hostile  # noqa: E402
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
        return self.serve_directory(served)

    def serve_directory(self, served):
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


# Outside text with what a terminal would act on: a C1 sequence that clears
# it, a carriage return that puts the rest over the line's start and DEL, as
# a repository may hold them (XML holds no backspace), and with a backspace
# too, as a command line or a script's output may. "%" marks their place in
# a text; each pair is the text and its shown form.
FROM_REPOSITORY = ("\u009b2J\r\x7f", "\\x9b2J\\x0d\\x7f")
FROM_ELSEWHERE = ("\u009b2J\r\b\x7f", "\\x9b2J\\x0d\\x08\\x7f")
# A cell of the screen that holds a control character.
CONTROL_CELL = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def raw(text, held=FROM_REPOSITORY):
    return text.replace("%", held[0])


def shown(text, held=FROM_REPOSITORY):
    return text.replace("%", held[1])


DOWNLOADS = "/var/opt/zem/Down%loads"
LOGS = "/var/opt/zem/Lo%gs"
SERVER, TOOLS = "Server%One", "Tools%Two"
CORE = "Core%Lib"
MANAGER = Component(220, raw("Manager%Node"), "zem-mn", priority=20, fields={"super_component_id": "200"})
SETUP = Component(900, raw("Setup%Program"), "zem-setup", priority=5)
# The server's update of the manager's version 6.2; it has only a minor content.
MINOR_ONLY = "6.2%-1"


def write_controls_repository(directory, shelf, hold, failing):
    """Every name, description and branch name, and the versions never
    downloaded, hold the controls. While hold exists, the core library's
    preinstall script waits; while failing exists, it fails, saying so with
    controls of its own (a lone byte 0x9B among them)."""
    child = {"super_component_id": "200"}
    fail = ('if [ -e %s ]; then rm -f %s; printf "Script\\302\\2332J\\r\\b\\177\\233Said\\n" >&2; exit 1; fi\n'
            % (failing, failing))
    server = Distributive(1, raw(SERVER), [
        Component(200, raw("Brannock%Zemlane"), "zem-base", priority=5),
        Component(223, raw(CORE), "zem-core", priority=10, fields=child,
                  script_tails={"preinstall": held_while(hold) + fail}),
        MANAGER])
    main = server.branch(raw("main%"))
    main.update("6.0", "1", "2013-01-01", {200: "6.0-1", 223: "6.0-1", 220: "6.0-1"}, "major", raw("First%"))
    main.update("6.1", "1", "2013-02-01", {220: "6.1-1"}, "major minor", raw("Second%"))
    main.update(raw("6.2%"), "1", "2013-03-01", {220: "6.2-1"}, "minor", raw("Third%"))
    tools = Distributive(2, raw(TOOLS), [Component(218, raw("Tools%Kit"), "zem-tools", priority=30, fields=child)])
    tools.branch(raw("main%")).update("1.0", "1", "2013-01-01", {218: "1.0-1"}, "major", raw("Tools%"))
    setup = Distributive(9, raw("Setup%Nine"), [SETUP])
    setup_main = setup.branch(raw("main%"))
    setup_main.update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    setup_main.update("6.0", raw("296%"), "2013-05-01", {900: "6.0-296"}, "major", raw("Newer%"))
    write_repository(directory, [server, tools, setup], shelf, selfupdate=9, dependencies=[(223, 220)],
                     releases=[(raw("Spring%"), raw("the newest%"), {1: "6.1-1", 2: "1.0-1"})])


class ControlCharacterRoadsTest(TextsCase):
    """Control characters of outside text on the roads of the full-screen mode: each screen shows
    them as text, with the letters around them, and none reaches the terminal raw."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zem-controls-")
        cls.shelf = PackageShelf(os.path.join(cls.work, "rpms"))
        cls.hold, cls.failing = os.path.join(cls.work, "hold"), os.path.join(cls.work, "failing")
        cls.repository = os.path.join(cls.work, "controls")
        write_controls_repository(cls.repository, cls.shelf, cls.hold, cls.failing)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def touch(self, *paths):
        for path in paths:
            with open(path, "w"):
                pass

    def assert_shown(self, run, *texts):
        """Each text is on the screen whole, and no cell holds a control character."""
        for text in texts:
            run.wait_for(text)
        self.assertIsNone(CONTROL_CELL.search("".join(run.lines())), run.screen())

    def packages(self, sb):
        result = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\\n"])
        self.assertEqual(result.returncode, 0, result.err)
        return sorted(result.out.split())

    def leave(self, run):
        run.button("[ Quit ]")
        self.assertEqual(run.finish().status, 0)
        run.close()

    def test_install_update_repair_and_self_update_offer(self):
        address = self.serve_directory(self.repository)
        sb = self.machine()
        downloads, logs = shown(DOWNLOADS, FROM_ELSEWHERE), shown(LOGS, FROM_ELSEWHERE)

        # A custom installation, whose configuration script fails and is skipped.
        run = self.start(sb, "-r", address, "-d", raw(DOWNLOADS, FROM_ELSEWHERE), "-l", raw(LOGS, FROM_ELSEWHERE))
        self.assert_shown(run, "  " + downloads, "  " + logs + "/")
        run.button("[ Next ]")
        run.click_text("Custom installation")
        run.button("[ Next ]")
        run.wait_for("Choose product release to install")
        self.assert_shown(run, shown("Spring% (the newest%)"))
        run.click_text("define manually for each distributive")
        run.button("[ Next ]")
        run.wait_for("Choose version to install")
        run.click_text("6.0-1")
        run.button("[ Next ]")
        run.wait_for("Choose components to install")
        self.touch(self.hold, self.failing)
        run.button("[ Next ]")
        self.assert_shown(run, "Reconfigurating " + shown(CORE))
        self.touch(self.hold + ".go")
        run.wait_for("┤Error├", timeout=60)
        self.assert_shown(run, shown("Script%\\x9bSaid", FROM_ELSEWHERE), downloads + "/linux/")
        run.button("[ Skip ]")
        run.wait_for(FINISHED, timeout=60)
        self.assert_shown(run, "   " + logs + "/", "   " + downloads)
        self.leave(run)
        self.assertEqual(self.packages(sb), ["zem-base-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1"])

        # An update of the server; the tools have none.
        run = self.start(sb, "-r", address)
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        run.button("[ Next ]")
        run.wait_for("(*)Update Product Installation")
        run.button("[ Next ]")
        run.wait_for("Choose product release to upgrade to")
        run.click_text("define manually for each distributive")
        run.button("[ Next ]")
        run.wait_for("Choose version to upgrade to")
        self.assert_shown(run, "─" + shown(SERVER) + "─", shown(MINOR_ONLY))
        run.click_text("6.1-1")
        run.button("[ Next ]")
        run.wait_for("No available updates")
        self.assert_shown(run, "The version of %s installed" % shown(TOOLS))
        run.button("[ Next ]")
        run.wait_for(FINISHED, timeout=60)
        self.leave(run)
        self.assertIn("zem-mn-6.1-1", self.packages(sb))

        # A repair of the core library, removed behind the program's back.
        self.assertEqual(sb.run(["rpm", "-e", "--nodeps", "zem-core"]).returncode, 0)
        run = self.start(sb, "-r", address)
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        self.assert_shown(run, shown("'%s' installed versions is '6.1-1'" % SERVER),
                          shown("Component '%s' is required but not installed" % CORE),
                          shown("Component 'Manager%Node' - 6.1-1 (6.1-1)"))
        run.button("[ Next ]")
        run.wait_for("(*)Repair Product Installation")
        run.button("[ Next ]")
        run.wait_for(FINISHED, timeout=60)
        run.wait_for("successfully repaired")
        self.leave(run)
        self.assertIn("zem-core-6.0-1", self.packages(sb))

        # The manager's update without a major content and an older build of
        # the setup program, both installed by hand: a self-update is offered,
        # and the server has no components to add.
        files = [self.shelf.get(MANAGER, "6.2-1"), self.shelf.get(SETUP, "6.0-295")]
        self.assertEqual(sb.run(["rpm", "-U", *files]).returncode, 0)
        run = self.start(sb, "-r", address)
        run.button("[ Next ]")
        run.wait_for("Need to install self-updates")
        self.assert_shown(run, shown("6.0-296%"))
        self.exit_now(run)
        run.close()
        run = self.start(sb, "-r", address, "skip_self_update_check=yes")
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        self.assert_shown(run, shown("'%s' installed versions is '%s'" % (SERVER, MINOR_ONLY)))
        run.button("[ Next ]")
        run.click_text("Add/Remove Product Components")
        run.button("[ Next ]")
        run.wait_for("No components available to install")
        self.assert_shown(run, shown("%s installed version is %s." % (SERVER, MINOR_ONLY)))
        run.button("[ Next ]")
        run.wait_for("Choose components to install")
        self.exit_now(run)

    def test_error_written_once_the_screens_are_gone(self):
        # The script fails while the terminal is too small for the error screen.
        sb = self.machine()
        run = self.start(sb, "-r", self.serve_directory(self.repository), "-d", raw(DOWNLOADS, FROM_ELSEWHERE))
        run.button("[ Next ]")
        run.wait_for("(*)Default installation")
        self.touch(self.hold, self.failing)
        run.button("[ Next ]")
        run.wait_for("Reconfigurating " + shown(CORE), timeout=60)
        run.resize(8, 50)
        # The new size is taken: no window fits it, so nothing shows between the title and the key help.
        run.term.wait_until(lambda: run.lines()[7].startswith("ESC quit/cancel;") and
                            not "".join(run.lines()[1:7]).strip(), "the screen laid out for 50x8")
        self.touch(self.hold + ".go")
        end = run.finish(timeout=60)
        self.assertEqual(end.status, 255)
        # What the program wrote once it had restored the terminal.
        told = end.output[end.output.find(b"[ERROR]", end.output.rfind(ends.NORMAL_SCREEN)):].replace(b"\r\n", b"\n")
        self.assertIsNone(hostile.TERMINAL_CONTROL.search(told), told)
        self.assertTrue(told.decode().startswith(
            "[ERROR] Failed to create error screen: the terminal is too small (50x8), the screens need at least 76x22\n"
            "[ERROR] Failed to execute hint " + shown(DOWNLOADS, FROM_ELSEWHERE) +
            "/linux/i386/1/6.1-1/hints/zem-core-preinstall.sh:\n" + shown("Script%\\x9bSaid\n", FROM_ELSEWHERE)), told)


if __name__ == "__main__":
    unittest.main()
