"""Whole runs of zem-setup against a repository served over HTTP."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sandbox import LOG_DIR, Sandbox, host_snapshot  # noqa: E402
from servers import HttpServer  # noqa: E402
from test_entry_point import CENTOS, log_texts  # noqa: E402
from test_product import write_repository  # noqa: E402


class UninstallTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        self.tmp = tempfile.mkdtemp(prefix="zem-runs-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_machine_without_the_product_goes_straight_to_the_finish(self):
        sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        served = os.path.join(self.tmp, "repo")
        write_repository(served, "zem_agent")
        with HttpServer(served) as http:
            result = sb.run_setup("--uninstall", "-r", http.url("/"))
        self.assertEqual((result.returncode, result.err), (0, ""))
        self.assertIn("# Brannock Zemlane is not installed\n", result.out)
        self.assertIn("# The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your "
                      "computer.\n", result.out)
        logs = sb.listdir(LOG_DIR)
        states = [t for t in log_texts(sb.read(LOG_DIR + "/" + logs[0])) if t.startswith("# STATE_")]
        self.assertEqual(states, ["# STATE_INIT", "# STATE_CHECK_SELFUPDATE", "# STATE_GET_CURRENT_INSTALLATION",
                                  "# STATE_SHOW_SUMMARY", "# STATE_SHOW_LICENSE", "# STATE_SHOW_INSTALLED_VERSION",
                                  "# STATE_SHOW_CHOOSE_ACTION", "# STATE_FINISHED"])
        self.assertEqual(sb.run(["rpm", "-qa"]).out, "")
        self.assertFalse(sb.exists("/etc/opt/zem/setup/cached_repo"))


if __name__ == "__main__":
    unittest.main()
