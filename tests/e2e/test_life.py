"""The life test: generated sequences of runs of the real zem-setup on one
sandboxed machine each, in batch mode and in the full screen, against one
product of two distributives (tests/fixtures/life.py): first installations,
updates, added and removed components, repairs, packages erased by hand, runs
stopped by SIGTERM in a configuration script or with one that exits 1, a
repository that loses an update, answers a fetch with 503 or is not served at
all and gets it back, a component that a later update retires, named before
the retirement or added short of it, and the whole uninstall (with -r too,
while the server is stopped), after which the machine may be installed anew by
the command the settings remember. After every step the test reads the
machine itself: what the RPM database holds, what the cache records and which
scripts ran. Before every run it tells whether a careful installer completes
it: it does unless the repository is damaged, a stop or a failing script is
injected, or the run names what the update it installs lacks (which it refuses
with nothing changed); a refusal it could have completed fails the test.

A failing sequence is printed as the calls that make it, and becomes a case of
FoundSequencesTest, which replays it as written. Environment:
ZEM_LIFE_SEQUENCES (how many sequences, default 60), ZEM_LIFE_SEED (random
sequences from that seed, shrunk when one fails; without it the sequences are
the same in every run and a failure is shown as found), ZEM_LIFE_SHRINK=1
(shrink those too), ZEM_LIFE_AGAINST (the build directory of an earlier
zem-setup and plug-in: each sequence runs on twin machines, one for each
build, and fails on a regression only). scripts/life runs many in parallel."""

import os
import re
import shutil
import sys
import tempfile
import unittest
from dataclasses import dataclass, field
from typing import List

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from hypothesis import HealthCheck, Phase, seed, settings, strategies as st  # noqa: E402
from hypothesis.stateful import (RuleBasedStateMachine, initialize, invariant, precondition, rule,  # noqa: E402
                                 run_state_machine_as_test)
import life  # noqa: E402
import refusals  # noqa: E402
from life import (ADD_REMOVE, AGENT_BS, AGENT_CT, ALSO_LISTED, BY_NAME, BY_PACKAGE, COMPONENTS,  # noqa: E402
                  CONFIGURED, DISTRIBUTIVE_OF, FOR_OTHER_SYSTEMS, LAYOUTS, LEGACY, LIBRARIES, MAJOR_UPDATES, MN,
                  NEWEST, NO_UPGRADE, OFFERED, OWN_PACKAGES, PRODUCT, REPAIR, TOOLS, UPDATE, UPDATES, WEB, Machine,
                  Plan, cache_untruths, dependents, newest, requirements, stop_in, version_key, versions_at)
from sandbox import MachineCase  # noqa: E402

REPOSITORIES = {}
WORK = None
# The log lines a failure shows: stages, errors and warnings, and what was installed and removed.
NOTABLE = re.compile(r"#|\[ERROR\]|\[WARNING\]|\t*(Adding installed version|Collecting packages that should be "
                     r"uninstalled|Package ')")
LOG_LINES = 40

SEQUENCES = int(os.environ.get("ZEM_LIFE_SEQUENCES", "60"))
# The build directory of an earlier revision's zem-setup and plug-in: each sequence runs on twin
# machines, one for each build, and reports the regressions only.
AGAINST = os.environ.get("ZEM_LIFE_AGAINST")
SEED = os.environ.get("ZEM_LIFE_SEED")
SHRINK = SEED is not None or os.environ.get("ZEM_LIFE_SHRINK") == "1"
STEPS = 12

# The full screen takes seconds a run: a third of the runs that have it.
MODES = st.sampled_from(("batch", "batch", "full screen"))
# A run stopped as the post-install (post-upgrade) script of the named component starts; mostly none.
STOPS = st.one_of(st.none(), st.none(), st.sampled_from(tuple(COMPONENTS[i].name for i in CONFIGURED)))


def failing(*kinds):
    """A configuration script of one of the kinds that exits 1 in the run, as "zem-tools-postinstall";
    mostly none."""
    return st.one_of(st.none(), st.none(), st.none(),
                     st.sampled_from(tuple(f"{COMPONENTS[i].package}-{kind}" for i in CONFIGURED for kind in kinds)))


INSTALLING = failing("preinstall", "postinstall")
UPGRADING = failing("preupgrade", "postupgrade")
REMOVING = failing("preuninstall", "postuninstall")
# The components a user adds or removes; the management server and its core library always stay.
CHANGEABLE = (WEB.name, TOOLS.name, AGENT_BS.name, AGENT_CT.name, LEGACY.name)
HIDDEN = {c.id for c in COMPONENTS.values() if c.fields.get("hidden") == "true"}
# What a machine without virtualization installs by default.
DEFAULT_SET = {c.id for c in COMPONENTS.values()} - {AGENT_BS.id, AGENT_CT.id} - HIDDEN
# An update's directory gone, or one of its content files answered 503 (a minor-only update has an
# empty or a full major content file too).
DAMAGES = tuple(f"lose {version}" for version in UPDATES) + tuple(
    f"503 on {version}/{kind}" for version, (_, update) in UPDATES.items()
    for kind in sorted(set(update.content.split()) | {"major"})) + ("server stopped",)
# Each kind of damage as likely as the others: the stopped server is one of three, not one of many.
DAMAGE = st.one_of(*(st.sampled_from([d for d in DAMAGES if d.split()[0] == kind]) for kind in ("lose", "503", "server")))
# Each component a later update of its distributive retires: its name, that update, and the last
# update before it that a first installation can name with -u and that lists the component.
RETIRED = tuple((COMPONENTS[c].name, version, max((v for v in MAJOR_UPDATES if UPDATES[v][0] is distributive
                                                   and version_key(v) < version_key(version)
                                                   and c in versions_at(v)), key=version_key))
                for version, (distributive, update) in UPDATES.items() for c in update.retires)
REFUSED = "refused a run a careful installer completes"
# An error that tells the user a way on: the repository, -r, or a run again.
WAY_OUT = re.compile(r"(?<![\w-])-r\b|\bagain\b|\brepositor(y|ies)\b", re.IGNORECASE)
UNFINISHED = "the previous run did not install"


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-life-")
    REPOSITORIES.update(life.build_products(WORK))


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def closure(names, server=True):
    """The components named and all they need, the management server always among them where the
    run installs its distributive: a batch -u names a version that only one distributive may offer."""
    wanted = {BY_NAME[n].id for n in names} | ({MN.id} if server else set())
    while True:
        more = {r for c in wanted for r in requirements(c)} - wanted
        if not more:
            return wanted
        wanted |= more


def missing_required(installed_ids):
    """The components that the program finds required but not installed: needed by an installed
    component, in a distributive of which something is installed, and with a package for this system."""
    missing = set()
    for distributive in PRODUCT:
        ids = {c.id for c in distributive.components}
        if ids & installed_ids:
            missing |= {c for c in ids - installed_ids if set(dependents(c)) & installed_ids}
    return missing - FOR_OTHER_SYSTEMS


def listed(name, ends):
    """Whether the update the run leaves the component's distributive at lists it (None: the run
    installs no update of it); ends: distributive name to that update."""
    at = ends.get(DISTRIBUTIVE_OF[BY_NAME[name].id].name)
    return None if at is None else BY_NAME[name].id in versions_at(at)


def warned(run, name):
    return any("[WARNING]" in text and name in text for text in run.log)


def report_untruths(run, installed):
    """What a completed run's log says it did that the RPM database (installed) does not show."""
    untrue = []
    reported = run.reported
    for component, (update, version) in reported.installed.items():
        package = BY_NAME[component].package
        if installed.get(package) != version:
            untrue.append(f"the run reports {component} installed at {version}, the RPM database has "
                          f"{installed.get(package)}")
        if versions_at(update).get(BY_NAME[component].id) != version:
            untrue.append(f"the run reports {component} at {version} from update {update}, which gives it "
                          f"{versions_at(update).get(BY_NAME[component].id)}")
    for component, packages in reported.removed.items():
        left = [p for p in packages if p in installed]
        if left:
            untrue.append(f"the run reports {component} removed, the RPM database still has {left}")
    return untrue


