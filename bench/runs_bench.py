"""Whole-program timings of zem-setup against the plain tools, as root:

    /usr/bin/python3 bench/runs_bench.py [build directory] [--rounds N] [--quick] [--only NAME,...]
        [--against BUILD]

Both sides of every comparison run inside the same test sandbox, started once
per scenario, in alternating timed rounds (bench/rounds.py, which measures
each command's own process, so the sandbox's start costs neither side and the
peak resident size is that of zem-setup alone). The repositories are
realistic: every update has its content file listing its components'
packages, the listing runs on a machine with all components of the first
update installed, and installations carry their packages in content files.

Scenarios (name: zem-setup / reference):
  list-U-C:  --list over U updates with C installed components
             / xmllint --noout over the description files zem-setup reads
  install-P: --install of 25 components with P packages in all / rpm -i of them
  components-N: --install of N components, one package each / rpm -i of them
  http-P:    --install of install-P over HTTP / one curl of the files zem-setup
             fetched, then rpm -i
  walk-M:    --uninstall -r over HTTP, without a cache, of a machine at the
             last of M minor-only updates since the last whole one / rpm -e of
             its packages; the note counts the content files the run fetched
             (the server's log of an untimed run). The batch mode has no
             removal of single components, so the whole uninstall stands for
             the removals that read what is installed.
The scaling table is list at 500/2,000/8,000 updates (25 installed), at 25/50/100
installed (2,000 updates), and components at 50/200/800.
With --against BUILD, the reference of install-P and components-N is that
build's zem-setup, timed in the same alternating rounds: two builds compared
under the same load.
"""

import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
parser.add_argument("--rounds", type=int, default=5)
parser.add_argument("--quick", action="store_true", help="small sizes, to try the script")
parser.add_argument("--only", default="", help="comma-separated scenario name prefixes")
parser.add_argument("--against", default="", help="another build directory: its zem-setup is the reference of the "
                    "installations, run alike in the same rounds")
ARGS = parser.parse_args()
os.environ["ZEM_BINARY_DIR"] = os.path.abspath(ARGS.build)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
from rpms import build_rpm  # noqa: E402
from sandbox import Sandbox, binary_dir  # noqa: E402
from servers import HttpServer  # noqa: E402

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
REPOSITORY = "/var/opt/zem/repo"
PYTHON = "/usr/bin/python3"
ROUNDS_SCRIPT = os.path.join(HERE, "rounds.py")
# What a run leaves that the next round must not find.
ZEM_STATE = "/etc/opt/zem/setup /var/opt/zem/setup /var/log/zem/setup"
FRESH_RPMDB = "rm -rf /var/lib/rpm/* && rpm --initdb"


def setup_program():
    return os.path.join(binary_dir(), "zem-setup")


class Shelf:
    """Packages built once per benchmark run, in parallel."""

    def __init__(self, directory):
        self.directory = directory
        self.built = {}

    def build(self, names):
        def one(name):
            return build_rpm(os.path.join(self.directory, name), name, "1.0", "1",
                             files={f"/opt/zem/{name}/version": "1.0-1\n"})

        missing = [n for n in names if n not in self.built]
        with ThreadPoolExecutor(os.cpu_count()) as pool:
            self.built.update(zip(missing, pool.map(one, missing)))
        return [self.built[n] for n in names]


def write_repository(directory, calls):
    """Writes through zem-repo-builder, the calls passed in a file."""
    with tempfile.NamedTemporaryFile("wb", suffix=".calls", delete=False) as words:
        for call in calls:
            words.write(b"".join(word.encode() + b"\0" for word in ["--" + call[0], *call[1:]]))
        name = words.name
    try:
        subprocess.run([os.path.join(binary_dir(), "tests", "zem-repo-builder"), directory, "--calls", name],
                       check=True)
    finally:
        os.unlink(name)


def product_calls(component_count):
    calls = [["product", "zem"], ["collection", "zem_mn"], ["distributive", "1", "Server"]]
    for c in range(component_count):
        calls.append(["component", str(300 + c), f"ZEM Bench Component {c}", f"major_package=bench{c:03d}",
                      "action=install", f"install_priority={10 + c % 5}"])
    calls.append(["branch", "main"])
    return calls


