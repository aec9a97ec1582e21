"""Whole-program timings of zem-setup in the test sandbox (needs root):

1. `--list` on a repository whose one branch holds UPDATES updates, with the
   first one installed, against parsing every description file of that
   repository once with xmllint;
2. a batch installation of PACKAGES packages against `rpm -i` of the same
   files, each on a fresh machine.

Prints both time ratios (zem-setup / reference) and the peak resident size of
the zem-setup runs.

    /usr/bin/python3 bench/runs_bench.py [build directory] [updates] [packages]
"""

import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) > 1:
    os.environ["ZEM_BINARY_DIR"] = os.path.abspath(sys.argv[1])
UPDATES = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
PACKAGES = int(sys.argv[3]) if len(sys.argv) > 3 else 200
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
from rpms import build_rpm  # noqa: E402
from sandbox import Sandbox, binary_dir  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
REPOSITORY = "/var/opt/zem/repo"


def timed(sb: Sandbox, command):
    """Seconds and peak resident KiB of one command in the sandbox."""
    argv, env = sb.command_line(command)
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            out.seek(0)
            raise RuntimeError(f"{command[0]} failed ({process.returncode}): {out.read().decode()[-3000:]}")
        out.seek(0)
        output = out.read().decode("utf-8", "replace")
    return elapsed, usage.ru_maxrss, output


def builder(directory, calls):
    command = [os.path.join(binary_dir(), "tests", "zem-repo-builder"), directory]
    for call in calls:
        command += call
    subprocess.run(command, check=True)


def list_benchmark(work: str):
    package = build_rpm(work, "zem-mn", "1.0", "1", files={"/opt/zem/zem-mn/version": "1.0-1\n"})
    calls = [["--product", "zem"], ["--collection", "zem_mn"], ["--distributive", "1", "Server"],
             ["--component", "220", "ZEM Management Server", "major_package=zem-mn", "action=install"],
             ["--branch", "main"]]
    for i in range(UPDATES):
        version = f"1.{i}"
        calls += [["--update", version, "1", "major minor", f"date=2013-01-01-{i:05d}"],
                  ["--carries", "220", version, "1"]]
        if i == 0:
            calls.append(["--package_file", "220", "1", package])
    with Sandbox(release=CENTOS) as sb:
        sb.install_plugin()
        sb.init_rpmdb()
        directory = sb.path(REPOSITORY)
        builder(directory, calls)
        sb.copy_in(package, "/var/opt/zem/zem-mn.rpm")
        result = sb.run(["rpm", "-i", "/var/opt/zem/zem-mn.rpm"])
        if result.returncode != 0:
            raise RuntimeError(result.err)
        files = [os.path.join(top, name) for top, _, names in os.walk(directory) for name in names
                 if name.endswith(".xml")]
        start = time.perf_counter()
        subprocess.run(["xmllint", "--noout", *files], check=True)
        parse = time.perf_counter() - start
        listing, peak, output = timed(sb, [os.path.join(binary_dir(), "zem-setup"), "--list", "-r", "local",
                                   "-d", REPOSITORY])
    listed = output.count("\t\tupdate '")
    if listed != UPDATES - 1:
        raise RuntimeError(f"the listing showed {listed} updates:\n{output[-3000:]}")
    return listing, parse, len(files), peak


def install_benchmark(work: str):
    def one(i):
        name = f"bench{i:03d}"
        return build_rpm(os.path.join(work, "rpms", name), name, "1.0", "1",
                         files={f"/opt/zem/bench/{name}": name + "\n"})

    with ThreadPoolExecutor(os.cpu_count()) as pool:
        packages = list(pool.map(one, range(PACKAGES)))
    calls = [["--product", "zem"], ["--collection", "zem_mn"], ["--distributive", "1", "Server"],
             ["--component", "220", "ZEM Management Server", "major_package=bench000", "action=install"],
             ["--branch", "main"], ["--update", "1.0", "1", "major", "date=2013-01-01"],
             ["--carries", "220", "1.0", "1"]]
    calls += [["--package_file", "220", str(i + 1), file] for i, file in enumerate(packages)]

    with Sandbox(release=CENTOS) as sb:
        sb.install_plugin()
        sb.init_rpmdb()
        builder(sb.path(REPOSITORY), calls)
        setup, peak, _ = timed(sb, [os.path.join(binary_dir(), "zem-setup"), "--install", "-r", "local",
                                    "-d", REPOSITORY])
        installed = sb.run(["rpm", "-qa"]).out.split()
        if len(installed) != PACKAGES:
            raise RuntimeError(f"the installation left {len(installed)} packages")
    with Sandbox(release=CENTOS) as sb:
        sb.init_rpmdb()
        inside = []
        for file in packages:
            inside.append("/var/opt/zem/rpms/" + os.path.basename(file))
            sb.copy_in(file, inside[-1])
        rpm, _, _ = timed(sb, ["rpm", "-i", *inside])
    return setup, rpm, peak


def main():
    with tempfile.TemporaryDirectory(prefix="zem-bench-") as work:
        listing, parse, files, list_peak = list_benchmark(work)
        print(f"--list over {UPDATES} updates: {listing:.2f} s; xmllint of its {files} description files: "
              f"{parse:.2f} s; ratio {listing / parse:.2f}; peak resident {list_peak / 1024:.1f} MiB")
        setup, rpm, install_peak = install_benchmark(work)
        print(f"batch install of {PACKAGES} packages: {setup:.2f} s; rpm -i of the same files: {rpm:.2f} s; "
              f"ratio {setup / rpm:.2f}; peak resident {install_peak / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
