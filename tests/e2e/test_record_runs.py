"""Whole-program runs over several runs of one machine, where what a run
leaves in the cache decides what a later one erases: a component added
after the first installation, an addition killed before its cache
refresh (at an update without major content, or at a whole one), a record
an earlier build left empty or a refresh could not know, a removal script
gone from the cache (also in an Add/Remove that adds another component), a
package that is back after the whole uninstall, a required component that
comes at its installed update, and two added components whose packages
share an id across content files.
Batch runs, and the full screen where only it goes (the update to an update
without major content, Add/Remove). Real packages in the sandbox's RPM
database, repositories served on 127.0.0.1."""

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
import test_interrupted as interrupted  # noqa: E402
import test_removal_roads as roads  # noqa: E402
import test_removals as removals  # noqa: E402
import test_runs as runs  # noqa: E402
import refusals  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

ROOT, CORE, MN, WEB, TOOLS = fs.ROOT, fs.CORE, fs.MN, fs.WEB, fs.TOOLS
KELVANE = fs.child(Component(219, "ZEM Kelvane", "zem-kelvane", priority=20))
AGENT_CT = fs.child(Component(222, "ZEM Agent for Calderra", "zem-agent-ct", priority=20))
AGENT_BS = fs.child(Component(221, "ZEM Agent for Brannock Server", "zem-agent-bs", priority=30))
# A package the web console brings beside its own, and a removal script of
# it that puts it back, once, after the erase: as a careless script would.
EXTRA = Component(0, "Extra", "zem-web-extra")
BACK_AGAIN = "/var/opt/zem/zem-web-extra.rpm"
WEB_PUTTING_BACK = dataclasses.replace(
    WEB, also_lists=[(EXTRA, "6.0-1")],
    script_tails={"postuninstall": f"if [ -e {BACK_AGAIN} ] && ! rpm -q zem-web-extra >/dev/null 2>&1; then "
                                   f"rpm -i --nodeps {BACK_AGAIN} 2>/dev/null; rm -f {BACK_AGAIN}; fi\n"})
# The tools need the Kelvane of the server's distributive.
DEPENDENCIES = runs.DEPENDENCIES + [(219, 218)]
SERVER_6_0 = ("6.0", "1", "2013-01-01", {200: "6.0-1", 226: "6.0-1", 223: "6.0-1", 220: "6.0-1", 219: "6.0-1"})
# Minor content only: the management server changes and the agent for
# Calderra comes in.
SERVER_6_1 = ("6.1", "1", "2013-02-01", {220: "6.1-1", 222: "6.1-1"}, "minor")
TOOLS_1_0 = ("1.0", "1", "2013-01-10", {218: "1.0-1", 221: "1.0-1"})
TOOLS_1_1 = ("1.1", "1", "2013-02-20", {218: "1.1-1"}, "major minor")
SERVER_ONLY = "Brannock Zemlane,ZEM Management Server"
DEFAULT_SET = ["zem-base-6.0-1", "zem-core-6.0-1", "zem-kelvane-6.0-1", "zem-mn-6.0-1", "zem-tools-1.1-1",
               "zem-web-6.0-1"]
MARK = interrupted.MARK
WORK = None


