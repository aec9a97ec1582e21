"""Whole-program runs that must refuse before they change anything, or not
refuse at all, and end with a status that tells the truth: a required
component no transaction of the run can bring, a hidden component that a
chosen one requires, the error screen left by its exit question, a download
directory the configure screen must not save, and a version older than the
installed one. Two distributives with the same version numbers on other
dates, as a product has them; real packages in the sandbox's RPM database,
repositories served on 127.0.0.1, full-screen runs in an 80x25 terminal."""

import dataclasses
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
import test_fullscreen as fs  # noqa: E402
import test_record_runs as record_runs  # noqa: E402
import test_removal_roads as roads  # noqa: E402
import test_runs as runs  # noqa: E402
import refusals  # noqa: E402
from sandbox import SETTINGS_FILE  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

ROOT, CORE, MN, TOOLS = fs.ROOT, fs.CORE, fs.MN, fs.TOOLS
KELVANE = fs.child(Component(219, "ZEM Kelvane", "zem-kelvane", priority=20))
HIDDEN_KELVANE = dataclasses.replace(KELVANE, fields={**KELVANE.fields, "hidden": "true"})
# The tools need the Kelvane of the server's distributive.
DEPENDENCIES = runs.DEPENDENCIES + [(219, 218)]
SERVER_ONLY = "Brannock Zemlane,ZEM Core Library,ZEM Management Server"
REQUIRED_REFUSED = ("Component 'ZEM Kelvane', required by 'ZEM Tools', cannot be installed: distributive 'Server' "
                    "has no version to install")
WORK = None


def product(server_1_1="minor", kelvane=KELVANE):
    server = Distributive(1, "Server", [ROOT, CORE, MN, kelvane])
    main = server.branch("main")
    main.update("1.0", "1", "2012-01-10", {200: "1.0-1", 223: "1.0-1", 220: "1.0-1", 219: "1.0-1"})
    main.update("1.1", "1", "2012-02-20", {220: "1.1-1"}, server_1_1)
    tools = Distributive(2, "Tools", [TOOLS])
    tools_main = tools.branch("main")
    for version, date in [("1.0", "2012-01-10"), ("1.1", "2012-03-15"), ("1.2", "2012-04-01")]:
        tools_main.update(version, "1", date, {218: version + "-1"})
    return [server, tools]


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-install-refusals-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, dependencies=DEPENDENCIES)

    repository("refusals", product())
    repository("refusals_whole", product("major minor"))
    repository("refusals_hidden", product(kelvane=HIDDEN_KELVANE))
    # The tools' first package as the repository tells it is not the file it serves.
    runs.REPOS["refusals_bad_sum"] = os.path.join(WORK, "refusals_bad_sum")
    shutil.copytree(runs.REPOS["refusals"], runs.REPOS["refusals_bad_sum"])
    content = os.path.join(runs.REPOS["refusals_bad_sum"], "linux/i386/2/1.2-1/major/content.xml")
    with open(content) as f:
        text = f.read()
    text, count = re.subn(r"<md5>[0-9a-f]+</md5>", "<md5>" + "0" * 32 + "</md5>", text)
    assert count == 1, "the tools' package sum"
    with open(content, "w") as f:
        f.write(text)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class RefusalCase(roads.RemovalCase):
    add_remove = record_runs.LifeCase.add_remove
    update_server = record_runs.LifeCase.update_server

    def refused(self, sb, repository, message, *args):
        """A batch run that ends with the message as its error, having changed nothing."""
        before = self.packages(sb)
        history = sb.read_bytes(runs.CACHE + "linux/i386/history.xml")
        result = self.batch(sb, repository, "--install", *args, expect=255)
        refusals.assert_refused(self, result.returncode, result.err, before, self.packages(sb), self.script_log(sb),
                                log=result.out.splitlines(),
                                cache=(history, sb.read_bytes(runs.CACHE + "linux/i386/history.xml")),
                                message=message)
        return result


