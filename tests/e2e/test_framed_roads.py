"""Whole-program runs in the framed batch mode (batch_mode=kqup2date) where a
distributive has nothing to upgrade or no update to install: the calling
program must see each run end as the plain batch mode ends it, and a listing
must still give it every distributive's update list, an empty one too. The
product of the life test (tests/fixtures/life.py), whose tools list a legacy
support with no package for this system, on one sandboxed machine per road,
its repository served on 127.0.0.1; each road reads the framed records the
caller reads and the RPM database."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import life  # noqa: E402
from life import Machine  # noqa: E402
from records import parse_records  # noqa: E402
from sandbox import MachineCase  # noqa: E402
from zemrepo import Distributive, PackageShelf, write_repository  # noqa: E402

FRAMED = "batch_mode=kqup2date"
# The default installation of the newest updates: Server's 6.2-1 and Tools' 1.2-1, which keeps the tools at 1.1-1.
DEFAULT_SET = {"zem-base": "6.0-1", "zem-core": "6.2-1", "zem-mn": "6.2-1", "zem-kelvane": "6.0-1",
               "zem-tools": "1.1-1"}
LEGACY_LEFT_OUT = ("[WARNING] Component 'ZEM Tools Legacy Support' is left out: update 1.2-1 of distributive "
                   "'Tools' has no package of it for this system")
WORK = None
REPOSITORIES = {}


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-framed-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    for name, product in (("life", life.PRODUCT),
                          ("tools_without_updates", (life.SERVER, Distributive(2, "Tools", life.TOOLKIT.components)))):
        REPOSITORIES[name] = os.path.join(WORK, name)
        write_repository(REPOSITORIES[name], product, shelf, dependencies=life.DEPENDENCIES, package_ids="per_file")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class FramedCase(MachineCase):
    def machine(self, repository="life"):
        machine = Machine(REPOSITORIES[repository])
        self.addCleanup(machine.close)
        return machine

    def plain(self, machine, *args):
        run = machine.batch(*args)
        self.assertEqual(run.status, 0, run.out + run.err)

    def framed(self, machine, *args, status=0, **kwargs):
        """A framed run ending with the status; without an error record where it ends 0."""
        run = machine.batch(*args, FRAMED, **kwargs)
        records = parse_records(run.stdout)
        self.assertEqual((run.status, run.err), (status, ""), run.out)
        if status == 0:
            self.assertNotIn("error", [r.type for r in records], run.out)
        return run, records

    def installed_updates(self, records):
        """The uids of the updates the run said it installed."""
        return [r.xml().findtext("uid") for r in records if r.type == "init-download" and
                r.xml().findtext("status") == "init-update"]

    def listed(self, machine):
        """A framed listing's update lists, which must change nothing on the machine."""
        before = (machine.packages(), machine.cache(), machine.sb.read_bytes(life.CACHE + "linux/i386/history.xml"))
        _, records = self.framed(machine, "--list")
        self.assertEqual((machine.packages(), machine.cache(),
                          machine.sb.read_bytes(life.CACHE + "linux/i386/history.xml"), machine.scripts()),
                         before + ([],))
        return [[u.findtext("uid") for u in r.xml().iter("update")] for r in records if r.type == "list"]


