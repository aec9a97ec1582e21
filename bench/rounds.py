"""Runs inside the sandbox: alternating timed rounds of two or more commands.

    /usr/bin/python3 rounds.py SPEC.json

SPEC: {"rounds": N, "sides": [{"name": ..., "prepare": "sh text", "command": [argv]}, ...]}
Each round runs every side once, the order turning by one each round; a
side's "prepare" runs untimed right before it. Prints one JSON object: per
side the seconds of each round and the largest peak resident KiB of its
process alone (wait4 on that process, not on the sandbox around it).
"""

import json
import os
import subprocess
import sys
import time


def run_once(side):
    if side.get("prepare"):
        subprocess.run(["/bin/sh", "-c", side["prepare"]], check=True, stdout=subprocess.DEVNULL)
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        process = subprocess.Popen(side["command"], stdin=subprocess.DEVNULL, stdout=null, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        errors = process.stderr.read().decode(errors="replace")
        process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{side['name']} failed ({os.waitstatus_to_exitcode(status)}): {errors[-2000:]}")
    return elapsed, usage.ru_maxrss


def main():
    with open(sys.argv[1]) as spec_file:
        spec = json.load(spec_file)
    sides = spec["sides"]
    result = {side["name"]: {"seconds": [], "peak_kib": 0} for side in sides}
    for round_number in range(spec["rounds"]):
        turn = round_number % len(sides)
        for side in sides[turn:] + sides[:turn]:
            elapsed, peak = run_once(side)
            entry = result[side["name"]]
            entry["seconds"].append(elapsed)
            entry["peak_kib"] = max(entry["peak_kib"], peak)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