def list_repository(updates, installed, packages):
    """installed components, each in every update; update i changes component i mod installed."""
    calls = product_calls(installed)
    for i in range(updates):
        version = f"1.{i}"
        if i == 0:
            calls.append(["update", version, "1", "major", "date=2013-01-01-00000"])
        else:
            calls.append(["update", version, "1", "major minor", f"date=2013-01-01-{i:05d}"])
        for c in range(installed):
            calls.append(["carries", str(300 + c), version if c == i % installed or i == 0 else "1.0", "1"])
        if i == 0:
            calls.append(["content", "major"])
            for c, file in enumerate(packages):
                calls.append(["package_file", str(300 + c), str(c + 1), file])
        else:
            changed = i % installed
            name = f"bench{changed:03d}-{version}-1.i386.rpm"
            for kind in ("major", "minor"):
                calls.append(["content", kind])
                if kind == "minor":
                    calls.append(["package", str(300 + changed), str(changed + 1), name, "md5=0"])
                else:
                    for c in range(installed):
                        file = name if c == changed else f"bench{c:03d}-1.0-1.i386.rpm"
                        calls.append(["package", str(300 + c), str(c + 1), file, "md5=0"])
    return calls


def install_repository(packages, components):
    """components components, the packages dealt out among them, in one update."""
    calls = product_calls(components)
    calls += [["update", "1.0", "1", "major", "date=2013-01-01"]]
    calls += [["carries", str(300 + c), "1.0", "1"] for c in range(components)]
    calls.append(["content", "major"])
    calls += [["package_file", str(300 + i % components), str(i + 1), file] for i, file in enumerate(packages)]
    return calls


def xml_files_read(sb, command):
    """The description files below the repository that the command opens."""
    trace = "/var/opt/zem/trace"
    result = sb.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace, *command])
    if result.returncode != 0:
        raise RuntimeError(f"traced run failed: {result.err[-2000:]}")
    files = []
    for line in sb.read(trace).splitlines():
        if "ENOENT" in line or '"' not in line:
            continue
        path = line.split('"')[1]
        if path.endswith(".xml") and path.startswith(REPOSITORY) and path not in files:
            files.append(path)
    sb.remove(trace)
    return files


def rounds(sb, sides):
    spec = sb.path("/var/opt/zem/rounds.json")
    with open(spec, "w") as out:
        json.dump({"rounds": ARGS.rounds, "sides": sides}, out)
    result = sb.run([PYTHON, ROUNDS_SCRIPT, "/var/opt/zem/rounds.json"], timeout=3600)
    if result.returncode != 0:
        raise RuntimeError(f"rounds failed: {result.out[-1000:]} {result.err[-3000:]}")
    return json.loads(result.out)


def sandbox_with_repository(calls):
    sb = Sandbox(release=CENTOS)
    sb.install_plugin()
    sb.init_rpmdb()
    write_repository(sb.path(REPOSITORY), calls)
    return sb


def repository_bytes(sb, files):
    return sum(os.path.getsize(sb.path(f)) for f in files)


def list_scenario(shelf, updates, installed):
    names = [f"bench{c:03d}" for c in range(installed)]
    packages = shelf.build(names)
    with sandbox_with_repository(list_repository(updates, installed, packages)) as sb:
        inside = [REPOSITORY + "/" + os.path.relpath(p, sb.path(REPOSITORY)) for p in
                  (os.path.join(top, n) for top, _, ns in os.walk(sb.path(REPOSITORY)) for n in ns if n.endswith(".rpm"))]
        if sb.run(["rpm", "-i", *inside]).returncode != 0:
            raise RuntimeError("installing the first update failed")
        command = [setup_program(), "--list", "-r", "local", "-d", REPOSITORY]
        listed = sb.run(command).out.count("\t\tupdate '")
        if listed != updates - 1:
            raise RuntimeError(f"the listing showed {listed} of {updates - 1} updates")
        files = xml_files_read(sb, command)
        result = rounds(sb, [{"name": "zem", "prepare": f"rm -rf {ZEM_STATE}", "command": command},
                             {"name": "reference", "command": ["xmllint", "--noout", *files]}])
        result["note"] = f"{len(files)} files, {repository_bytes(sb, files) / 1048576:.1f} MiB"
        result["xml_kib"] = repository_bytes(sb, files) / 1024
    return result