def product(server_updates, tools_updates=(TOOLS_1_0, TOOLS_1_1), web=WEB):
    # Package ids are numbered anew in each file: the web console's package
    # in 6.0-1 and the Calderra agent's in 6.1-1 share one.
    server = Distributive(1, "Server", [ROOT, web, CORE, MN, AGENT_CT, KELVANE])
    main = server.branch("main")
    for update in server_updates:
        main.update(*update)
    tools = Distributive(2, "Tools", [TOOLS, AGENT_BS])
    tools_main = tools.branch("main")
    for update in tools_updates:
        tools_main.update(*update)
    return [server, tools]


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-record-runs-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives):
        runs.REPOS[name] = os.path.join(WORK, name)
        write_repository(runs.REPOS[name], distributives, shelf, dependencies=DEPENDENCIES, package_ids="per_file")

    repository("life_whole", product([SERVER_6_0]))
    repository("life_minor", product([SERVER_6_0, SERVER_6_1]))
    # The server's 6.0-1 is listed but its files are gone.
    runs.REPOS["life_minor_gone"] = os.path.join(WORK, "life_minor_gone")
    shutil.copytree(runs.REPOS["life_minor"], runs.REPOS["life_minor_gone"])
    shutil.rmtree(os.path.join(runs.REPOS["life_minor_gone"], "linux/i386/1/6.0-1"))
    repository("life_putting_back", product([SERVER_6_0], web=WEB_PUTTING_BACK))
    runs.REPOS["zem-web-extra"] = shelf.get(EXTRA, "6.0-1")
    # A rebuilt management server whose update the history still names by
    # the build before it.
    repository("life_rebuilt", product([SERVER_6_0, ("6.2", "1", "2013-03-01", {220: "6.2-2"})]))
    history = os.path.join(runs.REPOS["life_rebuilt"], "linux/i386/history.xml")
    with open(history) as f:
        text = f.read()
    text, count = re.subn(r"(<component_id>220</component_id>\s*<version>6\.2</version>\s*<release>)2(</release>)",
                          r"\g<1>1\g<2>", text)
    assert count == 1, "the rebuilt update's history"
    with open(history, "w") as f:
        f.write(text)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def removal_scripts(*packages):
    """The log lines of the removal scripts of each (package, version), each given its own package."""
    return sorted(runs.scripts(*((kind, package, version, package) for package, version in packages
                                 for kind in ("preuninstall", "postuninstall"))))


def not_known_in_the_cache(distributive):
    """What an uninstall from the cache alone says of a distributive whose installed content it does not hold."""
    return (f"[ERROR] The packages of the components of distributive '{distributive}' are not known: the cache "
            f"directory '{runs.CACHE}' does not hold the content they were installed from, so nothing is "
            "uninstalled; the run read the cache directory only: run it with -r and the repository's address to "
            "read the repository as well\n")


def as_installed(packages):
    """(package, version) of the "name-version-release" texts whose component runs scripts: those of the
    root and of the package the web console brings never do."""
    named = [package.rsplit("-", 2) for package in packages]
    return [(name, version + "-" + release) for name, version, release in named
            if name not in ("zem-base", "zem-web-extra")]


