"""Whole-program batch runs of ZEM on machines with and without the maker's
virtualization products: the refusals of installations that do not fit the
machine, the warnings for requested components, and the closing note with
the machine's names."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from rpms import build_rpm  # noqa: E402
from sandbox import KERNEL_MODULE, LOG_DIR, Sandbox, binary_dir, host_snapshot  # noqa: E402
from servers import HttpServer  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}

MN_ON_CONTAINERS = ("ZEM Management Node should not be installed on top of node with virtualization technology.\n"
                    "You can create special container and install Management Node into it.")
MN_ON_VIRTUAL_MACHINES = ("ZEM Management Node should not be installed on top of node with virtualization "
                          "technology.\nYou can create special virtual machine and install Management Node into it.")
OUTDATED_ORV = ("ZEM Agent cannot be installed on node with non up-to-date ORV 4.0 installation. Please install "
                "ORV 4.0 HF12 and restart Brannock Zemlane setup.\n")
ZEM45_BETA = ("ZEM Agent cannot be installed on node with ZEM 4.5 Beta installation. Please uninstall ZEM 4.5 Beta "
              "and restart Brannock Zemlane setup.\n")
AGENT_ON_BARE = "ZEM Agent cannot be installed on top of node without virtualization technology.\n"

KELVANE_WARNING = ("[WARNING] Brannock Calderra Containers software is not installed or its version is not "
                   "suitable (should be at least 4.0 + update 400006), but component 'ZEM Kelvane' is selected to "
                   "be installed.")


def write_repository(directory: str, collection: str) -> None:
    """A repository of one distributive with the product's four components."""
    calls = [["--product", "zem"], ["--collection", collection],
             ["--distributive", "1", "Server"],
             ["--component", "219", "ZEM Kelvane", "major_package=zem-kelvane", "action=install"],
             ["--component", "220", "ZEM Management Server", "major_package=zem-mn", "action=install"],
             ["--component", "221", "ZEM Agent for Brannock Server", "major_package=zem-agent-bs", "action=install"],
             ["--component", "222", "ZEM Agent for Calderra", "major_package=zem-agent-ct", "action=install"],
             ["--branch", "main"], ["--update", "6.0", "1", "major", "date=2013-02-28"],
             ["--carries", "220", "6.0", "1"]]
    # Only components with packages in the content are offered; the files
    # themselves are never fetched by these tests.
    for component_id, package in [(219, "zem-kelvane"), (220, "zem-mn"), (221, "zem-agent-bs"), (222, "zem-agent-ct")]:
        calls.append(["--package", str(component_id), str(component_id), package + "-6.0-1.noarch.rpm"])
    command = [os.path.join(binary_dir(), "tests", "zem-repo-builder"), directory]
    for call in calls:
        command += call
    subprocess.run(command, check=True)


class ProductCase(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        self.tmp = tempfile.mkdtemp(prefix="zem-product-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def machine(self, packages=(), kernel_module=False, **names) -> Sandbox:
        """A CentOS machine with the plug-in, the packages (name, version, release) and the module file."""
        sb = Sandbox(release=CENTOS, **names)
        self.addCleanup(sb.close)
        try:
            sb.install_plugin()
        except FileNotFoundError:
            pass  # no plug-in built yet; the run then fails before detection
        sb.init_rpmdb()
        # Without files, as release packages that only mark a product often are.
        files = [build_rpm(self.tmp, name, version, release) for name, version, release in packages]
        if files:
            result = sb.run(["rpm", "-i", *files])
            self.assertEqual(result.returncode, 0, result.err)
        if kernel_module:
            sb.write(KERNEL_MODULE, "")
        return sb

    def run_batch(self, sb: Sandbox, collection: str, *args: str):
        served = os.path.join(self.tmp, "repo-" + collection)
        if not os.path.isdir(served):
            write_repository(served, collection)
        with HttpServer(served) as http:
            result = sb.run_setup("--install", "-r", http.url("/"), *args)
        return result

    def log(self, sb: Sandbox) -> str:
        logs = [n for n in sb.listdir(LOG_DIR)]
        self.assertEqual(len(logs), 1, logs)
        return sb.read(LOG_DIR + "/" + logs[0])


class RefusalTest(ProductCase):
    def test_installations_that_do_not_fit_the_machine(self):
        cases = [
            ("management node on TORQ", [("brannock-server-bm-release", "5.5.0", "1")], False, "zem_mn",
             MN_ON_CONTAINERS),
            ("management node on Brannock Server", [], True, "zem_mn", MN_ON_VIRTUAL_MACHINES),
            ("agent next to an outdated ORV 4.0",
             [("calderra-release", "4.6.0", "1"), ("calderra-tools", "4.0.0", "472")], False, "zem_agent",
             OUTDATED_ORV),
            ("agent next to ZEM 4.5 Beta", [("calderra-release", "4.6.0", "1"), ("zem-release", "4.5", "1195.6")],
             False, "zem_agent", ZEM45_BETA),
            ("agent on a bare machine", [], False, "zem_agent", AGENT_ON_BARE),
        ]
        for what, packages, module, collection, refusal in cases:
            with self.subTest(what):
                sb = self.machine(packages, module)
                result = self.run_batch(sb, collection)
                self.assertEqual(result.returncode, 255)
                self.assertEqual(result.err, "[ERROR] " + refusal + "\n")
                self.assertIn("\t[ERROR] " + refusal, self.log(sb))

    def test_waived_by_the_setting(self):
        sb = self.machine([("brannock-server-bm-release", "5.5.0", "1")])
        result = self.run_batch(sb, "zem_mn", "skip_virtualization_installed_check=yes")
        self.assertNotIn("should not be installed", result.err)


class WarningTest(ProductCase):
    def test_requested_kelvane_on_brannock_server(self):
        sb = self.machine(kernel_module=True)
        result = self.run_batch(sb, "zem_agent", "-c", "ZEM Kelvane")
        self.assertIn(KELVANE_WARNING + "\n", result.out)
        self.assertIn("\t" + KELVANE_WARNING + "\n", self.log(sb))
        self.assertIn("\t'ZEM Kelvane' - will install it\n", result.out)


class ClosingNoteTest(ProductCase):
    def test_login_address_names_the_machine(self):
        # The management server is installed already; the run has nothing
        # to do and ends with the closing note.
        for domain, name in [("(none)", "mn1"), ("zem.example", "zem.example")]:
            with self.subTest(domain=domain):
                sb = self.machine([("zem-mn", "6.0", "1")], hostname="mn1", domainname=domain)
                result = self.run_batch(sb, "zem_mn")
                self.assertEqual((result.returncode, result.err), (0, ""))
                self.assertIn("To log in to Brannock Zemlane Control Center, open http://" + name +
                              " in your browser.\n", result.out)


if __name__ == "__main__":
    unittest.main()