def short_of_the_server(installed):
    """Whether the management server's distributive is installed without it: the product always
    installs it, and a run that ends well puts it back."""
    ids = {BY_PACKAGE[p].id for p in installed if p in OWN_PACKAGES}
    return MN.id not in ids and bool(ids & {c.id for c in DISTRIBUTIVE_OF[MN.id].components})


@dataclass
class Foresight:
    """What a careful installer does with a run, told before it starts: it completes it unless
    something excuses a refusal, and refuses a run that names what its update lacks before it
    changes anything; one that names an update a batch run is not offered, or a component needing
    what the run installs nothing of, it may refuse so too."""
    excuses: List[str] = field(default_factory=list)
    lacking: List[str] = field(default_factory=list)
    unoffered: List[str] = field(default_factory=list)


# Refusals of this build that an earlier build's completion of the same run does not make a
# regression, as (what this build's error says, why the earlier build's success was untrue).
INTENDED_REFUSALS = (
    (re.compile(r"cannot be installed: distributive '[^']+' has no version to install"),
     "a component named with -c of a distributive that the run's -u installs no update of: the earlier build "
     "leaves it out without a word and ends 0"),
    (re.compile(r"cannot be installed: update \S+ of distributive '[^']+' does not contain it"),
     "a component named with -c that the update the run ends at retires: the earlier build leaves it out without "
     "a word and ends 0"),
    (re.compile(r"cannot be installed: update \S+ of distributive '[^']+' has no package of it for this system"),
     "a component named with -c that has no package for this system: the earlier build leaves it out with a "
     "warning and ends 0 saying it installed what it was asked, even where it installed nothing"),
)


class Twins:
    """Two machines alike, the earlier build's and this build's: each run and each change of the
    machine or the repository goes to both, and the state is read of this build's. A run that the
    earlier build completes with a true report, from the same packages and cache as this build's
    machine, and this build refuses, is a regression."""

    def __init__(self, repository):
        self.earlier = Machine(repository, AGAINST)
        self.own = Machine(repository)

    def __getattr__(self, name):
        if name in ("lose", "answer", "stop_server", "restore", "close"):
            return lambda *args: [getattr(machine, name)(*args) for machine in (self.earlier, self.own)][-1]
        return getattr(self.own, name)

    def erase(self, package):
        # Twins that have drifted apart each erase what they have.
        for machine in (self.earlier, self.own):
            if package in machine.packages():
                machine.erase(package)

    def batch(self, *args, **options):
        return self.compared(" ".join(args), lambda machine: machine.batch(*args, **options), options)

    def full_screen(self, plan, **options):
        return self.compared(f"the full screen: {plan}", lambda machine: machine.full_screen(plan, **options), options)

    def compared(self, what, run, options):
        alike = self.earlier.packages() == self.own.packages() and self.earlier.cache() == self.own.cache()
        self.earlier.scripts()
        try:
            earlier = run(self.earlier)
        except Exception:  # its screens need not be this build's
            earlier = None
        installed = self.earlier.packages()
        true = (earlier is not None and earlier.status == 0 and not report_untruths(earlier, installed)
                and not cache_untruths(self.earlier, installed) and not short_of_the_server(installed))
        own = run(self.own)
        errors = [t for t in own.log if "[ERROR]" in t]
        # The stop or failing script injected, where this build runs that script and the earlier one does not.
        failing, stop = options.get("failing"), (options.get("env") or {}).get("ZEM_STOP_AT_SCRIPT")
        injected = any((failing and failing + ".sh" in t) or (stop and "Stopped by" in t) for t in errors)
        intended = any(p.search(t) for p, _ in INTENDED_REFUSALS for t in errors)
        if alike and true and own.status != 0 and not injected and not intended:
            raise AssertionError(f"regression: {what}: the earlier build completes it, this one refuses it with "
                                 f"status {own.status}\n" + "\n".join(errors[-3:]))
        return own



