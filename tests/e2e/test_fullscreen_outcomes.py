"""Whole-program runs, full-screen and batch, about what a run ends up doing
and telling: a full-screen repair installs the missing component, a machine
with only the setup program's own build is a machine without the product, a
quit or a cancelled download closes as stopped by the user, a cancel during
the cache refresh after an installation closes as what it is, a terminal
shrunk during the installation and a stop, a closed terminal or the end of
the input on the finish screen end the display but not the installation's
outcome, and the settings of a run from the cache keep the user's repository
and download directory."""

import dataclasses
import os
import shutil
import signal
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen as screens  # noqa: E402
import test_runs as runs  # noqa: E402
from sandbox import SETTINGS_FILE, log_texts  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Distributive, PackageShelf, write_repository  # noqa: E402

FINISHED = "zem-setup successfully finished its work"
INSTALLED = "The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n"
# The terminal is back from the alternate screen when the program writes after this.
NORMAL_SCREEN = b"\x1b[?1049l"
SETUP_6_0_295 = None
WORK = None
# The core library's preinstall script waits until this file exists (at most a minute).
GO = None


def setUpModule():
    global WORK, SETUP_6_0_295
    WORK = tempfile.mkdtemp(prefix="zem-outcomes-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    product = [runs.server(screens.SERVER_6_0, components=(screens.ROOT, screens.CORE, screens.MN, screens.WEB)),
               runs.tools(runs.TOOLS_1_0, component=screens.TOOLS)]
    runs.REPOS["outcomes"] = os.path.join(WORK, "outcomes")
    write_repository(runs.REPOS["outcomes"], product, shelf, dependencies=runs.DEPENDENCIES)
    # The setup program's build in the repository is the one installed, so
    # the run does not update itself first.
    setup = Distributive(9, "Setup", [runs.SETUP])
    setup.branch("main").update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    runs.REPOS["outcomes_with_setup"] = os.path.join(WORK, "outcomes_with_setup")
    write_repository(runs.REPOS["outcomes_with_setup"], product + [setup], shelf, dependencies=runs.DEPENDENCIES,
                     selfupdate=9)
    SETUP_6_0_295 = shelf.get(runs.SETUP, "6.0-295")
    # A newer build of the setup program, which the run installs first.
    setup.branch("main").update("6.0", "296", "2013-05-01", {900: "6.0-296"})
    runs.REPOS["outcomes_self_update"] = os.path.join(WORK, "outcomes_self_update")
    write_repository(runs.REPOS["outcomes_self_update"], product + [setup], shelf, dependencies=runs.DEPENDENCIES,
                     selfupdate=9)
    global GO
    GO = os.path.join(WORK, "go")
    waiting = dataclasses.replace(screens.CORE, script_tails={
        "preinstall": f"i=0; while [ ! -e {GO} ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n"})
    runs.REPOS["outcomes_waiting"] = os.path.join(WORK, "outcomes_waiting")
    write_repository(runs.REPOS["outcomes_waiting"],
                     [runs.server(screens.SERVER_6_0, components=(screens.ROOT, waiting, screens.MN, screens.WEB)),
                      runs.tools(runs.TOOLS_1_0, component=screens.TOOLS)], shelf, dependencies=runs.DEPENDENCIES)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def until_one_of(run, *texts, timeout=60):
    """Waits for the first of the texts to be shown and returns it."""
    run.term.wait_until(lambda: any(run.shows(t) for t in texts), " or ".join(map(repr, texts)), timeout)
    return next(t for t in texts if run.shows(t))