class NothingToUpgradeTest(FramedCase):
    """Server at its newest update, with nothing to upgrade."""

    def test_runs_on_the_default_installation_end_as_in_the_plain_mode(self):
        machine = self.machine()
        self.plain(machine, "--install")
        self.assertEqual(machine.packages(), DEFAULT_SET)
        machine.scripts()
        # (road, arguments, packages it adds, updates the records tell of, scripts it runs)
        cases = [
            ("nothing to do", [], {}, [], []),
            ("a component added", ["-c", life.AGENT_BS.name], {"zem-agent-bs": "1.2-1"}, ["1.2-1"],
             [("preinstall", "zem-agent-bs", "1.2-1"), ("postinstall", "zem-agent-bs", "1.2-1")]),
        ]
        for road, args, added, updates, scripts in cases:
            with self.subTest(road):
                before = machine.packages()
                run, records = self.framed(machine, "--install", *args)
                self.assertIn(LEGACY_LEFT_OUT, run.log)
                self.assertNotIn("Need to repair", "\n".join(run.log))
                self.assertEqual(self.installed_updates(records), updates)
                self.assertEqual(machine.packages(), {**before, **added})
                self.assertEqual(machine.scripts(), scripts)
        # Named, the legacy support, which has no package here, is refused as in the plain mode.
        before = machine.packages()
        _, records = self.framed(machine, "--install", "-c", life.LEGACY.name, status=255)
        self.assertEqual(records[-1].type, "error")
        self.assertEqual(records[-1].xml().findtext("message"),
                         f"Component '{life.LEGACY.name}' cannot be installed: update 1.2-1 of distributive 'Tools' "
                         "has no package of it for this system\nNothing was installed or updated: run zem-setup again "
                         "without the components named above")
        self.assertEqual((machine.packages(), machine.scripts()), (before, []))
        # With the Brannock agent Tools reads as at 1.2-1 too: each distributive's update list has no item.
        self.assertEqual(self.listed(machine), [[], []])

    def test_a_distributive_behind_is_updated_beside_one_at_its_newest_update(self):
        machine = self.machine()
        # Server at 6.2-1, which the tools do not offer, then the tools at 1.0-1.
        self.plain(machine, "--install", "-u", "6.2-1")
        self.plain(machine, "--install", "-u", "1.0-1", "-c", life.TOOLS.name)
        self.assertEqual(machine.packages(), {**DEFAULT_SET, "zem-tools": "1.0-1"})
        machine.scripts()
        self.assertEqual(self.listed(machine), [[], ["1.2-1"]])
        _, records = self.framed(machine, "--install")
        # 1.2-1 changes only the Brannock agent, which is not installed.
        self.assertEqual(self.installed_updates(records), ["1.1-1"])
        self.assertEqual(machine.packages(), DEFAULT_SET)
        self.assertEqual(machine.scripts(),
                         [("preupgrade", "zem-tools", "1.1-1"), ("postupgrade", "zem-tools", "1.1-1")])

    def test_a_stopped_first_installation_at_the_newest_updates_is_finished(self):
        machine = self.machine()
        # Stopped as the management server's preinstall script starts: Server is at 6.2-1 already.
        run, _ = self.framed(machine, "--install", env=life.stop_in("zem-mn-preinstall.sh"), status=143)
        self.assertEqual(machine.packages(), {"zem-base": "6.0-1", "zem-core": "6.2-1"})
        self.assertTrue(machine.unfinished())
        run, records = self.framed(machine, "--install")
        self.assertIn("[WARNING] The previous run did not finish", "\n".join(run.log))
        self.assertEqual(self.installed_updates(records), ["1.2-1"])
        self.assertEqual(machine.packages(), DEFAULT_SET)
        self.assertFalse(machine.unfinished())


class NoUpdateToInstallTest(FramedCase):
    """A repository with no update of the tools, on a machine without the product."""

    def test_the_server_installs_alone_and_a_named_tool_is_refused_as_in_the_plain_mode(self):
        machine = self.machine("tools_without_updates")
        _, records = self.framed(machine, "--install", "-c", life.TOOLS.name, status=255)
        self.assertEqual(records[-1].type, "error")
        self.assertEqual(records[-1].xml().findtext("message"),
                         "Component 'ZEM Tools' cannot be installed: distributive 'Tools' has no version to install\n"
                         "Nothing was installed or updated: run zem-setup again without the components named above")
        self.assertEqual(machine.packages(), {})
        _, records = self.framed(machine, "--install")
        self.assertEqual(self.installed_updates(records), ["6.2-1"])
        self.assertEqual(machine.packages(), {"zem-base": "6.0-1", "zem-core": "6.2-1", "zem-mn": "6.2-1"})


if __name__ == "__main__":
    unittest.main()
