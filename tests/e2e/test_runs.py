"""Whole-program batch runs that change the machine: fresh installations
from HTTP, FTP and a local directory, listings, updates over several dates,
added and required components, repair, self-update with the restart,
uninstallation and a failed dependency check, each with real packages in the
sandbox's RPM database and the repository served on 127.0.0.1."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from records import parse_records  # noqa: E402
from sandbox import MachineCase, SETTINGS_FILE, log_texts, setup_program  # noqa: E402
from servers import FtpServer, HttpServer  # noqa: E402
from zemrepo import SCRIPT_LOG, Component, cached_history, Distributive, PackageShelf, write_repository  # noqa: E402

CACHE = "/etc/opt/zem/setup/cached_repo/"
DOWNLOADS = "/var/opt/zem/setup/downloads"

# The component ids are the product's own, so that their scripts run.
CORE = Component(223, "ZEM Core Library", "zem-core", priority=10)
MN = Component(220, "ZEM Management Server", "zem-mn", priority=20)
WEB = Component(226, "ZEM Web Console", "zem-web", priority=20)
TOOLS = Component(218, "ZEM Tools", "zem-tools", priority=30)
# The management server needs the core library.
DEPENDENCIES = [(223, 220)]
# A build of the setup program that says which build it is and how it was started.
SETUP = Component(900, "ZEM Setup", "zem-setup", priority=5,
                  files={"/opt/zem/bin/zem-setup": '#!/bin/sh\necho "zem-setup {version} started with: $*"\n'},
                  executables=["/opt/zem/bin/zem-setup"])
SETUP_LIBRARY = Component(901, "ZEM Setup Library", "zem-setup-lib", priority=5)
# A web console that is only a meta-package, needed by the management server.
META_WEB = Component(226, "ZEM Web Console", "zem-console", priority=20, meta=True, provides=["zem-web-console"])
MN_NEEDING_META = Component(220, "ZEM Management Server", "zem-mn", priority=20,
                            requires={"6.0-7": ["zem-web-console"]})

FRESH_INSTALL_STATES = ["INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY", "SHOW_LICENSE",
                        "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "CHOOSE_PRODUCT_RELEASE_TO_INSTALL",
                        "CHOOSE_DISTRIBUTIVES_VERSION_TO_INSTALL", "CHOOSE_DISTRIBUTIVES_COMPONENTS_TO_INSTALL",
                        "INSTALL_COMPONENTS", "UPDATE_CACHED_REPO", "FINISHED"]
INSTALLED = "\n# The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n"
EVERYTHING_6_0 = ["zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1", "zem-web-6.0-1"]

UPDATE_DESCRIPTION = "Fixes <b> & </desc><injected/>"
REPOS = {}
WORK = None


def server(*updates, components=(CORE, MN, WEB), hotfix=None):
    """Server with its main branch; updates are (version, date, changes, content[, description])."""
    distributive = Distributive(1, "Server", list(components))
    main = distributive.branch("main")
    for version, date, changes, content, *description in updates:
        main.update(version, "1", date, changes, content, *description)
        if version == "6.0" and hotfix:
            main.fork("hotfix").update(*hotfix)
    return distributive


def tools(*updates, component=TOOLS):
    distributive = Distributive(2, "Tools", [component])
    main = distributive.branch("main")
    for version, date, changes, content in updates:
        main.update(version, "1", date, changes, content)
    return distributive


SERVER_6_0 = ("6.0", "2013-01-01", {223: "6.0-1", 220: "6.0-1", 226: "6.0-1"}, "major")
TOOLS_1_0 = ("1.0", "2013-01-01", {218: "1.0-1"}, "major")


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-runs-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))

    def repository(name, distributives, **options):
        REPOS[name] = os.path.join(WORK, name)
        write_repository(REPOS[name], distributives, shelf, dependencies=DEPENDENCIES, **options)

    repository("first", [server(SERVER_6_0), tools(TOOLS_1_0)])
    # Server moves on 2013-02-01 and 2013-04-01, Tools in between; a hotfix
    # branch forks at 6.0.
    # Its description holds what XML must escape, and markup of its own.
    later = [("6.1", "2013-02-01", {220: "6.1-1"}, "major minor", UPDATE_DESCRIPTION),
             ("6.2", "2013-04-01", {220: "6.2-1", 226: "6.2-1"}, "major minor")]
    repository("later", [server(SERVER_6_0, *later, hotfix=("6.0.1", "1", "2013-01-15", {220: "6.0.1-1"})),
                         tools(TOOLS_1_0, ("1.1", "2013-03-01", {218: "1.1-1"}, "major minor"))])
    # The same, but the Tools update needs what no package provides.
    broken_tools = Component(218, "ZEM Tools", "zem-tools", priority=30,
                             requires={"1.2-1": ["zem-missing-capability"]})
    repository("failing_later", [server(SERVER_6_0, *later[:1]),
                                 tools(TOOLS_1_0, ("1.2", "2013-03-01", {218: "1.2-1"}, "major"),
                                       component=broken_tools)])
    broken_core = Component(223, "ZEM Core Library", "zem-core", priority=10,
                            requires={"6.0-2": ["zem-missing-capability"]})
    repository("unresolvable", [server(("6.0", "2013-01-01", {223: "6.0-2", 220: "6.0-1", 226: "6.0-1"}, "major"),
                                       components=(broken_core, MN, WEB))])
    repository("meta", [server(("6.0", "2013-01-01", {223: "6.0-1", 220: "6.0-7", 226: "6.0-1"}, "major"),
                               components=(CORE, MN_NEEDING_META, META_WEB))])
    setup = Distributive(9, "Setup", [SETUP])
    setup_main = setup.branch("main")
    setup_main.update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    setup_main.update("6.0", "296", "2013-05-01", {900: "6.0-296"})
    repository("self_update", [server(SERVER_6_0), tools(TOOLS_1_0), setup], selfupdate=9)
    # Two updates ahead, the library changed in the first and only the
    # program in the second.
    setup = Distributive(9, "Setup", [SETUP, SETUP_LIBRARY])
    setup_main = setup.branch("main")
    setup_main.update("6.0", "295", "2013-01-01", {900: "6.0-295", 901: "6.0-295"})
    setup_main.update("6.0", "296", "2013-05-01", {901: "6.0-296"}, content="major minor")
    setup_main.update("6.0", "297", "2013-06-01", {900: "6.0-297"}, content="major minor")
    repository("self_update_twice", [server(SERVER_6_0), setup], selfupdate=9)
    REPOS["setup_6.0-295"] = shelf.get(SETUP, "6.0-295")
    # The newest update's content names the build that is installed already.
    setup = Distributive(9, "Setup", [SETUP])
    setup_main = setup.branch("main")
    setup_main.update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    setup_main.update("6.0", "296", "2013-05-01", {900: "6.0-295"})
    repository("self_update_stuck", [server(SERVER_6_0), setup], selfupdate=9)
    # A new build that the system cannot start: a file of no format it knows.
    foreign = Component(900, "ZEM Setup", "zem-setup", priority=5, executables=["/opt/zem/bin/zem-setup"],
                        files={"/opt/zem/bin/zem-setup": "zem-setup {version} built for another machine\n"})
    setup = Distributive(9, "Setup", [foreign])
    setup_main = setup.branch("main")
    setup_main.update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    setup_main.update("6.0", "299", "2013-05-01", {900: "6.0-299"})
    repository("self_update_foreign", [server(SERVER_6_0), setup], selfupdate=9)
    # A new build that puts the old one back before it starts this program:
    # the restarted run finds itself behind again.
    old_build = "/var/opt/zem/" + os.path.basename(REPOS["setup_6.0-295"])
    downgrading = Component(900, "ZEM Setup", "zem-setup", priority=5, executables=["/opt/zem/bin/zem-setup"],
                            files={"/opt/zem/bin/zem-setup": f'#!/bin/sh\nrpm -U --oldpackage {old_build} || exit 1\n'
                                                             f'exec {setup_program()} "$@"\n'})
    setup = Distributive(9, "Setup", [downgrading])
    setup_main = setup.branch("main")
    setup_main.update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    setup_main.update("6.0", "298", "2013-05-01", {900: "6.0-298"})
    repository("self_update_behind_again", [server(SERVER_6_0), setup], selfupdate=9)
    REPOS["setup-library_6.0-295"] = shelf.get(SETUP_LIBRARY, "6.0-295")
    REPOS["zem-mn_6.0.5-1"] = shelf.get(MN, "6.0.5-1")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def scripts(*entries):
    """Expected lines of the script log: (type, package, version, package files)."""
    lines = []
    for kind, package, version, files in entries:
        lines.append(f'{kind} {package} {version} --packages "{files}"')
    return lines


def package_file(distributive_id, update, package, version):
    return f"linux/i386/{distributive_id}/{update}/files/{package}-{version}.noarch.rpm"


CORE_FILE = package_file(1, "6.0-1", "zem-core", "6.0-1")
MN_FILE = package_file(1, "6.0-1", "zem-mn", "6.0-1")
WEB_FILE = package_file(1, "6.0-1", "zem-web", "6.0-1")
TOOLS_FILE = package_file(2, "1.0-1", "zem-tools", "1.0-1")


class RunCase(MachineCase):
    def batch(self, sb, repository, *args, expect=0, **kwargs):
        """One run against the repository served over HTTP; the run's status must be expect."""
        with HttpServer(REPOS[repository]) as http:
            result = sb.run_setup(*args, "-r", http.url("/"), **kwargs)
        self.assertEqual(result.returncode, expect, result.out + result.err)
        return result

    def rpm(self, sb, option, package):
        """rpm with the option on a package file of the test."""
        inside = "/var/opt/zem/" + os.path.basename(package)
        sb.copy_in(package, inside)
        result = sb.run(["rpm", option, inside])
        self.assertEqual(result.returncode, 0, result.err)

    def packages(self, sb):
        result = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(result.returncode, 0, result.err)
        return sorted(result.out.split())

    def script_log(self, sb, clear=True):
        lines = sb.read(SCRIPT_LOG).splitlines() if sb.exists(SCRIPT_LOG) else []
        if clear and lines:
            sb.remove(SCRIPT_LOG)
        return lines

    def last_log(self, sb):
        logs = sb.log_files()
        self.assertTrue(logs)
        return log_texts(sb.read(sorted(logs)[-1]))

    def states(self, sb):
        return [text[len("# STATE_"):] for text in self.last_log(sb) if text.startswith("# STATE_")]

    def cached_history(self, sb):
        """(distributive id, installed update or None) of the cached history."""
        return cached_history(sb.read_bytes(CACHE + "linux/i386/history.xml"))