class RequiredComponentTest(RefusalCase):
    def test_a_required_component_no_transaction_can_bring_is_refused_before_the_first(self):
        sb = self.machine()
        self.batch(sb, "refusals", "--install", "-u", "1.0-1")
        self.assertEqual(self.packages(sb), ["zem-base-1.0-1", "zem-core-1.0-1", "zem-kelvane-1.0-1", "zem-mn-1.0-1",
                                             "zem-tools-1.0-1"])
        # The server's distributive is gone, behind the program's back.
        self.assertEqual(sb.run(["rpm", "-e", "--nodeps", "zem-base", "zem-core", "zem-mn", "zem-kelvane"]).returncode,
                         0)
        self.script_log(sb)
        # Only the tools offer 1.2-1, over two dates.
        self.refused(sb, "refusals", REQUIRED_REFUSED + " (it offers no version 1.2-1, only 1.0-1)\nNothing was "
                     "installed or updated: run zem-setup again with -u naming a version that the distributives "
                     "above offer, or without -u", "-u", "1.2-1")
        # The way out, with the version the server offers, brings what the tools need.
        self.batch(sb, "refusals", "--install", "-u", "1.0-1")
        self.assertLessEqual({"zem-kelvane-1.0-1", "zem-tools-1.0-1"}, set(self.packages(sb)))

    def test_a_hidden_component_a_chosen_one_requires_comes_at_its_installed_update(self):
        for mode in ("batch", "full screen"):
            with self.subTest(mode=mode):
                sb = self.machine()
                self.batch(sb, "refusals_hidden", "--install", "-u", "1.0-1", "-c", SERVER_ONLY)
                self.update_server(sb, "refusals_hidden", "1.0-1", "1.1-1")
                if mode == "batch":
                    result = self.batch(sb, "refusals_hidden", "--install", "-c", "ZEM Tools")
                    self.assertIn(runs.INSTALLED, result.out)
                else:
                    # Never offered, it is not on the screen; the tools come ticked.
                    run = self.add_remove(sb, "refusals_hidden", [], {"ZEM Tools": "[x]"}, tools_version="1.2-1")
                    self.assertFalse(run.shows("ZEM Kelvane"))
                    self.finished(run)
                self.assertEqual(self.packages(sb), ["zem-base-1.0-1", "zem-core-1.0-1", "zem-kelvane-1.0-1",
                                                     "zem-mn-1.1-1", "zem-tools-1.2-1"])


class ErrorScreenTest(RefusalCase):
    def test_leaving_the_error_screen_by_its_exit_question_fails_the_run(self):
        sb = self.machine()
        run = self.start(sb, "refusals_bad_sum")
        run.button("[ Next ]")
        run.wait_for("(*)Default installation (Management Server)")
        run.button("[ Next ]")
        run.wait_for("┤Error├", timeout=60)
        run.wait_for("MD5 sum mismatch for")
        run.press("escape")
        run.wait_for("Exit now?")
        run.button("[ Yes ]")
        run.wait_for(roads.FINISHED)
        run.wait_for("failed to install/update the 'Brannock Zemlane'")
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 255, end.text())


class ConfigureTest(RefusalCase):
    LABEL = fs.ConfigureTest.LABEL
    edit_download_directory = fs.ConfigureTest.edit_download_directory

    def test_a_download_directory_below_a_file_is_refused_on_the_screen_and_never_saved(self):
        sb = self.machine()
        self.batch(sb, "refusals", "--install", "-c", SERVER_ONLY)
        settings = sb.read(SETTINGS_FILE)
        self.assertIn("<name>downloaddir</name><value>%s</value>" % runs.DOWNLOADS, settings)
        run = self.start(sb, "refusals")
        run.button("[ Configure ]")
        self.edit_download_directory(run, "end", *["backspace"] * len(runs.DOWNLOADS), "/etc/passwd/dl")
        run.button("[ OK ]")
        for text in ["The download directory (setting 'downloaddir') '/etc/passwd/dl' cannot",
                     "be used: '/etc/passwd' is not a directory"]:
            run.wait_for(text)
        run.press("enter")
        run.wait_gone("is not a directory")
        self.assertEqual(sb.read(SETTINGS_FILE), settings)
        # Mended on the screen, it is saved and used.
        self.edit_download_directory(run, "end", *["backspace"] * len("passwd/dl"), "opt/zem/dl")
        run.button("[ OK ]")
        run.wait_for("Welcome to zem-setup")
        run.button("[ Quit ]")
        run.wait_for(roads.FINISHED)
        run.press("enter")
        self.assertEqual(run.finish().status, 0)
        self.assertIn("<name>downloaddir</name><value>/etc/opt/zem/dl</value>", sb.read(SETTINGS_FILE))


class OlderVersionTest(RefusalCase):
    def test_a_version_older_than_the_installed_one_is_refused_as_such(self):
        sb = self.machine()
        self.batch(sb, "refusals_whole", "--install")
        self.assertEqual(self.packages(sb), ["zem-base-1.0-1", "zem-core-1.0-1", "zem-kelvane-1.0-1", "zem-mn-1.1-1",
                                             "zem-tools-1.2-1"])
        self.script_log(sb)
        self.refused(sb, "refusals_whole", "No distributive offers version 1.0-1 to install or upgrade to; it is "
                                           "older than the installed version of distributives 'Server' (1.1-1), "
                                           "'Tools' (1.2-1)\nNothing was installed or updated: run zem-setup again "
                                           "with -u naming a version that the distributives above offer, or "
                                           "without -u", "-u", "1.0-1")
        # The way out: without -u, the run completes and changes nothing.
        result = self.batch(sb, "refusals_whole", "--install")
        self.assertEqual(result.err, "")
        self.assertEqual(self.packages(sb), ["zem-base-1.0-1", "zem-core-1.0-1", "zem-kelvane-1.0-1", "zem-mn-1.1-1",
                                             "zem-tools-1.2-1"])


if __name__ == "__main__":
    unittest.main()