class LifeMachine(RuleBasedStateMachine):
    sequences = 0
    # The build directory of the zem-setup and plug-in to run, by default the tests' own.
    build = None

    def __init__(self):
        super().__init__()
        LifeMachine.sequences += 1
        self.machine = None
        self.installed = {}  # package -> version-release, read after each step
        self.last = None  # the last run of the program
        self.previous = None  # the run before it
        self.last_damaged = False  # whether the repository was damaged for it
        self.ran_scripts = []  # the configuration scripts of the last run
        self.damage = None  # what the repository suffers
        self.layout = None
        self.cache_before = None  # the cache as the last run found it
        self.failing = None  # the script the last run started was made to fail
        self.owed_scripts = set()  # (type, package) of post scripts that failed after their packages went in

    # -- reading the machine -------------------------------------------------

    def ids(self, packages=None):
        """The components installed, as the program tells them: by their own package."""
        return {BY_PACKAGE[p].id for p in (self.installed if packages is None else packages) if p in OWN_PACKAGES}

    def fail(self, what, run=None):
        """Fails with what the machine holds and, for a run, its status, its errors and what its log
        says it did; the differential mode judges the regressions only."""
        if AGAINST:
            return
        lines = [what, f"packages: {sorted(self.machine.packages().items())}"]
        if run is not None:
            lines += [f"status {run.status}", run.err.strip()]
            lines += [f"log: {t.rstrip()}" for t in run.log if NOTABLE.match(t)][-LOG_LINES:]
        raise AssertionError("\n".join(lines))

    def installed_update(self, distributive):
        record = self.machine.cache().get(distributive.id)
        return record.update if record else None

    def foresee(self, stopped_in=None, failing=None, named=(), ends=None, version=None):
        """What a careful installer does with the run: the components named with -c and the update
        named with -u must be there at the updates the run ends at (distributive name to update)."""
        foresight = Foresight()
        if self.machine.damaged:
            foresight.excuses.append(f"the repository: {self.damage}")
        if stopped_in:
            foresight.excuses.append(f"stopped in a script of {stopped_in}")
        if failing:
            foresight.excuses.append(f"{failing}.sh exits 1")
        if version is not None:
            installed = self.installed_update(UPDATES[version][0])
            if version not in MAJOR_UPDATES:
                foresight.unoffered.append(f"update {version} has no major content to install")
            elif installed and version_key(installed) > version_key(version):
                foresight.unoffered.append(f"update {version} is older than the installed {installed}")
        # One installed is there already, whatever the update lists.
        for name in (n for n in named if BY_NAME[n].id not in self.ids()):
            distributive = DISTRIBUTIVE_OF[BY_NAME[name].id].name
            there = listed(name, ends)
            if there is None:
                foresight.lacking.append(f"the run installs no update of {distributive}, which has {name}")
            elif not there:
                foresight.lacking.append(f"update {ends[distributive]} of {distributive} does not list {name}")
            elif BY_NAME[name].id in FOR_OTHER_SYSTEMS:
                # Left out, the run would install less than it was asked, or nothing.
                foresight.lacking.append(f"update {ends[distributive]} of {distributive} has no package of {name} "
                                         "for this system")
            elif self.beyond(name, ends):
                foresight.unoffered.append(f"{name} needs {self.beyond(name, ends)}, which the run does not install")
        return foresight

    def installable(self, names, ends):
        """The components of a set the run takes unnamed that it can install: those its update lists
        and whose needs it can meet; it leaves the others out."""
        return [n for n in names if listed(n, ends) and not self.beyond(n, ends)]

    def beyond(self, name, ends):
        """What the component needs that is not installed, of a distributive the run installs no update of."""
        return sorted(COMPONENTS[c].name for c in closure([name], server=False) - self.ids()
                      if listed(COMPONENTS[c].name, ends) is None)

    def ran(self, run, uninstall=False):
        """Checks what every run must leave, whatever it was asked."""
        self.previous, self.last = self.last, run
        self.last_damaged = self.machine.damaged
        self.installed = self.machine.packages()
        self.ran_scripts = self.machine.scripts()
        untrue = report_untruths(run, self.installed) if run.status == 0 else []
        if untrue:
            self.fail(untrue[0], run)
        self.expect_owed_scripts(run, uninstall)

    def expect_owed_scripts(self, run, uninstall):
        """A post-install or post-upgrade script that failed once its packages were in is owed: it runs
        again, at a later run, before any run but the whole uninstall (which sets it aside) ends 0."""
        done = {(kind, package) for kind, package, _ in self.ran_scripts}
        self.owed_scripts = {(k, p) for k, p in self.owed_scripts - done if p in self.installed}
        if run.status == 0 and self.owed_scripts and not uninstall:
            self.fail(f"completed, and never ran again the failed scripts {sorted(self.owed_scripts)}", run)
        if uninstall:
            self.owed_scripts.clear()
        failing, self.failing = self.failing, None
        if run.status != 0 and failing:
            package, kind = failing.rsplit("-", 1)
            if kind in ("postinstall", "postupgrade") and (kind, package) in done:
                self.owed_scripts.add((kind, package))

    def finished_owed(self, run):
        """The scripts, as (type, package), that the run says it finished for the previous run, where
        that run did not end well."""
        if self.previous is None or self.previous.status == 0:
            return set()
        lines = [t for t in run.log if t.startswith("# The previous run did not finish: this run finishes")]
        return {(kind, BY_NAME[name].package) for t in lines
                for kind, name in re.findall(r"the (\w+) script of '([^']+)'", t) if name in BY_NAME}

    def refused(self, run, foresight, before, named=()):
        """Judges the run's end by the foresight: whether it was refused, as it may be. A refusal it
        may make names a way on; one of what the update lacks comes before anything changes."""
        if run.status == 0:
            if foresight.lacking and not self.machine.damaged:
                self.fail("completed a run naming what its update lacks: " + "; ".join(foresight.lacking), run)
            self.expect_left_out(run, before, named)
            self.expect_libraries(run, before)
            return False
        if foresight.lacking or foresight.unoffered:
            why = "; ".join(foresight.lacking + foresight.unoffered)
            # The cache and the mark of an unfinished run as well.
            after = (self.machine.cache(), self.machine.unfinished_components(), self.machine.unfinished())
            scripts, log, cache = self.ran_scripts, run.log, (self.cache_before, after)
            finished = self.finished_owed(run)
            if finished:
                # What the previous run owed, every run finishes first: the refusal is of this run's own
                # work, which comes after.
                scripts = [s for s in scripts if s[:2] not in finished]
                log = log[:next((i for i, t in enumerate(log) if "[ERROR]" in t), len(log))]
                cache = (self.cache_before[:1], after[:1])
            changes = refusals.what_changed(before, self.installed, scripts, log,
                                            None if self.cache_before is None else cache)
            if changes:
                self.fail(f"refused a run naming what its update lacks ({why}), and {'; '.join(changes)}", run)
            # What the previous run did not install and this one cannot: the next run without -u would.
            if any(w.startswith(UNFINISHED) for w in foresight.unoffered) and not any(
                    WAY_OUT.search(t) for t in run.log if "[ERROR]" in t):
                self.fail(f"the refusal ({why}) names no way on", run)
            return True
        if not foresight.excuses:
            self.fail(REFUSED, run)
        if not any(WAY_OUT.search(t) for t in run.log if "[ERROR]" in t):
            self.fail(f"the refusal ({'; '.join(foresight.excuses)}) names no way on", run)
        return True

    def expect_libraries(self, run, before):
        """A package that a component lists besides its own comes and goes with it: a run that ends with
        the component installed has it, put back with a warning where it was erased by hand; one that
        removed the component leaves none of it."""
        for package, (component, version) in ALSO_LISTED[self.layout].items():
            own = component.package
            if own in self.installed:
                if own in before and package not in before and not warned(run, f"without '{package}'"):
                    self.fail(f"the run put back {package} of {component.name} without a warning", run)
                if self.installed.get(package) != version:
                    self.fail(f"the run left {component.name} with {package} at {self.installed.get(package)}, "
                              f"its update lists {version}", run)
            elif own in before and own not in self.installed and package in self.installed:
                self.fail(f"the run removed {component.name} and left its {package}", run)

    def pending(self):
        """What the mark of an unfinished run names that is not installed: the next run that installs
        anything installs it too."""
        ids = self.ids()
        return [n for n in self.machine.unfinished_components() if n in BY_NAME and BY_NAME[n].id not in ids]

    def foresee_pending(self, foresight, pending, ends):
        """A batch -u that leaves what the previous run did not install without a version, or without
        what it needs, may be refused so, before any change, as a component named is."""
        for name in pending:
            distributive = DISTRIBUTIVE_OF[BY_NAME[name].id].name
            if listed(name, ends) is None:
                foresight.unoffered.append(f"{UNFINISHED} {name}, and this one installs no update of "
                                           f"{distributive}")
            elif listed(name, ends) and self.beyond(name, ends):
                foresight.unoffered.append(f"{UNFINISHED} {name}, which needs {self.beyond(name, ends)}, which "
                                           "this one does not install")

    def expect_pending(self, run, pending, ends, what, named=()):
        """A completed run installed what the previous, unfinished run did not, where the updates it
        ends at let it, and leaves no mark of an unfinished run. A batch run that names components
        installs only those: the others the previous run did not install are left, with a warning."""
        dropped = [n for n in pending if n not in named] if named else []
        # One the named ones need comes all the same; the warning may name it.
        left_out = [n for n in dropped if BY_NAME[n].id not in self.ids()]
        warning = next((t for t in run.log if "[WARNING] The previous run did not install " in t), "")
        if any(f"'{n}'" not in warning for n in left_out):
            self.fail(f"{what}: left out {left_out}, which the previous run did not install, without a warning", run)
        pending = [n for n in pending if n not in dropped]
        self.expect_asked(run, "batch", self.installable(pending, ends),
                          what + " after an unfinished run, of what that run did not install", server=False)
        if self.machine.unfinished():
            self.fail(f"{what}: completed, and left the mark of an unfinished run", run)

    def chosen_ends(self, run, installed):
        """The updates a full-screen run ends at, by what it picked; installed: each distributive's
        installed update before the run."""
        ends = {}
        for distributive in PRODUCT:
            picked = run.chosen.get(distributive.name, NO_UPGRADE)
            ends[distributive.name] = (installed.get(distributive.name) if picked == NO_UPGRADE else
                                       newest(distributive) if picked == NEWEST else picked)
        return {d: v for d, v in ends.items() if v}

    def expect_left_out(self, run, before, named):
        """A component with no package for this system, asked for or needed by one the run
        installed, is left out with a warning."""
        brought = self.ids() - self.ids(before)
        for component in FOR_OTHER_SYSTEMS:
            name = COMPONENTS[component].name
            if (name in named or set(dependents(component)) & brought) and not warned(run, name):
                self.fail(f"the run left out {name}, which has no package for this system, without a warning", run)

    def expect_asked(self, run, mode, named, what, server=True):
        """What the user asked for is there: in batch the components named (with all they need), on
        the full screen each one left ticked; the ones left unticked there are not. A component with
        no package for this system is never there."""
        if mode == "batch":
            wanted, unwanted = closure(named, server), set()
        else:
            wanted = closure(n for n, ticked in run.marks.items() if ticked)
            unwanted = {BY_NAME[n].id for n, ticked in run.marks.items() if not ticked} - wanted
        absent = sorted(COMPONENTS[c].name for c in wanted - self.ids() - FOR_OTHER_SYSTEMS)
        if absent:
            self.fail(f"{what}: {absent} asked for and not installed", run)
        present = sorted(COMPONENTS[c].name for c in unwanted & self.ids())
        if present:
            self.fail(f"{what}: {present} unticked and still installed", run)

    def expect_versions(self, run, version, exactly, what):
        """Each installed component of the update's distributive at (at least) the version it gives it."""
        for component_id, wanted in versions_at(version).items():
            have = self.installed.get(COMPONENTS[component_id].package)
            if have and (have != wanted if exactly else version_key(have) < version_key(wanted)):
                self.fail(f"{what}: {COMPONENTS[component_id].name} is at {have}, update {version} gives {wanted}",
                          run)

    def expect_unchanged(self, run, before, distributives, what):
        for package, version in before.items():
            if DISTRIBUTIVE_OF[BY_PACKAGE[package].id] in distributives and self.installed.get(package) != version:
                self.fail(f"{what}: {package} was at {version}, now {self.installed.get(package)}", run)

    def expect_kept(self, run, before, gone=(), changing=False):
        """Nothing but the components gone left the machine; a run that changes the components
        (Add/Remove) takes a hidden one that nothing installed needs any more."""
        orphans = {c for c in HIDDEN if not set(dependents(c)) & self.ids()} if changing else set()
        lost = sorted(COMPONENTS[c].name for c in self.ids(before) - self.ids() - set(gone) - orphans)
        if lost:
            self.fail(f"the run removed {lost}", run)

    def expect_dropped(self, run, remembered, ends):
        """A component the settings remember from an earlier -c that the update no longer lists is
        left out with a warning."""
        for name in remembered:
            if listed(name, ends) is False and BY_NAME[name].id not in self.ids() and not warned(run, name):
                self.fail(f"the run left out the remembered {name}, which its update does not list, without a "
                          "warning", run)

    # -- the runs ------------------------------------------------------------

    def run(self, mode, args, plan, stopped_in, script_type, failing=None):
        self.machine.scripts()
        self.cache_before = (self.machine.cache(), self.machine.unfinished_components(), self.machine.unfinished())
        env = stop_in(f"{BY_NAME[stopped_in].package}-{script_type}.sh") if stopped_in else None
        self.failing = failing
        if mode == "batch":
            return self.machine.batch(*args, env=env, failing=failing)
        return self.machine.full_screen(plan, env=env, failing=failing)

    def remembered(self, mode):
        """The components a batch run without -c takes: those the last -c gave."""
        names = self.machine.setting("components") if mode == "batch" else None
        return [n.strip() for n in names.split(",")] if names else []

    @initialize(layout=st.sampled_from(LAYOUTS))
    def product(self, layout):
        self.layout = layout
        self.machine = Twins(REPOSITORIES[layout]) if AGAINST else Machine(REPOSITORIES[layout], self.build)

    @precondition(lambda self: not self.installed)
    @rule(mode=MODES, at=st.sampled_from((NEWEST,) + MAJOR_UPDATES),
          components=st.one_of(st.just("default"), st.sets(st.sampled_from(OFFERED), min_size=1).map(sorted)
                               .map(tuple)),
          stopped_in=STOPS, failing=INSTALLING)
    def install(self, mode, at, components, stopped_in, failing=None):
        """A first installation at the update or the newest, of the default set or the components named."""
        before = dict(self.installed)
        args = ["--install"] + (["-u", at] if at != NEWEST else [])
        plan = Plan(versions={} if at == NEWEST else {UPDATES[at][0].name: at})
        named = ()
        if components == "default":
            plan.installation = "Default installation (Management Server)"
        else:
            args += ["-c", ",".join(components)]
            named = components if mode == "batch" else ()
            wanted = closure(components)
            plan.marks = {n: BY_NAME[n].id in wanted for n in OFFERED}
        # A batch run at -u installs only the distributive of that update; the full screen's default
        # installation takes the newest of each.
        ends = {d.name: newest(d) for d in PRODUCT}
        if mode == "batch" and at != NEWEST:
            ends = {UPDATES[at][0].name: at}
        elif at != NEWEST and components != "default":
            ends[UPDATES[at][0].name] = at
        remembered = self.remembered(mode)
        pending = self.pending()
        for name in pending:
            plan.marks.pop(name, None)
        foresight = self.foresee(stopped_in, failing, named, ends)
        if mode == "batch" and at != NEWEST:
            self.foresee_pending(foresight, pending, ends)
        if components == "default" and mode == "batch":
            # A component the run takes unnamed that needs what the -u installs no update of may be
            # refused, as a named one is: left out, the run may install nothing of what it asked.
            taken = remembered or [COMPONENTS[c].name for c in sorted(DEFAULT_SET)]
            for name in taken:
                if listed(name, ends) and self.beyond(name, ends):
                    foresight.unoffered.append(f"{name} needs {self.beyond(name, ends)}, which the run does not "
                                               "install")
        run = self.run(mode, args, plan, stopped_in, "postinstall", failing)
        self.ran(run)
        if self.refused(run, foresight, before, named):
            return
        if mode == "full screen" and components == "default":
            # The default installation asks for no version: it takes the newest.
            chosen = [newest(d) for d in PRODUCT]
        elif mode == "full screen":
            chosen = list(run.chosen.values())
        else:
            chosen = [at] if at != NEWEST else [newest(d) for d in PRODUCT]
        # A batch -u of a version the server's distributive does not offer installs none of it.
        server = mode != "batch" or at == NEWEST or UPDATES[at][0] is PRODUCT[0]
        if components == "default" and remembered:
            self.expect_asked(run, "batch", self.installable(remembered, ends),
                              "a first installation of the components remembered", server)
            self.expect_dropped(run, remembered, ends)
        elif components == "default":
            offered = {c for version in chosen for c in versions_at(version)}
            self.expect_asked(run, "batch", self.installable([COMPONENTS[c].name for c in DEFAULT_SET & offered], ends),
                              "a first installation of the default set", server)
        else:
            self.expect_asked(run, mode, components, "a first installation", server)
        for version in chosen:
            self.expect_versions(run, version, True, "a first installation")
        if mode == "batch" or components != "default":
            self.expect_pending(run, pending, ends if mode == "batch" else self.chosen_ends(run, {}),
                                "a first installation", named)

    @precondition(lambda self: self.machine and self.machine.setting("components"))
    @rule(stopped_in=STOPS, failing=INSTALLING)
    def reinstall(self, stopped_in, failing=None):
        """The product installed anew, after the whole uninstall where it is installed, by the plain
        command the earlier runs took: the settings remember the components of their last -c."""
        if self.installed:
            self.uninstall_all("cache")
        self.install("batch", NEWEST, "default", stopped_in, failing)

    @precondition(lambda self: not self.installed)
    @rule(retired=st.sampled_from(RETIRED), naming=st.booleans(), others=st.sets(st.sampled_from(OFFERED)),
          stopped_in=STOPS, failing=INSTALLING)
    def install_retired(self, retired, naming, others, stopped_in, failing=None):
        """A batch first installation at an update before the one that retires a component, naming
        it or not: the settings remember the name past the retirement, or a later run adds it
        while the machine is short of the retirement."""
        name, _, before = retired
        distributive = DISTRIBUTIVE_OF[BY_NAME[name].id]
        named = {n for n in others if DISTRIBUTIVE_OF[BY_NAME[n].id] is distributive and n != name}
        named = named | {name} if naming else named or {MN.name}
        self.install("batch", before, tuple(sorted(named)), stopped_in, failing)

    @precondition(lambda self: self.installed and not missing_required(self.ids()))
    @rule(mode=MODES, to=st.sampled_from((NEWEST,) + tuple(UPDATES)), stopped_in=STOPS, failing=UPGRADING)
    def update(self, mode, to, stopped_in, failing=None):
        """An update to the newest of each distributive, or to an update of one of them."""
        before = dict(self.installed)
        target = None if to == NEWEST else UPDATES[to][0]
        plan = Plan(action=UPDATE, versions={d.name: NEWEST if to == NEWEST else NO_UPGRADE for d in PRODUCT})
        if target:
            plan.versions[target.name] = to
        ends = {d.name: newest(d) if target in (None, d) else self.installed_update(d) for d in PRODUCT}
        if target:
            ends[target.name] = to
        remembered = self.remembered(mode)
        pending, installed = self.pending(), {d.name: self.installed_update(d) for d in PRODUCT}
        foresight = self.foresee(stopped_in, failing, version=to if target and mode == "batch" else None)
        if target and mode == "batch":
            self.foresee_pending(foresight, pending, ends)
        run = self.run(mode, ["--install"] + (["-u", to] if target else []), plan, stopped_in, "postupgrade", failing)
        self.ran(run)
        if self.refused(run, foresight, before):
            return
        self.expect_kept(run, before)
        self.expect_dropped(run, remembered, ends)
        self.expect_pending(run, pending, ends if mode == "batch" else self.chosen_ends(run, installed), "an update")
        if mode == "batch":
            run.chosen = {d.name: NEWEST if to == NEWEST else (to if d is target else NO_UPGRADE) for d in PRODUCT}
        for distributive in PRODUCT:
            picked = run.chosen.get(distributive.name, NO_UPGRADE)
            if picked == NO_UPGRADE:
                self.expect_unchanged(run, before, [distributive], "an update of the other distributive")
            elif picked in (NEWEST, newest(distributive)):
                self.expect_versions(run, newest(distributive), True, "an update to the newest")
            else:
                self.expect_versions(run, picked, False, "an update")

    @precondition(lambda self: self.installed and not missing_required(self.ids()))
    @rule(mode=MODES, component=st.sampled_from(CHANGEABLE), stopped_in=STOPS, failing=INSTALLING)
    def add(self, mode, component, stopped_in, failing=None):
        """Adds the component (a run that finds it installed changes nothing of it); a batch run
        updates each distributive to its newest too."""
        before = dict(self.installed)
        wanted = closure([component]) | self.ids()
        pending, installed = self.pending(), {d.name: self.installed_update(d) for d in PRODUCT}
        # What the previous run did not install comes ticked, and stays so.
        plan = Plan(action=ADD_REMOVE, marks={n: BY_NAME[n].id in wanted for n in OFFERED if n not in pending})
        named = (component,) if mode == "batch" else ()
        ends = {d.name: newest(d) for d in PRODUCT}
        foresight = self.foresee(stopped_in, failing, named, ends)
        run = self.run(mode, ["--install", "-c", component], plan, stopped_in, "postinstall", failing)
        self.ran(run)
        if self.refused(run, foresight, before, named):
            return
        self.expect_kept(run, before, changing=mode == "full screen")
        self.expect_asked(run, mode, [component], "an added component")
        self.expect_pending(run, pending, ends if mode == "batch" else self.chosen_ends(run, installed), "an add",
                            named)

    def short_of_retirement(self, retired):
        """Whether the component is not installed and its distributive is not installed or is at an
        update before the one that retires it."""
        name, retiring, _ = retired
        at = self.installed_update(DISTRIBUTIVE_OF[BY_NAME[name].id])
        return BY_NAME[name].id not in self.ids() and (at is None or version_key(at) < version_key(retiring))

    @precondition(lambda self: self.installed and not missing_required(self.ids())
                  and any(self.short_of_retirement(r) for r in RETIRED))
    @rule(retired=st.sampled_from(RETIRED), stopped_in=STOPS, failing=INSTALLING)
    def add_retired(self, retired, stopped_in, failing=None):
        """A batch add of a component that the newest update retires, on a machine short of that
        update: the run must refuse it before it updates anything."""
        if self.short_of_retirement(retired):
            self.add("batch", retired[0], stopped_in, failing)

    @precondition(lambda self: set(CHANGEABLE) & {COMPONENTS[c].name for c in self.ids()}
                  and not missing_required(self.ids()))
    @rule(component=st.sampled_from(CHANGEABLE), failing=REMOVING)
    def remove(self, component, failing=None):
        """Unticks the component on the full screen's Add/Remove, when it is installed and nothing
        installed needs it."""
        ids = self.ids()
        removed = BY_NAME[component].id
        if removed not in ids or set(dependents(removed)) & ids:
            return
        before = dict(self.installed)
        # The management server and what the staying components need stay ticked whatever the user does.
        staying = closure(COMPONENTS[c].name for c in ids - {removed})
        pending, installed = self.pending(), {d.name: self.installed_update(d) for d in PRODUCT}
        plan = Plan(action=ADD_REMOVE, marks={n: BY_NAME[n].id in staying for n in OFFERED if n not in pending})
        foresight = self.foresee(failing=failing)
        run = self.run("full screen", [], plan, None, None, failing)
        self.ran(run)
        if self.refused(run, foresight, before):
            return
        self.expect_kept(run, before, {removed}, changing=True)
        self.expect_asked(run, "full screen", [], "a removal")
        self.expect_pending(run, pending, self.chosen_ends(run, installed), "a removal")

    @precondition(lambda self: missing_required(self.ids()))
    @rule(mode=MODES, stopped_in=STOPS, failing=INSTALLING)
    def repair(self, mode, stopped_in, failing=None):
        """Puts back the required components that went."""
        before = dict(self.installed)
        missing = missing_required(self.ids())
        pending, installed = self.pending(), {d.name: self.installed_update(d) for d in PRODUCT}
        foresight = self.foresee(stopped_in, failing)
        lost, at_hand = self.lost_installed(missing, mode, pending) if not (stopped_in or failing) else (None, False)
        if lost and at_hand:
            foresight.excuses.remove(f"the repository: {self.damage}")
        run = self.run(mode, ["--install"], Plan(action=REPAIR), stopped_in, "postinstall", failing)
        self.ran(run)
        if self.refused(run, foresight, before):
            if lost and not any(f"/{lost}/files/" in t for t in run.log if "[ERROR]" in t):
                self.fail(f"refused a repair whose installed update {lost} the repository lost, naming no file of "
                          "it that is not at hand", run)
            return
        if lost and not warned(run, f"does not deliver update {lost}"):
            self.fail(f"a repair read the content of {lost}, which the repository lost, from the cache without a "
                      "warning", run)
        self.expect_kept(run, before)
        self.expect_asked(run, "batch", [COMPONENTS[c].name for c in missing], "a repair")
        ends = {d.name: newest(d) for d in PRODUCT} if mode == "batch" else self.chosen_ends(run, installed)
        self.expect_pending(run, pending, ends, "a repair")

    def lost_installed(self, missing, mode, pending):
        """The update the repository lost where that is all that a batch repair needs of it: the
        installed update, the newest of its distributive, with the other distributives at their newest
        or not installed, the cache true and nothing unfinished; whether the package files of the
        missing components at it are all in the download directory (then the repair reads its content
        from the cache and installs them)."""
        if mode != "batch" or not (self.damage or "").startswith("lose ") or pending or self.machine.unfinished():
            return None, False
        lost = self.damage.split()[1]
        distributive = UPDATES[lost][0]
        if self.installed_update(distributive) != lost or lost != newest(distributive):
            return None, False
        if any(self.installed_update(d) not in (None, newest(d)) for d in PRODUCT):
            return None, False
        if cache_untruths(self.machine, self.installed) or any(
                BY_NAME[n].id not in self.ids() for n in self.remembered(mode)):
            return None, False
        files = {f"{COMPONENTS[c].package}-{versions_at(lost)[c]}.noarch.rpm"
                 for c in missing if DISTRIBUTIVE_OF[c] is distributive and c in versions_at(lost)}
        return lost, files <= set(self.machine.downloaded())

    @precondition(lambda self: self.installed)
    @rule(component=st.sampled_from(tuple(c.name for c in COMPONENTS.values()) + tuple(LIBRARIES)))
    def erase_by_hand(self, component):
        """rpm -e --nodeps of the component's package, or of a library package (named so) that a
        component lists besides its own, when it is installed."""
        package = BY_NAME[component].package if component in BY_NAME else component
        if package in self.installed:
            self.machine.erase(package)
            self.installed = self.machine.packages()

    @precondition(lambda self: self.machine and not self.machine.damaged)
    @rule(damage=DAMAGE)
    def damage_repository(self, damage):
        """The repository loses an update's directory, answers a content file with 503, or its
        server stops: the runs get an address that refuses connections."""
        self.damage = damage
        words = damage.split()
        if words[0] == "lose":
            self.machine.lose(words[-1])
        elif words[0] == "503":
            self.machine.answer(*words[-1].split("/"), 503)
        else:
            self.machine.stop_server()

    @precondition(lambda self: self.machine and self.machine.damaged)
    @rule()
    def restore_repository(self):
        self.restore()

    def restore(self):
        self.machine.restore()
        self.damage = None

    @precondition(lambda self: self.machine)
    @rule()
    def list_versions(self):
        """A batch --list: it changes nothing, and lists what is installed and what the repository
        offers unless the repository's server is stopped, which it may refuse naming a way on."""
        before = (self.machine.packages(), self.machine.cache(), self.machine.unfinished_components(),
                  self.machine.unfinished(), self.machine.setting("components"))
        self.machine.scripts()
        run = self.machine.batch("--list")
        after = (self.machine.packages(), self.machine.cache(), self.machine.unfinished_components(),
                 self.machine.unfinished(), self.machine.setting("components"))
        scripts = self.machine.scripts()
        changed = [what for what, was, now in zip(("packages", "cache", "mark", "mark", "settings"), before, after)
                   if was != now]
        if changed or scripts:
            self.fail(f"the listing changed the machine: {changed}, scripts {scripts}", run)
        if run.status != 0:
            if not self.machine.stopped:
                self.fail(REFUSED + ": a listing", run)
            if not any(WAY_OUT.search(t) for t in run.log if "[ERROR]" in t):
                self.fail("the refusal of a listing (the repository's server stopped) names no way on", run)

    @precondition(lambda self: self.installed)
    @rule(source=st.sampled_from(("cache", "repository", "unreachable repository")), failing=REMOVING)
    def uninstall(self, source, failing=None):
        """The whole uninstall from the cache, from the repository, or with -r naming a repository
        whose server is stopped for the run, as a fleet passes the same -r to every run."""
        if source != "unreachable repository":
            self.uninstall_all(source, failing)
        elif self.machine.damaged:
            self.uninstall_all("repository", failing)
        else:
            self.machine.stop_server()
            self.damage = "server stopped"
            self.uninstall_all("repository", failing)
            self.restore()

    def uninstall_all(self, source, failing=None):
        """The whole uninstall: everything goes with its removal scripts. A run without -r reads the
        cache; with -r and the server stopped, it reads the cache too where its record is whole, else
        it erases nothing. A refused one is followed by the uninstall from the whole repository, which
        takes what is left."""
        before = dict(self.installed)
        cache = self.machine.cache()
        foresight = Foresight()
        if failing:
            foresight.excuses.append(f"{failing}.sh exits 1")
        if not before:
            foresight.excuses.append("nothing is installed")
        from_cache = source == "cache" or (self.machine.stopped and not cache_untruths(self.machine, before))
        if source == "repository" and self.machine.damaged and not from_cache:
            foresight.excuses.append(f"the repository: {self.damage}")
        # A run left unfinished by a damaged repository may leave a record the cache alone cannot
        # complete; the repository can.
        if source == "cache" and self.machine.unfinished() and cache_untruths(self.machine, before):
            foresight.excuses.append("the cache's record, which an unfinished run left incomplete")
        self.machine.scripts()
        run = self.machine.batch("--uninstall", repository=source == "repository", failing=failing)
        self.ran(run, uninstall=True)
        ran = set(self.ran_scripts)
        if self.refused(run, foresight, before):
            if not failing and self.installed != before:
                self.fail("the uninstall failed after it erased packages", run)
            self.restore()
            run = self.machine.batch("--uninstall")
            self.ran(run, uninstall=True)
            ran |= set(self.ran_scripts)
            if run.status != 0:
                self.fail(REFUSED + ": the uninstall from the whole repository", run)
        elif source == "repository" and self.machine.stopped and not warned(run, "repository"):
            self.fail("the uninstall from the cache, the repository's server stopped, gave no warning", run)
        if self.installed:
            self.fail("the uninstall left packages", run)
        # Each component with a package left, its own package's version, or the one its installed update
        # gives it where only another of its packages is left.
        expected = set()
        for component in sorted({BY_PACKAGE[p].id for p in before} & set(CONFIGURED)):
            package = COMPONENTS[component].package
            record = cache.get(DISTRIBUTIVE_OF[component].id)
            version = before.get(package) or (versions_at(record.update).get(component) if record else None)
            expected |= {(kind, package, version) for kind in ("preuninstall", "postuninstall") if version}
        if ran != expected:
            self.fail(f"the uninstall ran the scripts {sorted(ran - expected)} it should not have, and not "
                      f"{sorted(expected - ran)}", run)

    # -- after every step ----------------------------------------------------

    @invariant()
    def cache_true_to_the_machine(self):
        """Each package of the product in the RPM database is listed by the cache's content of its
        distributive's installed update, under its component, with that component's removal
        scripts; or the last run failed, its repository damaged so that it could not bring the cache
        to the machine, and left the mark that the next run makes it so. However a run that changed
        the machine ends, it brings the cache to what the machine shows where the repository lets it."""
        if self.machine is None:
            return
        untrue = cache_untruths(self.machine, self.installed)
        if untrue and not (self.last and self.last.status != 0 and self.machine.unfinished() and self.last_damaged):
            self.fail("the cache is not true to the machine:\n" + "\n".join(untrue), self.last)

    def teardown(self):
        try:
            if self.machine is not None and sys.exc_info()[0] is None:
                self.uninstall_all("cache")
        finally:
            self.close()

    def close(self):
        if self.machine is not None:
            self.machine.close()


