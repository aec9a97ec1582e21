"""Whole installations in a hostile setting: under umask 000 no directory the
program creates is writable by group or others, links planted where it
writes are replaced, never written through, a user's files beside what it
writes stay (only its own leftovers go), a package whose file name is as
long as the file system takes downloads and installs and a cache directory
with a long name is built, both beside them under a shortened name, a
download that cannot be created says why, and an empty download or cache
directory, or a cache directory that is the root or ends in "." or "..", is
refused before anything is written, and a relative cache directory is taken in the working directory."""

import hashlib
import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from sandbox import SETTINGS_FILE, Sandbox, host_snapshot, log_texts, setup_program  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
DOWNLOADS = "/var/opt/zem/setup/downloads"
PARTIAL = ".zem-setup-partial-"
STAGING = ".zem-setup-new-"
NAME_MAX = 255


def own_prefix(name: str, marker: str, reserve: int = 6) -> str:
    """How the program's partial or staging names beside name start: ".", the
    name and the marker; where that and reserve more bytes (the six template
    characters, an ending) pass NAME_MAX, the name is cut at a character's
    start and followed by "~" and the SHA-256 of the whole name in upper-case
    hexadecimal."""
    whole = "." + name + marker
    if len(whole.encode()) + reserve <= NAME_MAX:
        return whole
    digest = "~" + hashlib.sha256(name.encode()).hexdigest().upper()
    room = NAME_MAX - 1 - len(digest) - len(marker) - reserve
    return "." + name.encode()[:room].decode("utf-8", "ignore") + digest + marker


class HostileTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        self.work = tempfile.mkdtemp(prefix="zem-modes-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.shelf = PackageShelf(os.path.join(self.work, "rpms"))
        self.repo = self.repository("repo", "6.0-1")

    def repository(self, name: str, version_release: str, file_name: str = "") -> str:
        """One distributive whose update 6.0-1 carries zem-mn at version_release,
        in a file named file_name when given."""
        directory = os.path.join(self.work, name)
        server = Distributive(1, "Server", [Component(220, "ZEM Management Server", "zem-mn", file_names={
            version_release: file_name} if file_name else {})])
        server.branch("main").update("6.0", "1", "2013-01-01", {220: version_release})
        write_repository(directory, [server], self.shelf)
        return directory

    def machine(self):
        sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        return sb

    def packages(self, sb):
        result = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(result.returncode, 0, result.err)
        return sorted(result.out.split())

    def assert_refused_at_start(self, sb, result, message):
        """The run ended with the error, told on standard error and in its log, before its first step."""
        self.assertEqual((result.returncode, result.err), (255, "[ERROR] %s\n" % message), result.out)
        log = log_texts(sb.read(sb.log_files()[-1]))
        self.assertIn("[ERROR] " + message, log)
        self.assertNotIn("# STATE_CHECK_SELFUPDATE", log)

    def test_links_planted_at_a_download_and_in_the_cache_are_not_written_through(self):
        sb = self.machine()
        targets = {"/var/opt/zem/setup/downloads/linux/i386/library.xml": "/etc/victim-download",
                   "/etc/opt/zem/setup/cached_repo/product.xml": "/etc/victim-product",
                   "/etc/opt/zem/setup/cached_repo/linux/i386/history.xml": "/etc/victim-history"}
        for link, victim in targets.items():
            sb.write(victim, "precious\n")
            os.makedirs(os.path.dirname(sb.path(link)), exist_ok=True)
            os.symlink(victim, sb.path(link))
        with HttpServer(self.repo) as http:
            result = sb.run_setup("--install", "-r", http.url("/"))
        self.assertEqual(result.returncode, 0, result.out + result.err)
        for link, victim in targets.items():
            self.assertEqual(sb.read(victim), "precious\n", victim)
            self.assertFalse(os.path.islink(sb.path(link)), link)
        self.assertIn("<history", sb.read("/etc/opt/zem/setup/cached_repo/linux/i386/history.xml"))

    def test_only_the_programs_own_leftovers_of_what_it_writes_are_removed(self):
        # A download directory of the user's, with the cache in it: dot-files
        # of every shape a leftover could have, links named as the program's
        # own and another user's files so named stay; what a killed download
        # of the very file fetched or a killed cache refresh left goes.
        sb = self.machine()
        home = "/var/opt/zem/home"
        files = home + "/linux/i386/1/6.0-1/files"
        kept = [home + "/.config.backup", home + "/.bashrc.backup", home + "/.profile.before",
                # An earlier build's partial names, or anybody's.
                home + "/.vtcompat.xml.Ab12Cd", files + "/.zem-mn-6.0-1.noarch.rpm.Ab12Cd",
                home + "/.cache.new-backup/notes"]
        # The marker, but a tail that mkstemp does not make or an ending the
        # program does not add (partial files; staging directories with a
        # file in them), or another user's.
        partial = files + "/.zem-mn-6.0-1.noarch.rpm.zem-setup-partial-"
        staging = home + "/.cache.zem-setup-new-"
        marked = ([partial + tail for tail in ("Ab12Cde", "Ab-2Cd", "Ab12C.", "Ab12Cd")] +
                  [staging + tail for tail in ("Ab12Cde", "Ab12Cd.older", "Cd34Ef")])
        kept += [path if path.startswith(partial) else path + "/notes" for path in marked]
        for path in kept:
            sb.write(path, "the user's\n")
        for path in (partial + "Ab12Cd", staging + "Cd34Ef"):
            os.chown(sb.path(path), 65534, 65534)
        links = {home + "/.vtcompat.xml.zem-setup-partial-Ln12Ks": home + "/.config.backup",
                 files + "/.zem-mn-6.0-1.noarch.rpm.zem-setup-partial-Ln12Ks": home + "/.bashrc.backup",
                 home + "/.cache.zem-setup-new-Ln12Ks": home + "/.cache.new-backup"}
        for link, target in links.items():
            os.symlink(target, sb.path(link))
        leftovers = [home + "/.vtcompat.xml.zem-setup-partial-Qr34St",
                     files + "/.zem-mn-6.0-1.noarch.rpm.zem-setup-partial-Qr34St",
                     home + "/.cache.zem-setup-new-Qr34St", home + "/.cache.zem-setup-new-Qr34St.old"]
        for path in leftovers[:2]:
            sb.write(path, "half written\n")
        for path in leftovers[2:]:
            sb.write(path + "/linux/i386/history.xml", "half written\n")

        with HttpServer(self.repo) as http:
            for args in (["--list", "--vt", "MERV40"], ["--install"]):
                result = sb.run_setup(*args, "-r", http.url("/"), "-d", home, "cached_repo=" + home + "/cache/")
                self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertIn("<vtcompat", sb.read(home + "/vtcompat.xml"))
        self.assertTrue(sb.exists(files + "/zem-mn-6.0-1.noarch.rpm"))
        self.assertIn("<history", sb.read(home + "/cache/linux/i386/history.xml"))
        self.assertEqual([path for path in kept if not sb.exists(path) or sb.read(path) != "the user's\n"], [])
        self.assertEqual({link: os.readlink(sb.path(link)) for link in links if sb.exists(link)}, links)
        self.assertEqual([path for path in leftovers if sb.exists(path)], [])
        made = [name for name in sb.listdir(home) + sb.listdir(files) if "zem-setup" in name]
        self.assertEqual(sorted(made), sorted(os.path.basename(path) for path in [*links, *marked]))

    def test_packages_with_file_names_up_to_the_longest_install(self):
        # The partial file of a download is named 26 bytes longer than the
        # file: from 230 bytes on it takes a shortened name. A killed
        # download of the very file left one to remove; one of a file whose
        # name begins the same differs only in the digest and stays.
        files = DOWNLOADS + "/linux/i386/1/6.0-1/files/"
        cases = [(length, "1." + "x" * (length - len("zem-mn-6.0-1..noarch.rpm")), "")
                 for length in (229, 230, 254, 255)]
        # Two-byte characters from the 14th byte on: the shortened name is
        # cut before the one that its 165th byte belongs to.
        cases.append((254, "2", "zem-mn-6.0-2." + "\u00e9" * 115 + ".noarch.rpm"))
        for index, (length, release, file_name) in enumerate(cases):
            with self.subTest(length=length, file_name=file_name):
                name = file_name or "zem-mn-6.0-%s.noarch.rpm" % release
                self.assertEqual(len(name.encode()), length)
                repo = self.repository("long-%d" % index, "6.0-" + release, file_name)
                sb = self.machine()
                killed = files + own_prefix(name, PARTIAL) + "Ab12Cd"
                other = files + own_prefix(name[:-len("x.noarch.rpm")] + "y.noarch.rpm", PARTIAL) + "Ab12Cd"
                sb.write(killed, "half a package")
                sb.write(other, "the user's\n")
                with HttpServer(repo) as http:
                    result = sb.run_setup("--install", "-r", http.url("/"))
                self.assertEqual(result.returncode, 0, result.out + result.err)
                self.assertEqual(self.packages(sb), ["zem-mn-6.0-" + release])
                self.assertEqual(sorted(sb.listdir(files)), sorted([name, os.path.basename(other)]))
                self.assertEqual(sb.read(other), "the user's\n")

    def test_cache_directory_with_a_long_name_is_staged_under_a_shortened_name(self):
        # The longest name whose mark of an unfinished run beside it still
        # fits; its staging name, with ".old" after it, would not.
        name = "c" * 236
        parent = "/var/opt/zem/caches/"
        prefix = parent + own_prefix(name, STAGING, len("XXXXXX.old"))
        killed = [prefix + "Qr34St", prefix + "Qr34St.old"]
        other = parent + own_prefix(name[:-1] + "d", STAGING, len("XXXXXX.old")) + "Qr34St"
        sb = self.machine()
        for path in killed + [other]:
            sb.write(path + "/linux/i386/history.xml", "half written\n")
        with HttpServer(self.repo) as http:
            result = sb.run_setup("--install", "-r", http.url("/"), "cached_repo=" + parent + name + "/")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertIn("<history", sb.read(parent + name + "/linux/i386/history.xml"))
        self.assertEqual(sorted(sb.listdir(parent)), sorted([name, os.path.basename(other)]))
        self.assertEqual(sb.read(other + "/linux/i386/history.xml"), "half written\n")

    def test_relative_cache_directory_is_taken_in_the_working_directory(self):
        # Its parent is "."; the mark of the unfinished run beside it is
        # written and synced there too.
        sb = self.machine()
        with HttpServer(self.repo) as http:
            result = sb.run_setup("--install", "-r", http.url("/"), "cached_repo=cache/")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        with open(os.path.join(sb.cwd, "cache/linux/i386/history.xml")) as history:
            self.assertIn("<history", history.read())
        self.assertEqual(sorted(os.listdir(sb.cwd)), ["cache"])
        self.assertEqual(self.packages(sb), ["zem-mn-6.0-1"])

    def test_download_that_cannot_be_created_says_why(self):
        # The download directory is a link to nothing: no stale copy there
        # to remove, and nothing can be created in it.
        sb = self.machine()
        files = DOWNLOADS + "/linux/i386/1/6.0-1/files"
        os.makedirs(os.path.dirname(sb.path(files)))
        os.symlink("/var/opt/zem/nowhere", sb.path(files))
        with HttpServer(self.repo) as http:
            result = sb.run_setup("--install", "-r", http.url("/"))
        self.assertEqual((result.returncode, result.err),
                         (255, "[ERROR] Failed to open for writing file " + files +
                          "/zem-mn-6.0-1.noarch.rpm:\nNo such file or directory\n"), result.out)
        self.assertEqual(self.packages(sb), [])

    def test_empty_download_or_cache_directory_is_refused(self):
        # A local repository: a run that took the empty directory would only
        # look for /linux/i386/library.xml, never write there.
        download = "The download directory (setting 'downloaddir') must not be empty"
        cache = "The cache directory (setting 'cached_repo') must not be empty"
        cases = [("-d on the command line", None, ["-d", ""], download),
                 ("settings file", "downloaddir", [], download),
                 ("settings file", "cached_repo", ["-d", "/var/opt/zem/nothing"], cache)]
        for what, setting, args, message in cases:
            with self.subTest(what, setting=setting):
                sb = self.machine()
                if setting:
                    sb.write(SETTINGS_FILE, '<?xml version="1.0" encoding="utf8"?>\n<config><variable><name>%s'
                                            '</name><value></value></variable></config>\n' % setting)
                self.assert_refused_at_start(sb, sb.run_setup("--install", "-r", "local", *args), message)
                self.assertEqual(sb.listdir("/var/opt/zem"), ["setup"])

    def test_cache_directory_that_is_the_root_or_ends_in_a_dot_is_refused_before_anything_is_installed(self):
        # The cache is refreshed by a copy staged beside it, which beside the
        # root is inside it: the refresh would copy the machine into itself.
        # "/" is what a script's cached_repo=$DIR/ gives for an empty $DIR.
        # Beside a name ending in "." or "..", the copy would be inside the
        # cache as well.
        root = "The cache directory (setting 'cached_repo') must not be the root directory"
        dots = "The cache directory (setting 'cached_repo') must not end in '.' or '..'"
        root_names = sorted(os.listdir("/"))
        with HttpServer(self.repo) as http:
            for spelling, message in [("/", root), ("/var/opt/zem/to-root/", root),
                                      ("/var/opt/zem/setup/./", dots), ("/var/opt/zem/setup/cache/..", dots)]:
                with self.subTest(spelling):
                    sb = self.machine()
                    os.makedirs(sb.path("/var/opt/zem"), exist_ok=True)
                    os.symlink("/", sb.path("/var/opt/zem/to-root"))
                    result = sb.run_setup("--install", "-r", http.url("/"), "cached_repo=" + spelling)
                    self.assert_refused_at_start(sb, result, message)
                    self.assertEqual(self.packages(sb), [])
                    self.assertEqual(sb.listdir("/var/opt/zem"), ["setup", "to-root"])
                    self.assertEqual(sorted(os.listdir("/")), root_names)

    def test_directories_made_by_an_installation_under_umask_000(self):
        sb = self.machine()
        with HttpServer(self.repo) as http:
            result = sb.run(["/bin/sh", "-c", 'umask 000; exec "$0" --install -r "$1"', setup_program(),
                             http.url("/")])
        self.assertEqual(result.returncode, 0, result.out + result.err)

        made = []
        for top in ["/var/log/zem/setup", "/var/opt/zem/setup", "/etc/opt/zem"]:
            for directory, _, _ in os.walk(sb.path(top)):
                made.append(directory)
                mode = stat.S_IMODE(os.lstat(directory).st_mode)
                self.assertEqual(mode & 0o022, 0, f"{directory} is {mode:o}")
        self.assertTrue(any(d.endswith("/cached_repo/linux/i386/1/6.0-1/hints") for d in made), made)
        self.assertTrue(any(d.endswith("/downloads/linux/i386/1/6.0-1/major") for d in made), made)


if __name__ == "__main__":
    unittest.main()