def install_sides(sb, packages, command):
    inside = [f"{REPOSITORY}/" + os.path.relpath(p, sb.path(REPOSITORY)) for p in packages]
    zem = {"name": "zem", "prepare": f"{FRESH_RPMDB} && rm -rf {ZEM_STATE}", "command": command}
    if ARGS.against:
        # The plug-in is this build's on both sides: the programs alone are compared.
        return [zem, {**zem, "name": "reference", "command": [os.path.join(ARGS.against, "zem-setup"), *command[1:]]}]
    return [zem, {"name": "reference", "prepare": FRESH_RPMDB, "command": ["rpm", "-i", *inside]}]


def repository_packages(sb):
    return sorted(os.path.join(top, n) for top, _, ns in os.walk(sb.path(REPOSITORY)) for n in ns
                  if n.endswith(".rpm"))


def install_scenario(shelf, package_count, components):
    files = shelf.build([f"bench{i:03d}" for i in range(package_count)])
    with sandbox_with_repository(install_repository(files, components)) as sb:
        command = [setup_program(), "--install", "-r", "local", "-d", REPOSITORY]
        sides = install_sides(sb, repository_packages(sb), command)
        result = rounds(sb, sides)
        count = len(sb.run(["rpm", "-qa"]).out.split())
        if count != package_count:
            raise RuntimeError(f"the last round left {count} packages")
    return result


def http_scenario(shelf, package_count):
    files = shelf.build([f"bench{i:03d}" for i in range(package_count)])
    with sandbox_with_repository(install_repository(files, 25)) as sb:
        with HttpServer(sb.path(REPOSITORY)) as http:
            command = [setup_program(), "--install", "-r", http.url("/")]
            done = sb.run(command)
            if done.returncode != 0:
                raise RuntimeError(f"HTTP install failed: {done.err[-2000:]}")
            fetched = [line.split()[1] for line in http.access_log() if line.split()[2] == "200"]
            pairs = " ".join(f"-o {shlex.quote('/var/opt/zem/fetch' + path)} {shlex.quote(http.url(path))}"
                             for path in fetched)
            # A connection per file, as zem-setup makes: reusing one meets the
            # test server's unbuffered header writes and costs a delayed ACK per file.
            reference = (f"curl -sf --create-dirs -H 'Connection: close' {pairs} && "
                         "rpm -i $(find /var/opt/zem/fetch -name '*.rpm')")
            result = rounds(sb, [
                {"name": "zem", "prepare": f"{FRESH_RPMDB} && rm -rf {ZEM_STATE}", "command": command},
                {"name": "reference", "prepare": f"{FRESH_RPMDB} && rm -rf /var/opt/zem/fetch",
                 "command": ["/bin/sh", "-c", reference]}])
            result["note"] = f"{len(fetched)} files fetched"
    return result


def walk_repository(updates, components, packages):
    """A whole first update, then updates minor content only, each moving the first component on."""
    calls = product_calls(components)
    calls.append(["update", "1.0", "1", "major", "date=2013-01-01-00000"])
    calls += [["carries", str(300 + c), "1.0", "1"] for c in range(components)]
    calls.append(["content", "major"])
    calls += [["package_file", str(300 + c), str(c + 1), file] for c, file in enumerate(packages)]
    for i in range(1, updates + 1):
        version = f"1.{i}"
        calls.append(["update", version, "1", "minor", f"date=2013-01-01-{i:05d}"])
        calls.append(["carries", "300", version, "1"])
        calls += [["carries", str(300 + c), "1.0", "1"] for c in range(1, components)]
        calls.append(["content", "minor"])
        calls.append(["package", "300", "1", f"bench000-{version}-1.noarch.rpm", "md5=0"])
    return calls


