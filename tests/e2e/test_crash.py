"""The crash test: a run of zem-setup killed (SIGKILL, as a power cut or an
out-of-memory kill) just before one of its own changes of the product's files
or the RPM database, then the same command again, must leave the machine that
the uncrashed run leaves; the whole uninstall after it must leave nothing of
the product. tests/fixtures/plugins/crash_at.c counts the changes and kills.

For each kind of run (a first installation, an update over 6.0-1, the
addition of a component, the whole uninstall) the prepared machine is made
once; an uncrashed run on a copy of it gives the trace of its changes, its end
state and the scripts it runs. Each point N then runs on a fresh copy: the run
killed at its N-th change, the command again (a plain --install after the
installing kinds), the whole uninstall; the judge reads the machine itself.
The run after the crash is held to the uncrashed run: its packages, one
header each, each script it ran at least once, and once more only where the
kill came after the script started and before the mark recorded its end. A
kill before the mark was first in place changed nothing but the downloads:
the run after it is held to the uncrashed run of its own command (the plain
--install after an addition). No temporary file of the program stays after
it or after the whole uninstall, but the partial download of a file that no
run after the crash fetched: the next download of that file removes it.

By default CrashPointsTest's points are the first and the last change of
each RPM transaction and of each script group, and every ZEM_CRASH_EVERY-th
change (default 100: about 150 points, the CI subset). Environment:
ZEM_CRASH_EVERY (1: every change), ZEM_CRASH_KIND (one kind),
ZEM_CRASH_POINT (those points only, comma-separated), ZEM_CRASH_JOBS
(processes, default one a core). scripts/crash runs every point.

ChosenPointsTest kills at points the uncrashed run's trace shows;
CrashAtTest checks the library itself, SubsetTest the choice of points."""

import collections
import concurrent.futures
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Sequence, Set, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
from life import BY_PACKAGE, CACHE, CONFIGURED, DOWNLOADS, MARK, Machine, cache_untruths  # noqa: E402
from sandbox import MachineCase, binary_dir  # noqa: E402
from zemrepo import SCRIPT_LOG  # noqa: E402

# ZEM_CRASH_LIBRARY: another build's, to judge a build that has none.
LIBRARY = os.environ.get("ZEM_CRASH_LIBRARY") or os.path.join(binary_dir(), "tests", "plugins", "libcrash_at.so")
COUNTED = ("/etc/opt/zem", "/var/opt/zem", "/opt/zem", "/var/lib/rpm")
NOT_COUNTED = ("/var/log/zem",)
RPM_DATABASE = "/var/lib/rpm"
# The packages' own files; /opt/zem/setup holds the program's plug-in.
PAYLOAD = "/opt/zem/"
PROGRAM_FILES = "/opt/zem/setup"
# Where no temporary file of the program may stay.
OWN_DIRECTORIES = ("/etc/opt/zem", "/var/opt/zem")
# A name that mkstemp made: a dot first, the six letters or digits it fills in last.
TEMPORARY = re.compile(r"^\..*[.-][A-Za-z0-9]{6}$")
# A download cut off: the next download of that file removes it.
PARTIAL = re.compile(r"^\..*\.zem-setup-partial-[A-Za-z0-9]{6}$")
RENAMES = ("rename", "renameat", "renameat2")
REMOVAL_SCRIPTS = ("preuninstall", "postuninstall")
KILLED = -9

EVERY = int(os.environ.get("ZEM_CRASH_EVERY") or "100")
JOBS = int(os.environ.get("ZEM_CRASH_JOBS") or os.cpu_count() or 1)
ONLY_KIND = (os.environ.get("ZEM_CRASH_KIND") or "").replace("-", " ")
ONLY_POINTS = {int(p) for p in (os.environ.get("ZEM_CRASH_POINT") or "").split(",") if p}
# The machines live in memory where it has a file system: their runs' syncs cost nothing there.
if os.access("/dev/shm", os.W_OK):
    tempfile.tempdir = "/dev/shm"


@dataclass(frozen=True)
class Kind:
    name: str
    prepare: Tuple[Tuple[str, ...], ...]
    command: Tuple[str, ...]
    again: Tuple[str, ...]


KINDS = (
    Kind("first installation", (), ("--install",), ("--install",)),
    Kind("update", (("--install", "-u", "6.0-1"),), ("--install",), ("--install",)),
    Kind("addition", (("--install",),), ("--install", "-c", life.AGENT_CT.name), ("--install",)),
    Kind("whole uninstall", (("--install",),), ("--uninstall",), ("--uninstall",)),
)


# -- the trace -------------------------------------------------------------------

@dataclass
class Change:
    number: int
    operation: str
    paths: Tuple[str, ...]

    def __str__(self):
        return f"#{self.number} {self.operation} {' '.join(self.paths)}"