class FreshInstallTest(RunCase):
    def check_installed(self, sb, result, downloads=True):
        self.assertEqual(result.err, "")
        self.assertEqual(self.packages(sb), EVERYTHING_6_0)
        # Each group runs every script of its type kept so far, in the product's order.
        self.assertEqual(self.script_log(sb), scripts(
            ("preinstall", "zem-core", "6.0-1", CORE_FILE),
            ("postinstall", "zem-core", "6.0-1", CORE_FILE),
            ("preinstall", "zem-core", "6.0-1", CORE_FILE),
            ("preinstall", "zem-web", "6.0-1", WEB_FILE),
            ("preinstall", "zem-mn", "6.0-1", MN_FILE),
            ("postinstall", "zem-core", "6.0-1", CORE_FILE),
            ("postinstall", "zem-web", "6.0-1", WEB_FILE),
            ("postinstall", "zem-mn", "6.0-1", MN_FILE),
            ("preinstall", "zem-core", "6.0-1", CORE_FILE),
            ("preinstall", "zem-web", "6.0-1", WEB_FILE),
            ("preinstall", "zem-mn", "6.0-1", MN_FILE),
            ("preinstall", "zem-tools", "1.0-1", TOOLS_FILE),
            ("postinstall", "zem-core", "6.0-1", CORE_FILE),
            ("postinstall", "zem-web", "6.0-1", WEB_FILE),
            ("postinstall", "zem-mn", "6.0-1", MN_FILE),
            ("postinstall", "zem-tools", "1.0-1", TOOLS_FILE)))
        self.assertEqual(self.states(sb), FRESH_INSTALL_STATES)
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", "1.0-1")])
        for path in ["product.xml", "linux/i386/library.xml", "linux/i386/1/6.0-1/major/content.xml",
                     "linux/i386/1/6.0-1/hints/zem-mn-preuninstall.sh",
                     "linux/i386/2/1.0-1/hints/zem-tools-postuninstall.sh"]:
            self.assertTrue(sb.exists(CACHE + path), path)
        log_dir = sb.log_files()[0][:-len("_zem-setup.log")]
        closing = INSTALLED + "\nFull log is available at:\n   " + log_dir + "\n"
        if downloads:
            closing += "\nDownloaded files are stored at:\n   " + DOWNLOADS + "\n"
        closing += "\nTo log in to Brannock Zemlane Control Center, open http://zem1 in your browser.\n\n"
        self.assertTrue(result.out.endswith(closing), result.out[-600:])
        self.assertTrue(sb.exists(SETTINGS_FILE))

    def test_from_http(self):
        sb = self.machine(hostname="zem1", domainname="(none)")
        result = self.batch(sb, "first", "--install")
        self.check_installed(sb, result)

    def test_from_ftp(self):
        sb = self.machine(hostname="zem1", domainname="(none)")
        with FtpServer(REPOS["first"]) as ftp:
            result = sb.run_setup("--install", "-r", ftp.url("/"))
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.check_installed(sb, result)

    def test_from_a_local_directory(self):
        sb = self.machine(hostname="zem1", domainname="(none)")
        root = REPOS["first"]
        for top, _, files in os.walk(root):
            for name in files:
                path = os.path.join(top, name)
                sb.copy_in(path, "/var/opt/zem/repo/" + os.path.relpath(path, root))
        result = sb.run_setup("--install", "-r", "local", "-d", "/var/opt/zem/repo")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.check_installed(sb, result, downloads=False)


