"""The life test: generated sequences of runs of the real zem-setup on one
sandboxed machine each, in batch mode and in the full screen, against one
product of two distributives (tests/fixtures/life.py): first installations,
updates, added and removed components, repairs, packages erased by hand, runs
stopped by SIGTERM in a configuration script, a repository that loses an
update or answers a fetch with 503 and gets it back, and the whole uninstall.
After every step the test reads the machine itself: what the RPM database
holds, what the cache records and which scripts ran.

A failing sequence is printed as the calls that make it, and becomes a case of
FoundSequencesTest, which replays it as written. Environment:
ZEM_LIFE_SEQUENCES (how many sequences, default 60), ZEM_LIFE_SEED (random
sequences from that seed, shrunk when one fails; without it the sequences are
the same in every run and a failure is shown as found), ZEM_LIFE_SHRINK=1
(shrink those too). scripts/life runs many in parallel."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from hypothesis import HealthCheck, Phase, seed, settings, strategies as st  # noqa: E402
from hypothesis.stateful import (RuleBasedStateMachine, initialize, invariant, precondition, rule,  # noqa: E402
                                 run_state_machine_as_test)
import life  # noqa: E402
from life import (ADD_REMOVE, AGENT_BS, AGENT_CT, BY_NAME, BY_PACKAGE, COMPONENTS, CONFIGURED,  # noqa: E402
                  DISTRIBUTIVE_OF, LAYOUTS, MAJOR_UPDATES, MN, NEWEST, NO_UPGRADE, OFFERED, PRODUCT, REPAIR, TOOLS,
                  UPDATE, UPDATES, WEB, Machine, Plan, dependents, newest, requirements, stop_in, version_key,
                  versions_at)
from sandbox import MachineCase  # noqa: E402

REPOSITORIES = {}
WORK = None
# The log lines a failure shows: stages, errors and warnings, and what was installed and removed.
NOTABLE = re.compile(r"#|\[ERROR\]|\[WARNING\]|\t*(Adding installed version|Collecting packages that should be "
                     r"uninstalled|Package ')")
LOG_LINES = 40

SEQUENCES = int(os.environ.get("ZEM_LIFE_SEQUENCES", "60"))
SEED = os.environ.get("ZEM_LIFE_SEED")
SHRINK = SEED is not None or os.environ.get("ZEM_LIFE_SHRINK") == "1"
STEPS = 12

# The full screen takes seconds a run: a third of the runs that have it.
MODES = st.sampled_from(("batch", "batch", "full screen"))
# A run stopped as the post-install (post-upgrade) script of the named component starts; mostly none.
STOPS = st.one_of(st.none(), st.none(), st.sampled_from(tuple(COMPONENTS[i].name for i in CONFIGURED)))
# The components a user adds or removes; the management server and its core library always stay.
CHANGEABLE = (WEB.name, TOOLS.name, AGENT_BS.name, AGENT_CT.name)
HIDDEN = {c.id for c in COMPONENTS.values() if c.fields.get("hidden") == "true"}
# What a machine without virtualization installs by default.
DEFAULT_SET = {c.id for c in COMPONENTS.values()} - {AGENT_BS.id, AGENT_CT.id} - HIDDEN
# An update's directory gone, or one of its content files answered 503 (a minor-only update has an
# empty or a full major content file too).
DAMAGES = tuple(f"lose {version}" for version in UPDATES) + tuple(
    f"503 on {version}/{kind}" for version, (_, update) in UPDATES.items()
    for kind in sorted(set(update.content.split()) | {"major"}))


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
    component, in a distributive of which something is installed."""
    missing = set()
    for distributive in PRODUCT:
        ids = {c.id for c in distributive.components}
        if ids & installed_ids:
            missing |= {c for c in ids - installed_ids if set(dependents(c)) & installed_ids}
    return missing


