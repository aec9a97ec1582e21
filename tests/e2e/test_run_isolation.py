"""Runs among other runs and the programs they start: one run at a time on a
machine, a log of its own for every run that no other user may read and no
later run takes over, and configuration scripts that get nothing of the run
but their standard streams and a log complete up to their start."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime, timedelta

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from sandbox import LOG_DIR, MachineCase, SETTINGS_FILE, log_texts, setup_program  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import SCRIPT_TYPES, Component, Distributive, PackageShelf, write_repository  # noqa: E402

PROBES = "/var/opt/zem/probes"
# Every script of the component notes the descriptors a program it starts
# gets (the shell's own are closed for it) and the run log as it finds it.
PROBE_LINES = (f"mkdir -p {PROBES}\nls -l /proc/self/fd > {PROBES}/$$.fds\n"
               f"cat {LOG_DIR}/*_zem-setup.log > {PROBES}/$$.log\n")
PROBE = Component(223, "ZEM Core Library", "zem-core", priority=10,
                  script_tails={kind: PROBE_LINES for kind in SCRIPT_TYPES})
LIBRARY = "/linux/i386/library.xml"
LOCK_FILE = "/var/opt/zem/setup/zem-setup.lock"
REPO = None
WORK = None


def setUpModule():
    global REPO, WORK
    WORK = tempfile.mkdtemp(prefix="zem-isolation-")
    server = Distributive(1, "Server", [PROBE])
    server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1"})
    REPO = os.path.join(WORK, "repo")
    write_repository(REPO, [server], PackageShelf(os.path.join(WORK, "rpms")))


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def wait_for(condition, what, limit=60.0):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


class RunIsolationTest(MachineCase):
    def stalled_install(self, sb, http) -> subprocess.Popen:
        """A run that holds the lock while its transfer of the library stalls."""
        argv, env = sb.command_line([setup_program(), "--install", "-r", http.url("")])
        run = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: run.poll() is not None or (run.kill(), run.communicate()))
        # The run holds the lock before it asks for anything.
        wait_for(lambda: f"GET {LIBRARY} 200 -" in http.access_log(), "the first run's request")
        return run

    def test_second_run_is_refused_at_once_while_one_runs(self):
        sb = self.machine()
        earlier = sb.run_setup("--list", "-r", "http://127.0.0.1:1")
        self.assertEqual(earlier.returncode, 255, earlier.out + earlier.err)
        self.assertNotIn("Another run", earlier.err)
        with HttpServer(REPO, stall=[LIBRARY]) as http:
            first = self.stalled_install(sb, http)
            requests = http.access_log()
            second = sb.run_setup("--install", "-r", http.url(""))
            self.assertEqual(http.access_log(), requests, "the refused run asked the server")
        # The server's end ends the first run's stalled transfer.
        first.communicate(timeout=120)

        self.assertEqual(second.returncode, 255, second.out + second.err)
        self.assertEqual(second.out, "")
        self.assertRegex(second.err, r"^\n\[ERROR\] Another run holds the lock /var/opt/zem/setup/zem-setup\.lock "
                         rf"\(process {first.pid}, started \d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d\); "
                         r"one run at a time may change this machine\n$")
        self.assertEqual(len(sb.log_files()), 2, "the refused run wrote a log")
        self.assertFalse(sb.exists(SETTINGS_FILE))
        self.assertFalse(sb.exists(PROBES))
        # With the first run gone the machine is free again.
        self.assertEqual(sb.run_setup("--list", "-r", "http://127.0.0.1:1").returncode, 255)
        self.assertEqual(len(sb.log_files()), 3)

    def test_lock_holds_when_a_cleanup_removes_or_replaces_its_file(self):
        def replace(host):
            with open(host + ".new", "w") as f:
                f.write("not a holder\n")
            os.rename(host + ".new", host)

        cases = [("removed", os.unlink, "process unknown"), ("replaced", replace, "not a holder")]
        for name, clean_up, holder in cases:
            with self.subTest(name):
                sb = self.machine()
                # Both runs then see the same directory, not each an overlay of its own.
                os.makedirs(sb.path(os.path.dirname(LOCK_FILE)))
                with HttpServer(REPO, stall=[LIBRARY]) as http:
                    first = self.stalled_install(sb, http)
                    clean_up(sb.path(LOCK_FILE))
                    requests = http.access_log()
                    # Let in, it would stall like the first; this ends it soon.
                    second = sb.run_setup("--install", "-r", http.url(""), "transfer_timeout=5")
                    self.assertEqual(http.access_log(), requests, "the second run asked the server")
                first.communicate(timeout=120)
                self.assertEqual(second.returncode, 255, second.out + second.err)
                self.assertEqual(second.err, f"\n[ERROR] Another run holds the lock {LOCK_FILE} ({holder}); "
                                             "one run at a time may change this machine\n")
                self.assertFalse(sb.exists(PROBES))

    def test_runs_of_one_second_keep_their_logs_and_no_other_user_reads_them(self):
        sb = self.machine()
        # Whichever second the run starts in, a log of that name is there.
        now = datetime.now()
        planted = {}
        for offset in range(-2, 31):
            stamp = (now + timedelta(seconds=offset)).strftime("%y.%m.%d_%H.%M.%S")
            planted[f"{LOG_DIR}/{stamp}_zem-setup.log"] = f"earlier run {offset}\n"
        for path, text in planted.items():
            sb.write(path, text)
        result = sb.run(["/bin/sh", "-c", 'umask 000; exec "$@"', "sh", setup_program(),
                         "--list", "-r", "http://127.0.0.1:1"])
        self.assertEqual(result.returncode, 255, result.out + result.err)

        for path, text in planted.items():
            self.assertEqual(sb.read(path), text)
        # The first free second: the logs sort in the order of the runs.
        new = sorted(set(sb.log_files()) - set(planted))
        stamp = (now + timedelta(seconds=31)).strftime("%y.%m.%d_%H.%M.%S")
        self.assertEqual(new, [f"{LOG_DIR}/{stamp}_zem-setup.log"])
        self.assertIn(f"Using log file '{new[0]}'\n", result.out)
        self.assertIn("# zem-setup 6.0-295", log_texts(sb.read(new[0])))
        self.assertEqual(os.stat(sb.path(new[0])).st_mode & 0o777, 0o640)

    def test_configuration_scripts_get_only_their_streams_and_the_log_so_far(self):
        sb = self.machine()
        with HttpServer(REPO) as http:
            result = sb.run_setup("--install", "-r", http.url(""))
        self.assertEqual(result.returncode, 0, result.out + result.err)
        probes = sb.listdir(PROBES)
        shells = sorted(name[:-len(".fds")] for name in probes if name.endswith(".fds"))
        self.assertTrue(shells, probes)
        for shell in shells:
            descriptors = {}
            for line in sb.read(f"{PROBES}/{shell}.fds").splitlines():
                match = re.search(r" (\d+) -> (.*)$", line)
                if match:
                    descriptors[int(match.group(1))] = match.group(2)
            self.assertTrue({0, 1, 2} <= set(descriptors), descriptors)
            # Beyond the standard streams only the directory ls itself reads.
            others = [target for fd, target in descriptors.items() if fd > 2]
            self.assertEqual(len(others), 1, descriptors)
            self.assertRegex(others[0], r"^/proc/\d+/fd$")
            # The last thing the run logged before the script was its start.
            seen = log_texts(sb.read(f"{PROBES}/{shell}.log"))
            self.assertRegex(seen[-1], r"^\t\t\* LinuxHelper::execute_command - executing\n\t+ /bin/sh "
                                       r"/var/opt/zem/setup/downloads/\S+/zem-core-\w+\.sh --packages ")


if __name__ == "__main__":
    unittest.main()