LIFE = settings(max_examples=SEQUENCES, stateful_step_count=STEPS, deadline=None, database=None,
                derandomize=SEED is None, suppress_health_check=list(HealthCheck),
                phases=[Phase.explicit, Phase.generate] + ([Phase.shrink] if SHRINK else []))


class GeneratedSequencesTest(MachineCase):
    def test_sequences(self):
        # A seeded class of the same name prints as the fixed cases read.
        machine = LifeMachine if SEED is None else seed(int(SEED))(type("LifeMachine", (LifeMachine,), {}))
        try:
            run_state_machine_as_test(machine, settings=LIFE)
        finally:
            # Read by scripts/life.
            print(f"life: {LifeMachine.sequences} sequences, {Machine.runs} runs", file=sys.stderr)



class Replay:
    """A fixed sequence, checked as the generated ones are, the cache after each step and the
    whole uninstall at the end:

        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components="default", mode="batch", stopped_in=None)

    The steps are the calls Hypothesis prints for a failing sequence, without its checks."""

    def __init__(self):
        self.state = LifeMachine()

    def __getattr__(self, name):
        step = getattr(self.state, name)

        def checked(**arguments):
            step(**arguments)
            self.state.cache_true_to_the_machine()
        return checked

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.state.teardown()
        else:
            self.state.close()
        return False