class LifeMachine(RuleBasedStateMachine):
    sequences = 0

    def __init__(self):
        super().__init__()
        LifeMachine.sequences += 1
        self.machine = None
        self.installed = {}  # package -> version-release, read after each step
        self.last = None  # the last run of the program

    # -- reading the machine -------------------------------------------------

    def ids(self, packages=None):
        return {BY_PACKAGE[p].id for p in (self.installed if packages is None else packages)}

    def fail(self, what, run=None):
        """Fails with what the machine holds and, for a run, its status, its errors and what its log
        says it did."""
        lines = [what, f"packages: {sorted(self.machine.packages().items())}"]
        if run is not None:
            lines += [f"status {run.status}", run.err.strip()]
            lines += [f"log: {t.rstrip()}" for t in run.log if NOTABLE.match(t)][-LOG_LINES:]
        raise AssertionError("\n".join(lines))

    def ran(self, run):
        """Checks what every run must leave, whatever it was asked."""
        self.last = run
        self.installed = self.machine.packages()
        if run.status != 0:
            return
        reported = run.reported
        for component, (update, version) in reported.installed.items():
            package = BY_NAME[component].package
            if self.installed.get(package) != version:
                self.fail(f"the run reports {component} installed at {version}, the RPM database "
                          f"has {self.installed.get(package)}", run)
            if versions_at(update).get(BY_NAME[component].id) != version:
                self.fail(f"the run reports {component} at {version} from update {update}, which gives it "
                          f"{versions_at(update).get(BY_NAME[component].id)}", run)
        for component, packages in reported.removed.items():
            left = [p for p in packages if p in self.installed]
            if left:
                self.fail(f"the run reports {component} removed, the RPM database still has {left}", run)

    def expect_asked(self, run, mode, named, what, server=True):
        """What the user asked for is there: in batch the components named (with all they need), on
        the full screen each one left ticked; the ones left unticked there are not."""
        if run.status != 0:
            return
        if mode == "batch":
            wanted, unwanted = closure(named, server), set()
        else:
            wanted = closure(n for n, ticked in run.marks.items() if ticked)
            unwanted = {BY_NAME[n].id for n, ticked in run.marks.items() if not ticked} - wanted
        absent = sorted(COMPONENTS[c].name for c in wanted - self.ids())
        if absent:
            self.fail(f"{what}: {absent} asked for and not installed", run)
        present = sorted(COMPONENTS[c].name for c in unwanted & self.ids())
        if present:
            self.fail(f"{what}: {present} unticked and still installed", run)

    def expect_versions(self, run, version, exactly, what):
        """Each installed component of the update's distributive at (at least) the version it gives it."""
        if run.status != 0:
            return
        for component_id, wanted in versions_at(version).items():
            have = self.installed.get(COMPONENTS[component_id].package)
            if have and (have != wanted if exactly else version_key(have) < version_key(wanted)):
                self.fail(f"{what}: {COMPONENTS[component_id].name} is at {have}, update {version} gives {wanted}",
                          run)

    def expect_unchanged(self, run, before, distributives, what):
        if run.status != 0:
            return
        for package, version in before.items():
            if DISTRIBUTIVE_OF[BY_PACKAGE[package].id] in distributives and self.installed.get(package) != version:
                self.fail(f"{what}: {package} was at {version}, now {self.installed.get(package)}", run)

    def expect_kept(self, run, before, gone=(), changing=False):
        """Nothing but the components gone left the machine; a run that changes the components
        (Add/Remove) takes a hidden one that nothing installed needs any more."""
        orphans = {c for c in HIDDEN if not set(dependents(c)) & self.ids()} if changing else set()
        lost = sorted(COMPONENTS[c].name for c in self.ids(before) - self.ids() - set(gone) - orphans)
        if run.status == 0 and lost:
            self.fail(f"the run removed {lost}", run)

    # -- the runs ------------------------------------------------------------

    def run(self, mode, args, plan, stopped_in, script_type):
        self.machine.scripts()
        env = stop_in(f"{BY_NAME[stopped_in].package}-{script_type}.sh") if stopped_in else None
        if mode == "batch":
            return self.machine.batch(*args, env=env)
        return self.machine.full_screen(plan, env=env)

    @initialize(layout=st.sampled_from(LAYOUTS))
    def product(self, layout):
        self.machine = Machine(REPOSITORIES[layout])

    @precondition(lambda self: not self.installed)
    @rule(mode=MODES, at=st.sampled_from((NEWEST,) + MAJOR_UPDATES),
          components=st.one_of(st.just("default"), st.sets(st.sampled_from(OFFERED), min_size=1).map(sorted)
                               .map(tuple)),
          stopped_in=STOPS)
    def install(self, mode, at, components, stopped_in):
        """A first installation at the update or the newest, of the default set or the components named."""
        args = ["--install"] + (["-u", at] if at != NEWEST else [])
        plan = Plan(versions={} if at == NEWEST else {UPDATES[at][0].name: at})
        if components == "default":
            plan.installation = "Default installation (Management Server)"
        else:
            args += ["-c", ",".join(components)]
            wanted = closure(components)
            plan.marks = {n: BY_NAME[n].id in wanted for n in OFFERED}
        # A batch run without -c takes the components the last one was given.
        remembered = self.machine.setting("components") if mode == "batch" else None
        run = self.run(mode, args, plan, stopped_in, "postinstall")
        self.ran(run)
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
            self.expect_asked(run, "batch", remembered.split(","), "a first installation of the components remembered",
                              server)
        elif components == "default":
            offered = {c for version in chosen for c in versions_at(version)}
            self.expect_asked(run, "batch", [COMPONENTS[c].name for c in DEFAULT_SET & offered],
                              "a first installation of the default set")
        else:
            self.expect_asked(run, mode, components, "a first installation", server)
        for version in chosen:
            self.expect_versions(run, version, True, "a first installation")

    @precondition(lambda self: self.installed and not missing_required(self.ids()))
    @rule(mode=MODES, to=st.sampled_from((NEWEST,) + tuple(UPDATES)), stopped_in=STOPS)
    def update(self, mode, to, stopped_in):
        """An update to the newest of each distributive, or to an update of one of them."""
        before = dict(self.installed)
        target = None if to == NEWEST else UPDATES[to][0]
        plan = Plan(action=UPDATE, versions={d.name: NEWEST if to == NEWEST else NO_UPGRADE for d in PRODUCT})
        if target:
            plan.versions[target.name] = to
        run = self.run(mode, ["--install"] + (["-u", to] if target else []), plan, stopped_in, "postupgrade")
        self.ran(run)
        self.expect_kept(run, before)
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
    @rule(mode=MODES, component=st.sampled_from(CHANGEABLE), stopped_in=STOPS)
    def add(self, mode, component, stopped_in):
        """Adds the component (a run that finds it installed changes nothing of it)."""
        before = dict(self.installed)
        wanted = closure([component]) | self.ids()
        plan = Plan(action=ADD_REMOVE, marks={n: BY_NAME[n].id in wanted for n in OFFERED})
        run = self.run(mode, ["--install", "-c", component], plan, stopped_in, "postinstall")
        self.ran(run)
        self.expect_kept(run, before, changing=mode == "full screen")
        self.expect_asked(run, mode, [component], "an added component")

    @precondition(lambda self: set(CHANGEABLE) & {COMPONENTS[c].name for c in self.ids()}
                  and not missing_required(self.ids()))
    @rule(component=st.sampled_from(CHANGEABLE))
    def remove(self, component):
        """Unticks the component on the full screen's Add/Remove, when it is installed and nothing
        installed needs it."""
        ids = self.ids()
        removed = BY_NAME[component].id
        if removed not in ids or set(dependents(removed)) & ids:
            return
        before = dict(self.installed)
        # The management server and what the staying components need stay ticked whatever the user does.
        staying = closure(COMPONENTS[c].name for c in ids - {removed})
        plan = Plan(action=ADD_REMOVE, marks={n: BY_NAME[n].id in staying for n in OFFERED})
        run = self.run("full screen", [], plan, None, None)
        self.ran(run)
        self.expect_kept(run, before, {removed}, changing=True)
        self.expect_asked(run, "full screen", [], "a removal")

    @precondition(lambda self: missing_required(self.ids()))
    @rule(mode=MODES, stopped_in=STOPS)
    def repair(self, mode, stopped_in):
        """Puts back the required components that went."""
        before = dict(self.installed)
        missing = missing_required(self.ids())
        run = self.run(mode, ["--install"], Plan(action=REPAIR), stopped_in, "postinstall")
        self.ran(run)
        self.expect_kept(run, before)
        self.expect_asked(run, "batch", [COMPONENTS[c].name for c in missing], "a repair")

    @precondition(lambda self: self.installed)
    @rule(component=st.sampled_from(tuple(c.name for c in COMPONENTS.values())))
    def erase_by_hand(self, component):
        """rpm -e --nodeps of the component's package, when it is installed."""
        package = BY_NAME[component].package
        if package in self.installed:
            result = self.machine.sb.run(["rpm", "-e", "--nodeps", package])
            if result.returncode != 0:
                raise RuntimeError(f"rpm -e --nodeps {package} failed: {result.err}")
            self.installed = self.machine.packages()

    @precondition(lambda self: self.machine and not self.machine.damaged)
    @rule(damage=st.sampled_from(DAMAGES))
    def damage_repository(self, damage):
        """The repository loses an update's directory, or answers a content file with 503."""
        words = damage.split()
        if words[0] == "lose":
            self.machine.lose(words[-1])
        else:
            self.machine.answer(*words[-1].split("/"), 503)

    @precondition(lambda self: self.machine and self.machine.damaged)
    @rule()
    def restore_repository(self):
        self.machine.restore()

    @precondition(lambda self: self.installed)
    @rule(source=st.sampled_from(("cache", "repository")))
    def uninstall(self, source):
        self.uninstall_all(source)

    def uninstall_all(self, source):
        """The whole uninstall: everything goes with its removal scripts, or nothing changes and the
        uninstall from the whole repository then takes everything."""
        before = dict(self.installed)
        self.machine.scripts()
        run = self.machine.batch("--uninstall", repository=source == "repository")
        self.ran(run)
        if run.status != 0:
            if self.installed != before:
                self.fail("the uninstall failed after it erased packages", run)
            self.machine.restore()
            run = self.machine.batch("--uninstall")
            self.ran(run)
            if run.status != 0:
                self.fail("the uninstall from the whole repository failed too", run)
        if self.installed:
            self.fail("the uninstall left packages", run)
        expected = {(kind, package, version) for package, version in before.items()
                    if BY_PACKAGE[package].id in CONFIGURED for kind in ("preuninstall", "postuninstall")}
        ran = set(self.machine.scripts())
        if ran != expected:
            self.fail(f"the uninstall ran the scripts {sorted(ran - expected)} it should not have, and not "
                      f"{sorted(expected - ran)}", run)

    # -- after every step ----------------------------------------------------

    @invariant()
    def cache_true_to_the_machine(self):
        """Each package of the product in the RPM database is listed by the cache's content of its
        distributive's installed update, under its component, with that component's removal
        scripts; or the last run failed and left the mark that the next run makes it so."""
        if self.machine is None:
            return
        untrue = self.untrue_cache()
        if untrue and not (self.last and self.last.status != 0 and self.machine.unfinished()):
            self.fail("the cache is not true to the machine:\n" + "\n".join(untrue), self.last)

    def untrue_cache(self):
        cache = self.machine.cache()
        untrue = []
        for package in sorted(self.installed):
            component = BY_PACKAGE[package]
            distributive = DISTRIBUTIVE_OF[component.id]
            record = cache.get(distributive.id)
            if record is None:
                untrue.append(f"{package}: the cache names no installed update of {distributive.name}")
            elif record.components is None:
                untrue.append(f"{package}: the cache holds no content of {distributive.name} {record.update}")
            elif package not in record.components.get(component.id, ([], {}))[0]:
                untrue.append(f"{package}: {distributive.name} {record.update} in the cache does not list it "
                              f"under {component.name}")
            else:
                scripts = record.components[component.id][1]
                for kind in ("preuninstall", "postuninstall"):
                    if scripts.get(kind) not in record.scripts:
                        untrue.append(f"{package}: the cache's {distributive.name} {record.update} has no "
                                      f"{kind} script of {component.name} ({scripts.get(kind)})")
        return untrue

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
            state.repair(mode="full screen", stopped_in=None)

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


if __name__ == "__main__":
    unittest.main()