class OutcomeCase(screens.FullScreenCase):
    def default_installation(self, run):
        """From the welcome screen on through the installation-type screen."""
        run.button("[ Next ]")
        run.wait_for("(*)Default installation (Management Server)")
        run.button("[ Next ]")

    def leave(self, run):
        """Quits the finish screen; the run's ending."""
        run.button("[ Quit ]")
        return run.finish()

    def cancel_cache_refresh(self, sb):
        """A default installation of the repository "outcomes" whose cache refresh the user cancels; the run."""
        hint = "zem-core-preuninstall.sh"
        address = self.served("outcomes", stall=["/linux/i386/1/6.0-1/hints/" + hint])
        run = screens.FullScreen(sb, "-r", address)
        self.addCleanup(run.close)
        self.default_installation(run)
        run.wait_for(hint, timeout=60)
        run.press("escape")
        run.wait_for("Cancel download?")
        run.button("[ Yes ]")
        return run

    def served(self, repository, **options):
        http = HttpServer(runs.REPOS[repository], **options)
        http.start()
        self.addCleanup(http.stop)
        return http.url("/")

    def told_after_restore(self, end):
        """What the program wrote once it had restored the terminal."""
        restored = end.output.rfind(NORMAL_SCREEN)
        self.assertGreaterEqual(restored, 0, "the terminal was never restored")
        return end.output[restored:].decode("utf-8", "replace").replace("\r\n", "\n")


class FullScreenRepairTest(OutcomeCase):
    def test_repair_installs_the_missing_component(self):
        sb = self.machine()
        self.batch(sb, "outcomes", "--install")
        self.assertEqual(sb.run(["rpm", "-e", "--nodeps", "zem-core"]).returncode, 0)

        run = self.start(sb, "outcomes")
        run.button("[ Next ]")
        run.wait_for("Component 'ZEM Core Library' is required but not installed")
        run.button("[ Next ]")
        run.wait_for("(*)Repair Product Installation")
        run.button("[ Next ]")
        self.assertEqual(until_one_of(run, FINISHED, "No components available to install"), FINISHED,
                         run.screen())
        run.wait_for("Full log is available at:")
        self.assertTrue(run.shows("successfully repaired the 'Brannock Zemlane'"), run.screen())
        self.assertEqual(self.leave(run).status, 0)
        self.assertEqual(self.packages(sb), screens.EVERYTHING_6_0)


class SetupProgramOnlyTest(OutcomeCase):
    def machine_with_the_setup_program(self):
        sb = self.machine()
        self.rpm(sb, "-i", SETUP_6_0_295)
        return sb

    def test_full_screen_offers_a_new_installation(self):
        sb = self.machine_with_the_setup_program()
        run = self.start(sb, "outcomes_with_setup")
        self.default_installation(run)
        self.assertEqual(until_one_of(run, FINISHED, "Available actions"), FINISHED, run.screen())
        run.wait_for("Full log is available at:")
        self.assertTrue(run.shows("successfully installed/updated"), run.screen())
        self.assertEqual(self.leave(run).status, 0)
        self.assertEqual(self.packages(sb), sorted(screens.EVERYTHING_6_0 + ["zem-setup-6.0-295"]))

    def test_batch_installs_the_default_components(self):
        sb = self.machine_with_the_setup_program()
        result = self.batch(sb, "outcomes_with_setup", "--install")
        self.assertIn("# Brannock Zemlane is not installed\n", result.out)
        self.assertNotIn("installed versions:", result.out)
        self.assertEqual(self.packages(sb), sorted(screens.EVERYTHING_6_0 + ["zem-setup-6.0-295"]))


class StoppedByTheUserTest(OutcomeCase):
    def check_stopped(self, sb, run):
        run.wait_for(FINISHED)
        run.wait_for("Full log is available at:")
        self.assertTrue(run.shows("Installation was stopped by the user."), run.screen())
        self.assertFalse(run.shows("successfully installed"), run.screen())
        # Nothing was installed, so there is nothing to log in to.
        self.assertFalse(run.shows("To log in to"), run.screen())
        self.assertEqual(self.leave(run).status, 0)
        self.assertEqual(self.packages(sb), [])

    def test_quit_on_the_installation_type_screen(self):
        sb = self.machine()
        run = self.start(sb, "outcomes")
        run.button("[ Next ]")
        run.wait_for("Custom installation")
        run.press("escape")
        run.wait_for("Exit now?")
        run.button("[ Yes ]")
        self.check_stopped(sb, run)

    def test_cancelled_download(self):
        sb = self.machine()
        # Every package stops half-way, so the download is still running.
        packages = ["/" + runs.package_file(1, "6.0-1", name, "6.0-1") for name in ("zem-base", "zem-core",
                                                                                    "zem-mn", "zem-web")]
        packages.append("/" + runs.package_file(2, "1.0-1", "zem-tools", "1.0-1"))
        http = HttpServer(runs.REPOS["outcomes"], stall=packages)
        http.start()
        self.addCleanup(http.stop)
        run = screens.FullScreen(sb, "-r", http.url("/"))
        self.addCleanup(run.close)
        self.default_installation(run)
        run.wait_for("Downloading packages", timeout=60)
        run.press("escape")
        run.wait_for("Cancel download?")
        run.button("[ Yes ]")
        self.check_stopped(sb, run)


