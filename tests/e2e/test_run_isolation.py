"""Runs among other runs and the programs they start: one run at a time on a
machine, also while a run restarts after its self-update, a log of its own
for every run that no other user may read and no later run takes over, and
configuration scripts that get nothing of the run but their standard streams
and a log complete up to their start."""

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
from sandbox import LOG_DIR, MachineCase, SETTINGS_FILE, binary_dir, log_texts, setup_program  # noqa: E402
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
# The new build of the setup program says when the restart is under way and
# goes on, starting the built program, once told to.
RESTART_HELD, RESTART_GO = "/var/opt/zem/restart.held", "/var/opt/zem/restart.go"
HOLDING_SETUP = Component(900, "ZEM Setup", "zem-setup", priority=5, executables=["/opt/zem/bin/zem-setup"],
                          files={"/opt/zem/bin/zem-setup": f"#!/bin/sh\n: > {RESTART_HELD}\ni=0\n"
                                 f"while [ ! -e {RESTART_GO} ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                 f'exec {setup_program()} "$@"\n'})
REPO = None
SELF_UPDATE_REPO = None
SETUP_6_0_295 = None
WORK = None


def setUpModule():
    global REPO, SELF_UPDATE_REPO, SETUP_6_0_295, WORK
    WORK = tempfile.mkdtemp(prefix="zem-isolation-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    server = Distributive(1, "Server", [PROBE])
    server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1"})
    REPO = os.path.join(WORK, "repo")
    write_repository(REPO, [server], shelf)
    setup = Distributive(9, "Setup", [HOLDING_SETUP])
    setup.branch("main").update("6.0", "295", "2013-01-01", {900: "6.0-295"})
    setup.branch("main").update("6.0", "296", "2013-05-01", {900: "6.0-296"})
    SELF_UPDATE_REPO = os.path.join(WORK, "self_update")
    write_repository(SELF_UPDATE_REPO, [server, setup], shelf, selfupdate=9)
    SETUP_6_0_295 = shelf.get(HOLDING_SETUP, "6.0-295")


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

    def test_lock_is_held_across_the_restart_after_a_self_update(self):
        sb = self.machine()
        sb.copy_in(SETUP_6_0_295, "/var/opt/zem/setup.rpm")
        self.assertEqual(sb.run(["rpm", "-i", "/var/opt/zem/setup.rpm"]).returncode, 0)
        with HttpServer(SELF_UPDATE_REPO) as http:
            # The restart finds the new build by name.
            argv, env = sb.command_line([setup_program(), "--install", "-r", http.url("")],
                                        {"PATH": "/opt/zem/bin:" + os.environ.get("PATH", "/usr/bin:/bin")})
            run = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            self.addCleanup(lambda: run.poll() is not None or (run.kill(), run.communicate()))
            wait_for(lambda: sb.exists(RESTART_HELD), "the restart")
            second = sb.run_beside(run.pid, [setup_program(), "--list", "-r", "http://127.0.0.1:1"])
            sb.write(RESTART_GO, "")
            out, err = run.communicate(timeout=120)
        out, err = out.decode(), err.decode()

        self.assertEqual(second.returncode, 255, second.out + second.err)
        self.assertRegex(second.err, r"^\n\[ERROR\] Another run holds the lock /var/opt/zem/setup/zem-setup\.lock "
                         rf"\(process {run.pid}, started ")
        # The restarted program holds its own run's lock and goes on.
        self.assertEqual(run.returncode, 0, out + err)
        self.assertEqual(err, "")
        self.assertEqual(out.count("# Starting zem-setup after self-update\n"), 1, out)
        self.assertIn("# The zem-setup program successfully installed/updated", out)
        result = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(sorted(result.out.split()), ["zem-core-6.0-1", "zem-setup-6.0-296"])
        self.assert_scripts_got_only_their_streams(sb)
        # With the restarted run gone the machine is free again.
        self.assertNotIn("Another run", sb.run_setup("--list", "-r", "http://127.0.0.1:1").err)

    def test_stop_signal_as_the_run_restarts_stops_the_restarted_run(self):
        sb = self.machine()
        sb.copy_in(SETUP_6_0_295, "/var/opt/zem/setup.rpm")
        self.assertEqual(sb.run(["rpm", "-i", "/var/opt/zem/setup.rpm"]).returncode, 0)
        # The new build goes straight on to the program.
        sb.write(RESTART_GO, "")
        env = {"PATH": "/opt/zem/bin:" + os.environ.get("PATH", "/usr/bin:/bin"),
               "LD_PRELOAD": os.path.join(binary_dir(), "tests", "plugins", "libstop_at.so"),
               "ZEM_STOP_AT_EXEC": "zem-setup"}
        with HttpServer(SELF_UPDATE_REPO) as http:
            result = sb.run_setup("--install", "-r", http.url(""), env=env)

        # The stop came as the program was replaced: the restarted run takes
        # it before it does anything.
        self.assertEqual(result.returncode, 143, result.out + result.err)
        self.assertEqual(result.out.count("# Starting zem-setup after self-update\n"), 1, result.out)
        logs = sorted(sb.log_files())
        self.assertEqual(len(logs), 2)
        self.assertEqual(log_texts(sb.read(logs[-1]))[-1].rstrip("\n"),
                         "[ERROR] Stopped by SIGTERM (signal 15); the run did not finish: run zem-setup again to finish "
                         "what it began")
        result = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(result.out.split(), ["zem-setup-6.0-296"])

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

    def assert_scripts_got_only_their_streams(self, sb):
        """Every probing script got the standard streams and nothing else of the run; its shells' names."""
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
        return shells

    def test_configuration_scripts_get_only_their_streams_and_the_log_so_far(self):
        sb = self.machine()
        with HttpServer(REPO) as http:
            result = sb.run_setup("--install", "-r", http.url(""))
        self.assertEqual(result.returncode, 0, result.out + result.err)
        for shell in self.assert_scripts_got_only_their_streams(sb):
            # The last thing the run logged before the script was its start.
            seen = log_texts(sb.read(f"{PROBES}/{shell}.log"))
            self.assertRegex(seen[-1], r"^\t\t\* LinuxHelper::execute_command - executing\n\t+ /bin/sh "
                                       r"/var/opt/zem/setup/downloads/\S+/zem-core-\w+\.sh --packages ")


if __name__ == "__main__":
    unittest.main()