def walk_scenario(shelf, updates):
    components = 5
    first = shelf.build([f"bench{c:03d}" for c in range(components)])
    last = build_rpm(os.path.join(shelf.directory, "walk"), "bench000", f"1.{updates}", "1",
                     files={"/opt/zem/bench000/version": f"1.{updates}-1\n"})
    with sandbox_with_repository(walk_repository(updates, components, first)) as sb:
        sb.copy_in(last, "/var/opt/zem/" + os.path.basename(last))
        installed = ["/var/opt/zem/" + os.path.basename(last)] + [
            REPOSITORY + "/" + os.path.relpath(p, sb.path(REPOSITORY)) for p in repository_packages(sb)
            if not os.path.basename(p).startswith("bench000-")]
        prepare = f"{FRESH_RPMDB} && rpm -i {' '.join(installed)} && rm -rf {ZEM_STATE}"
        with HttpServer(sb.path(REPOSITORY)) as http:
            command = [setup_program(), "--uninstall", "-r", http.url("/")]
            sb.run(["/bin/sh", "-c", prepare])
            done = sb.run(command)
            left = sb.run(["rpm", "-qa"]).out.split()
            if done.returncode != 0 or left:
                raise RuntimeError(f"the uninstall failed or left {left}: {done.out[-1000:]} {done.err[-2000:]}")
            fetched = [line.split()[1] for line in http.access_log() if line.split()[2] == "200"]
            contents = sum(path.endswith("/content.xml") for path in fetched)
            result = rounds(sb, [
                {"name": "zem", "prepare": prepare, "command": command},
                {"name": "reference", "prepare": prepare,
                 "command": ["rpm", "-e", *(f"bench{c:03d}" for c in range(components))]}])
            result["note"] = f"{contents} content files of {len(fetched)} files fetched"
    return result


def report(name, result):
    zem, ref = result["zem"]["seconds"], result["reference"]["seconds"]
    line = (f"{name:<18} zem min {min(zem):7.3f} med {statistics.median(zem):7.3f} s | "
            f"ref min {min(ref):7.3f} med {statistics.median(ref):7.3f} s | "
            f"ratio min {min(zem) / min(ref):5.2f} med {statistics.median(zem) / statistics.median(ref):5.2f} | "
            f"zem peak {result['zem']['peak_kib'] / 1024:6.1f} MiB")
    if "xml_kib" in result:
        line += f" ({result['zem']['peak_kib'] / result['xml_kib']:.1f}x the XML)"
    if "note" in result:
        line += f" [{result['note']}]"
    print(line, flush=True)


def main():
    quick = ARGS.quick
    scenarios = []
    for updates in ((50, 200) if quick else (500, 2000, 8000)):
        scenarios.append((f"list-{updates}-25", lambda s, u=updates: list_scenario(s, u, 25)))
    base = 200 if quick else 2000
    for installed in ((5,) if quick else (50, 100)):
        scenarios.append((f"list-{base}-{installed}", lambda s, c=installed: list_scenario(s, base, c)))
    scenarios.append(("install-200", lambda s: install_scenario(s, 20 if quick else 200, 5 if quick else 25)))
    for count in ((10,) if quick else (50, 200, 800)):
        scenarios.append((f"components-{count}", lambda s, n=count: install_scenario(s, n, n)))
    scenarios.append(("http-200", lambda s: http_scenario(s, 20 if quick else 200)))
    walk = 30 if quick else 300
    scenarios.append((f"walk-{walk}", lambda s: walk_scenario(s, walk)))
    wanted = [w for w in ARGS.only.split(",") if w]
    print(f"{ARGS.rounds} alternating rounds each; times in seconds", flush=True)
    with tempfile.TemporaryDirectory(prefix="zem-bench-") as work:
        shelf = Shelf(work)
        for name, scenario in scenarios:
            if wanted and not any(name.startswith(w) for w in wanted):
                continue
            report(name, scenario(shelf))


if __name__ == "__main__":
    main()