class ListTest(RunCase):
    def machine_state(self, sb):
        return (self.packages(sb), self.script_log(sb, clear=False), sb.read_bytes(CACHE + "linux/i386/history.xml"),
                sb.listdir(CACHE + "linux/i386/1"))

    def test_listing_changes_nothing(self):
        sb = self.machine()
        self.batch(sb, "first", "--install", "-c", "ZEM Management Server")
        before = self.machine_state(sb)

        result = self.batch(sb, "later", "--list")
        self.assertEqual(self.machine_state(sb), before)
        for line in ["# Choosing version to upgrade to from distributive 'Server'",
                     "\tbranch 'main'",
                     "                              \tbranch 'hotfix'",
                     "                              \t\tupdate '6.0.1-1' '2013-01-15'",
                     "\t\tupdate '6.1-1' '2013-02-01'",
                     "\t\tupdate '6.2-1' '2013-04-01'",
                     "# Choosing version to install from distributive 'Tools'",
                     "# Components available for install:",
                     "\t'ZEM Web Console'"]:
            self.assertIn(line + "\n", result.out)
        self.assertNotIn("# Will ", result.out)
        self.assertNotIn("Starting installation", result.out)

        framed = self.batch(sb, "later", "--list", "batch_mode=kqup2date")
        self.assertEqual(self.machine_state(sb), before)
        records = parse_records(framed.stdout)
        lists = [record.xml() for record in records if record.type == "list"]
        # Server's major updates above the installed one, every one of Tools.
        self.assertEqual([[update.findtext("uid") for update in updates] for updates in lists],
                         [["6.0.1-1", "6.1-1", "6.2-1"], ["1.0-1", "1.1-1"]])
        self.assertEqual(lists[0][1].findtext("desc"), UPDATE_DESCRIPTION)
        self.assertEqual([element.tag for element in lists[0][1]],
                         ["uid", "version", "name", "desc", "size", "category"])
        for record in records:
            if record.type != "longop":
                record.xml()


