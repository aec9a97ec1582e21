"""Whole-program runs whose choices leave nothing to install where the run
meant to install: a batch version that no distributive offers, and a
required component whose distributive has no version to install, in batch
and on the full-screen component screen. Each must end in the error state
with the machine unchanged; a version only some distributives offer stays
no error. Real packages in the sandbox, the repository served on 127.0.0.1."""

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
import refusals  # noqa: E402
from records import parse_records  # noqa: E402
from zemrepo import Distributive, PackageShelf, write_repository  # noqa: E402

FAILED = "\n# The zem-setup program failed to install/update the 'Brannock Zemlane' software on your computer.\n"
# The tools need the core library of the other distributive.
TOOLS_NEED_CORE = runs.DEPENDENCIES + [(223, 218)]
CORE_REFUSED = ("Component 'ZEM Core Library', required by 'ZEM Tools', cannot be installed: "
                "distributive 'Server' has no version to install")
# The same run with -u 1.1-1, which the server does not offer.
AT_1_1 = " (it offers no version 1.1-1, only 1.0-1)"
VERSION_WAY_OUT = ("\nNothing was installed or updated: run zem-setup again with -u naming a version that the "
                   "distributives above offer, or without -u")
WORK = None


def pair(server_1_1, tools_1_1, components=(runs.CORE, runs.MN), tools=runs.TOOLS):
    """Server and Tools at 1.0-1, each with a 1.1-1 of the given content (None: no 1.1-1)."""
    server = Distributive(1, "Server", list(components))
    main = server.branch("main")
    main.update("1.0", "1", "2013-01-01", {c.id: "1.0-1" for c in components})
    if server_1_1:
        main.update("1.1", "1", "2013-02-01", {220: "1.1-1"}, server_1_1)
    tools_distributive = Distributive(2, "Tools", [tools])
    main = tools_distributive.branch("main")
    main.update("1.0", "1", "2013-01-01", {218: "1.0-1"})
    if tools_1_1:
        main.update("1.1", "1", "2013-02-01", {218: "1.1-1"}, tools_1_1)
    return [server, tools_distributive]


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-choices-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives, **options):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, **options)

    # 1.1-1 has minor content only in both distributives.
    repository("minor_1_1", pair("minor", "minor"), dependencies=runs.DEPENDENCIES)
    # Only Tools has a whole 1.1-1; Server's is minor content or missing.
    repository("tools_1_1", pair("minor", "major"), dependencies=runs.DEPENDENCIES)
    repository("tools_1_1_needs_core", pair("minor", "major"), dependencies=TOOLS_NEED_CORE)
    repository("only_tools_1_1_needs_core", pair(None, "major"), dependencies=TOOLS_NEED_CORE)
    # The same always requires the core library; a release names both 1.1-1.
    repository("tools_1_1_core_always", pair("minor", "major"), dependencies=[(223, -1)])
    tree = pair("minor", "major", components=(fullscreen.ROOT, fullscreen.CORE, fullscreen.MN),
                tools=fullscreen.TOOLS)
    repository("tree_1_1_needs_core", tree, dependencies=TOOLS_NEED_CORE,
               releases=[("Autumn", "both at 1.1", {1: "1.1-1", 2: "1.1-1"})])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class ChoiceCase(runs.RunCase):
    def refused(self, sb, repository, message, *args):
        """A batch run that must end with the message as its only error and change nothing."""
        before = self.packages(sb)
        result = self.batch(sb, repository, "--install", *args, expect=255)
        refusals.assert_refused(self, result.returncode, result.err, before, self.packages(sb), self.script_log(sb),
                                log=result.out.splitlines(), message=message)
        self.assertIn(FAILED, result.out)
        self.assertNotIn("successfully", result.out)
        return result

    def framed_error(self, sb, repository, *args):
        """The error record's message of the same run in the framed mode."""
        result = self.batch(sb, repository, "--install", *args, "batch_mode=kqup2date", expect=255)
        self.assertEqual(result.err, "")
        records = parse_records(result.stdout)
        self.assertEqual(records[-1].type, "error", [r.type for r in records])
        error = records[-1].xml()
        self.assertEqual(error.findtext("code"), "10201")
        return error.findtext("message")