@dataclass
class Trace:
    """The changes in order, with the scripts the program started between them ("exec") and the
    other commands ("command")."""
    events: List[object] = field(default_factory=list)  # Change, or (word, text)

    @staticmethod
    def read(path: str) -> "Trace":
        trace = Trace()
        if not os.path.exists(path):
            return trace
        with open(path) as lines:
            for line in lines:
                words = line.split()
                if words and words[0].isdigit():
                    trace.events.append(Change(int(words[0]), words[1], tuple(words[2:])))
                elif words:
                    trace.events.append((words[0], line[len(words[0]):].strip()))
        return trace

    def changes(self) -> List[Change]:
        return [e for e in self.events if isinstance(e, Change)]

    def change(self, number: int) -> Optional[Change]:
        return next((c for c in self.changes() if c.number == number), None)

    def cut_off(self, number: int) -> Optional[str]:
        """The script started before the change whose end the mark did not record before it: a kill
        at the change lets that script run again."""
        script = None
        for event in self.events:
            if isinstance(event, Change):
                if event.number == number:
                    return script
                if puts_mark(event):
                    script = None
            elif event[0] == "exec":
                script = event[1]
        return None

    def marked_before(self, number: int) -> bool:
        """Whether the mark was in place before the change."""
        return any(puts_mark(c) for c in self.changes() if c.number < number)

    def fetched(self) -> Set[str]:
        """The download templates of the files the run fetched."""
        return {c.paths[0] for c in self.changes()
                if c.operation == "mkostemp" and c.paths[0].endswith(".zem-setup-partial-XXXXXX")}


def puts_mark(change: Change) -> bool:
    return change.operation in RENAMES and change.paths[-1] == MARK


def in_transaction(change: Change) -> bool:
    return any(p == RPM_DATABASE or p.startswith(RPM_DATABASE + "/") or
               (p.startswith(PAYLOAD) and not p.startswith(PROGRAM_FILES + "/")) for p in change.paths)


def chosen_points(trace: Trace, every: int) -> List[int]:
    """The first and the last change of each RPM transaction (a run of consecutive changes of the
    database or the payload) and of the whole run, the changes right before and right after each
    group of scripts, and every every-th change."""
    changes = trace.changes()
    if not changes:
        return []
    points = {changes[0].number, changes[-1].number}
    points |= {c.number for c in changes if (c.number - 1) % every == 0}
    transaction: List[int] = []
    last_change: Optional[int] = None
    in_scripts = False
    for event in trace.events + [None]:
        if isinstance(event, Change) and in_transaction(event):
            transaction.append(event.number)
        elif transaction:
            points |= {transaction[0], transaction[-1]}
            transaction = []
        if isinstance(event, tuple) and event[0] == "exec":
            if not in_scripts and last_change is not None:
                points.add(last_change)
            in_scripts = True
        elif isinstance(event, Change):
            if in_scripts:
                points.add(event.number)
            in_scripts = False
            last_change = event.number
    return sorted(points)


def crash_environment(trace: str, at: int = 0) -> Dict[str, str]:
    return {"LD_PRELOAD": LIBRARY, "ZEM_CRASH_PATHS": ":".join(COUNTED), "ZEM_CRASH_EXCLUDE": ":".join(NOT_COUNTED),
            "ZEM_CRASH_AT": str(at), "ZEM_CRASH_TRACE": trace}


# -- reading the machine ---------------------------------------------------------