class InstallationEndsTest(OutcomeCase):
    def test_cancel_during_the_cache_refresh(self):
        sb = self.machine()
        run = self.cancel_cache_refresh(sb)
        run.wait_for(FINISHED)
        # The product's note is the text's last line: once it shows, all of it does.
        run.wait_for("To log in to")
        # The lines as one text, folded lines joined again.
        text = " ".join(" ".join(run.lines()).replace("│", " ").split())
        for shown in ["The zem-setup program installed/updated the 'Brannock Zemlane' software on your computer, "
                      "but the repository cache was not refreshed: the user stopped it.",
                      "The next run of zem-setup refreshes the cache.", "To log in to"]:
            self.assertIn(shown, text)
        for not_shown in ["stopped by the user", "successfully installed", "failed to install"]:
            self.assertNotIn(not_shown, text)
        self.assertEqual(self.leave(run).status, 255)
        self.assertEqual(self.packages(sb), screens.EVERYTHING_6_0)
        self.assertFalse(sb.exists(runs.CACHE + "product.xml"))
        self.assertTrue(sb.exists(runs.CACHE.rstrip("/") + ".unfinished"))

    def test_terminal_shrunk_during_the_installation(self):
        sb = self.machine()
        address = self.served("outcomes_waiting")
        run = screens.FullScreen(sb, "-r", address)
        self.addCleanup(run.close)
        self.default_installation(run)
        run.wait_for("Installing packages", timeout=60)
        run.resize(20, 70)
        with open(GO, "w"):
            pass
        self.addCleanup(os.unlink, GO)
        end = run.finish(timeout=60)
        told = self.told_after_restore(end)
        self.assertIn("[ERROR] Failed to create finished screen: the terminal is too small (70x20)", told)
        self.assertIn(INSTALLED, told)
        self.assertEqual(end.status, 0, told)
        self.assertEqual(self.packages(sb), screens.EVERYTHING_6_0)
        self.assertTrue(sb.exists(runs.CACHE + "product.xml"))
        self.assertIn("<name>repository</name><value>%s</value>" % address, sb.read(SETTINGS_FILE))


