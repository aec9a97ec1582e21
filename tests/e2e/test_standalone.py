"""Whole-program runs from a medium: the program started beside an installer/
directory that holds its settings file, its plug-in, the descriptions and
scripts, with the packages in zem/; then the installed product removed from
the cached repository."""

import os
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from sandbox import SETTINGS_FILE, Sandbox, binary_dir, host_snapshot, log_texts, setup_program  # noqa: E402
from zemrepo import SCRIPT_LOG, Component, Distributive, PackageShelf, write_repository  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
CACHE = "/etc/opt/zem/setup/cached_repo/"
MEDIUM = "/opt/zem/medium/"
CORE = Component(223, "ZEM Core Library", "zem-core", priority=10)
MN = Component(220, "ZEM Management Server", "zem-mn", priority=20)
INSTALLED = "\n# The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n"

WORK = None
TREE = None


def setUpModule():
    global WORK, TREE
    WORK = tempfile.mkdtemp(prefix="zem-standalone-")
    TREE = os.path.join(WORK, "medium")
    server = Distributive(1, "Server", [CORE, MN])
    server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1"})
    write_repository(TREE, [server], PackageShelf(os.path.join(WORK, "rpms")), dependencies=[(223, 220)],
                     layout="standalone")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def settings(text):
    """name -> value of a settings file."""
    root = ElementTree.fromstring(text)
    return {variable.findtext("name"): variable.findtext("value") for variable in root.iter("variable")}


class StandaloneTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        self.sb = Sandbox(release=CENTOS)
        self.addCleanup(self.sb.close)
        self.sb.init_rpmdb()
        # Where the test scripts keep their log; a run from the medium downloads nothing there.
        os.makedirs(os.path.dirname(self.sb.path(SCRIPT_LOG)), exist_ok=True)

    def medium(self):
        """The program, its plug-in, its settings file and the repository tree below MEDIUM."""
        sb = self.sb
        sb.copy_in(setup_program(), MEDIUM + "zem-setup")
        for name in os.listdir(os.path.join(binary_dir(), "lib")):
            if name.startswith("librpmhinge-") and name.endswith(".so"):
                sb.copy_in(os.path.join(binary_dir(), "lib", name), MEDIUM + "installer/lib/" + name)
        sb.write(MEDIUM + "installer/zem.xml", "<?xml version=\"1.0\" encoding=\"utf8\"?>\n<config/>\n")
        for top, _, files in os.walk(TREE):
            for name in files:
                path = os.path.join(top, name)
                sb.copy_in(path, MEDIUM + os.path.relpath(path, TREE))

    def packages(self):
        result = self.sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(result.returncode, 0, result.err)
        return sorted(result.out.split())

    def script_log(self):
        lines = self.sb.read(SCRIPT_LOG).splitlines() if self.sb.exists(SCRIPT_LOG) else []
        if lines:
            self.sb.remove(SCRIPT_LOG)
        return lines

    def test_install_from_the_medium_then_uninstall_from_the_cache(self):
        sb = self.sb
        self.medium()
        # The machine's own settings, which a run from the medium must keep.
        sb.write(SETTINGS_FILE, "<?xml version=\"1.0\"?>\n<config>"
                 "<variable><name>repository</name><value>http://own.example/zem/</value></variable>"
                 "<variable><name>downloaddir</name><value>/srv/zem/downloads</value></variable></config>\n")
        result = sb.run([MEDIUM + "zem-setup", "--install"], cwd=MEDIUM)
        self.assertEqual((result.returncode, result.err), (0, ""), result.out)
        (log,) = sb.log_files()
        self.assertIn("Using local files located at '" + MEDIUM + "'", log_texts(sb.read(log)))
        self.assertEqual(self.packages(), ["zem-core-6.0-1", "zem-mn-6.0-1"])
        # The scripts come from the medium and get the packages' paths on it.
        core, mn = "zem/zem-core-6.0-1.noarch.rpm", "zem/zem-mn-6.0-1.noarch.rpm"
        self.assertEqual(self.script_log(), [
            f'preinstall zem-core 6.0-1 --packages "{core}"',
            f'postinstall zem-core 6.0-1 --packages "{core}"',
            f'preinstall zem-core 6.0-1 --packages "{core}"',
            f'preinstall zem-mn 6.0-1 --packages "{mn}"',
            f'postinstall zem-core 6.0-1 --packages "{core}"',
            f'postinstall zem-mn 6.0-1 --packages "{mn}"'])
        self.assertIn(INSTALLED, result.out)
        self.assertNotIn("Downloaded files are stored at", result.out)

        # The cache holds the descriptions without the medium's installer/ directory.
        for path in ["product.xml", "linux/i386/library.xml", "linux/i386/history.xml",
                     "linux/i386/1/6.0-1/major/content.xml", "linux/i386/1/6.0-1/hints/zem-mn-preuninstall.sh",
                     "linux/i386/1/6.0-1/hints/zem-core-postuninstall.sh"]:
            self.assertTrue(sb.exists(CACHE + path), path)
        self.assertFalse(sb.exists(CACHE + "installer"))
        # Nothing of the medium is kept as the machine's repository or download directory.
        saved = settings(sb.read(SETTINGS_FILE))
        self.assertEqual((saved.get("repository"), saved.get("downloaddir")),
                         ("http://own.example/zem/", "/srv/zem/downloads"))

        # The machine's own copy of the program, with its plug-in in the default place.
        sb.install_plugin()
        result = sb.run_setup("--uninstall", "-r", "cached")
        self.assertEqual((result.returncode, result.err), (0, ""), result.out)
        self.assertEqual(self.packages(), [])
        self.assertEqual(self.script_log(), [
            'preuninstall zem-core 6.0-1 --packages "zem-core"',
            'postuninstall zem-core 6.0-1 --packages "zem-core"',
            'preuninstall zem-mn 6.0-1 --packages "zem-mn"',
            'preuninstall zem-core 6.0-1 --packages "zem-core"',
            'postuninstall zem-mn 6.0-1 --packages "zem-mn"',
            'postuninstall zem-core 6.0-1 --packages "zem-core"'])
        self.assertEqual(sb.listdir(CACHE), [])


if __name__ == "__main__":
    unittest.main()
