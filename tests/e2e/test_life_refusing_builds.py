"""The life test against builds that refuse whole classes of sound runs: a
zem-setup in front of the real one that answers 255 and "[ERROR] refused" to
every run naming -c, or every run naming -u. The fixed sequences that CI runs
must fail on each, at the first such run: one a careful installer completes,
or one whose refusal names no way on; the fixed sequences do not shrink, so
that is all it takes."""

import os
import shlex
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)
from hypothesis.stateful import run_state_machine_as_test  # noqa: E402
import test_life  # noqa: E402
from sandbox import MachineCase, binary_dir, setup_program  # noqa: E402

WORK = None

REFUSING = """#!/bin/sh
for word in "$@"; do
    if [ "$word" = {option} ]; then
        echo "[ERROR] refused" >&2
        exit 255
    fi
done
exec {program} "$@"
"""


def setUpModule():
    global WORK
    test_life.setUpModule()
    WORK = tempfile.mkdtemp(prefix="zem-refusing-")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)
    test_life.tearDownModule()


def refusing_build(option):
    """A build directory whose zem-setup refuses each run that names the option, with the real
    plug-in and test plug-ins beside it."""
    directory = os.path.join(WORK, option.strip("-"))
    os.makedirs(directory)
    program = os.path.join(directory, "zem-setup")
    with open(program, "w") as script:
        script.write(REFUSING.format(option=shlex.quote(option),
                                     program=shlex.quote(os.path.realpath(setup_program()))))
    os.chmod(program, 0o755)
    for part in ("lib", "tests"):
        os.symlink(os.path.realpath(os.path.join(binary_dir(), part)), os.path.join(directory, part))
    return directory


class RefusingBuildsTest(MachineCase):
    def test_the_fixed_sequences_fail_on_each_refusing_build(self):
        for option in ("-c", "-u"):
            with self.subTest(refused=option):
                # Named as the life test's own, so that it draws the same sequences.
                machine = type("LifeMachine", (test_life.LifeMachine,), {"build": refusing_build(option)})
                with self.assertRaises(AssertionError) as failed:
                    run_state_machine_as_test(machine, settings=test_life.LIFE)
                # Caught as a needless refusal, or as one (where a stop or a failing script
                # allowed it) that names no way on.
                self.assertRegex(str(failed.exception), "refused a run a careful installer completes|"
                                                        r"\) names no way on")
                self.assertIn("[ERROR] refused", str(failed.exception))


if __name__ == "__main__":
    unittest.main()
