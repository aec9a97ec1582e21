"""Whole-program full-screen runs that cannot go on: a terminal shrunk below
the screens' size, a run started in a terminal too small for them, and
standard input at its end, and a stop signal. Each must end within a bound,
with the terminal restored and the reason written where the user sees it; and the labels and
introduction of the installation-type screen on Calderra and TORQ machines."""

import os
import signal
import sys
import termios
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_product as product  # noqa: E402
from fullscreen import FullScreen  # noqa: E402
from servers import HttpServer  # noqa: E402
from sandbox import log_texts  # noqa: E402
from termdriver import ctrl  # noqa: E402

TOO_SMALL = "the terminal is too small (40x10), the screens need at least 76x22"
# The terminal is back from the alternate screen when the program writes this.
NORMAL_SCREEN = b"\x1b[?1049l"
# xterm's mouse tracking, as curses switches it.
MOUSE_ON, MOUSE_OFF = b"1000h", b"1000l"
BOUND = 15


class EndCase(product.ProductCase):
    def start(self, sb, collection="zem_mn", **kwargs):
        served = os.path.join(self.tmp, "repo-" + collection)
        if not os.path.isdir(served):
            product.write_repository(served, collection)
        http = HttpServer(served)
        http.start()
        self.addCleanup(http.stop)
        run = FullScreen(sb, "-r", http.url("/"), **kwargs)
        self.addCleanup(run.close)
        return run

    def assert_told_after_restore(self, end, *texts):
        """Each text is on the screen the user is left with, written after the terminal was restored."""
        restored = end.output.rfind(NORMAL_SCREEN)
        self.assertGreaterEqual(restored, 0, "the terminal was never restored")
        after = end.output[restored:].decode("utf-8", "replace").replace("\r\n", "\n")
        for text in texts:
            self.assertIn(text, after)


class TooSmallTest(EndCase):
    def test_shrunk_on_the_installation_type_screen(self):
        sb = self.machine()
        run = self.start(sb)
        run.button("[ Next ]")
        run.wait_for("Custom installation")
        run.resize(10, 40)
        end = run.finish(BOUND)
        self.assertEqual(end.status, 255)
        self.assert_told_after_restore(
            end, "[ERROR] Failed to create choose_installation_type screen: " + TOO_SMALL + "\n",
            "The zem-setup program failed to install/update the 'Brannock Zemlane' software on your computer.\n")
        self.assertEqual(end.log.count("Failed to create"), 2, end.log)  # the screen, then the error screen
        self.assertNotIn("Failed to create finished screen", end.log)

    def test_started_in_a_small_terminal(self):
        sb = self.machine()
        run = self.start(sb, rows=10, columns=40)
        end = run.finish(BOUND)
        self.assertEqual(end.status, 255)
        self.assert_told_after_restore(end, "[ERROR] Failed to create welcome screen: " + TOO_SMALL + "\n")
        # No error number of an earlier call creeps in.
        for stale in ["Success", "Bad file descriptor", "No such file or directory"]:
            self.assertNotIn(stale, end.output.decode("utf-8", "replace"))
        self.assertIn("Failed to create welcome screen: " + TOO_SMALL, end.log)


class EndOfInputTest(EndCase):
    def test_stdin_at_end_of_file_ends_the_run_as_failed(self):
        sb = self.machine()
        run = self.start(sb, stdin_at_end=True)
        end = run.finish(BOUND)
        self.assertEqual(end.status, 255)
        message = "[ERROR] The terminal gives no more input (end of file), zem-setup stops.\n"
        self.assert_told_after_restore(end, message)
        self.assertIn("Caught UIFailedQuitException", end.log)


class StopSignalTest(EndCase):
    """^C, a kill or a hang-up on a full-screen run: the terminal is given back as it was
    and the run ends as failed with the signal named."""

    def assert_stopped(self, end, number, name):
        self.assertEqual(end.status, 128 + number)
        line = (f"[ERROR] Stopped by {name} (signal {number}); the run did not finish: run zem-setup again to "
                "finish what it began")
        self.assert_told_after_restore(end, line + "\n")
        texts = log_texts(end.log)
        self.assertIn("Initializing Console", texts, "the log holds only its first lines")
        self.assertEqual(texts[-1].rstrip("\n"), line)
        # Mouse tracking was switched off after it was last switched on.
        self.assertGreater(end.output.rfind(MOUSE_OFF), end.output.rfind(MOUSE_ON))

    def test_control_c_on_the_welcome_screen(self):
        run = self.start(self.machine())
        run.wait_for("Welcome to zem-setup")
        run.press(ctrl("c"))
        self.assert_stopped(run.finish(BOUND), 2, "SIGINT")

    def test_hang_up_and_kill_with_the_terminal_still_there(self):
        for signal_name in ["SIGHUP", "SIGTERM"]:
            with self.subTest(signal_name):
                run = self.start(self.machine())
                run.button("[ Next ]")
                run.wait_for("Custom installation")
                number = getattr(signal, signal_name)
                os.kill(run.term.pid, number)
                end = run.finish(BOUND)
                self.assert_stopped(end, number, signal_name)
                # Lines are echoed and edited again: not the raw mode of the screens.
                modes = termios.tcgetattr(run.term.fd)[3]
                self.assertEqual(modes & (termios.ECHO | termios.ICANON), termios.ECHO | termios.ICANON)
                run.close()


class ProductLabelTest(EndCase):
    INTRO = [" The Brannock Zemlane software is not installed on this",
             " computer. Please choose installation type."]
    ORV_WARNING = ["", " WARNING! Brannock Zemlane", " will upgrade current installation of Brannock Orvelle"]

    def test_labels_and_introductions_by_machine(self):
        cases = [
            ("Calderra", [("calderra-release", "4.6.0", "1")], "Default installation (Calderra Agent & Kelvane)",
             INTRO_PLAIN),
            ("Calderra with an up-to-date ORV 4.0", [("calderra-release", "4.6.0", "1"),
                                                      ("calderra-tools", "4.0.0", "473")],
             "Default installation (Calderra Agent & Kelvane)", INTRO_ORV),
            ("TORQ", [("brannock-server-bm-release", "5.5.0", "1")],
             "Default installation (Calderra Agent & Kelvane, Brannock Agent)", INTRO_PLAIN),
        ]
        for what, packages, label, intro in cases:
            with self.subTest(what):
                sb = self.machine(packages)
                run = self.start(sb, "zem_agent")
                run.button("[ Next ]")
                run.wait_for("Custom installation")
                run.term.wait_until(lambda: run.window()[1:1 + len(intro)] == intro, "the introduction")
                lines = run.window()
                self.assertNotEqual(lines[1 + len(intro)].strip()[:1], "", "the list follows the introduction")
                run.wait_for("(*)" + label)
                run.press("escape")
                run.wait_for("Exit now?")
                run.press("left", "enter")
                run.wait_for("zem-setup successfully finished its work")
                run.press("enter")
                run.finish()
                run.close()


INTRO_PLAIN = ProductLabelTest.INTRO + [""]
INTRO_ORV = ProductLabelTest.INTRO + ProductLabelTest.ORV_WARNING + [""]


if __name__ == "__main__":
    unittest.main()