class FinishScreenEndsTest(OutcomeCase):
    """On the finish screen the run has made its last change: a stop, a closed terminal or the end of
    the input ends only the display, and the run ends as its Quit button would have ended it."""

    KEPT = "the run keeps its outcome"

    def assert_ended_as_finished(self, end, warning):
        texts = [text.rstrip("\n") for text in log_texts(end.log)]
        # Noted once the finish state is reached.
        finish = max(i for i, text in enumerate(texts) if text.startswith("# STATE_"))
        self.assertIn(warning, texts[finish:], texts[-8:])
        self.assertNotIn("did not finish", end.log)

    def test_installation_ends_as_finished(self):
        term = "[WARNING] Stopped by SIGTERM (signal 15) after the run's last change to the machine; " + self.KEPT
        hup = "[WARNING] Stopped by SIGHUP (signal 1) after the run's last change to the machine; " + self.KEPT
        end_of_input = ("[WARNING] The terminal gives no more input (end of file) on the finish screen; "
                        + self.KEPT)

        def terminated_while_asked(run):
            run.press("escape")
            run.wait_for("Exit now?")
            os.kill(run.term.pid, signal.SIGTERM)

        # The closing text names it: a C1 sequence that would clear the terminal.
        downloads = ["-d", "/var/opt/zem/downloads\u009b2J"]
        cases = [
            # name, arguments, options, how it ends, the log's note, whether the terminal is still there
            ("kill -TERM", downloads, {}, lambda run: os.kill(run.term.pid, signal.SIGTERM), term, True),
            ("kill -TERM while Exit now? is asked", [], {}, terminated_while_asked, term, True),
            ("terminal closed", [], {}, lambda run: run.hang_up(), hup, False),
            ("terminal closed, SIGHUP ignored", [], {"hang_up_ignored": True}, lambda run: run.hang_up(),
             end_of_input, False),
        ]
        for name, args, options, ending, warning, terminal in cases:
            with self.subTest(name):
                sb = self.machine()
                address = self.served("outcomes")
                run = screens.FullScreen(sb, "-r", address, *args, **options)
                self.addCleanup(run.close)
                self.default_installation(run)
                run.wait_for(FINISHED, timeout=60)
                run.wait_for("To log in to")
                ending(run)
                end = run.finish()
                self.assertEqual(end.status, 0, end.log[-2000:])
                self.assert_ended_as_finished(end, warning)
                # Saved as at any finished run's end; the cache is up to date.
                self.assertIn("<name>repository</name><value>%s</value>" % address, sb.read(SETTINGS_FILE))
                self.assertTrue(sb.exists(runs.CACHE + "product.xml"))
                self.assertFalse(sb.exists(runs.CACHE.rstrip("/") + ".unfinished"))
                self.assertEqual(self.packages(sb), screens.EVERYTHING_6_0)
                if terminal:
                    told = self.told_after_restore(end)
                    self.assertIn("\n" + INSTALLED, told)
                    self.assertIn(warning + "\n", told)
                    self.assertLess(told.index(INSTALLED), told.index(warning))
                    if args:
                        self.assertIn("Downloaded files are stored at:\n   /var/opt/zem/downloads\\x9b2J\n", told)
                        self.assertNotIn("\u009b", told)

    def test_self_update_ends_with_its_own_status(self):
        sb = self.machine()
        self.rpm(sb, "-i", SETUP_6_0_295)
        run = self.start(sb, "outcomes_self_update")
        run.button("[ Next ]")
        run.wait_for("Need to install self-updates")
        run.button("[ Next ]")
        run.wait_for(FINISHED, timeout=60)
        os.kill(run.term.pid, signal.SIGTERM)
        end = run.finish()
        # The status of a full-screen self-update, which saves no settings.
        self.assertEqual(end.status, 156, end.log[-2000:])
        self.assert_ended_as_finished(
            end, "[WARNING] Stopped by SIGTERM (signal 15) after the run's last change to the machine; " + self.KEPT)
        self.assertFalse(sb.exists(SETTINGS_FILE))
        self.assertEqual(self.packages(sb), ["zem-setup-6.0-296"])


class SettingsAfterARunFromTheCacheTest(OutcomeCase):
    def test_repository_and_download_directory_survive_an_uninstall(self):
        sb = self.machine()
        http = HttpServer(runs.REPOS["outcomes"])
        http.start()
        self.addCleanup(http.stop)
        address = http.url("/")
        self.assertEqual(sb.run_setup("--install", "-r", address).returncode, 0)
        result = sb.run_setup("--uninstall")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(sb), [])
        settings = sb.read(SETTINGS_FILE)
        self.assertIn("<name>repository</name><value>%s</value>" % address, settings)
        self.assertIn("<name>downloaddir</name><value>%s</value>" % runs.DOWNLOADS, settings)

        # A full-screen run without an address uses the saved one and
        # downloads where the user said.
        run = screens.FullScreen(sb)
        self.addCleanup(run.close)
        _, label_row = run.wait_for("Repository address is:")
        _, row = run.wait_for(address)
        self.assertEqual(row, label_row + 1, run.screen())
        self.default_installation(run)
        run.wait_for(FINISHED, timeout=60)
        _, label_row = run.wait_for("Downloaded files are stored at:")
        _, row = run.wait_for(runs.DOWNLOADS)
        self.assertEqual((row, run.lines()[row].strip(" │")), (label_row + 1, runs.DOWNLOADS), run.screen())
        self.assertEqual(self.leave(run).status, 0)
        self.assertEqual(self.packages(sb), screens.EVERYTHING_6_0)
        self.assertTrue(sb.listdir(runs.DOWNLOADS))


if __name__ == "__main__":
    unittest.main()