class UpdateTest(RunCase):
    def test_updates_over_several_dates_and_distributives(self):
        sb = self.machine()
        self.batch(sb, "first", "--install")
        self.script_log(sb)

        result = self.batch(sb, "later", "--install")
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1", "zem-mn-6.2-1", "zem-tools-1.1-1", "zem-web-6.2-1"])
        stages = [t for t in self.last_log(sb) if t.startswith("# Installing updates from ")]
        self.assertEqual(stages, ["# Installing updates from 2013-02-01:  6.1-1 (Server)",
                                  "# Installing updates from 2013-03-01:  1.1-1 (Tools)",
                                  "# Installing updates from 2013-04-01:  6.2-1 (Server)"])
        # Each date upgrades only what its update brings.
        collected = [t for t in self.last_log(sb)
                     if t.startswith("# Installing updates from ") or t.startswith("\tCollecting packages for")]
        self.assertEqual(collected, [
            "# Installing updates from 2013-02-01:  6.1-1 (Server)",
            "\tCollecting packages for component 'ZEM Management Server' (install)",
            "# Installing updates from 2013-03-01:  1.1-1 (Tools)",
            "\tCollecting packages for component 'ZEM Tools' (install)",
            "# Installing updates from 2013-04-01:  6.2-1 (Server)",
            "\tCollecting packages for component 'ZEM Management Server' (install)",
            "\tCollecting packages for component 'ZEM Web Console' (install)"])
        self.assertEqual(self.cached_history(sb), [("1", "6.2-1"), ("2", "1.1-1")])
        self.assertIn(INSTALLED, result.out)

    def test_update_from_a_branch_forked_at_the_installed_update(self):
        sb = self.machine()
        self.batch(sb, "first", "--install")
        result = self.batch(sb, "later", "--install", "-u", "6.0.1-1")
        self.assertIn("# Will upgrade to 6.0.1-1\n", result.out)
        self.assertIn("# Failed to find update with version 6.0.1-1\n", result.out)  # Tools has no such update
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1", "zem-mn-6.0.1-1", "zem-tools-1.0-1", "zem-web-6.0-1"])
        self.assertEqual(self.cached_history(sb), [("1", "6.0.1-1"), ("2", "1.0-1")])

    def test_a_failing_later_date_leaves_the_cache_in_line_with_the_machine(self):
        sb = self.machine()
        self.batch(sb, "first", "--install")
        result = self.batch(sb, "failing_later", "--install", expect=255)
        self.assertIn("Dependency check failed", result.err)
        # Server's update went in, the Tools update did not.
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1", "zem-web-6.0-1"])
        self.assertEqual(self.cached_history(sb), [("1", "6.1-1"), ("2", "1.0-1")])


