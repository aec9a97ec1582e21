"""The main job, end to end: a small ZEM repository with real packages and
configuration scripts, served over HTTP on 127.0.0.1, a batch installation
from it on a fresh 32-bit CentOS machine (the test sandbox), then a listing
against a newer repository. Prints what a user would look at afterwards.

    /usr/bin/python3 scripts/demo.py [build directory]
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) > 1:
    os.environ["ZEM_BINARY_DIR"] = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
from sandbox import Sandbox, log_texts  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import SCRIPT_LOG, Component, Distributive, PackageShelf, write_repository  # noqa: E402

CORE = Component(223, "ZEM Core Library", "zem-core", priority=10)
SERVER = Component(220, "ZEM Management Server", "zem-mn", priority=20)
CONSOLE = Component(226, "ZEM Web Console", "zem-web", priority=20)


def product(with_update: bool) -> Distributive:
    distributive = Distributive(1, "Server", [CORE, SERVER, CONSOLE])
    main = distributive.branch("main")
    main.update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1", 226: "6.0-1"})
    if with_update:
        main.update("6.1", "1", "2013-02-01", {220: "6.1-1"}, content="major minor")
    return distributive


def show(title: str, lines) -> None:
    print(f"\n=== {title}")
    for line in lines:
        print("    " + line)


def run(sb: Sandbox, repository: str, *args: str):
    with HttpServer(repository) as http:
        result = sb.run_setup(*args, "-r", http.url("/"))
    print(f"\n$ zem-setup {' '.join(args)} -r {http.url('/')}    (exit status {result.returncode})")
    if result.returncode != 0:
        print(result.out + result.err)
        sys.exit(1)
    return result


def main() -> None:
    work = tempfile.mkdtemp(prefix="zem-demo-")
    try:
        demo(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def demo(work: str) -> None:
    shelf = PackageShelf(os.path.join(work, "packages"))
    first, later = os.path.join(work, "repository"), os.path.join(work, "repository-6.1")
    write_repository(first, [product(False)], shelf, dependencies=[(223, 220)])
    write_repository(later, [product(True)], shelf, dependencies=[(223, 220)])
    print(f"Demo repositories with real packages and scripts: {first}, {later}")

    with Sandbox(release={"redhat-release": "CentOS release 5.4 (Final)\n"}) as sb:
        sb.install_plugin()
        sb.init_rpmdb()
        run(sb, first, "--install")
        log = log_texts(sb.read(sb.log_files()[-1]))
        show("stage lines of the installation log", [t for t in log if t.startswith("# ")])
        show("configuration scripts that ran", sb.read(SCRIPT_LOG).splitlines())

        listing = run(sb, later, "--list")
        show("listing against the newer repository",
             [line for line in listing.out.splitlines() if line.startswith(("#", "\t")) and "\t>" not in line])
        packages = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        show("rpm -qa in the sandbox (the listing changed nothing)", sorted(packages.out.split()))
        show("cached repository", sb.listdir("/etc/opt/zem/setup/cached_repo/linux/i386/1"))


if __name__ == "__main__":
    main()
