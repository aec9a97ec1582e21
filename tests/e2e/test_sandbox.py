"""The sandbox looks like a fresh 32-bit machine, keeps what runs write, and leaks nothing."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from rpms import build_rpm  # noqa: E402
from sandbox import KERNEL_MODULE, Sandbox, binary_dir, host_snapshot  # noqa: E402
from servers import HttpServer  # noqa: E402

USAGE = (
    "USAGE: zem-setup [options]\n"
    "\n"
    "options:\n"
    "  -h | --help                              - display this message\n"
    "  -v | --verbose                           - verbose output\n"
    "  -r | --repository repository-address     - address of the repository\n"
    "                                             if <local> - than it is assumed that files are allready in download folder\n"
    "  -d | --downloaddir dir-path              - local directory where files from the repository will be downloaded\n"
    "  -l | --logdir dir-path\t\t\t\t\t- path to folder where logs will be stored\n"
    "  --nodeps                                 - if not empty, dependency check will be skipped\n"
    "\n"
    "batch mode options:\n"
    "  --install [-c components] [-u updates]   - perform installation/upgrade in batch mode\n"
    "  -c | --components 'list-of-componets'    - coma separated list of component to install\n"
    "  -u | --update version                    - version to install/upgrade to\n"
    "  --list                                   - list available updates and components\n"
    "  --uninstall                              - uninstall whole product\n"
)


class SandboxCase(unittest.TestCase):
    def setUp(self):
        self.host_before = host_snapshot()
        self.tmp = tempfile.mkdtemp(prefix="zem-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def sandbox(self, **kwargs) -> Sandbox:
        sb = Sandbox(**kwargs)
        self.addCleanup(sb.close)
        return sb

    def sh(self, sb, script, **kwargs):
        result = sb.run(["/bin/sh", "-c", script], **kwargs)
        self.assertEqual(result.returncode, 0, result.err)
        return result.out

    def assertHostUnchanged(self):
        self.assertEqual(host_snapshot(), self.host_before)


class MachineTest(SandboxCase):
    def test_machine_type(self):
        sb = self.sandbox()
        for arch, machine in [("i686", "i686"), (None, os.uname().machine)]:
            with self.subTest(arch=arch):
                self.assertEqual(self.sh(sb, "uname -m", arch=arch), machine + "\n")

    def test_release_files_are_exactly_those_given(self):
        sb = self.sandbox(release={"redhat-release": "CentOS release 5.4 (Final)\n",
                                   "brannock-release": "Brannock Cloud Server 6.0.0 (Build 12)\n"})
        out = self.sh(sb, "cat /etc/redhat-release /etc/brannock-release; test ! -e /etc/SuSE-release && echo none")
        self.assertEqual(out, "CentOS release 5.4 (Final)\nBrannock Cloud Server 6.0.0 (Build 12)\nnone\n")
        sb.remove("/etc/brannock-release")
        sb.write("/etc/SuSE-release", "SUSE Linux Enterprise Server 11 (i586)\n")
        out = self.sh(sb, "ls /etc | grep -e -release$")
        self.assertEqual(out, "SuSE-release\nos-release\nredhat-release\n")
        self.assertHostUnchanged()

    def test_host_and_domain_names_of_its_own(self):
        host = os.uname().nodename
        sb = self.sandbox(hostname="mn1", domainname="(none)")
        self.assertEqual(self.sh(sb, "hostname; domainname"), "mn1\n(none)\n")
        self.assertEqual(self.sh(self.sandbox(domainname="zem.example"), "hostname; domainname"),
                         f"{host}\nzem.example\n")
        self.assertEqual(os.uname().nodename, host)

    def test_host_files_can_be_hidden(self):
        sb = self.sandbox()
        sb.remove("/etc/hostname")
        self.assertEqual(self.sh(sb, "test -e /etc/hostname || echo hidden; head -c0 /etc/passwd"), "hidden\n")
        self.assertTrue(os.path.exists("/etc/hostname"))

    def test_proxy_variables_unset_and_home_private(self):
        sb = self.sandbox()
        os.environ["HTTP_PROXY"] = os.environ["ftp_proxy"] = "http://127.0.0.1:9"
        self.addCleanup(os.environ.pop, "HTTP_PROXY")
        self.addCleanup(os.environ.pop, "ftp_proxy")
        out = self.sh(sb, 'env | grep -i _proxy= ; echo "$HOME"; pwd')
        self.assertEqual(out, f"{sb.home}\n{sb.cwd}\n")


class FilesTest(SandboxCase):
    def test_placed_files_are_seen_and_written_files_kept(self):
        sb = self.sandbox()
        sb.write("/etc/opt/zem/setup/zem.xml", "<config/>\n", mode=0o600)
        sb.write(KERNEL_MODULE, b"")
        out = self.sh(sb, 'cat /etc/opt/zem/setup/zem.xml; stat -c %a /etc/opt/zem/setup/zem.xml;'
                          ' test -f "/lib/modules/$(uname -r)/extra/brannock/bnk_hypervisor.ko" && echo module;'
                          ' ls -A /var/log/zem /var/opt/zem /opt/zem 2>&1 | wc -l')
        self.assertEqual(out, "<config/>\n600\nmodule\n3\n")  # three "No such file" lines
        self.sh(sb, "mkdir -p /var/log/zem/setup /var/opt/zem/setup/downloads && echo run1 > /var/log/zem/setup/a.log")
        self.assertEqual(self.sh(sb, "cat /var/log/zem/setup/a.log"), "run1\n")  # a second run sees the first's files
        self.assertEqual(sb.log_files(), ["/var/log/zem/setup/a.log"])
        self.assertEqual(sb.read("/var/log/zem/setup/a.log"), "run1\n")
        self.assertEqual(sb.listdir("/var/opt/zem/setup"), ["downloads"])
        self.assertHostUnchanged()

    def test_a_clone_holds_what_the_machine_holds_and_goes_its_own_way(self):
        sb = self.sandbox(release={"redhat-release": "CentOS release 5.4 (Final)\n"})
        # Files of the overlay and of the private directories, and a host file hidden by a whiteout.
        self.sh(sb, "mkdir -p /etc/opt/zem /var/opt/zem/setup && echo a > /etc/opt/zem/a && echo b > /var/opt/zem/b"
                    " && rm /etc/hostname")
        twin = sb.clone()
        self.addCleanup(twin.close)
        seen = "cat /etc/opt/zem/a /var/opt/zem/b; test -e /etc/hostname || echo hidden; ls /etc/redhat-release"
        self.assertEqual(self.sh(twin, seen), "a\nb\nhidden\n/etc/redhat-release\n")
        self.sh(twin, "echo twin > /etc/opt/zem/a && rm /var/opt/zem/b && mkdir /var/opt/zem/setup/new")
        self.assertEqual(self.sh(sb, seen + "; ls /var/opt/zem/setup"), "a\nb\nhidden\n/etc/redhat-release\n")
        self.assertEqual(twin.read("/etc/opt/zem/a"), "twin\n")
        self.assertHostUnchanged()

    def test_plugin_and_ca_placement(self):
        built = os.path.join(self.tmp, "lib")
        os.makedirs(built)
        with open(os.path.join(built, "librpmhinge-4.18.so"), "wb") as f:
            f.write(b"\x7fELF")
        sb = self.sandbox()
        self.assertEqual(sb.install_plugin(built), ["/opt/zem/setup/lib/librpmhinge-4.18.so"])
        self.assertEqual(self.sh(sb, "ls /opt/zem/setup/lib"), "librpmhinge-4.18.so\n")

        repo = os.path.join(self.tmp, "repo")
        os.makedirs(repo)
        with open(os.path.join(repo, "a.rpm"), "wb") as f:
            f.write(b"payload")
        with HttpServer(repo, tls=True) as server:
            untrusted = sb.run(["curl", "-sS", "--create-dirs", "-o", "/var/opt/zem/a.rpm", server.url("/a.rpm")])
            self.assertEqual(untrusted.returncode, 60, untrusted.err)  # certificate not trusted
            sb.trust_ca(server.ca_file)
            self.sh(sb, f"curl -sS --create-dirs -o /var/opt/zem/a.rpm {server.url('/a.rpm')}")
        self.assertEqual(sb.read_bytes("/var/opt/zem/a.rpm"), b"payload")
        self.assertHostUnchanged()


class RpmDatabaseTest(SandboxCase):
    def test_database_is_private_to_the_sandbox(self):
        package = build_rpm(self.tmp, "zem-sandbox-test", "1.2", "3", files={"/opt/zem/test/hello": "hello\n"})
        sb = self.sandbox()
        self.assertEqual(self.sh(sb, "rpm --eval %_dbpath; rpm -qa"), "/var/lib/rpm\n")
        sb.init_rpmdb()
        self.sh(sb, f"rpm -i {package}")
        self.assertEqual(self.sh(sb, "rpm -qa; cat /opt/zem/test/hello"), "zem-sandbox-test-1.2-3.noarch\nhello\n")
        self.assertIn("rpmdb.sqlite", sb.listdir("/var/lib/rpm"))
        self.assertEqual(self.sh(self.sandbox(), "rpm -qa"), "")
        self.assertHostUnchanged()


class LeakTest(SandboxCase):
    def test_nothing_reaches_the_host(self):
        package = build_rpm(self.tmp, "zem-leak-test", files={"/opt/zem/x/file": "x\n"})
        sb = self.sandbox(release={"redhat-release": "CentOS release 6.3 (Final)\n"})
        self.sh(sb, "rpm --initdb && rpm -i " + package + " && rpm --initdb --dbpath ~/.rpmdb"
                " && mkdir -p /etc/opt/zem/setup /var/log/zem/setup /var/opt/zem/setup /lib/modules/x"
                " && echo s > /etc/opt/zem/setup/zem.xml && echo m >> /etc/rpm/macros"
                " && echo l > /var/log/zem/setup/l && echo d > /var/opt/zem/setup/d"
                " && echo c >> /etc/ssl/certs/ca-certificates.crt && rm -f /etc/hostname && touch /etc/new")
        self.assertTrue(sb.exists("/etc/new") and sb.exists("/opt/zem/x/file"))
        self.assertTrue(os.path.isdir(os.path.join(sb.home, ".rpmdb")))
        self.assertHostUnchanged()


class SetupProgramTest(SandboxCase):
    def test_help_prints_the_usage_text(self):
        sb = self.sandbox(release={"redhat-release": "CentOS release 5.4 (Final)\n"})
        result = sb.run_setup("--help")
        self.assertEqual(result.returncode, 255, result.err)
        self.assertTrue(result.out.startswith(USAGE), result.out)
        self.assertEqual(result.out[len(USAGE):].strip("\n"), "")
        self.assertEqual(sb.log_files(), [])
        self.assertEqual(sb.listdir("/var/log/zem"), [])
        self.assertTrue(os.path.isfile(os.path.join(binary_dir(), "zem-setup")))
        self.assertHostUnchanged()


if __name__ == "__main__":
    unittest.main()