class FoundSequencesTest(MachineCase):
    """Sequences that failed, as Hypothesis printed them, less its checks between the steps."""

    def test_agent_added_beside_the_default_set(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components="default", mode="batch", stopped_in=None)
            state.add(component="ZEM Agent for Brannock Server", mode="batch", stopped_in=None)

    def test_tools_added_beside_the_server_at_its_installed_update(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="6.2-1", components="default", mode="batch", stopped_in=None)
            state.add(component="ZEM Tools", mode="batch", stopped_in=None)

    def test_named_components_after_a_stopped_run_and_everything_erased_by_hand(self):
        # The mark's components went with the cache; the core library comes as the server needs it.
        with Replay() as state:
            state.product(layout="empty")
            state.install_retired(failing=None, naming=False, others={"ZEM Core Library", "ZEM Management Server"},
                                  retired=("ZEM Web Console", "6.2-1", "6.0-1"), stopped_in="ZEM Core Library")
            for component in ("ZEM Web Console", "ZEM Core Library", "ZEM Management Server"):
                state.erase_by_hand(component=component)
            state.install_retired(failing=None, naming=True, others={"ZEM Management Server"},
                                  retired=("ZEM Web Console", "6.2-1", "6.0-1"), stopped_in=None)

    def test_a_component_that_lost_its_library_goes_by_the_uninstall_or_unticked(self):
        # The full screen shows it to be put back; unticked there, the operator removes it.
        for road in ("uninstall", "removal"):
            with self.subTest(road), Replay() as state:
                state.product(layout="library")
                state.install(at="newest", components=("ZEM Tools",), mode="batch", stopped_in=None)
                state.erase_by_hand(component="zem-tools-lib")
                if road == "uninstall":
                    state.list_versions()
                    state.uninstall(source="repository")
                else:
                    state.remove(component="ZEM Tools")

    def test_update_refused_after_a_failed_post_install_script(self):
        # The refused run finishes the script first: the previous run owed it.
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="6.2-1", components="default", mode="batch", stopped_in=None,
                          failing="zem-core-postinstall")
            state.update(mode="batch", stopped_in=None, to="6.1-1")

    @staticmethod
    def add_stopped_at_a_minor_only_update(state):
        """The web console added at the server's 6.1-1, which has minor content only; the run
        stopped in its post-install script."""
        state.product(layout="empty")
        state.install(at="6.0-1", components=("ZEM Management Server",), mode="batch", stopped_in=None)
        state.update(mode="full screen", stopped_in=None, to="6.1-1")
        state.add(component="ZEM Web Console", mode="full screen", stopped_in="ZEM Web Console")

    def test_uninstall_after_an_add_stopped_at_a_minor_only_update(self):
        with Replay() as state:
            self.add_stopped_at_a_minor_only_update(state)

    def test_uninstall_after_an_add_stopped_in_its_script(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="6.0-1", components="default", mode="batch", stopped_in=None)
            state.add(component="ZEM Tools", mode="batch", stopped_in="ZEM Tools")

    def test_uninstall_after_an_update_that_failed_half_way(self):
        with Replay() as state:
            state.product(layout="empty")
            state.damage_repository(damage="lose 1.2-1")
            state.install(at="6.0-1", components="default", mode="batch", stopped_in=None)
            state.update(mode="batch", stopped_in=None, to="newest")

    def test_removal_after_an_add_stopped_at_a_minor_only_update(self):
        with Replay() as state:
            self.add_stopped_at_a_minor_only_update(state)
            state.remove(component="ZEM Web Console")

    def test_refresh_while_the_update_the_machine_reads_is_lost(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components=("ZEM Agent for Calderra",), mode="batch", stopped_in=None)
            state.damage_repository(damage="lose 1.1-1")
            state.erase_by_hand(component="ZEM Management Server")
            state.update(mode="batch", stopped_in=None, to="newest")

    def test_first_installation_at_an_update_of_the_other_distributive(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="1.0-1", components=("ZEM Management Server",), mode="batch", stopped_in=None)

    def test_first_installation_at_a_version_only_the_other_distributive_has(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="1.2-1", components=("ZEM Agent for Calderra",), mode="batch", stopped_in=None)

    def test_full_screen_repair_after_the_management_server_went(self):
        with Replay() as state:
            state.product(layout="full")
            state.install(at="newest", components="default", mode="batch", stopped_in=None)
            state.erase_by_hand(component="ZEM Management Server")
            state.erase_by_hand(component="ZEM Kelvane")
            state.add(component="ZEM Tools", failing=None, mode="full screen", stopped_in=None)

    def test_update_after_an_update_stopped_between_its_transactions(self):
        for mode in ("batch", "full screen"):
            with self.subTest(mode=mode), Replay() as state:
                state.product(layout="empty")
                state.install(at="6.0-1", components="default", mode="batch", stopped_in=None)
                state.update(mode="batch", stopped_in="ZEM Core Library", to="newest")
                state.update(mode=mode, stopped_in=None, to="6.2-1")

    def test_uninstall_from_the_cache_after_an_add_stopped_in_its_script(self):
        with Replay() as state:
            state.product(layout="full")
            state.install(at="newest", components="default", mode="batch", stopped_in=None)
            state.repair(mode="batch", stopped_in=None)
            state.erase_by_hand(component="ZEM Tools")
            state.add(component="ZEM Agent for Brannock Server", mode="full screen",
                      stopped_in="ZEM Agent for Brannock Server")

    def test_retired_component_named_for_a_first_installation(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components=("ZEM Web Console",), mode="batch", stopped_in=None)

    def test_retired_component_added_in_batch(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components="default", mode="batch", stopped_in=None)
            state.add(component="ZEM Web Console", mode="batch", stopped_in=None)

    def test_retired_component_ticked_on_the_full_screen(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="6.2-1", components=("ZEM Management Server", "ZEM Web Console"), mode="full screen",
                          stopped_in=None)

    def test_component_of_a_later_update_ticked_on_the_full_screen(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="1.0-1", components=("ZEM Agent for Calderra", "ZEM Management Server"),
                          mode="full screen", stopped_in=None)

    def test_refusal_of_a_lost_update_names_a_way_on(self):
        with Replay() as state:
            state.product(layout="empty")
            state.damage_repository(damage="lose 6.0-1")
            state.install(at="6.0-1", components="default", mode="batch", stopped_in=None)

    def test_refusal_of_a_failing_script_names_a_way_on(self):
        for mode in ("batch", "full screen"):
            with self.subTest(mode=mode), Replay() as state:
                state.product(layout="empty")
                state.install(at="6.0-1", components=("ZEM Management Server",), mode=mode, stopped_in=None,
                              failing="zem-mn-postinstall")

    def test_uninstall_after_a_first_installation_stopped_in_its_script(self):
        for mode in ("batch", "full screen"):
            with self.subTest(mode=mode), Replay() as state:
                state.product(layout="empty")
                state.install(at="6.2-1", components=("ZEM Management Server",), mode=mode,
                              stopped_in="ZEM Core Library")

    def test_retired_component_ticked_on_the_full_screen_add_remove(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="6.2-1", components="default", mode="batch", stopped_in=None)
            state.add(component="ZEM Web Console", mode="full screen", stopped_in=None)

    def test_default_set_at_an_update_of_the_tools(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="1.0-1", components="default", mode="batch", stopped_in=None)

    def test_first_installation_after_the_whole_uninstall_without_what_it_remembers(self):
        # The component named first, where the first installation was, and where the second is: the
        # tools of the other distributive, the web console retired by then.
        for component, first, second in (("ZEM Tools", "newest", "6.0-1"), ("ZEM Web Console", "6.0-1", "newest")):
            with self.subTest(component=component), Replay() as state:
                state.product(layout="empty")
                state.install(at=first, components=(component,), mode="batch", stopped_in=None)
                state.uninstall(source="cache")
                state.install(at=second, components="default", mode="batch", stopped_in=None)

    def test_uninstall_from_the_cache_while_the_server_is_stopped(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components=("ZEM Tools",), mode="batch", stopped_in=None)
            state.damage_repository(damage="server stopped")
            state.uninstall(source="repository")

    def test_named_retired_component_added_to_an_earlier_update(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="6.0-1", components=("ZEM Management Server",), mode="batch", stopped_in=None)
            state.add(component="ZEM Web Console", mode="batch", stopped_in=None)

    def test_failing_scripts_after_a_transaction_leave_the_cache_true(self):
        for failing in ("zem-core-postupgrade", "zem-mn-postuninstall"):
            with self.subTest(failing=failing), Replay() as state:
                state.product(layout="full")
                state.install(at="6.0-1", components="default", mode="batch", stopped_in=None)
                if failing.endswith("upgrade"):
                    state.update(mode="batch", to="newest", stopped_in=None, failing=failing)
                else:
                    state.uninstall(source="repository", failing=failing)

    def test_legacy_support_named(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components=("ZEM Tools Legacy Support", "ZEM Tools"), mode="batch",
                          stopped_in=None)
            state.update(mode="batch", to="newest", stopped_in=None)

    def test_tools_added_while_their_installed_update_cannot_be_read(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components="default", failing="zem-agent-ct-postinstall", mode="full screen",
                          stopped_in="ZEM Kelvane")
            state.update(failing=None, mode="full screen", stopped_in="ZEM Agent for Brannock Server", to="1.2-1")
            state.remove(component="ZEM Web Console", failing=None)
            state.damage_repository(damage="503 on 1.1-1/major")
            state.add(component="ZEM Agent for Brannock Server", failing=None, mode="batch", stopped_in=None)
            state.add(component="ZEM Tools", failing=None, mode="full screen", stopped_in="ZEM Kelvane")
            # The way on the refusal names: the repository whole again.
            state.restore_repository()
            state.add(component="ZEM Tools", failing=None, mode="full screen", stopped_in=None)

    def test_refusal_of_an_unread_content_on_the_full_screen_names_a_way_on(self):
        with Replay() as state:
            state.product(layout="full")
            state.damage_repository(damage="503 on 6.2-1/major")
            state.install(at="6.2-1", components=("ZEM Agent for Calderra", "ZEM Core Library",
                                                  "ZEM Management Server", "ZEM Tools"),
                          mode="batch", stopped_in="ZEM Tools")
            state.install(at="6.2-1", components="default", mode="full screen", stopped_in=None)

    def test_update_while_the_update_that_lists_the_legacy_support_is_lost(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="1.2-1", components=("ZEM Agent for Brannock Server", "ZEM Agent for Calderra",
                                                  "ZEM Management Server"),
                          failing="zem-agent-bs-preinstall", mode="batch", stopped_in=None)
            state.install(at="newest", components="default", failing="zem-agent-bs-preinstall", mode="batch",
                          stopped_in="ZEM Web Console")
            state.damage_repository(damage="lose 1.0-1")
            state.erase_by_hand(component="ZEM Web Console")
            state.remove(component="ZEM Agent for Calderra", failing="zem-agent-ct-preuninstall")
            state.update(failing="zem-tools-preupgrade", mode="full screen", stopped_in="ZEM Agent for Brannock Server",
                         to="6.1-1")
            state.restore_repository()
            state.update(failing=None, mode="full screen", stopped_in=None, to="6.1-1")

    def test_uninstall_from_the_repository_of_a_library_left_at_a_minor_only_update(self):
        with Replay() as state:
            state.product(layout="library")
            state.install(at="newest", components=("ZEM Tools",), mode="batch", stopped_in=None)
            state.add(component="ZEM Tools", mode="batch", stopped_in=None)
            state.erase_by_hand(component="ZEM Tools")
            state.uninstall(source="repository")

    def test_update_of_the_server_alone_while_the_repository_lost_an_update_of_the_tools(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install(at="newest", components="default", mode="batch", stopped_in=None)
            state.damage_repository(damage="lose 1.0-1")
            state.update(mode="full screen", stopped_in=None, to="6.1-1")

    def test_uninstall_from_the_cache_after_a_stopped_installation_could_not_record_the_tools(self):
        with Replay() as state:
            state.product(layout="library")
            state.damage_repository(damage="503 on 1.1-1/minor")
            state.install(at="1.2-1", components="default", failing=None, mode="full screen", stopped_in=None)
            state.remove(component="ZEM Agent for Brannock Server", failing=None)
            state.uninstall(failing=None, source="cache")
            state.install(at="newest", components="default", failing=None, mode="batch", stopped_in=None)
            state.uninstall(failing=None, source="cache")
            state.install(at="1.0-1", components="default", failing=None, mode="full screen", stopped_in="ZEM Tools")
            state.uninstall(failing=None, source="cache")

    def test_repair_after_the_tools_went_by_hand_keeps_the_record_of_their_library(self):
        with Replay() as state:
            state.product(layout="library")
            state.install(at="1.2-1", components=("ZEM Agent for Brannock Server", "ZEM Agent for Calderra",
                                                  "ZEM Tools Legacy Support"),
                          failing=None, mode="batch", stopped_in="ZEM Web Console")
            state.list_versions()
            state.install(at="1.0-1", components=("ZEM Agent for Brannock Server", "ZEM Agent for Calderra",
                                                  "ZEM Core Library", "ZEM Management Server", "ZEM Tools",
                                                  "ZEM Tools Legacy Support", "ZEM Web Console"),
                          failing=None, mode="batch", stopped_in="ZEM Agent for Calderra")
            state.install(at="1.2-1", components="default", failing=None, mode="full screen", stopped_in=None)
            state.list_versions()
            state.erase_by_hand(component="ZEM Core Library")
            state.erase_by_hand(component="ZEM Tools")
            state.repair(failing=None, mode="batch", stopped_in="ZEM Management Server")

    @staticmethod
    def tools_gone_below_their_record(state):
        """The tools' own package and the Brannock agent erased by hand, then the Calderra agent
        added: the machine now reads as Tools 1.1-1, the cache records 1.2-1, and only that record
        lists the tools' library, which is still installed."""
        state.product(layout="library")
        state.install(at="newest", components="default", failing=None, mode="full screen", stopped_in=None)
        state.erase_by_hand(component="ZEM Tools")
        state.erase_by_hand(component="ZEM Agent for Brannock Server")
        state.add(component="ZEM Agent for Calderra", failing=None, mode="full screen", stopped_in=None)

    def test_add_of_a_component_left_out_keeps_the_record_of_the_library_the_tools_left(self):
        with Replay() as state:
            self.tools_gone_below_their_record(state)
            state.add(component="ZEM Tools Legacy Support", failing=None, mode="full screen", stopped_in=None)

    def test_uninstall_from_the_repository_erases_the_library_only_the_record_of_a_later_update_lists(self):
        with Replay() as state:
            self.tools_gone_below_their_record(state)
            state.uninstall(source="repository")

    def test_a_stop_while_a_failed_installation_settles_leaves_the_cache_true(self):
        with Replay() as state:
            state.product(layout="empty")
            state.install_retired(failing="zem-core-postinstall", naming=False, others=set(),
                                  retired=("ZEM Web Console", "6.2-1", "6.0-1"), stopped_in="ZEM Core Library")

    def test_an_add_after_a_failed_installation_installs_only_what_it_names(self):
        with Replay() as state:
            state.product(layout="full")
            state.install(at="1.0-1", components="default", failing="zem-tools-preinstall", mode="full screen",
                          stopped_in=None)
            state.erase_by_hand(component="zem-tools-lib")
            state.add(component="ZEM Agent for Brannock Server", failing=None, mode="batch", stopped_in=None)

    def test_an_update_to_a_minor_only_update_brings_what_a_failed_installation_owed_to_it(self):
        with Replay() as state:
            state.product(layout="full")
            state.install_retired(failing="zem-core-postinstall", naming=True,
                                  others={"ZEM Agent for Brannock Server", "ZEM Core Library", "ZEM Management Server",
                                          "ZEM Tools", "ZEM Tools Legacy Support", "ZEM Web Console"},
                                  retired=("ZEM Web Console", "6.2-1", "6.0-1"), stopped_in=None)
            state.list_versions()
            state.update(failing=None, mode="full screen", stopped_in="ZEM Core Library", to="6.1-1")


if __name__ == "__main__":
    unittest.main()