class ComponentsTest(RunCase):
    def test_requested_components_and_what_they_need(self):
        sb = self.machine()
        result = self.batch(sb, "first", "--install", "-c", "ZEM Web Console")
        # The management server is always installed on a machine without
        # virtualization, and it needs the core library.
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1", "zem-mn-6.0-1", "zem-web-6.0-1"])
        self.assertIn("\t'ZEM Core Library' - will install it because it is required\n", result.out)
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", None)])

        self.batch(sb, "first", "--install", "-c", "ZEM Tools")
        self.assertEqual(self.packages(sb), EVERYTHING_6_0)
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", "1.0-1")])
        # The second copy of the scripts replaced the first.
        hints = sb.listdir(CACHE + "linux/i386/1/6.0-1/hints")
        self.assertNotIn("hints", hints)
        self.assertIn("zem-web-preuninstall.sh", hints)

    def test_unknown_component_is_refused(self):
        sb = self.machine()
        result = self.batch(sb, "first", "--install", "-c", "nosuch", expect=255)
        self.assertEqual(result.err, "[ERROR] Some specified components do not exist\n")
        self.assertIn("[ERROR] Specified component 'nosuch' does not exist", self.last_log(sb))
        self.assertEqual(self.packages(sb), [])

    def test_distributive_outside_the_transaction_stays_in_the_cache(self):
        sb = self.machine()
        self.batch(sb, "first", "--install", "-c", "ZEM Management Server")
        # A management server build between two repository versions has no
        # content of its own to install from.
        self.rpm(sb, "-U", REPOS["zem-mn_6.0.5-1"])
        result = self.batch(sb, "first", "--install", "-c", "ZEM Tools")
        self.assertIn("Major update > 6.0-1 is not available for distributive 'Server'", self.last_log(sb))
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1", "zem-mn-6.0.5-1", "zem-tools-1.0-1"])
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1"), ("2", "1.0-1")])

        # So the removal from the cache finds both.
        self.assertEqual(sb.run_setup("--uninstall", "-r", "cached").returncode, 0, result.out)
        self.assertEqual(self.packages(sb), [])