class LifeCase(roads.RemovalCase):
    def uninstalled(self, sb, result, scripts):
        """The whole uninstall ended well, erased everything and ran the removal scripts."""
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(sb), [])
        self.assertEqual(sorted(set(self.script_log(sb))), scripts)
        self.assertIn(removals.UNINSTALLED, result.out)
        self.assertEqual(sb.listdir(runs.CACHE), [])

    def refused(self, sb, result, before, *texts, owed=()):
        """The run failed with nothing erased and no script run but those the previous run owed,
        saying the texts."""
        scripts = self.script_log(sb)
        self.assertEqual(scripts[:len(owed)], list(owed))
        refusals.assert_refused(self, result.returncode, result.err, before, self.packages(sb), scripts[len(owed):],
                                texts=texts)

    def assertLogged(self, sb, text):
        """The last run's log has a line with the text."""
        self.assertTrue(any(text in line for line in self.last_log(sb)), "not in the log: " + text)

    def uninstall_from_cache(self, sb):
        return sb.run_setup("--uninstall")

    def stop_adding(self, sb, repository, component, script):
        """A batch run that adds the component, killed outright as the configuration script starts:
        its packages are in, the cache was not refreshed (a stop it can take brings the cache along)."""
        with HttpServer(runs.REPOS[repository]) as http:
            result = sb.run_setup("--install", "-c", component, "-r", http.url("/"),
                                  env=interrupted.stop_at({"ZEM_STOP_AT_SCRIPT": script, "ZEM_STOP_KILL": "1"}))
        self.assertNotEqual(result.returncode, 0, result.out)
        self.assertTrue(sb.exists(MARK))
        self.script_log(sb)

    def at_6_1(self, components):
        """The server at its 6.1-1, which has minor content only, with the components (and the tools at
        1.1-1 when they are among them): a batch run installs 6.0-1, the full screen updates."""
        sb = self.machine()
        self.batch(sb, "life_minor", "--install", "-c", components)
        self.update_server(sb, "life_minor", "6.0-1", "6.1-1")
        return sb

    def update_server(self, sb, repository, installed, version):
        """The full screen updates the server from the installed version to the version."""
        run = self.start(sb, repository)
        run.button("[ Next ]")
        run.wait_for(f"'Server' installed versions is '{installed}'")
        run.button("[ Next ]")
        run.wait_for("(*)Update Product Installation")
        run.button("[ Next ]")
        run.wait_for("Choose version to upgrade to")
        run.click_text(version)
        run.button("[ Next ]")
        # The tools, at their last update, are told to have nothing to update to.
        run.term.wait_until(lambda: run.shows("The version of Tools installed") or run.shows(roads.FINISHED),
                            "the tools or the finish", timeout=60)
        if run.shows("The version of Tools installed"):
            run.button("[ Next ]")
        self.finished(run)
        self.assertIn("zem-mn-" + version, self.packages(sb))
        self.script_log(sb)

    def add_remove(self, sb, repository, clicks, marks, tools_version=None, statuses=None):
        """Add/Remove with the clicks and marks; a distributive not installed is first given the
        version to install."""
        run = self.start(sb, repository, statuses=statuses)
        run.button("[ Next ]")
        run.wait_for("Installed versions")
        run.button("[ Next ]")
        run.click_text("Add/Remove Product Components")
        run.button("[ Next ]")
        screens = (roads.NOTHING_OFFERED, roads.CHOOSE, "Choose version to install")
        run.term.wait_until(lambda: any(run.shows(text) for text in screens), "the component screen")
        if run.shows("Choose version to install"):
            run.click_text(tools_version)
            run.button("[ Next ]")
            run.term.wait_until(lambda: run.shows(roads.NOTHING_OFFERED) or run.shows(roads.CHOOSE),
                                "the component screen")
        if run.shows(roads.NOTHING_OFFERED):
            run.button("[ Next ]")
        run.wait_for(roads.CHOOSE)
        for name in clicks:
            run.click_text(name)
        self.expect_marks(run, marks)
        run.button("[ Next ]")
        return run


class AddedLaterTest(LifeCase):
    def test_component_added_after_the_first_installation_is_uninstalled_with_its_scripts(self):
        everything = sorted(DEFAULT_SET + ["zem-agent-bs-1.0-1"])
        for road, runs_before in [
                ("the default set, then the agent", [("--install",), ("--install", "-c", "ZEM Agent for Brannock Server")]),
                ("the agent at the installed version", [("--install",), ("--install", "-c", "ZEM Agent for Brannock Server",
                                                                         "-u", "1.1-1")]),
                ("the tools at an older update first, then the update, then the agent",
                 [("--install", "-c", SERVER_ONLY + ",ZEM Web Console,ZEM Kelvane"),
                  ("--install", "-u", "1.0-1", "-c", "ZEM Tools"), ("--install",),
                  ("--install", "-c", "ZEM Agent for Brannock Server")])]:
            with self.subTest(road):
                sb = self.machine()
                for args in runs_before:
                    self.assertIn(runs.INSTALLED, self.batch(sb, "life_whole", *args).out)
                self.assertEqual(self.packages(sb), everything)
                self.script_log(sb)
                self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(everything)))

    def test_component_ticked_with_the_one_it_requires_is_uninstalled_with_its_scripts(self):
        sb = self.machine()
        self.batch(sb, "life_whole", "--install", "-c", SERVER_ONLY)
        self.assertNotIn("zem-kelvane-6.0-1", self.packages(sb))
        # The tools come ticked, being of a distributive not installed, and bring the Kelvane.
        self.finished(self.add_remove(sb, "life_whole", [], {"ZEM Tools": "[x]", "ZEM Kelvane": "[x]"},
                                      tools_version="1.1-1"))
        installed = self.packages(sb)
        self.assertLessEqual({"zem-kelvane-6.0-1", "zem-tools-1.1-1"}, set(installed))
        self.script_log(sb)
        self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(installed)))


