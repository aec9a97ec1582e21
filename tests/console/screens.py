"""Runs console-screens (the full-screen interface over a product model) in a
pseudo-terminal and reads what its operations returned and logged."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from termdriver import Terminal, binary  # noqa: E402,F401

PROGRAM = binary("tests/console-screens")


class Screens:
    """One run of console-screens with its operations and settings."""

    def __init__(self, *args, user=False, settings_dir=None, rows=24, columns=80):
        self.dir = tempfile.mkdtemp(prefix="zem-console-")
        self.results_path = os.path.join(self.dir, "results")
        self.log_path = os.path.join(self.dir, "log")
        argv = [PROGRAM, "--results", self.results_path, "--log", self.log_path]
        if user:
            argv.append("--user")
        if settings_dir:
            argv += ["--settings", settings_dir]
        self.term = Terminal(argv + list(args), rows=rows, columns=columns)

    def close(self):
        self.term.close()
        shutil.rmtree(self.dir, True)

    def results(self):
        try:
            with open(self.results_path) as f:
                return [line.rstrip("\n") for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def result(self, count):
        """Waits until count operations have ended; returns the outcome of the last."""
        self.term.wait_until(lambda: len(self.results()) >= count, "%d operations to end" % count)
        return self.results()[count - 1].split(" -> ", 1)[1]

    def log(self):
        """The log as (level, text) pairs; a text may hold line feeds."""
        entries = []
        with open(self.log_path) as f:
            for line in f.read().rstrip("\n").split("\n"):
                level, tab, text = line.partition("\t")
                if tab and level.isdigit():
                    entries.append((int(level), text))
                elif entries:
                    entries[-1] = (entries[-1][0], entries[-1][1] + "\n" + line)
        return entries

    def stop(self):
        """Lets a running progress operation end."""
        open(self.results_path + ".stop", "w").close()

    def finish(self):
        self.assert_exit()

    def assert_exit(self):
        status = self.term.wait_exit()
        if status != 0:
            raise AssertionError("console-screens ended with %r:\n%s" % (status, self.term.dump()))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