class UnofferedVersionTest(ChoiceCase):
    def test_version_no_distributive_offers_is_refused(self):
        # (repository, version asked for, installed first with -u, message)
        cases = [
            ("tools_1_1", "9.9-9", None,
             "No distributive offers version 9.9-9 to install or upgrade to; the versions offered are 1.0-1 of "
             "distributive 'Server'; 1.0-1, 1.1-1 of distributive 'Tools'"),
            ("minor_1_1", "1.1-1", "1.0-1",
             "No distributive offers version 1.1-1 to install or upgrade to; no version is offered"),
            ("tools_1_1", "9.9-9", "1.0-1",
             "No distributive offers version 9.9-9 to install or upgrade to; the versions offered are 1.1-1 of "
             "distributive 'Tools'"),
        ]
        for repository, version, installed, message in cases:
            message += VERSION_WAY_OUT
            with self.subTest(repository=repository, version=version, installed=installed):
                sb = self.machine()
                if installed:
                    self.batch(sb, repository, "--install", "-u", installed)
                    self.assertEqual(self.packages(sb), ["zem-core-1.0-1", "zem-mn-1.0-1", "zem-tools-1.0-1"])
                    self.script_log(sb)
                history = sb.read_bytes(runs.CACHE + "linux/i386/history.xml") if installed else None
                result = self.refused(sb, repository, message, "-u", version)
                self.assertIn("# Failed to find update with version " + version + "\n", result.out)
                self.assertIn("[ERROR] " + message, self.last_log(sb))
                if installed:
                    self.assertEqual(sb.read_bytes(runs.CACHE + "linux/i386/history.xml"), history)
                self.assertEqual(self.framed_error(sb, repository, "-u", version), message)
                self.assertEqual(self.packages(sb), ["zem-core-1.0-1", "zem-mn-1.0-1", "zem-tools-1.0-1"]
                                 if installed else [])

    def test_version_some_distributive_offers_or_the_machine_has_is_no_error(self):
        sb = self.machine()
        # Server has no whole 1.1-1: only Tools is installed.
        result = self.batch(sb, "tools_1_1", "--install", "-u", "1.1-1")
        self.assertIn("# Failed to find update with version 1.1-1\n", result.out)
        self.assertEqual(self.packages(sb), ["zem-tools-1.1-1"])
        self.assertIn(runs.INSTALLED, result.out)
        self.assertEqual(result.err, "")
        # Already at the version asked for: nothing to do, and no error.
        result = self.batch(sb, "tools_1_1", "--install", "-u", "1.1-1")
        self.assertEqual(self.packages(sb), ["zem-tools-1.1-1"])
        self.assertEqual(result.err, "")

    def test_listing_a_version_nobody_offers_stays_a_listing(self):
        sb = self.machine()
        result = self.batch(sb, "tools_1_1", "--list", "-u", "9.9-9")
        self.assertEqual(result.err, "")
        self.assertEqual(self.packages(sb), [])


class RequiredWithoutVersionTest(ChoiceCase):
    def test_required_component_of_a_distributive_without_the_version_is_refused(self):
        # (repository, message): Server's 1.1-1 has minor content only, or there is none.
        always = ("Component 'ZEM Core Library', which is always required, cannot be installed: "
                  "distributive 'Server' has no version to install")
        for repository, refusal in [("tools_1_1_needs_core", CORE_REFUSED),
                                    ("only_tools_1_1_needs_core", CORE_REFUSED),
                                    ("tools_1_1_core_always", always)]:
            message = refusal + AT_1_1 + VERSION_WAY_OUT
            with self.subTest(repository=repository):
                sb = self.machine()
                result = self.refused(sb, repository, message, "-u", "1.1-1")
                self.assertIn("\t'ZEM Tools' - will install it\n", result.out)
                self.assertIn("[ERROR] " + message, self.last_log(sb))
                self.assertFalse(sb.exists(runs.CACHE + "product.xml"))
                self.assertEqual(self.framed_error(sb, repository, "-u", "1.1-1"), message)
                self.assertEqual(self.packages(sb), [])
                # The way out: the version of both installs the two together.
                self.batch(sb, repository, "--install", "-u", "1.0-1")
                self.assertEqual(self.packages(sb), ["zem-core-1.0-1", "zem-mn-1.0-1", "zem-tools-1.0-1"])


class FullScreenRequiredTest(ChoiceCase, fullscreen.FullScreenCase):
    def test_component_screen_refuses_and_back_returns_to_the_release(self):
        sb = self.machine()
        run = self.start(sb, "tree_1_1_needs_core")
        run.button("[ Next ]")
        run.click_text("Custom installation")
        run.button("[ Next ]")
        run.wait_for("┤Choose product release to install├")
        run.click_text("Autumn")
        run.button("[ Next ]")
        # Server's 1.1-1 has no whole content.
        run.wait_for("┤No components available to install├")
        run.button("[ Next ]")
        run.wait_for("┤Choose components to install├")
        self.expect_marks(run, {"ZEM Tools": "[x]", "ZEM Core Library": "[x]"})
        run.button("[ Next ]")
        run.wait_for("┤Error├")
        for piece in ["'ZEM Core Library'", "'ZEM Tools'", "distributive 'Server' has no version to install"]:
            run.wait_for(piece)
        self.assertEqual(self.packages(sb), [])

        # Back passes over the refused component choice to the release.
        run.button("[ Back ]")
        run.wait_for("┤Choose product release to install├")
        run.wait_gone("┤Error├")
        run.press("escape")
        run.wait_for("Exit now?")
        run.press("left", "enter")
        run.wait_for("successfully finished its work")
        run.press("enter")
        end = run.finish()
        self.assertEqual(end.status, 0, end.text())
        self.assertIn(", " + CORE_REFUSED + "\n", end.log)
        self.assertNotIn("# Starting installation", end.log)
        self.assertEqual(self.packages(sb), [])
        self.assertEqual(self.script_log(sb), [])

if __name__ == "__main__":
    unittest.main()
