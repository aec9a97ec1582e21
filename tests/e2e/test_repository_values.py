"""Whole-program installations from a repository whose descriptions carry
numbers that do not fit, ids given twice in one file, a package without its
MD5 sum or two different packages under one file name: each run is refused
with a message naming what is wrong before any package is fetched, and
nothing is installed. One package id in the content files of two
distributives names a package of each, and both are installed; a package
size beyond 32 bits is read as it is written, and a history's distributive
id beyond 32 bits names no installed distributive in the cache."""

import hashlib
import os
import re
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
from sandbox import Sandbox, host_snapshot  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
DOWNLOADS = "/var/opt/zem/setup/downloads/linux/i386/"
LIBRARY = "linux/i386/library.xml"
HISTORY = "linux/i386/history.xml"
SERVER_CONTENT = "linux/i386/1/6.0-1/major/content.xml"
TOOLS_CONTENT = "linux/i386/2/1.0-1/major/content.xml"
CORE_FILE = "linux/i386/1/6.0-1/files/zem-core-6.0-1.noarch.rpm"
TOOLS_FILE = "linux/i386/2/1.0-1/files/zem-tools-1.0-1.noarch.rpm"
TOOLS_CORE_FILE = "linux/i386/2/1.0-1/files/zem-core-6.0-1.noarch.rpm"
INT_RANGE = "is not a whole number from -2147483648 to 2147483647"
SIZE_RANGE = "is not a whole number from 0 to 18446744073709551615"
EVERYTHING = ["zem-core-6.0-1", "zem-mn-6.0-1", "zem-tools-1.0-1"]
WORK = None
REPO = None
# Tools also carries the core library: one package file, one id, in both.
SHARED_REPO = None
# The life product by how its content files number their packages.
LIFE_REPOS = {}


def setUpModule():
    global WORK, REPO, SHARED_REPO
    WORK = tempfile.mkdtemp(prefix="zem-values-")
    REPO = os.path.join(WORK, "repo")
    SHARED_REPO = os.path.join(WORK, "shared")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    core = Component(223, "ZEM Core Library", "zem-core", priority=10)
    # The management server needs the core library.
    server = Distributive(1, "Server", [core, Component(220, "ZEM Management Server", "zem-mn", priority=20)])
    server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1"})
    tools_component = Component(218, "ZEM Tools", "zem-tools", priority=30)
    tools = Distributive(2, "Tools", [tools_component])
    tools.branch("main").update("1.0", "1", "2013-01-01", {218: "1.0-1"})
    write_repository(REPO, [server, tools], shelf, dependencies=[(223, 220)])
    tools = Distributive(2, "Tools", [tools_component, Component(224, "ZEM Tools Core", "zem-core", priority=30)])
    tools.branch("main").update("1.0", "1", "2013-01-01", {218: "1.0-1", 224: "6.0-1"})
    write_repository(SHARED_REPO, [server, tools], shelf, dependencies=[(223, 220)])
    for layout in ("per_file", "from_one"):
        LIFE_REPOS[layout] = os.path.join(WORK, "life-" + layout)
        write_repository(LIFE_REPOS[layout], life.PRODUCT, shelf, dependencies=life.DEPENDENCIES, package_ids=layout)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def package_size(name):
    return str(os.path.getsize(os.path.join(REPO, name)))


