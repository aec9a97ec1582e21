"""Whole-program runs that take the way out a refusal or a failure names, and
see it work: a cache record that an earlier stopped run left incomplete and a
repository that lost its content cannot complete, completed by a later run
with the whole repository; a component named on the command line that the
installed update does not contain, and the run without it; a version after
-u that one distributive lacks, and the run without -u; a terminal too small
for the screens, and the same run in one large enough; a cache refresh
cancelled on the full screen, done by the next run. Real packages in the
sandbox's RPM database, repositories served on 127.0.0.1, full-screen runs in
a pseudo-terminal."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import life  # noqa: E402
import test_completed_runs as completed  # noqa: E402
import test_fullscreen as screens  # noqa: E402
import test_fullscreen_outcomes as outcomes  # noqa: E402
import test_record_runs as record_runs  # noqa: E402
import test_runs as runs  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import PackageShelf, write_repository  # noqa: E402

WORK = None


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-ways-out-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives, dependencies, **options):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, dependencies=dependencies, **options)

    # The server's 6.1-1 has minor content only; in the copy its 6.0-1 is
    # listed, but its files are gone.
    repository("life_minor", record_runs.product([record_runs.SERVER_6_0, record_runs.SERVER_6_1]),
               record_runs.DEPENDENCIES, package_ids="per_file")
    runs.REPOS["life_minor_gone"] = runs.REPOS["life_minor"] + "_gone"
    shutil.copytree(runs.REPOS["life_minor"], runs.REPOS["life_minor_gone"])
    shutil.rmtree(os.path.join(runs.REPOS["life_minor_gone"], "linux/i386/1/6.0-1"))
    repository("ways_out_product", life.PRODUCT, life.DEPENDENCIES, package_ids="per_file")
    completed.REPOSITORIES["product"] = runs.REPOS["ways_out_product"]
    repository("outcomes", [runs.server(screens.SERVER_6_0, components=(screens.ROOT, screens.CORE, screens.MN,
                                                                        screens.WEB)),
                            runs.tools(runs.TOOLS_1_0, component=screens.TOOLS)], runs.DEPENDENCIES)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class RecordCompletedLaterTest(record_runs.LifeCase):
    stopped = record_runs.StoppedAdditionTest.stopped

    def test_a_later_run_with_the_whole_repository_completes_the_record(self):
        # The web console's content is in neither the cache nor, with 6.0-1 gone, the repository.
        sb = self.stopped()
        with HttpServer(runs.REPOS["life_minor_gone"]) as http:
            result = sb.run_setup("--install", "-c", "ZEM Agent for Brannock Server", "-r", http.url("/"))
        self.assertEqual(result.returncode, 255, result.out + result.err)
        self.assertEqual(result.err,
                         "[ERROR] The repository cache cannot record the content component 'ZEM Web Console' of "
                         "distributive 'Server' was installed with: neither the repository nor the cache directory "
                         f"'{runs.CACHE}' holds it. The rest is recorded; a later run with a repository that holds "
                         "it completes the record\n")
        self.assertIn("zem-agent-bs-1.0-1", self.packages(sb))
        # What the run did is told as done.
        self.assertIn("\n# The zem-setup program installed/updated the 'Brannock Zemlane' software on your computer, "
                      "but the repository cache could not be brought up to date.\n", result.out)
        self.assertTrue(sb.exists(record_runs.MARK))
        before = self.packages(sb)
        self.script_log(sb)

        result = self.batch(sb, "life_minor", "--install")
        self.assertEqual(result.err, "")
        self.assertFalse(sb.exists(record_runs.MARK))
        self.assertEqual(self.packages(sb), before)
        self.script_log(sb)
        # The record is whole: the removal from the cache alone erases everything, each with its scripts.
        self.uninstalled(sb, self.uninstall_from_cache(sb), record_runs.removal_scripts(
            *record_runs.as_installed(before)))


class NamedComponentTest(completed.CompletedRunCase):
    def test_a_component_the_installed_update_does_not_contain_is_refused_and_the_run_without_it_completes(self):
        # At 6.2-1, which retires the web console, nothing is left to update: the component choice refuses it.
        machine = self.machine()
        self.completed(machine.batch("--install", "-c", "ZEM Management Server"))
        before = machine.packages()
        self.assertEqual(before, {"zem-core": "6.2-1", "zem-mn": "6.2-1"})
        machine.scripts()
        self.refused(machine.batch("--install", "-c", "ZEM Web Console"), machine, before,
                     "[ERROR] Component 'ZEM Web Console' cannot be installed: update 6.2-1 of distributive 'Server' "
                     "does not contain it\nNothing was installed or updated: run zem-setup again without the "
                     "components named above\n")
        # The refused name is not kept for the next run.
        self.assertEqual(machine.setting("components"), "ZEM Management Server")
        run = machine.batch("--install")
        self.completed(run, completed.INSTALLED)
        self.assertEqual(run.err, "")
        self.assertEqual(machine.packages(), before)

    def test_a_version_one_distributive_lacks_is_refused_and_the_run_without_it_completes(self):
        # -u takes one version for every distributive: 1.0-1 is the tools' alone.
        machine = self.machine()
        way_out = ("\nNothing was installed or updated: run zem-setup again with -u naming a version that the "
                   "distributives above offer, or without -u\n")
        lacks = "distributive 'Server' has no version to install (it offers no version 1.0-1, only 6.0-1, 6.2-1)"
        for args, refusal in [
                (["-c", "ZEM Management Server"], "Component 'ZEM Management Server' cannot be installed: " + lacks),
                ([], "Component 'ZEM Kelvane', required by 'ZEM Tools', cannot be installed: " + lacks)]:
            with self.subTest(args=args):
                self.refused(machine.batch("--install", "-u", "1.0-1", *args), machine, {},
                             "[ERROR] " + refusal + way_out)
        # Without -u, the newest of each.
        self.completed(machine.batch("--install"), completed.INSTALLED)
        self.assertEqual({package: machine.packages()[package] for package in ("zem-mn", "zem-kelvane", "zem-tools")},
                         {"zem-mn": "6.2-1", "zem-kelvane": "6.0-1", "zem-tools": "1.1-1"})


class TerminalSizeTest(outcomes.OutcomeCase):
    def test_a_run_refused_in_a_small_terminal_goes_through_in_one_of_the_size_it_names(self):
        sb = self.machine()
        address = self.served("outcomes")
        small = screens.FullScreen(sb, "-r", address, rows=10, columns=40)
        self.addCleanup(small.close)
        end = small.finish(15)
        self.assertEqual(end.status, 255)
        self.assertIn("[ERROR] Failed to create welcome screen: the terminal is too small (40x10), the screens need at "
                      "least 76x22\n", self.told_after_restore(end))
        self.assertEqual(self.packages(sb), [])

        run = screens.FullScreen(sb, "-r", address, rows=22, columns=76)
        self.addCleanup(run.close)
        self.default_installation(run)
        run.wait_for(outcomes.FINISHED, timeout=60)
        run.wait_for("Full log is available at:")
        self.assertTrue(run.shows("successfully installed/updated"), run.screen())
        self.assertEqual(self.leave(run).status, 0)
        self.assertEqual(self.packages(sb), screens.EVERYTHING_6_0)


class CancelledRefreshTest(outcomes.OutcomeCase):
    def test_the_next_run_refreshes_the_cache(self):
        sb = self.machine()
        run = self.cancel_cache_refresh(sb)
        run.wait_for("The next run of zem-setup refreshes the cache.")
        self.assertEqual(self.leave(run).status, 255)
        self.assertFalse(sb.exists(runs.CACHE + "product.xml"))
        installed = self.packages(sb)
        self.assertEqual(installed, screens.EVERYTHING_6_0)
        self.script_log(sb)

        result = self.batch(sb, "outcomes", "--install")
        self.assertIn(runs.INSTALLED, result.out)
        self.assertIn("[WARNING] The previous run did not finish", result.out)
        self.assertFalse(sb.exists(runs.CACHE.rstrip("/") + ".unfinished"))
        self.assertEqual(self.packages(sb), installed)
        self.script_log(sb)
        # The refreshed cache alone carries the removal of everything, with the scripts.
        result = sb.run_setup("--uninstall")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(sb), [])
        self.assertEqual(sorted({line.split()[1] for line in self.script_log(sb)}),
                         ["zem-core", "zem-mn", "zem-tools", "zem-web"])


if __name__ == "__main__":
    unittest.main()