class StoppedAdditionTest(LifeCase):
    """The web console added at the server's 6.1-1, whose major content is
    empty, and the run killed as its configuration starts: its package is
    in, the cache was not refreshed."""

    def stopped(self):
        sb = self.at_6_1(SERVER_ONLY + ",ZEM Tools")
        self.stop_adding(sb, "life_minor", "ZEM Web Console", "zem-web-postinstall.sh")
        self.assertIn("zem-web-6.0-1", self.packages(sb))
        return sb

    # The configuration the killed run owes, which the next run of any kind but the whole uninstall runs first.
    OWED = 'postinstall zem-web 6.0-1 --packages "linux/i386/1/6.0-1/files/zem-web-6.0-1.noarch.rpm"'

    def test_uninstall_from_the_cache_refuses_and_one_from_the_repository_erases_everything(self):
        sb = self.stopped()
        before = self.packages(sb)
        self.refused(sb, self.uninstall_from_cache(sb), before, not_known_in_the_cache("Server"))
        self.uninstalled(sb, self.batch(sb, "life_minor", "--uninstall"), removal_scripts(*as_installed(before)))

    def test_the_next_run_completes_the_record(self):
        sb = self.stopped()
        before = self.packages(sb)
        result = self.batch(sb, "life_minor", "--install")
        self.assertIn("[WARNING] The previous run did not finish", result.out)
        self.assertFalse(sb.exists(MARK))
        self.assertEqual(self.packages(sb), before)
        self.assertEqual(self.script_log(sb), [self.OWED])
        self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(before)))

    def test_a_refresh_that_cannot_know_the_added_component_fails_and_keeps_the_mark(self):
        sb = self.stopped()
        before = self.packages(sb)
        # The web console's content is that of the server's 6.0-1, whose files this repository lost.
        result = self.batch(sb, "life_minor_gone", "--install", expect=255)
        self.refused(sb, result, before,
                     "[ERROR] The repository cache cannot record the content component 'ZEM Web Console' of "
                     "distributive 'Server' was installed with: neither the repository nor the cache directory "
                     f"'{runs.CACHE}' holds it. The rest is recorded; a later run with a repository that holds it "
                     "completes the record\n", owed=[self.OWED])
        self.assertTrue(sb.exists(MARK))
        self.batch(sb, "life_minor", "--install")
        self.assertFalse(sb.exists(MARK))
        self.script_log(sb)
        self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(before)))

    def test_add_remove_erases_the_added_component(self):
        sb = self.stopped()
        before = self.packages(sb)
        self.finished(self.add_remove(sb, "life_minor", ["ZEM Web Console"],
                                      {"ZEM Web Console": "[ ]", "ZEM Management Server": "[x]"}))
        self.assertEqual(self.packages(sb), [p for p in before if p != "zem-web-6.0-1"])
        self.assertEqual(sorted(set(self.script_log(sb))), sorted([self.OWED, *removal_scripts(("zem-web", "6.0-1"))]))


class StoppedAdditionAtWholeUpdateTest(LifeCase):
    """The server alone installed at its 6.0-1, whose content is whole, then
    a component added and the run killed as its configuration starts."""

    def stopped(self, component, script):
        sb = self.machine()
        self.batch(sb, "life_whole", "--install", "-c", SERVER_ONLY)
        self.stop_adding(sb, "life_whole", component, script)
        return sb

    def test_a_component_of_the_installed_distributive_is_uninstalled_from_the_cache(self):
        # The first run's refresh recorded the web console's content too, though it was not installed.
        sb = self.stopped("ZEM Web Console", "zem-web-postinstall.sh")
        before = self.packages(sb)
        self.assertIn("zem-web-6.0-1", before)
        self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(before)))

    def test_a_distributive_the_cache_does_not_tell_refuses_the_uninstall_until_the_repository_is_read(self):
        # The cache's history has no update of the tools, whose package is in.
        sb = self.stopped("ZEM Tools", "zem-tools-postinstall.sh")
        before = self.packages(sb)
        self.assertIn("zem-tools-1.1-1", before)
        cache = removals.cache_files(sb)
        self.refused(sb, self.uninstall_from_cache(sb), before, not_known_in_the_cache("Tools"))
        self.assertEqual(removals.cache_files(sb), cache)
        self.assertTrue(sb.exists(MARK))
        # The way out the refusal names.
        self.uninstalled(sb, self.batch(sb, "life_whole", "--uninstall"), removal_scripts(*as_installed(before)))


