"""Whole-program runs that stop half way: killed in a configuration script or
inside the RPM transaction, stopped by a signal in a script (which is told
once and waited for), in an install or erase transaction (whose configuration
scripts still run) or in a download, as a script is started or just before a
transaction (neither of which then runs), or out of space in the settings
directory while the cache is written. The next run says so and brings the
cache up to date with what is installed, so that a later uninstallation runs
the scripts of the installed versions. A stop that comes after the run's last
change (as the cache is swapped in, while the settings are saved) is no stop
half way: the run ends as finished."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from fullscreen import FullScreen  # noqa: E402
from sandbox import (SETTINGS_FILE, Sandbox, binary_dir, host_snapshot, log_texts, owed_components,  # noqa: E402
                     recorded_packages, setup_program)
from servers import HttpServer  # noqa: E402
from termdriver import ctrl  # noqa: E402
from rpms import build_rpm  # noqa: E402
from zemrepo import SCRIPT_LOG, Component, cached_history, Distributive, PackageShelf, write_repository  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_run_isolation import wait_for  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
CACHE = "/etc/opt/zem/setup/cached_repo/"
MARK = "/etc/opt/zem/setup/cached_repo.unfinished"


def kill_once(flag):
    """Shell text that kills the parent, the run, once: while the flag file exists."""
    return f'if [ -e {flag} ]; then rm -f {flag}; kill -9 $PPID; exit 0; fi\n'


def hold_once(flag):
    """Shell text that, once, says it is held (flag.held), notes each stop signal
    it gets in flag.told and goes on only when flag.go exists."""
    return (f'if [ -e {flag} ]; then rm -f {flag}; trap "echo told >> {flag}.told" INT TERM HUP; '
            f': > {flag}.held; while [ ! -e {flag}.go ]; do sleep 0.1; done; echo finished >> {flag}.told; fi\n')


# Counts each delivery: a shell's trap runs once for two signals that come
# close together, as a signal passed on after the terminal's would.
SIGNAL_NOTER = """\
import os, signal, sys
flag = sys.argv[1]
stops = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
signal.pthread_sigmask(signal.SIG_BLOCK, stops)
open(flag + ".held", "w").close()
def tell(text):
    with open(flag + ".told", "a") as told:
        told.write(text + "\\n")
# A run killed while it waits leaves no program behind.
parent = os.getppid()
while not os.path.exists(flag + ".go") and os.getppid() == parent:
    got = signal.sigtimedwait(stops, 0.05)
    if got:
        tell(signal.Signals(got.si_signo).name)