class RepairTest(RunCase):
    def test_missing_required_component_is_installed_again(self):
        sb = self.machine()
        self.batch(sb, "first", "--install")
        self.assertEqual(sb.run(["rpm", "-e", "zem-core"]).returncode, 0)

        result = self.batch(sb, "first", "--install")
        self.assertIn("\t\t[WARNING] Component 'ZEM Core Library' is required but not installed\n"
                      "# Need to repair installation before any other operations\n", result.out)
        self.assertIn("# Need to repair installation, will not perform upgrade\n", result.out)
        self.assertEqual(self.packages(sb), EVERYTHING_6_0)
        self.assertIn("\n# The zem-setup program successfully repaired the 'Brannock Zemlane' software on your "
                      "computer.\n", result.out)
        self.assertIn("Please restart zem-setup to continue install upgrades/additional components.\n", result.out)


class SelfUpdateTest(RunCase):
    def machine_with_setup(self):
        sb = self.machine()
        self.rpm(sb, "-i", REPOS["setup_6.0-295"])
        return sb

    def test_newer_build_is_installed_and_started_with_the_same_arguments(self):
        for action in ("--install", "--uninstall"):
            with self.subTest(action):
                sb = self.machine_with_setup()
                # The restart finds the program by name.
                env = {"PATH": "/opt/zem/bin:" + os.environ.get("PATH", "/usr/bin:/bin")}
                with HttpServer(REPOS["self_update"]) as http:
                    address = http.url("/")
                    result = sb.run_setup(action, "-r", address, "-v", "1", env=env)
                self.assertEqual(result.returncode, 0, result.out + result.err)
                self.assertIn("# Need to upgrade installer, next updates are available\n\t6.0-296\n", result.out)
                # The restarted build does what was asked: this run tells of the self-update alone.
                self.assertIn("\n# The zem-setup program successfully performed self-update.\nzem-setup will now be "
                              "restarted to continue install/upgrade the 'Brannock Zemlane'.\n", result.out)
                self.assertNotIn("successfully installed", result.out)
                self.assertNotIn("successfully uninstalled", result.out)
                self.assertIn("# Starting zem-setup after self-update\n", result.out)
                self.assertTrue(result.out.endswith(f"zem-setup 6.0-296 started with: {action} -r {address} -v 1\n"),
                                result.out[-300:])
                self.assertIn("zem-setup-6.0-296", self.packages(sb))
                self.assertNotIn("# STATE_GET_CURRENT_INSTALLATION", self.last_log(sb))
                # The process is replaced, but its log is complete.
                self.assertEqual(self.last_log(sb)[-1].rstrip("\n"), "# Starting zem-setup after self-update")

    def test_several_updates_ahead_install_the_whole_last_one(self):
        sb = self.machine_with_setup()
        self.rpm(sb, "-i", REPOS["setup-library_6.0-295"])
        env = {"PATH": "/opt/zem/bin:" + os.environ.get("PATH", "/usr/bin:/bin")}
        result = self.batch(sb, "self_update_twice", "--install", env=env)
        self.assertIn("# Need to upgrade installer, next updates are available\n\t6.0-296\n\t6.0-297\n", result.out)
        self.assertIn("zem-setup 6.0-297 started with: --install", result.out)
        self.assertEqual(self.packages(sb), ["zem-setup-6.0-297", "zem-setup-lib-6.0-296"])

    def test_prevented_by_the_setting_and_by_the_cached_repository(self):
        sb = self.machine_with_setup()
        env = {"PATH": "/opt/zem/bin:" + os.environ.get("PATH", "/usr/bin:/bin")}
        result = self.batch(sb, "self_update", "--install", "skip_self_update_check=yes", env=env)
        self.assertNotIn("Need to upgrade installer", result.out)
        result = sb.run_setup("--install", "-r", "cached", env=env)
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertNotIn("Need to upgrade installer", result.out)
        self.assertIn("zem-setup-6.0-295", self.packages(sb))

    def test_update_that_leaves_the_old_build_goes_on_without_a_restart(self):
        sb = self.machine_with_setup()
        # A restart would start this very program again.
        env = {"PATH": os.path.dirname(setup_program()) + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        product = ["zem-core-6.0-1", "zem-mn-6.0-1", "zem-setup-6.0-295", "zem-web-6.0-1"]
        # Each run meets the same content again, and each one does its job.
        for run in (1, 2):
            with self.subTest(run=run):
                result = self.batch(sb, "self_update_stuck", "--install", env=env, timeout=60)
                self.assertIn("# Need to upgrade installer, next updates are available\n\t6.0-296\n", result.out)
                self.assertIn("[WARNING] The self-update did not install version 6.0-296 of the setup program: the "
                              "installed version is 6.0-295; this run goes on with the build it has\n", result.out)
                self.assertNotIn("# Starting zem-setup after self-update", result.out)
                self.assertEqual(len(sb.log_files()), run)
                self.assertEqual(self.packages(sb), product)

    def test_failed_restart_tells_why_and_how_to_go_on(self):
        plain = "/usr/sbin:/usr/bin:/sbin:/bin"
        way_on = ("\nThe self-update is done: run zem-setup again the way it was started, with the same arguments, "
                  "to continue install/upgrade the 'Brannock Zemlane'.")
        # (case, repository, how the program is started, PATH, the new build, message)
        cases = [
            ("by its absolute path", "self_update", [setup_program()], plain, "6.0-296",
             "Failed to restart zem-setup after self-update: 'zem-setup' was not found in the absolute entries of "
             "PATH '/usr/sbin:/usr/bin:/sbin:/bin'." + way_on),
            # The old build beside it in a relative entry must not be started.
            ("as ./zem-setup", "self_update", ["./zem-setup"], ".:" + plain, "6.0-296",
             "Failed to restart zem-setup after self-update: 'zem-setup' was not found in the absolute entries of "
             "PATH '.:/usr/sbin:/usr/bin:/sbin:/bin'." + way_on),
            ("not startable", "self_update_foreign", [setup_program()], "/opt/zem/bin:" + plain, "6.0-299",
             "Failed to restart zem-setup after self-update: cannot execute '/opt/zem/bin/zem-setup': "
             "Exec format error." + way_on),
        ]
        for case, repository, program, path, build, message in cases:
            for framed in (False, True):
                with self.subTest(case, framed=framed):
                    sb = self.machine_with_setup()
                    mode = ["batch_mode=kqup2date"] if framed else []
                    with HttpServer(REPOS[repository]) as http:
                        command = [*program, "--install", "-r", http.url("/"), *mode]
                        result = sb.run(command, env={"PATH": path}, cwd=os.path.dirname(setup_program()))
                        self.assertEqual(result.returncode, 255, result.out + result.err)
                        if framed:
                            self.assertEqual(result.err, "")
                            error = parse_records(result.stdout)[-1]
                            self.assertEqual(error.type, "error")
                            self.assertEqual(error.xml().findtext("code"), "10201")
                            self.assertEqual(error.xml().findtext("message"), message)
                        else:
                            self.assertEqual(result.err, "[ERROR] " + message + "\n")
                            self.assertIn("\n# The zem-setup program successfully performed self-update.\n",
                                          result.out)
                        log = self.last_log(sb)
                        self.assertEqual(log[-2], "# Starting zem-setup after self-update")
                        self.assertEqual(log[-1].rstrip("\n"), "[ERROR] " + message)
                        self.assertEqual(len(sb.log_files()), 1)
                        self.assertEqual(self.packages(sb), ["zem-setup-" + build])
                        # The way on it names, taken.
                        again = sb.run(command, env={"PATH": path}, cwd=os.path.dirname(setup_program()))
                    self.assertEqual(again.returncode, 0, again.out + again.err)
                    self.assertLessEqual({"zem-core-6.0-1", "zem-mn-6.0-1", "zem-setup-" + build, "zem-web-6.0-1"},
                                         set(self.packages(sb)))

    def test_restarted_program_goes_on_even_when_still_behind(self):
        sb = self.machine_with_setup()
        env = {"PATH": "/opt/zem/bin:" + os.environ.get("PATH", "/usr/bin:/bin")}
        result = self.batch(sb, "self_update_behind_again", "--install", env=env, timeout=60)
        self.assertEqual(result.out.count("# Need to upgrade installer"), 1, result.out)
        self.assertEqual(result.out.count("# Starting zem-setup after self-update"), 1)
        self.assertEqual(len(sb.log_files()), 2)
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1", "zem-mn-6.0-1", "zem-setup-6.0-295", "zem-web-6.0-1"])
        # Only the restart skipped the check: the next run checks again.
        self.assertNotIn("skip_self_update_check", sb.read(SETTINGS_FILE))

    def test_listing_never_updates_the_setup_program(self):
        sb = self.machine_with_setup()
        result = self.batch(sb, "self_update", "--list")
        self.assertNotIn("Need to upgrade installer", result.out)
        self.assertEqual(self.packages(sb), ["zem-setup-6.0-295"])


class UninstallTest(RunCase):
    def test_removes_scripts_packages_and_cache(self):
        sb = self.machine()
        self.batch(sb, "first", "--install")
        self.script_log(sb)
        result = sb.run_setup("--uninstall", "-r", "cached")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(sb), [])
        self.assertEqual(self.states(sb), ["INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION",
                                           "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION", "UNINSTALL_COMPONENTS",
                                           "REMOVE_CACHED_REPO", "REMOVE_SETTINGS", "FINISHED"])
        self.assertEqual(self.script_log(sb), scripts(
            ("preuninstall", "zem-core", "6.0-1", "zem-core"),
            ("postuninstall", "zem-core", "6.0-1", "zem-core"),
            ("preuninstall", "zem-mn", "6.0-1", "zem-mn"),
            ("preuninstall", "zem-web", "6.0-1", "zem-web"),
            ("preuninstall", "zem-core", "6.0-1", "zem-core"),
            ("postuninstall", "zem-mn", "6.0-1", "zem-mn"),
            ("postuninstall", "zem-web", "6.0-1", "zem-web"),
            ("postuninstall", "zem-core", "6.0-1", "zem-core"),
            ("preuninstall", "zem-tools", "1.0-1", "zem-tools"),
            ("preuninstall", "zem-mn", "6.0-1", "zem-mn"),
            ("preuninstall", "zem-web", "6.0-1", "zem-web"),
            ("preuninstall", "zem-core", "6.0-1", "zem-core"),
            ("postuninstall", "zem-tools", "1.0-1", "zem-tools"),
            ("postuninstall", "zem-mn", "6.0-1", "zem-mn"),
            ("postuninstall", "zem-web", "6.0-1", "zem-web"),
            ("postuninstall", "zem-core", "6.0-1", "zem-core")))
        self.assertEqual(sb.listdir(CACHE), [])
        self.assertIn("\n# The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your "
                      "computer.\n", result.out)

    def test_machine_without_the_product_goes_straight_to_the_finish(self):
        sb = self.machine()
        self.batch(sb, "first", "--uninstall")
        self.assertEqual(self.states(sb), ["INIT", "CHECK_SELFUPDATE", "GET_CURRENT_INSTALLATION", "SHOW_SUMMARY",
                                           "SHOW_LICENSE", "SHOW_INSTALLED_VERSION", "SHOW_CHOOSE_ACTION",
                                           "FINISHED"])


