"""A whole installation under umask 000: no directory the program creates is
writable by group or others."""

import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from sandbox import Sandbox, host_snapshot, setup_program  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}


class UmaskTest(unittest.TestCase):
    def test_directories_made_by_an_installation_under_umask_000(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        work = tempfile.mkdtemp(prefix="zem-modes-")
        self.addCleanup(shutil.rmtree, work, True)
        server = Distributive(1, "Server", [Component(220, "ZEM Management Server", "zem-mn")])
        server.branch("main").update("6.0", "1", "2013-01-01", {220: "6.0-1"})
        write_repository(os.path.join(work, "repo"), [server], PackageShelf(os.path.join(work, "rpms")))

        sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        with HttpServer(os.path.join(work, "repo")) as http:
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