tell("finished")
"""


def note_signals_once(flag, closed_output=False):
    """Shell text that, once, becomes a program that says it is held (flag.held), writes the name of each
    stop signal it gets to flag.told and ends when flag.go exists; with closed_output it first sends its
    output to a file of its own, so that the run reads end of file on both streams while it waits."""
    redirect = f"exec >>{flag}.out 2>&1; " if closed_output else ""
    return f"if [ -e {flag} ]; then rm -f {flag}; {redirect}exec /usr/bin/python3 -c '{SIGNAL_NOTER}' {flag}; fi\n"


def stop_at(triggers):
    """The environment of a run that sends itself SIGTERM at the moments the triggers of
    tests/fixtures/plugins/stop_at.c name."""
    return {"LD_PRELOAD": os.path.join(binary_dir(), "tests", "plugins", "libstop_at.so"), **triggers}


KILL_IN_SCRIPT = "/var/opt/zem/kill-in-script"
KILL_IN_RPM = "/var/opt/zem/kill-in-rpm"
HOLD_IN_SCRIPT = "/var/opt/zem/hold-in-script"
QUIET_IN_SCRIPT = "/var/opt/zem/quiet-in-script"
HOLD_IN_RPM = "/var/opt/zem/hold-in-rpm"
HOLD_AFTER_RPM = "/var/opt/zem/hold-after-rpm"
HOLD_IN_ERASE = "/var/opt/zem/hold-in-erase"

# The first script of the installation can hold the run.
CORE = Component(223, "ZEM Core Library", "zem-core", priority=10,
                 script_tails={"preinstall": note_signals_once(HOLD_IN_SCRIPT) +
                               note_signals_once(QUIET_IN_SCRIPT, closed_output=True)})
MN = Component(220, "ZEM Management Server", "zem-mn", priority=20)
# The last script of the installation kills the run.
TOOLS = Component(218, "ZEM Tools", "zem-tools", priority=30, script_tails={"postinstall": kill_once(KILL_IN_SCRIPT)})
# The package's own scriptlets kill or hold the run inside the transaction
# that installs or erases it; its configuration after the transaction can
# hold the run as well.
WEB = Component(226, "ZEM Web Console", "zem-web", priority=20,
                script_tails={"postinstall": note_signals_once(HOLD_AFTER_RPM)},
                scriptlets={"post": kill_once(KILL_IN_RPM) + hold_once(HOLD_IN_RPM), "preun": hold_once(HOLD_IN_ERASE)})

REPOS = {}
WORK = None


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-interrupted-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    server = Distributive(1, "Server", [CORE, MN, WEB])
    main = server.branch("main")
    main.update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1", 226: "6.0-1"})
    main.update("6.1", "1", "2013-02-01", {220: "6.1-1"}, content="major minor")
    tools = Distributive(2, "Tools", [TOOLS])
    tools.branch("main").update("1.0", "1", "2013-01-01", {218: "1.0-1"})
    # What a real system has and the scriptlets need.
    REPOS["base"] = build_rpm(WORK, "base-system", provides=["/bin/sh"],
                              files={"/var/opt/zem/base-system/marker": ""})
    REPOS["repo"] = os.path.join(WORK, "repo")
    write_repository(REPOS["repo"], [server, tools], shelf, dependencies=[(223, 220)])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class BackgroundRun:
    """A run in the background: its output through pipes, or in a terminal of its own, where ^C reaches
    the whole foreground process group, the scripts that the run started included."""

    def __init__(self, test, command, terminal, env=None):
        self.screen = self.process = None
        if terminal:
            self.screen = FullScreen(test.sb, *command[1:])
            self.pid = self.screen.term.pid
        else:
            argv, env = test.sb.command_line(command, env)
            self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
            self.pid = self.process.pid
        test.addCleanup(self.close)

    def close(self):
        """Kills the run if it still runs."""
        if self.screen:
            self.screen.close()
            return
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def wait_until(self, condition, what):
        if self.screen:
            # The terminal is read meanwhile, so that the run's output never fills it.
            self.screen.term.wait_until(condition, what, 60)
            return
        wait_for(lambda: condition() or self.process.poll() is not None, what)
        if not condition():
            raise AssertionError(f"the run ended ({self.process.returncode}) before {what}")

    def running(self):
        if self.process:
            return self.process.poll() is None
        with open(f"/proc/{self.pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"

    def send_signal(self, number):
        """The signal: from the terminal (^C) for a run in one, else sent to the run alone."""
        if self.screen:
            assert number == signal.SIGINT
            self.screen.press(ctrl("c"))
        else:
            self.process.send_signal(number)

    def end(self, bound):
        """(exit status, standard output, standard error) once the run ended; fails after bound seconds.
        In a terminal both streams are the one output."""
        if self.screen:
            status = self.screen.finish(bound).status
            # The terminal echoes the ^C among the run's lines.
            return status, bytes(self.screen.term.output).decode().replace("\r\n", "\n").replace("^C", ""), ""
        try:
            out, err = self.process.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the run did not stop within {bound} s")
        return self.process.returncode, out.decode(), err.decode()


class InterruptedRunTest(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))
        self.sb = self.machine()
        self.http = HttpServer(REPOS["repo"])
        self.http.__enter__()
        self.addCleanup(self.http.__exit__, None, None, None)

    def machine(self):
        """A machine with the plug-in and what a real system has."""
        sb = Sandbox(release=CENTOS)
        self.addCleanup(sb.close)
        sb.install_plugin()
        sb.init_rpmdb()
        sb.copy_in(REPOS["base"], "/var/opt/zem/base-system.rpm")
        result = sb.run(["rpm", "-i", "/var/opt/zem/base-system.rpm"])
        self.assertEqual(result.returncode, 0, result.err)
        return sb

    def install(self, *args, expect=0, env=None):
        result = self.sb.run_setup("--install", "-r", self.http.url("/"), *args, env=env)
        self.assertEqual(result.returncode, expect, result.out + result.err)
        return result

    def packages(self):
        result = self.sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        return sorted(p for p in result.out.split() if not p.startswith("base-system-"))

    def script_log(self):
        lines = self.sb.read(SCRIPT_LOG).splitlines() if self.sb.exists(SCRIPT_LOG) else []
        if lines:
            self.sb.remove(SCRIPT_LOG)
        return lines

    def cached_history(self):
        return cached_history(self.sb.read_bytes(CACHE + "linux/i386/history.xml"))

    def cache_files(self):
        """Relative path to bytes of every file in the cache."""
        top = self.sb.path(CACHE)
        files = {}
        for directory, _, names in os.walk(top):
            for name in names:
                with open(os.path.join(directory, name), "rb") as f:
                    files[os.path.relpath(os.path.join(directory, name), top)] = f.read()
        return files

    def uninstall_scripts(self):
        """The removal from the cache: what it ran, per script type and package."""
        result = self.sb.run_setup("--uninstall", "-r", "cached")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(), [])
        return sorted({" ".join(line.split()[:3]) for line in self.script_log()})

    def killed_install(self, flag):
        """A fresh installation killed once; the log of the killed run."""
        self.sb.write(flag, "")
        killed = self.sb.run_setup("--install", "-r", self.http.url("/"))
        self.assertEqual(killed.returncode, -9, killed.out + killed.err)
        self.assertFalse(self.sb.exists(flag))
        self.assertTrue(self.sb.exists(MARK))
        self.assertFalse(self.sb.exists(CACHE + "product.xml"))
        return sorted(self.sb.log_files())[-1]

    def rerun_reports(self, killed_log):
        rerun = self.install()
        self.assertIn("[WARNING] The previous run did not finish; it was configuring 'ZEM Management Server', "
                      "'ZEM Core Library', 'ZEM Web Console', 'ZEM Tools' (its log: " + killed_log + ")\n",
                      rerun.out)
        self.assertFalse(self.sb.exists(MARK))
        self.script_log()

    SERVER_SCRIPTS = ["postuninstall zem-core 6.0-1", "postuninstall zem-mn 6.1-1", "postuninstall zem-web 6.0-1",
                      "preuninstall zem-core 6.0-1", "preuninstall zem-mn 6.1-1", "preuninstall zem-web 6.0-1"]

    def test_killed_in_a_configuration_script(self):
        killed_log = self.killed_install(KILL_IN_SCRIPT)
        self.assertEqual(self.packages(), ["zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1", "zem-web-6.0-1"])
        self.rerun_reports(killed_log)
        self.assertEqual(self.cached_history(), [("1", "6.1-1"), ("2", "1.0-1")])
        self.assertEqual(self.uninstall_scripts(), sorted(self.SERVER_SCRIPTS + [
            "postuninstall zem-tools 1.0-1", "preuninstall zem-tools 1.0-1"]))
        # The next run has nothing to report.
        self.assertNotIn("did not finish", self.install().out)

    def test_killed_inside_the_transaction(self):
        killed_log = self.killed_install(KILL_IN_RPM)
        # Killed by the package's own scriptlet: its configuration never ran.
        self.assertNotIn("postinstall zem-web 6.0-1", " ".join(self.script_log()))
        self.assertIn("zem-web-6.0-1", self.packages())
        self.rerun_reports(killed_log)
        self.assertEqual(self.cached_history()[0], ("1", "6.1-1"))
        self.assertTrue(set(self.SERVER_SCRIPTS) <= set(self.uninstall_scripts()))

    def start(self, *args, terminal=False, env=None):
        """A run in the background; env adds variables to one outside a terminal."""
        return BackgroundRun(self, [setup_program(), *args], terminal, env)

    def start_install(self, http, *settings, terminal=False):
        return self.start("--install", "-r", http.url("/"), *settings, terminal=terminal)

    def assert_refused_while_held(self, run):
        """A second run is refused: the stopping run still holds the machine."""
        second = self.sb.run_setup("--list", "-r", "http://127.0.0.1:1")
        self.assertEqual(second.returncode, 255, second.out + second.err)
        self.assertIn(f"Another run holds the lock /var/opt/zem/setup/zem-setup.lock (process {run.pid},", second.err)
        self.assertTrue(run.running(), "the run ended while its script or transaction ran")

    def assert_stopped(self, run, number, name, changed=True, bound=120):
        """The run's end after the stop, within bound seconds: status, the line in output and log, for an
        installation that changed the machine the mark for the next run, and a cache wherever the product
        has a package on the machine."""
        status, out, err = run.end(bound)
        self.assertEqual(status, 128 + number, out + err)
        line = (f"[ERROR] Stopped by {name} (signal {number}); the run did not finish: run zem-setup again to "
                "finish what it began")
        self.assertEqual(out.splitlines()[-1], line, out)
        log = self.sb.read(sorted(self.sb.log_files())[-1])
        self.assertEqual(log.splitlines()[-1].split("\t", 1)[1], line, log)
        self.assertEqual(self.sb.exists(MARK), changed)
        self.assertEqual(self.sb.exists(CACHE + "product.xml"), bool(self.packages()))
        return out

    def partial_files(self):
        top = self.sb.path("/var/opt/zem/setup/downloads")
        return sorted(name for _, _, names in os.walk(top) for name in names if name.startswith("."))

    def test_stop_signal_reaches_the_script_once_and_the_run_waits_for_it(self):
        cases = [
            # (what, the script's flag, signal, sent by the terminal)
            ("SIGTERM, a script that writes to the run", HOLD_IN_SCRIPT, signal.SIGTERM, False),
            ("SIGTERM, a script that closed its output", QUIET_IN_SCRIPT, signal.SIGTERM, False),
            # The terminal sends it to the script itself; the run passes on nothing more.
            ("^C on the terminal of the run", HOLD_IN_SCRIPT, signal.SIGINT, True),
        ]
        for what, flag, number, terminal in cases:
            with self.subTest(what):
                self.script_log()
                for ending in [".held", ".told", ".go"]:
                    if self.sb.exists(flag + ending):
                        self.sb.remove(flag + ending)
                self.sb.write(flag, "")
                with self.start_install(self.http, terminal=terminal) as run:
                    run.wait_until(lambda: self.sb.exists(flag + ".held"), "the held preinstall script")
                    run.send_signal(number)
                    run.wait_until(lambda: self.sb.exists(flag + ".told"), "the signal to reach the script")
                    self.assert_refused_while_held(run)
                    self.sb.write(flag + ".go", "")
                    out = self.assert_stopped(run, number, signal.Signals(number).name)
                self.assertEqual(self.sb.read(flag + ".told").split(), [signal.Signals(number).name, "finished"])
                self.assertNotIn("got signal", out)
                # Stopped before the first transaction: nothing was installed.
                self.assertEqual([line.split(" --")[0] for line in self.script_log()], ["preinstall zem-core 6.0-1"])
                self.assertEqual(self.packages(), [])
        self.rerun_reports(sorted(self.sb.log_files())[-1])

    def test_stop_signal_once_the_transaction_began_is_taken_after_its_configuration(self):
        cases = [
            # (what, where the run is held when the signal comes, signal)
            ("SIGHUP in the transaction", HOLD_IN_RPM, signal.SIGHUP),
            ("SIGTERM in a script after the transaction", HOLD_AFTER_RPM, signal.SIGTERM),
        ]
        for what, held_in, number in cases:
            with self.subTest(what):
                self.sb = self.machine()
                self.sb.write(HOLD_IN_RPM, "")
                self.sb.write(HOLD_AFTER_RPM, "")
                with self.start_install(self.http) as run:
                    for hold in [HOLD_IN_RPM, HOLD_AFTER_RPM]:
                        run.wait_until(lambda: self.sb.exists(hold + ".held"), "the run held in " + hold)
                        if hold == held_in:
                            run.send_signal(number)
                        self.assert_refused_while_held(run)
                        self.sb.write(hold + ".go", "")
                    self.assert_stopped(run, number, signal.Signals(number).name)
                # The scripts after the transaction run untold.
                self.assertEqual(self.sb.read(HOLD_AFTER_RPM + ".told").split(), ["finished"])
                killed_log = sorted(self.sb.log_files())[-1]
                self.assertIn("RPM transaction successfully finished", self.sb.read(killed_log))
                # Priority 20 is configured as a run without the stop would
                # have configured it; priority 30 (Tools) never starts.
                self.assertEqual([line.split(" --")[0] for line in self.script_log()], [
                    "preinstall zem-core 6.0-1", "postinstall zem-core 6.0-1",
                    "preinstall zem-core 6.0-1", "preinstall zem-web 6.0-1", "preinstall zem-mn 6.1-1",
                    "postinstall zem-core 6.0-1", "postinstall zem-web 6.0-1", "postinstall zem-mn 6.1-1"])
                self.assertEqual(self.packages(), ["zem-core-6.0-1", "zem-mn-6.1-1", "zem-web-6.0-1"])
                self.rerun_reports(killed_log)
                self.assertEqual(self.cached_history()[0], ("1", "6.1-1"))

    def test_stop_signal_in_an_erase_transaction_is_taken_after_its_clean_up(self):
        self.install()
        self.script_log()
        self.sb.write(HOLD_IN_ERASE, "")
        with self.start("--uninstall", "-r", "cached") as run:
            run.wait_until(lambda: self.sb.exists(HOLD_IN_ERASE + ".held"), "the held package scriptlet")
            run.send_signal(signal.SIGTERM)
            self.assert_refused_while_held(run)
            self.sb.write(HOLD_IN_ERASE + ".go", "")
            # The uninstall owes the rest: its mark stays.
            self.assert_stopped(run, 15, "SIGTERM")
        # The scripts after the erase of priority 20 ran; priority 30 (Tools) never starts.
        self.assertEqual([line.split(" --")[0] for line in self.script_log()], [
            "preuninstall zem-core 6.0-1", "postuninstall zem-core 6.0-1",
            "preuninstall zem-mn 6.1-1", "preuninstall zem-web 6.0-1", "preuninstall zem-core 6.0-1",
            "postuninstall zem-mn 6.1-1", "postuninstall zem-web 6.0-1", "postuninstall zem-core 6.0-1"])
        self.assertEqual(self.packages(), ["zem-tools-1.0-1"])
        self.assertEqual(self.uninstall_scripts(), ["postuninstall zem-tools 1.0-1", "preuninstall zem-tools 1.0-1"])

    def test_stop_signal_as_a_script_or_transaction_is_about_to_start_stops_before_it(self):
        cases = [
            # (what, the run, when SIGTERM comes, packages left, scripts that ran)
            # The child of the run gets the stop passed on with the exec still ahead of it.
            ("passed on to the first script as it is started", ["--install", "-r", self.http.url("/")],
             {"ZEM_STOP_AT_SCRIPT": "zem-core-preinstall.sh"}, [], []),
            # The log line after the last script before priority 20's transaction, echoed at verbosity 20.
            ("after the last script before an install transaction", ["--install", "-v", "20", "-r", self.http.url("/")],
             {"ZEM_STOP_AT_OUTPUT": "ZEMHintExecutor::execute_hint - "
                                    "/var/opt/zem/setup/downloads/linux/i386/1/6.1-1/hints/zem-mn-preinstall.sh"},
             ["zem-core-6.0-1"],
             ["preinstall zem-core 6.0-1", "postinstall zem-core 6.0-1",
              "preinstall zem-core 6.0-1", "preinstall zem-web 6.0-1", "preinstall zem-mn 6.1-1"]),
            # The same before the erase of priority 10, the first to go.
            ("after the last script before an erase transaction", ["--uninstall", "-v", "20", "-r", "cached"],
             {"ZEM_STOP_AT_OUTPUT": "ZEMHintExecutor::execute_hint - /etc/opt/zem/setup/cached_repo/"
                                    "linux/i386/1/6.1-1/hints/zem-core-preuninstall.sh"},
             ["zem-core-6.0-1", "zem-mn-6.1-1", "zem-tools-1.0-1", "zem-web-6.0-1"],
             ["preuninstall zem-core 6.0-1"]),
        ]
        for what, args, stop, packages, scripts in cases:
            with self.subTest(what):
                self.sb = self.machine()
                erase = args[0] == "--uninstall"
                if erase:
                    self.install()
                    self.script_log()
                with self.start(*args, env=stop_at(stop)) as run:
                    # The uninstall, too, owes what it began.
                    out = self.assert_stopped(run, 15, "SIGTERM")
                self.assertNotIn("got signal", out)
                self.assertEqual([line.split(" --")[0] for line in self.script_log()], scripts)
                self.assertEqual(self.packages(), packages)

    def test_stop_signal_in_a_download_leaves_no_partial_file(self):
        files = "linux/i386/1/6.1-1/files/"
        # What a run killed outright left in the directory the download goes to.
        partial = ".zem-mn-6.1-1.noarch.rpm.zem-setup-partial-"
        leftover = "/var/opt/zem/setup/downloads/" + files + partial + "Ab12Cd"
        self.sb.write(leftover, "half a package")
        with HttpServer(REPOS["repo"], stall=["/" + files + "zem-mn-6.1-1.noarch.rpm"]) as http:
            # The stall would end the transfer only long after the bound below.
            run = self.start_install(http, "transfer_timeout=600")
            wait_for(lambda: [name for name in self.partial_files() if name.startswith(partial)
                              and name != os.path.basename(leftover)], "the partial download")
            self.assertFalse(self.sb.exists(leftover))
            run.send_signal(signal.SIGINT)
            # Stopped while the packages were fetched: nothing changed yet.
            self.assert_stopped(run, 2, "SIGINT", changed=False, bound=30)
        self.assertEqual(self.partial_files(), [])
        self.assertEqual(self.packages(), [])

    def test_stop_signal_after_the_last_change_ends_the_run_as_finished(self):
        warning = ("[WARNING] Stopped by SIGTERM (signal 15) after the run's last change to the machine; "
                   "the run keeps its outcome")
        # SIGTERM comes as the run renames the file into place.
        cases = [("the cache is swapped in", os.path.basename(CACHE.rstrip("/"))),
                 ("the settings are saved", os.path.basename(SETTINGS_FILE))]
        for moment, renamed in cases:
            with self.subTest(moment):
                self.sb = self.machine()
                result = self.install("-c", "ZEM Management Server", env=stop_at({"ZEM_STOP_AT_RENAME": renamed}))
                self.assertEqual(result.out.splitlines()[-1], warning, result.out[-2000:])
                log = log_texts(self.sb.read(sorted(self.sb.log_files())[-1]))
                self.assertEqual(log[-1].rstrip("\n"), warning)
                self.assertIn("<name>repository</name><value>%s</value>" % self.http.url("/"),
                              self.sb.read(SETTINGS_FILE))
                self.assertFalse(self.sb.exists(MARK))
                self.assertEqual(self.cached_history(), [("1", "6.1-1"), ("2", None)])

    def test_settings_directory_out_of_space_keeps_the_previous_cache(self):
        # A first installation of the management server alone gives a cache.
        self.install("-c", "ZEM Management Server")
        self.assertEqual(self.cached_history(), [("1", "6.1-1"), ("2", None)])
        first_cache = self.cache_files()

        # The second run adds Tools with the settings directory on a full
        # disk: a small file system over /etc/opt/zem with the settings and
        # the cache in it and a few pages left, enough for the run's mark only.
        keep = "/var/opt/zem/etc-opt-zem"
        script = f"""
            set -e
            mkdir -p /var/opt/zem/before {keep}
            cp -a /etc/opt/zem/. /var/opt/zem/before/
            mount -t tmpfs -o size=1m,mode=0755 tmpfs /etc/opt/zem
            cp -a /var/opt/zem/before/. /etc/opt/zem/
            dd if=/dev/zero of=/etc/opt/zem/filler bs=4k 2>/dev/null || true
            truncate -s -8k /etc/opt/zem/filler
            status=0
            "$0" --install -c "ZEM Tools" -r {self.http.url("/")} || status=$?
            rm -f /etc/opt/zem/filler
            cp -a /etc/opt/zem/. {keep}/
            exit $status
        """
        full = self.sb.run(["/bin/sh", "-c", script, setup_program()])
        self.assertEqual(full.returncode, 255, full.out + full.err)
        self.assertIn("No space left on device", full.err)
        self.assertIn("zem-tools-1.0-1", self.packages())
        # What the full disk held afterwards becomes the settings directory.
        etc = self.sb.path("/etc/opt/zem")
        shutil.rmtree(etc)
        shutil.copytree(self.sb.path(keep), etc, symlinks=True)
        self.sb.remove(keep)

        # The previous cache, whole; no half-written files. The record of what the product installed
        # took the tools, which are on the machine.
        after = self.cache_files()
        recorded = recorded_packages(after.pop("installed.xml").decode())
        first_cache.pop("installed.xml")
        self.assertEqual(after, first_cache)
        self.assertEqual(recorded["ZEM Tools"], ["zem-tools-1.0-1"])
        self.assertEqual(sorted(os.listdir(self.sb.path("/etc/opt/zem/setup"))),
                         ["cached_repo", "cached_repo.unfinished", "zem.xml"])
        self.assertEqual(owed_components(self.sb.read(MARK)), ["ZEM Tools"])

        self.script_log()
        rerun = self.install()
        self.assertIn("[WARNING] The previous run did not finish; it was configuring 'ZEM Tools'", rerun.out)
        self.assertEqual(self.cached_history(), [("1", "6.1-1"), ("2", "1.0-1")])
        self.assertIn("preuninstall zem-tools 1.0-1", self.uninstall_scripts())

    def test_mark_that_is_no_small_regular_file_is_not_read_but_replaced(self):
        secret = "/var/opt/zem/secret"
        self.sb.write(secret, "a log of someone else\nsecret line\n")
        cases = [
            ("FIFO", f"mkfifo {MARK}"),
            ("sparse 3 GB", f"truncate -s 3G {MARK}"),
            ("link", f"ln -s {secret} {MARK}"),
            ("directory", f"mkdir -p {MARK}/deeper"),
        ]
        for name, plant in cases:
            with self.subTest(name):
                planted = self.sb.run(["/bin/sh", "-c",
                                       f"rm -rf {MARK}; mkdir -p {os.path.dirname(MARK)} && {plant}"])
                self.assertEqual(planted.returncode, 0, planted.err)
                result = self.sb.run_setup("--list", "-r", self.http.url("/"), timeout=60)
                self.assertEqual(result.returncode, 0, result.out + result.err)
                self.assertIn(f"[WARNING] '{MARK}' is not a regular file of at most 1048576 bytes; it is replaced\n"
                              "[WARNING] The previous run did not finish\n", result.out)
                self.assertNotIn("secret", result.out)
                # A listing leaves the mark for the next installation.
                self.assertTrue(os.path.isfile(self.sb.path(MARK)) and not os.path.islink(self.sb.path(MARK)))
                self.assertEqual(self.sb.read(MARK), "\n")
                self.sb.remove(MARK)
        self.assertEqual(self.sb.read(secret), "a log of someone else\nsecret line\n")


if __name__ == "__main__":
    unittest.main()