class IncompleteRecordTest(LifeCase):
    def test_a_record_an_earlier_build_left_empty_is_written_anew(self):
        sb = self.at_6_1(SERVER_ONLY + ",ZEM Web Console,ZEM Tools")
        before = self.packages(sb)
        # What the build before wrote of an update without major content.
        record = runs.CACHE + "linux/i386/1/6.1-1/major/content.xml"
        sb.write(record, '<?xml version="1.0"?>\n<update version="1.0"/>\n')
        result = self.batch(sb, "life_minor", "--install")
        self.assertLogged(sb, "The cache's record of distributive 'Server' does not cover every installed component; "
                              "this run brings it up to date")
        self.assertIn("<component_id>220</component_id>", sb.read(record))
        self.assertEqual(self.packages(sb), before, result.out)
        self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(before)))

    def known_nowhere(self):
        """At 6.1-1, with the cache refreshed by a run whose repository lost the server's 6.0-1."""
        sb = self.at_6_1(SERVER_ONLY + ",ZEM Web Console,ZEM Tools")
        sb.remove(runs.CACHE)
        self.batch(sb, "life_minor_gone", "--install", "-c", "ZEM Agent for Brannock Server")
        self.assertLogged(sb, "[WARNING] Neither the repository nor the cache holds the content component 'ZEM Core "
                              "Library' of distributive 'Server' was installed with; the cache records it as not known")
        self.script_log(sb)
        return sb

    def test_a_record_not_known_refuses_the_removal_from_the_cache_alone(self):
        sb = self.known_nowhere()
        before = self.packages(sb)
        self.refused(sb, self.uninstall_from_cache(sb), before,
                     f"the cache directory '{runs.CACHE}' does not hold the content they were installed from, so "
                     "nothing is uninstalled; the run read the cache directory only")
        self.uninstalled(sb, self.batch(sb, "life_minor", "--uninstall"), removal_scripts(*as_installed(before)))

    def test_a_run_that_reaches_the_whole_repository_completes_a_record_not_known(self):
        for road, args in [("a plain installation", ("--install",)),
                           ("a repair", ("--install", "installation_type=repair"))]:
            with self.subTest(road):
                sb = self.known_nowhere()
                before = self.packages(sb)
                self.batch(sb, "life_minor", *args)
                self.assertEqual(self.packages(sb), before)
                self.script_log(sb)
                self.uninstalled(sb, self.uninstall_from_cache(sb), removal_scripts(*as_installed(before)))


class MissingScriptTest(LifeCase):
    SCRIPT = "linux/i386/2/1.1-1/hints/zem-tools-preuninstall.sh"
    # The repository does not deliver it either.
    UNAVAILABLE = {"/" + SCRIPT: 503}

    def without_script(self, *components):
        """A machine with the components installed from life_whole, the tools' removal script gone from
        the cache; the packages."""
        sb = self.machine()
        self.batch(sb, "life_whole", "--install", *components)
        self.script_log(sb)
        self.assertTrue(sb.exists(runs.CACHE + self.SCRIPT))
        sb.remove(runs.CACHE + self.SCRIPT)
        return sb, self.packages(sb)

    def test_a_removal_script_gone_from_the_cache_refuses_before_anything_is_erased(self):
        sb, before = self.without_script()
        script = runs.CACHE + self.SCRIPT
        self.refused(sb, self.uninstall_from_cache(sb), before,
                     "[ERROR] The removal scripts of the components to be removed are not all at hand, so nothing "
                     f"is removed: File {script} is not available\nThe run read the cache directory only; run it "
                     "with -r and the repository's address to fetch them from the repository\n")
        # Nor does a repository that does not deliver it let anything go.
        with HttpServer(runs.REPOS["life_whole"], statuses=self.UNAVAILABLE) as http:
            result = sb.run_setup("--uninstall", "-r", http.url("/"))
        self.refused(sb, result, before, "[ERROR] The removal scripts of the components to be removed are not all "
                                         "at hand, so nothing is removed: ")
        self.uninstalled(sb, self.batch(sb, "life_whole", "--uninstall"), removal_scripts(*as_installed(before)))

    def test_add_remove_that_cannot_fetch_the_removal_script_installs_nothing_either(self):
        sb, before = self.without_script("-c", SERVER_ONLY + ",ZEM Kelvane,ZEM Tools")
        # The removal, which comes after the installation, cannot run: so the installation may not either.
        run = self.add_remove(sb, "life_whole", ["ZEM Tools", "ZEM Web Console"],
                              {"ZEM Tools": "[ ]", "ZEM Web Console": "[x]"}, statuses=self.UNAVAILABLE)
        run.wait_for(roads.ERROR, timeout=60)
        self.assertEqual(self.packages(sb), before)
        self.assertEqual(self.script_log(sb), [])
        run.wait_for("The removal scripts of the components to be removed are not all at hand,")
        run.wait_for("so no component is installed or removed: Error while downloading")
        run.wait_for("server response: 503")
        run.button("[ Quit ]")
        run.wait_for(roads.FINISHED)
        run.press("enter")
        self.assertEqual(run.finish().status, 255)
        self.assertFalse(sb.exists(MARK))


