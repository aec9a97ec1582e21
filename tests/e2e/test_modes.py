"""Whole installations in a hostile setting: under umask 000 no directory the
program creates is writable by group or others, links planted where it
writes are replaced, never written through, and an empty download or cache
directory is refused before anything is written."""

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


class HostileTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        work = tempfile.mkdtemp(prefix="zem-modes-")
        self.addCleanup(shutil.rmtree, work, True)
        self.repo = os.path.join(work, "repo")
        server = Distributive(1, "Server", [Component(220, "ZEM Management Server", "zem-mn")])
        server.branch("main").update("6.0", "1", "2013-01-01", {220: "6.0-1"})
        write_repository(self.repo, [server], PackageShelf(os.path.join(work, "rpms")))

    def machine(self):
        sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        return sb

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
                result = sb.run_setup("--install", "-r", "local", *args)
                self.assertEqual((result.returncode, result.err), (255, "[ERROR] %s\n" % message), result.out)
                log = log_texts(sb.read(sb.log_files()[-1]))
                self.assertIn("[ERROR] " + message, log)
                self.assertNotIn("# STATE_CHECK_SELFUPDATE", log)
                self.assertEqual(sb.listdir("/var/opt/zem"), ["setup"])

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