def package_md5(name):
    with open(os.path.join(REPO, name), "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def package_ids(repo, content):
    return {int(e.text) for e in ElementTree.parse(os.path.join(repo, content)).iter("package_id")}


class RepositoryValuesTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))

    def install_from(self, changes, copies=(), source=None):
        """A run of --install against a copy of the repository (source, REPO by
        default) with the changes, (file, pattern, replacement), each pattern
        found once, and the (source, target) files copied over others."""
        repo = tempfile.mkdtemp(prefix="repo-", dir=WORK)
        self.addCleanup(shutil.rmtree, repo, True)
        shutil.copytree(source or REPO, repo, dirs_exist_ok=True)
        for name, pattern, replacement in changes:
            path = os.path.join(repo, name)
            with open(path, encoding="utf-8") as f:
                content, found = re.subn(pattern, replacement, f.read())
            self.assertEqual(found, 1, f"{pattern} in {name}")
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
        for original, target in copies:
            shutil.copyfile(os.path.join(repo, original), os.path.join(repo, target))
        sb = self.sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        with HttpServer(repo) as http:
            result = sb.run_setup("--install", "-r", http.url("/"))
        listed = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(listed.returncode, 0, listed.err)
        # Packages and scripts: everything but the descriptions.
        fetched = sorted(os.path.relpath(os.path.join(directory, name), sb.path(DOWNLOADS))
                         for directory, _, names in os.walk(sb.path(DOWNLOADS))
                         for name in names if not name.endswith(".xml"))
        return result, sorted(listed.out.split()), fetched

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
                result, installed, fetched = self.install_from(changes, copies)
                self.assertEqual(result.returncode, 255, result.out + result.err)
                self.assertIn(message, result.err)
                self.assertNotIn("successfully installed", result.out)
                self.assertEqual(installed, [])
                self.assertEqual([name for name in fetched if name.endswith(".rpm")], [])

    def test_two_packages_under_one_file_name_are_refused_before_any_package_is_fetched(self):
        # Tools' own file of the core library's name is another package: of the
        # two, the transactions would install one without a word.
        result, installed, fetched = self.install_from(
            [(TOOLS_CONTENT, r"(zem-core-6\.0-1\.noarch\.rpm</file>\s*)<md5>[0-9a-f]+</md5>(\s*)<size>\d+</size>",
              rf"\g<1><md5>{package_md5(TOOLS_FILE)}</md5>\g<2><size>{package_size(TOOLS_FILE)}</size>")],
            [(TOOLS_FILE, TOOLS_CORE_FILE)], SHARED_REPO)
        self.assertEqual(result.returncode, 255, result.out + result.err)
        self.assertIn(f"[ERROR] The repository gives two different packages under one file name, '{CORE_FILE}' and "
                      f"'{TOOLS_CORE_FILE}' (their MD5 sums differ): only one of them could be installed\n",
                      result.err)
        self.assertNotIn("successfully installed", result.out)
        self.assertEqual(installed, [])
        self.assertEqual([name for name in fetched if name.endswith(".rpm")], [])

    def test_one_package_id_in_two_distributives_content_files(self):
        self.assertEqual(package_ids(SHARED_REPO, SERVER_CONTENT) & package_ids(SHARED_REPO, TOOLS_CONTENT), {1})
        cases = [
            # Each content file numbers its own packages: Tools' 1 is its tools, the server's its core library.
            ("two packages", REPO, [(TOOLS_CONTENT, "<package_id>3<", "<package_id>1<")]),
            ("the same package in both", SHARED_REPO, []),
        ]
        for name, source, changes in cases:
            with self.subTest(name):
                result, installed, fetched = self.install_from(changes, source=source)
                self.assertEqual(result.returncode, 0, result.out + result.err)
                self.assertIn("successfully installed", result.out)
                self.assertEqual(installed, EVERYTHING)
                self.assertIn("1/6.0-1/files/zem-core-6.0-1.noarch.rpm", fetched)

    def test_one_installation_takes_both_distributives_however_their_files_number_packages(self):
        # Every content file numbering from 1 gives Tools' packages the ids of the server's.
        for layout, meet in (("per_file", False), ("from_one", True)):
            with self.subTest(layout):
                self.assertEqual(bool(package_ids(LIFE_REPOS[layout], "linux/i386/1/6.2-1/major/content.xml") &
                                      package_ids(LIFE_REPOS[layout], "linux/i386/2/1.2-1/major/content.xml")), meet)
                machine = life.Machine(LIFE_REPOS[layout])
                self.addCleanup(machine.close)
                run = machine.batch("--install")
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertEqual(machine.packages(), {"zem-base": "6.0-1", "zem-core": "6.2-1", "zem-mn": "6.2-1",
                                                      "zem-kelvane": "6.0-1", "zem-tools": "1.1-1"})

    def test_cache_records_the_branch_of_the_installed_distributive_itself(self):
        # First in the history a decoy with the server's update on another
        # branch, whose id wrapped to 32 bits would be the server's.
        with open(os.path.join(REPO, HISTORY), encoding="utf-8") as f:
            server = re.search(r"<distributive>\s*<distributive_id>1<.*?</distributive>", f.read(), re.S).group(0)
        decoy = server.replace("<distributive_id>1<", "<distributive_id>4294967297<").replace(
            "<name>main</name>", "<name>decoy</name>")
        result, installed, _ = self.install_from([(HISTORY, "<distributives>", "<distributives>" + decoy)])
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(installed, EVERYTHING)
        cached = ElementTree.fromstring(self.sb.read_bytes("/etc/opt/zem/setup/cached_repo/" + HISTORY))
        branches = [(d.findtext("distributive_id"), d.findtext("branch/name")) for d in cached.iter("distributive")]
        self.assertEqual(branches, [("1", "main"), ("2", "main")])

    def test_package_size_beyond_32_bits_is_a_bound_and_not_wrapped(self):
        # 2 ** 32 + 1 wrapped to 32 bits would allow one byte.
        result, installed, _ = self.install_from(
            [(SERVER_CONTENT, f"<size>{package_size(CORE_FILE)}</size>", "<size>4294967297</size>")])
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertIn("successfully installed", result.out)
        self.assertEqual(installed, EVERYTHING)


if __name__ == "__main__":
    unittest.main()