class PackageBackTest(LifeCase):
    def test_a_package_the_record_lists_still_there_after_the_uninstall_fails_it_and_keeps_the_cache(self):
        for source in ("cache", "repository"):
            with self.subTest(source=source):
                sb = self.machine()
                self.batch(sb, "life_putting_back", "--install")
                self.assertIn("zem-web-extra-6.0-1", self.packages(sb))
                sb.copy_in(runs.REPOS["zem-web-extra"], BACK_AGAIN)
                result = (self.uninstall_from_cache(sb) if source == "cache"
                          else self.batch(sb, "life_putting_back", "--uninstall", expect=255))
                self.assertEqual(result.returncode, 255, result.out + result.err)
                self.assertIn("[ERROR] The run's transactions succeeded, but the RPM database does not show what the "
                              "run chose:\n   package 'zem-web-extra' 6.0-1 of component 'ZEM Web Console' of "
                              "distributive 'Server' is still in the RPM database\n", result.err)
                self.assertEqual(self.packages(sb), ["zem-web-extra-6.0-1"])
                self.assertTrue(sb.exists(runs.CACHE + "product.xml"))


class RequiredAtInstalledUpdateTest(LifeCase):
    def test_a_component_required_in_a_distributive_offered_nothing_comes_at_its_installed_update(self):
        sb = self.at_6_1(SERVER_ONLY + ",ZEM Web Console")
        result = self.batch(sb, "life_minor", "--install", "-c", "ZEM Tools")
        self.assertIn(runs.INSTALLED, result.out)
        self.assertLessEqual({"zem-kelvane-6.0-1", "zem-tools-1.1-1", "zem-mn-6.1-1"}, set(self.packages(sb)))


class AddedTogetherTest(LifeCase):
    def test_two_components_whose_packages_share_an_id_are_both_installed_each_file_fetched_once(self):
        sb = self.at_6_1(SERVER_ONLY + ",ZEM Tools")
        with HttpServer(runs.REPOS["life_minor"]) as http:
            result = sb.run_setup("--install", "-c", "ZEM Web Console,ZEM Agent for Calderra", "-r", http.url("/"))
            fetched = [line.split()[1] for line in http.access_log() if line.startswith("GET ")]
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertLessEqual({"zem-web-6.0-1", "zem-agent-ct-6.1-1"}, set(self.packages(sb)))
        contents = [path for path in fetched if path.endswith("/content.xml")]
        self.assertTrue(contents)
        self.assertEqual(sorted(contents), sorted(set(contents)))


class NewerThanChosenTest(LifeCase):
    def test_a_component_installed_at_a_newer_build_than_the_history_names_leaves_the_run_successful(self):
        sb = self.machine()
        self.batch(sb, "life_whole", "--install")
        result = self.batch(sb, "life_rebuilt", "--install")
        self.assertIn(runs.INSTALLED, result.out)
        self.assertIn("zem-mn-6.2-2", self.packages(sb))


if __name__ == "__main__":
    unittest.main()
