"""Whole-program installations from a repository whose descriptions carry
numbers that do not fit, ids given twice or a package without its MD5 sum:
each run is refused with a message naming what is wrong, and nothing is
installed; a package size beyond 32 bits is read as it is written."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from sandbox import Sandbox, host_snapshot  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
DOWNLOADS = "/var/opt/zem/setup/downloads/linux/i386/"
LIBRARY = "linux/i386/library.xml"
HISTORY = "linux/i386/history.xml"
SERVER_CONTENT = "linux/i386/1/6.0-1/major/content.xml"
CORE_FILE = "linux/i386/1/6.0-1/files/zem-core-6.0-1.noarch.rpm"
TOOLS_FILE = "linux/i386/2/1.0-1/files/zem-tools-1.0-1.noarch.rpm"
INT_RANGE = "is not a whole number from -2147483648 to 2147483647"
SIZE_RANGE = "is not a whole number from 0 to 18446744073709551615"
EVERYTHING = ["zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1"]
WORK = None
REPO = None


def setUpModule():
    global WORK, REPO
    WORK = tempfile.mkdtemp(prefix="zem-values-")
    REPO = os.path.join(WORK, "repo")
    # The management server needs the core library.
    server = Distributive(1, "Server", [Component(223, "ZEM Core Library", "zem-core", priority=10),
                                        Component(220, "ZEM Management Server", "zem-mn", priority=20)])
    server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1"})
    tools = Distributive(2, "Tools", [Component(218, "ZEM Tools", "zem-tools", priority=30)])
    tools.branch("main").update("1.0", "1", "2013-01-01", {218: "1.0-1"})
    write_repository(REPO, [server, tools], PackageShelf(os.path.join(WORK, "rpms")), dependencies=[(223, 220)])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def package_size(name):
    return str(os.path.getsize(os.path.join(REPO, name)))


class RepositoryValuesTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))

    def install_from(self, changes, copies=()):
        """A run of --install against a copy of the repository with the changes,
        (file, pattern, replacement), each pattern found once, and the
        (source, target) files copied over others."""
        repo = tempfile.mkdtemp(prefix="repo-", dir=WORK)
        self.addCleanup(shutil.rmtree, repo, True)
        shutil.copytree(REPO, repo, dirs_exist_ok=True)
        for name, pattern, replacement in changes:
            path = os.path.join(repo, name)
            with open(path, encoding="utf-8") as f:
                content, found = re.subn(pattern, replacement, f.read())
            self.assertEqual(found, 1, f"{pattern} in {name}")
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
        for source, target in copies:
            shutil.copyfile(os.path.join(REPO, source), os.path.join(repo, target))
        sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        with HttpServer(repo) as http:
            result = sb.run_setup("--install", "-r", http.url("/"))
        listed = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(listed.returncode, 0, listed.err)
        return result, sorted(listed.out.split())

    def test_refused_before_anything_is_installed(self):
        core_size = f"<size>{package_size(CORE_FILE)}</size>"
        cases = [
            # Wrapped to 32 bits this id would merge Tools into Server.
            ("distributive id past int",
             [(LIBRARY, "<distributive_id>2<", "<distributive_id>4294967297<"),
              (HISTORY, "<distributive_id>2<", "<distributive_id>4294967297<")], (),
             f"Element 'distributive_id' of 'distributive' {INT_RANGE} in file {DOWNLOADS}library.xml"),
            ("distributive id given twice", [(LIBRARY, "<distributive_id>2<", "<distributive_id>1<")], (),
             f"Element 'distributive' of 'distributives' repeats the id 1 in file {DOWNLOADS}library.xml"),
            # 223 + 2 ** 32: the core library would drop out of the dependency.
            ("component id wrapping onto another",
             [(LIBRARY, "<component_id>223<", "<component_id>4294967519<")], (),
             f"Element 'component_id' of 'component' {INT_RANGE} in file {DOWNLOADS}library.xml"),
            ("component id past 64 bits",
             [(LIBRARY, "<required_component_id>223<", "<required_component_id>99999999999999999999<")], (),
             f"Element 'required_component_id' of 'component_dependency' {INT_RANGE} in file {DOWNLOADS}library.xml"),
            ("package id given twice", [(SERVER_CONTENT, "<package_id>2<", "<package_id>1<")], (),
             f"Element 'package' of 'install' repeats the id 1 in file {DOWNLOADS}1/6.0-1/major/content.xml"),
            # As an unsigned 32-bit number -1 would allow 4 GiB.
            ("negative package size", [(SERVER_CONTENT, core_size, "<size>-1</size>")], (),
             f"Element 'size' of 'package' {SIZE_RANGE} in file {DOWNLOADS}1/6.0-1/major/content.xml"),
            # Another package served under the core library's name.
            ("package without an MD5 sum",
             [(SERVER_CONTENT, r"(zem-core-6\.0-1\.noarch\.rpm</file>\s*)<md5>[0-9a-f]+</md5>", r"\1<md5/>"),
              (SERVER_CONTENT, core_size, f"<size>{package_size(TOOLS_FILE)}</size>")], [(TOOLS_FILE, CORE_FILE)],
             f"The repository gives no MD5 sum for package '{CORE_FILE}'"),
        ]
        for name, changes, copies, message in cases:
            with self.subTest(name):
                result, installed = self.install_from(changes, copies)
                self.assertEqual(result.returncode, 255, result.out + result.err)
                self.assertIn(message, result.err)
                self.assertNotIn("successfully installed", result.out)
                self.assertEqual(installed, [])

    def test_package_size_beyond_32_bits_is_a_bound_and_not_wrapped(self):
        # 2 ** 32 + 1 wrapped to 32 bits would allow one byte.
        result, installed = self.install_from(
            [(SERVER_CONTENT, f"<size>{package_size(CORE_FILE)}</size>", "<size>4294967297</size>")])
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertIn("successfully installed", result.out)
        self.assertEqual(installed, EVERYTHING)


if __name__ == "__main__":
    unittest.main()