def headers(machine: Machine) -> Dict[str, List[str]]:
    """Each package of the product in the RPM database with the version of each of its headers."""
    # Read from outside: a sandbox's mounts cost more than the query.
    result = subprocess.run(["rpm", "--dbpath", machine.sb.path(RPM_DATABASE), "-qa", "--qf",
                             "%{NAME} %{VERSION}-%{RELEASE}\n"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError("rpm -qa failed: " + result.stderr)
    found: Dict[str, List[str]] = {}
    for line in result.stdout.splitlines():
        name, version = line.split()
        if name in BY_PACKAGE:
            found.setdefault(name, []).append(version)
    return found


def left_entries(machine: Machine) -> Set[str]:
    """Every file and directory below the program's own directories."""
    entries = set()
    for top in OWN_DIRECTORIES:
        for name in machine.sb.listdir(top):
            stack = [top + "/" + name]
            while stack:
                path = stack.pop()
                if path == SCRIPT_LOG:
                    continue
                entries.add(path)
                stack += [path + "/" + n for n in machine.sb.listdir(path)]
    return entries


def tops(paths: List[str]) -> List[str]:
    """The paths not below another of them, each with how many are below it."""
    shown = []
    for path in sorted(paths):
        if shown and path.startswith(shown[-1][0] + "/"):
            shown[-1][1] += 1
        else:
            shown.append([path, 0])
    return [f"{p} (and {n} below it)" if n else p for p, n in shown]


def script_name(path: str) -> Tuple[str, str]:
    """(type, package) of a configuration script's file, such as zem-core-postupgrade.sh."""
    package, _, kind = os.path.basename(path)[:-len(".sh")].rpartition("-")
    return kind, package


def last_error(run: life.Run) -> str:
    errors = [t.strip() for t in run.log if "[ERROR]" in t] or [run.err.strip()]
    return errors[-1].splitlines()[0] if errors and errors[-1] else "no error logged"


# -- one point -------------------------------------------------------------------

@dataclass
class Reference:
    """What the uncrashed run of a kind does and leaves."""
    before: Dict[str, str]  # the prepared machine's packages
    trace: Trace
    packages: Dict[str, str]
    scripts: collections.Counter
    left: Set[str]  # what its whole uninstall leaves below the program's directories
    # A kill before the mark was first in place changed nothing but the downloads: the run after it
    # is the uncrashed run of its own command. None where that is the kind's command.
    unmarked: Optional["Reference"] = None


@dataclass
class Outcome:
    number: int
    killed_at: str
    problems: List[Tuple[str, str]]


def run_kind(machine: Machine, args: Sequence[str], trace: str) -> Tuple[life.Run, List[Tuple[str, str, str]]]:
    """The run, traced uncrashed, and the scripts it ran."""
    run = machine.batch(*args, env=crash_environment(trace))
    return run, machine.scripts()


def temporaries(machine: Machine, fetched: Set[str]) -> List[str]:
    """The temporary files below the program's directories, but for the partial downloads of files
    that no run after the crash fetched again (fetched: their download templates)."""
    return sorted(p for p in left_entries(machine) if TEMPORARY.match(os.path.basename(p)) and not (
        PARTIAL.match(os.path.basename(p)) and p.startswith(DOWNLOADS + "/") and p[:-6] + "XXXXXX" not in fetched))


def next_second(since: float) -> None:
    """rpm names the temporary files of a transaction by the second it began: a run in the second
    of the kill finds the killed one's and fails, as no run after a real crash could."""
    while int(time.time()) == int(since):
        time.sleep(0.05)


class Point:
    """One point on its own copy of the prepared machine: the run killed there, the command again and
    the whole uninstall, each step adding what the judge finds wrong after it to problems."""

    def __init__(self, kind: Kind, machine: Machine, reference: Reference, work: str, number: int):
        self.kind, self.machine, self.reference, self.number = kind, machine, reference, number
        self.trace_file = os.path.join(work, f"trace.{number}")
        self.problems: List[Tuple[str, str]] = []  # (what failed, in a few words; the detail)
        self.killed_at = "(no such change)"
        self.cut_off: Optional[str] = None
        self.crashed_scripts: List[Tuple[str, str, str]] = []
        self.again_scripts: List[Tuple[str, str, str]] = []
        self.after_crash: Dict[str, List[str]] = {}
        self.held: Dict[str, List[str]] = {}
        self.never: List[Tuple[str, str, str]] = []
        self.fetched: Set[str] = set()

    def outcome(self) -> Outcome:
        return Outcome(self.number, self.killed_at, self.problems)

    def crash(self, run: Optional[Callable[[Machine], life.Run]] = None, what: str = "") -> bool:
        """The kind's command killed at the point, or the run given, which is killed some other way
        (what says how); whether it was killed."""
        if run:
            crashed = run(self.machine)
            self.killed_at = what
        else:
            crashed = self.machine.batch(*self.kind.command, env=crash_environment(self.trace_file, self.number))
        killed = time.time()
        self.crashed_scripts = self.machine.scripts()
        if crashed.status != KILLED:
            self.problems.append(("not killed", f"the run ended {crashed.status}, {last_error(crashed)}, before "
                                                f"{what or f'its change #{self.number}'}"))
            return False
        self.after_crash = headers(self.machine)
        if run:
            return True
        trace = Trace.read(self.trace_file)
        change = trace.change(self.number)
        self.killed_at = str(change)
        self.cut_off = trace.cut_off(self.number)
        if self.cut_off:
            self.killed_at += f" (after the script {os.path.basename(self.cut_off)} started, before the mark " \
                              "recorded its end)"
        if self.reference.unmarked and not trace.marked_before(self.number):
            self.reference = self.reference.unmarked
            self.killed_at += " (before the mark was first in place)"
        if in_transaction(change):
            next_second(killed)
        return True

    def again(self) -> None:
        """The command again, held to the uncrashed run."""
        again, self.again_scripts = run_kind(self.machine, self.kind.again, self.trace_file + ".again")
        self.fetched = Trace.read(self.trace_file + ".again").fetched()
        self.held = held = headers(self.machine)
        reference, problems = self.reference, self.problems
        if again.status != 0:
            problems.append(("run after the crash failed", f"the run after the crash ended {again.status}: "
                                                           f"{last_error(again)}"))
        for package, versions in sorted(held.items()):
            if len(versions) > 1:
                problems.append(("two headers of a package",
                                 f"the RPM database holds {package} {' and '.join(versions)}"))
        packages = {p: v[-1] for p, v in held.items()}
        if packages != reference.packages:
            problems.append(("RPM database not as uncrashed",
                             f"the RPM database holds {sorted(packages.items())}, the uncrashed run left "
                             f"{sorted(reference.packages.items())}"))
        ran = collections.Counter(self.crashed_scripts) + collections.Counter(self.again_scripts)
        self.never = sorted(set(reference.scripts) - set(ran))
        if self.never:
            problems.append(("scripts never ran", "never ran: " + ", ".join(" ".join(s) for s in self.never)))
        cut_off = script_name(self.cut_off) if self.cut_off else None
        extra = [f"{' '.join(script)} ran {times} times, {reference.scripts[script]} in the uncrashed run"
                 for script, times in sorted(ran.items())
                 if times - reference.scripts[script] > (1 if cut_off == script[:2] else 0)]
        if extra:
            problems.append(("scripts ran again", "; ".join(extra)))
        untrue = cache_untruths(self.machine, packages)
        if untrue:
            problems.append(("cache untrue after the run after the crash", "; ".join(untrue)))
        if again.status == 0 and self.machine.unfinished():
            problems.append(("mark after a finished run",
                             "the mark of an unfinished run stays after a run that ended 0"))
        temporary = temporaries(self.machine, self.fetched)
        if temporary:
            problems.append(("temporary files left after the run after the crash",
                             "left: " + ", ".join(tops(temporary))))

    def whole(self) -> None:
        """The whole uninstall after it: nothing of the product stays, every removal script owed ran."""
        machine, problems = self.machine, self.problems
        whole, whole_scripts = run_kind(machine, ("--uninstall",), self.trace_file + ".whole")
        fetched = self.fetched | Trace.read(self.trace_file + ".whole").fetched()
        if whole.status != 0:
            problems.append(("whole uninstall failed",
                             f"the whole uninstall ended {whole.status}: {last_error(whole)}"))
        remaining = headers(machine)
        if remaining:
            problems.append(("packages after the whole uninstall",
                             f"the whole uninstall leaves {sorted((p, ' '.join(v)) for p, v in remaining.items())}"))
        # Each removal script of each component some run installed, at the version it last had.
        last_held: Dict[str, str] = dict(self.reference.before)
        for state in (self.after_crash, self.held):
            last_held.update({p: v[-1] for p, v in state.items()})
        removed = set(self.crashed_scripts) | set(self.again_scripts) | set(whole_scripts)
        owed = sorted((type_, p, v) for p, v in last_held.items() for type_ in REMOVAL_SCRIPTS
                      if BY_PACKAGE[p].package == p and BY_PACKAGE[p].id in CONFIGURED)
        lost = [s for s in owed if s not in removed and s not in self.never]
        if lost:
            problems.append(("removal scripts lost", "never ran: " + ", ".join(" ".join(s) for s in lost)))
        cache, mark = machine.sb.exists(CACHE.rstrip("/")), machine.unfinished()
        if cache or mark:
            problems.append(("cache or mark after the whole uninstall", "the whole uninstall leaves " + " and ".join(
                n for n, there in (("the cache", cache), ("the mark", mark)) if there)))
        temporary = temporaries(machine, fetched)
        if temporary:
            problems.append(("temporary files left after the whole uninstall", "left: " + ", ".join(tops(temporary))))
        # The downloads are kept for later runs: a run after a crash may fetch what the uncrashed run did not.
        strange = sorted(p for p in left_entries(machine) - self.reference.left - set(temporary)
                         if not any(p.startswith(t + "/") for t in temporary + [DOWNLOADS]))
        if strange:
            problems.append(("entries an uncrashed run does not leave", "left: " + ", ".join(tops(strange))))


def judge_point(kind: Kind, prepared: Machine, reference: Reference, work: str, number: int) -> Outcome:
    point = Point(kind, prepared.clone(), reference, work, number)
    try:
        if point.crash():
            point.again()
            point.whole()
        return point.outcome()
    finally:
        point.machine.close()


# What a forked process of the pool judges: set before the pool starts.
POOL_TASK: Dict[str, object] = {}


def pool_point(number: int) -> Outcome:
    task = POOL_TASK
    return judge_point(task["kind"], task["prepared"], task["reference"], task["work"], number)


# -- the tests -------------------------------------------------------------------

def again_command(kind: Kind, numbers: Sequence[int]) -> str:
    script = os.path.relpath(os.path.abspath(__file__), os.environ.get("ZEM_SOURCE_DIR") or os.getcwd())
    return (f"ZEM_CRASH_KIND='{kind.name}' ZEM_CRASH_POINT={','.join(map(str, numbers))} "
            f"ZEM_BINARY_DIR={binary_dir()} ZEM_SOURCE_DIR={os.environ.get('ZEM_SOURCE_DIR', '.')} "
            f"/usr/bin/python3 {script} CrashPointsTest")


class CrashCase(MachineCase):
    """Runs on machines prepared from the life test's product, built once for the class."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zem-crash-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.repositories = life.build_products(cls.work)

    def prepared(self, kind: Kind, cleanup: Callable[..., None]) -> Machine:
        """A machine prepared for the kind, closed by the cleanup given."""
        machine = Machine(self.repositories["full"])
        cleanup(machine.close)
        for args in kind.prepare:
            run = machine.batch(*args)
            self.assertEqual(run.status, 0, f"{kind.name}: preparing with {' '.join(args)}: {last_error(run)}")
        machine.scripts()
        return machine

    def reference(self, kind: Kind, prepared: Machine, work: str, command: Sequence[str] = ()) -> Reference:
        """The uncrashed run of the kind's command (or of the one given), the command after it again and
        the whole uninstall, on a copy."""
        machine = prepared.clone()
        try:
            command = command or kind.command
            trace_file = os.path.join(work, "trace." + "_".join(command))
            run, scripts = run_kind(machine, command, trace_file)
            what = f"{kind.name}, uncrashed {' '.join(command)}"
            self.assertEqual(run.status, 0, f"{what}: {last_error(run)}")
            packages = machine.packages()
            again, again_scripts = run_kind(machine, kind.again, trace_file + ".again")
            self.assertEqual((again.status, again_scripts, machine.packages()), (0, [], packages),
                             f"{what}: the command again changes the machine")
            whole, _ = run_kind(machine, ("--uninstall",), trace_file + ".whole")
            self.assertEqual((whole.status, headers(machine)), (0, {}), f"{what}: the whole uninstall")
            left = left_entries(machine)
        finally:
            machine.close()
        unmarked = None if command != kind.command or kind.again == kind.command else \
            self.reference(kind, prepared, work, kind.again)
        return Reference(prepared.packages(), Trace.read(trace_file), packages, collections.Counter(scripts), left,
                         unmarked)


class CrashPointsTest(CrashCase):
    """Each kind of run killed at each chosen change."""

    def check_kind(self, kind: Kind):
        if ONLY_KIND and ONLY_KIND != kind.name:
            self.skipTest(f"ZEM_CRASH_KIND={ONLY_KIND}")
        work = tempfile.mkdtemp(prefix="zem-crash-", dir=self.work)
        prepared = self.prepared(kind, self.addCleanup)
        reference = self.reference(kind, prepared, work)
        total = len(reference.trace.changes())
        points = sorted(ONLY_POINTS) if ONLY_POINTS else chosen_points(reference.trace, EVERY)
        POOL_TASK.update(kind=kind, prepared=prepared, reference=reference, work=work)
        with concurrent.futures.ProcessPoolExecutor(min(JOBS, len(points) or 1),
                                                    mp_context=multiprocessing.get_context("fork")) as pool:
            outcomes = list(pool.map(pool_point, points))
        failed = [o for o in outcomes if o.problems]
        print(f"crash: {kind.name}: {total} changes, {len(points)} points run, {len(failed)} failed",
              file=sys.stderr, flush=True)
        if failed:
            self.fail(report(kind, total, failed))



# One test a kind: CrashPointsTest.test_update runs that kind alone.
for _kind in KINDS:
    setattr(CrashPointsTest, "test_" + _kind.name.replace(" ", "_"), lambda self, kind=_kind: self.check_kind(kind))


def report(kind: Kind, total: int, failed: List[Outcome]) -> str:
    """Each failing point with what failed, then the points grouped by what failed."""
    lines = [f"{kind.name}: {len(failed)} points fail of the {total} changes of the uncrashed run"]
    groups: Dict[str, Set[int]] = {}
    for outcome in failed:
        lines.append(f"{kind.name}, point {outcome.number}: killed at {outcome.killed_at}")
        lines += [f"    {detail}" for _, detail in outcome.problems]
        lines.append(f"    again: {again_command(kind, [outcome.number])}")
        for what, _ in outcome.problems:
            groups.setdefault(what, set()).add(outcome.number)
    lines.append(f"{kind.name}: what failed")
    for what, numbers in sorted(groups.items(), key=lambda g: -len(g[1])):
        lines.append(f"    {what} ({len(numbers)} point{'s' if len(numbers) > 1 else ''}): "
                     f"{' '.join(map(str, sorted(numbers)))}")
    return "\n".join(lines)


# -- chosen points ---------------------------------------------------------------

KIND = {k.name: k for k in KINDS}
# Over a machine that a full screen gave the first updates of both distributives, the plain
# --install upgrades the core library in the Server's transaction and the tools in a later one.
OVER_FIRST_UPDATES = Kind("update over 6.0-1 and 1.0-1", (), ("--install",), ("--install",))
FIRST_UPDATES = life.Plan(versions={life.SERVER.name: "6.0-1", life.TOOLKIT.name: "1.0-1"})
WAL = RPM_DATABASE + "/rpmdb.sqlite-wal"


def payload(package: str) -> str:
    """The one file of each package of the product."""
    return f"{PAYLOAD}{package}/version"


def found(trace: Trace, where: Callable[[Change], bool]) -> List[int]:
    """The numbers of the uncrashed run's changes that match."""
    numbers = [c.number for c in trace.changes() if where(c)]
    if not numbers:
        raise AssertionError("the uncrashed run has no such change")
    return numbers


def transactions(trace: Trace) -> List[List[Change]]:
    """The runs of consecutive changes of the RPM database or the payload."""
    runs: List[List[Change]] = [[]]
    for event in trace.events:
        if isinstance(event, Change) and in_transaction(event):
            runs[-1].append(event)
        elif runs[-1]:
            runs.append([])
    return [r for r in runs if r]


class ChosenPointsTest(CrashCase):
    """Kills at points that the uncrashed run's trace shows: inside an upgrade once the RPM database
    holds both headers, inside the whole uninstall, between a transaction and its scripts, and in the
    middle of writing the settings or the mark."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machines: Dict[str, Tuple[Machine, Reference]] = {}

    def kind_machine(self, kind: Kind) -> Tuple[Machine, Reference]:
        """The kind's prepared machine and its uncrashed run, made once for the class."""
        if kind.name not in self.machines:
            if kind is OVER_FIRST_UPDATES:
                prepared = Machine(self.repositories["full"])
                self.addClassCleanup(prepared.close)
                run = prepared.full_screen(FIRST_UPDATES)
                self.assertEqual(run.status, 0, f"{kind.name}: preparing: {last_error(run)}")
                prepared.scripts()
            else:
                prepared = self.prepared(kind, self.addClassCleanup)
            reference = self.reference(kind, prepared, tempfile.mkdtemp(prefix="zem-crash-", dir=self.work))
            self.machines[kind.name] = (prepared, reference)
        return self.machines[kind.name]

    def point(self, kind: Kind, number: int = 0) -> Point:
        prepared, reference = self.kind_machine(kind)
        machine = prepared.clone()
        self.addCleanup(machine.close)
        return Point(kind, machine, reference, tempfile.mkdtemp(prefix="zem-crash-", dir=self.work), number)

    def judged(self, point: Point) -> None:
        """The command again and the whole uninstall after it find nothing wrong."""
        point.again()
        point.whole()
        self.assertEqual(point.problems, [], f"killed at {point.killed_at}")

    def both_headers(self, package: str, old: str, new: str) -> Point:
        """The run killed inside the package's upgrade where the RPM database holds both its headers: at
        the first change after a sync of the database's log that follows the new files."""
        _, reference = self.kind_machine(OVER_FIRST_UPDATES)
        changes = next(t for t in transactions(reference.trace) if any(
            c.operation in RENAMES and c.paths[-1] == payload(package) for c in t))
        unpacked = next(i for i, c in enumerate(changes) if c.paths[-1] == payload(package))
        for synced, following in zip(changes[unpacked:], changes[unpacked + 1:]):
            if synced.operation != "fdatasync" or synced.paths[0] != WAL:
                continue
            point = self.point(OVER_FIRST_UPDATES, following.number)
            self.assertTrue(point.crash(), point.problems)
            if sorted(point.after_crash.get(package, []), key=life.version_key) == [old, new]:
                return point
        self.fail(f"no kill inside the upgrade of {package} leaves both its headers")

    def test_an_upgrade_killed_with_both_headers_is_carried_through_by_the_next_run(self):
        for package, old, new in (("zem-core", "6.0-1", "6.2-1"), ("zem-tools", "1.0-1", "1.1-1")):
            with self.subTest(package):
                point = self.both_headers(package, old, new)
                point.again()
                self.assertEqual(point.held.get(package), [new], f"killed at {point.killed_at}")
                verified = point.machine.sb.run(["rpm", "-V", package])
                self.assertEqual((verified.returncode, verified.out + verified.err), (0, ""),
                                 f"rpm -V {package} after the run after the kill at {point.killed_at}")
                self.assertIn(("postupgrade", package, new), point.again_scripts, f"killed at {point.killed_at}")
                point.whole()
                self.assertEqual(point.problems, [], f"killed at {point.killed_at}")

    def test_a_whole_uninstall_killed_on_the_way_is_finished_by_the_next(self):
        kind = KIND["whole uninstall"]
        trace = self.kind_machine(kind)[1].trace
        erases = [t for t in transactions(trace) if any(c.operation == "unlinkat" and c.paths[0].startswith(PAYLOAD)
                                                         for c in t)]
        core = next(t for t in erases if any(c.paths[0] == payload("zem-core") for c in t))
        last = [c for c in erases[-1] if c.paths[0].startswith(PAYLOAD)]
        commands = [i for i, e in enumerate(trace.events) if isinstance(e, tuple) and e[0] == "command"]
        before_cache = [e for e in trace.events[:commands[-1]] if isinstance(e, Change)][-1]
        cases = (
            # The Server's base and the core library are gone, the core's postuninstall is owed.
            ("at the end of the erase of the core library", core[-1].number, [("postuninstall", "zem-core", "6.2-1")]),
            ("inside the last erase", last[-1].number + 1,
             [("postuninstall", p, v) for p, v in (("zem-kelvane", "6.0-1"), ("zem-tools", "1.1-1"))]),
            ("after the last scripts, before the cache goes", before_cache.number, []),
        )
        for name, number, owed in cases:
            with self.subTest(name):
                point = self.point(kind, number)
                self.assertTrue(point.crash(), point.problems)
                point.again()
                for script in owed:
                    self.assertIn(script, point.again_scripts, f"{name}: killed at {point.killed_at}")
                self.assertFalse(point.machine.sb.exists(CACHE.rstrip("/")),
                                 f"{name}: the cache after the run after the kill at {point.killed_at}")
                point.whole()
                self.assertEqual(point.problems, [], f"{name}: killed at {point.killed_at}")

    def test_a_run_killed_between_a_transaction_and_its_scripts_leaves_them_to_the_next(self):
        first = ("postinstall", "zem-core", "6.2-1")
        cases = (
            ("first installation", KIND["first installation"], first, None),
            ("addition", KIND["addition"], ("postinstall", "zem-agent-ct", "1.1-1"), None),
            ("update", OVER_FIRST_UPDATES, ("postupgrade", "zem-core", "6.2-1"), None),
            ("full-screen installation", KIND["first installation"], first, life.Plan(installation="Default installation")),
        )
        for name, kind, script, plan in cases:
            with self.subTest(name):
                point = self.point(kind)
                env = life.stop_in(f"{script[1]}-{script[0]}.sh", kill=True)
                run = (lambda m: m.full_screen(plan, env=env)) if plan else (lambda m: m.batch(*kind.command, env=env))
                self.assertTrue(point.crash(run, f"the start of {' '.join(script)}"), point.problems)
                self.assertNotIn(script, point.crashed_scripts)
                point.again()
                self.assertIn(script, point.again_scripts, f"{name}: killed at {point.killed_at}")
                point.whole()
                self.assertEqual(point.problems, [], f"{name}: killed at {point.killed_at}")

    def test_a_kill_while_the_settings_or_the_mark_are_written_leaves_no_temporary_copy(self):
        kind = KIND["first installation"]
        trace = self.kind_machine(kind)[1].trace
        for name, prefix in (("settings", "/etc/opt/zem/setup/.zem.xml."),
                             ("mark", "/etc/opt/zem/setup/.cached_repo.unfinished.")):
            for operation in ("write", "fsync", "rename"):
                with self.subTest(f"{operation} of the {name}"):
                    point = self.point(kind, found(
                        trace, lambda c: c.operation == operation and c.paths[0].startswith(prefix))[0])
                    self.assertTrue(point.crash(), point.problems)
                    self.judged(point)


# -- the library itself ----------------------------------------------------------

# Each operation the library counts, done by a python in a directory D, with the trace line it
# must give, D standing for the directory; a call that changes nothing gives none.
OPERATIONS = (
    ("mkdir", "os.mkdir(D + '/a')", "mkdir D/a"),
    ("mkdir of a directory that is there", "os.makedirs(D + '/a', exist_ok=True)", None),
    ("creating open", "open(D + '/f', 'w').close()", "open D/f"),
    ("open that creates what is there", "os.close(os.open(D + '/f', os.O_WRONLY | os.O_CREAT))", None),
    ("truncating open", "os.close(os.open(D + '/f', os.O_WRONLY | os.O_TRUNC))", "open D/f"),
    ("reading open", "open(D + '/f').close()", None),
    ("write", "fd = os.open(D + '/f', os.O_WRONLY); os.write(fd, b'x'); os.close(fd)", "write D/f"),
    ("pwrite", "fd = os.open(D + '/f', os.O_WRONLY); os.pwrite(fd, b'x', 1); os.close(fd)", "pwrite D/f"),
    ("writev", "fd = os.open(D + '/f', os.O_WRONLY); os.writev(fd, [b'x']); os.close(fd)", "writev D/f"),
    ("fsync of a directory", "fd = os.open(D, os.O_RDONLY); os.fsync(fd); os.close(fd)", "fsync D"),
    ("ftruncate", "fd = os.open(D + '/f', os.O_WRONLY); os.ftruncate(fd, 0); os.close(fd)", "ftruncate D/f"),
    ("truncate", "os.truncate(D + '/f', 0)", "truncate D/f"),
    ("chmod", "os.chmod(D + '/f', 0o600)", "chmod D/f"),
    ("rename", "os.rename(D + '/f', D + '/g')", "rename D/f D/g"),
    ("rename of what is not there", "try:\n    os.rename(D + '/none', D + '/x')\nexcept OSError:\n    pass", None),
    ("link", "os.link(D + '/g', D + '/h')", "link D/g D/h"),
    ("symlink", "os.symlink('g', D + '/s')", "symlink D/s"),
    ("unlink relative to the working directory", "os.chdir(D); os.unlink('s')", "unlink D/s"),
    ("unlink of what is not there", "os.chdir(D)\ntry:\n    os.unlink('s')\nexcept OSError:\n    pass", None),
    ("rmdir", "os.rmdir(D + '/a')", "rmdir D/a"),
    ("directory descriptors and dots", "fd = os.open(D, os.O_RDONLY); os.mkdir('../x/./b', dir_fd=fd)",
     "mkdirat D/b"),
    ("renameat", "fd = os.open(D, os.O_RDONLY); os.rename('b', 'c', src_dir_fd=fd, dst_dir_fd=fd)",
     "renameat D/b D/c"),
    ("unlinkat", "fd = os.open(D, os.O_RDONLY); os.rmdir('c', dir_fd=fd)", "unlinkat D/c"),
    ("mkostemp, which opens inside glibc",
     "import ctypes; ctypes.CDLL(None).mkostemp(ctypes.create_string_buffer((D + '/.t.XXXXXX').encode()), 0)",
     "mkostemp D/.t.XXXXXX"),
    ("remove, which unlinks inside glibc", "import ctypes; ctypes.CDLL(None).remove((D + '/h').encode())",
     "remove D/h"),
    ("the excluded directory and a file below it", "os.mkdir(D + '/log'); open(D + '/log/f', 'w').close()", None),
    ("a file outside", "open(D + '/../outside', 'w').close()", None),
    ("a script started by a child", "import subprocess; subprocess.run(['/bin/sh', D + '/../s.sh', 'p'])",
     "exec D/../s.sh"),
)


class CrashAtTest(unittest.TestCase):
    """The library counts every change below the directories, kills just before the chosen one,
    and traces the first process only, with the scripts its children start."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="zem-crash-at-")
        self.addCleanup(shutil.rmtree, self.top, ignore_errors=True)
        self.dir = os.path.join(self.top, "x")
        os.mkdir(self.dir)
        with open(os.path.join(self.top, "s.sh"), "w") as script:
            # The script's own change is not the program's.
            script.write(f"echo ran >> {self.dir}/by-script\n")

    def python(self, statements: Sequence[str], at: int = 0):
        program = f"import os\nD = {self.dir!r}\n" + "\n".join(f"exec({s!r})" for s in statements)
        trace = os.path.join(self.top, "trace")
        if os.path.exists(trace):
            os.unlink(trace)
        env = {**os.environ, **crash_environment(trace, at), "ZEM_CRASH_PATHS": self.dir,
               "ZEM_CRASH_EXCLUDE": self.dir + "/log"}
        env.pop("ZEM_CRASH_PID", None)
        done = subprocess.run(["/usr/bin/python3", "-c", program], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        with open(trace) if os.path.exists(trace) else open(os.devnull) as lines:
            return done, [line.rstrip("\n") for line in lines]

    def test_each_operation_counts_once(self):
        done, lines = self.python([statement for _, statement, _ in OPERATIONS])
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        expected, number = [], 0
        for _, _, line in OPERATIONS:
            if line and line.startswith("exec"):
                expected.append(line.replace("D", self.dir))
            elif line:
                number += 1
                expected.append(f"{number} " + line.replace("D", self.dir))
        self.assertEqual(lines, expected)

    def test_kills_just_before_the_chosen_change(self):
        cases = (("the first", 1, []), ("a later", 3, ["a", "b"]))
        steps = ["os.mkdir(D + '/a')", "os.mkdir(D + '/a/..//b')", "os.mkdir(D + '/c')", "os.mkdir(D + '/d')"]
        for name, at, made in cases:
            with self.subTest(name):
                for entry in os.listdir(self.dir):
                    os.rmdir(os.path.join(self.dir, entry))
                done, lines = self.python(steps, at)
                self.assertEqual(done.returncode, KILLED, done.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.dir)), made)
                self.assertEqual(lines[-1].split()[0], str(at))

    def test_children_and_their_scripts_do_not_count(self):
        done, lines = self.python(["import subprocess; subprocess.run(['/bin/sh', D + '/../s.sh', '--packages', 'p'])",
                                   "os.mkdir(D + '/after')"])
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(os.path.exists(os.path.join(self.dir, "by-script")))
        self.assertEqual(lines, [f"exec {self.dir}/../s.sh", f"1 mkdir {self.dir}/after"])


class SubsetTest(unittest.TestCase):
    """The CI subset: the ends of each transaction and each script group, and every k-th change."""

    def test_points(self):
        trace = Trace.read(os.devnull)
        layout = ["/etc/opt/zem/a", "/var/lib/rpm/db", "/opt/zem/zem-core/version", "/var/lib/rpm/db",
                  "exec s1", "exec s2", "/etc/opt/zem/b", "/etc/opt/zem/c", "/opt/zem/setup/lib/x", "/etc/opt/zem/d",
                  "/var/lib/rpm/db", "/etc/opt/zem/e"]
        number = 0
        for entry in layout:
            if entry.startswith("exec"):
                trace.events.append(("exec", entry.split()[1]))
            else:
                number += 1
                trace.events.append(Change(number, "write", (entry,)))
        # Changes 2-4 and 9 are transactions, the scripts come between 4 and 5.
        self.assertEqual(chosen_points(trace, 100), [1, 2, 4, 5, 9, 10])
        self.assertEqual(chosen_points(trace, 3), [1, 2, 4, 5, 7, 9, 10])


if __name__ == "__main__":
    unittest.main()