class MetaPackageTest(RunCase):
    def test_component_without_files_installs_with_the_others_and_is_removed(self):
        sb = self.machine()
        result = self.batch(sb, "meta", "--install")
        self.assertEqual(result.err, "")
        self.assertEqual(self.packages(sb), ["zem-console-6.0-1", "zem-core-6.0-1", "zem-mn-6.0-7"])
        self.assertIn(("postinstall", "zem-console"), [tuple(line.split()[:2]) for line in self.script_log(sb)])
        self.assertEqual(self.cached_history(sb), [("1", "6.0-1")])

        # The installed meta-package is found again, so the next runs see the product.
        result = self.batch(sb, "meta", "--install")
        self.assertIn("# Brannock Zemlane installed versions:\n", result.out)
        self.assertEqual(sb.run_setup("--uninstall", "-r", "cached").returncode, 0)
        self.assertEqual(self.packages(sb), [])
        self.assertIn(("preuninstall", "zem-console"), [tuple(line.split()[:2]) for line in self.script_log(sb)])


class DependencyFailureTest(RunCase):
    def test_unmet_dependency_installs_and_records_nothing(self):
        sb = self.machine()
        result = self.batch(sb, "unresolvable", "--install", expect=255)
        self.assertTrue(result.err.startswith("[ERROR] Dependency check failed:"), result.err)
        self.assertIn("zem-missing-capability", result.err)
        self.assertEqual(self.packages(sb), [])
        self.assertFalse(sb.exists(CACHE + "product.xml"))
        self.assertIn("\n# The zem-setup program failed to install/update the 'Brannock Zemlane' software on your "
                      "computer.\n", result.out)


if __name__ == "__main__":
    unittest.main()
