"""The program's main job on a demo repository: generates a small repository
with real packages and configuration scripts, serves it over HTTP on
127.0.0.1, and runs a batch install and then --list in a sandbox (setarch
i686, private mounts and RPM database), showing the log's stage lines and
what the sandbox's RPM database holds."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from sandbox import Sandbox  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

CORE = Component(223, "ZEM Core Library", "zem-core", priority=10)
MN = Component(220, "ZEM Management Server", "zem-mn", priority=20)
WEB = Component(226, "ZEM Web Console", "zem-web", priority=20)


def main():
    work = tempfile.mkdtemp(prefix="zem-demo-")
    try:
        server = Distributive(1, "Server", [CORE, MN, WEB])
        server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1", 220: "6.0-1", 226: "6.0-1"}, "major")
        repository = os.path.join(work, "repository")
        write_repository(repository, [server], PackageShelf(os.path.join(work, "rpms")), dependencies=[(223, 220)])

        with Sandbox(release={"redhat-release": "CentOS release 5.4 (Final)\n"}) as sb, HttpServer(repository) as http:
            sb.install_plugin()
            sb.init_rpmdb()
            status = 0
            for args in (["--install"], ["--list"]):
                print("$ zem-setup " + " ".join(args) + " -r " + http.url("/"), flush=True)
                result = sb.run_setup(*args, "-r", http.url("/"))
                sys.stdout.write(result.out)
                sys.stderr.write(result.err)
                print("exit status %d" % result.returncode)
                status = status or result.returncode
                log = sorted(sb.log_files())[-1]
                print("Stage lines of its log (%s):" % log)
                for line in sb.read(log).splitlines():
                    text = line.split("\t", 1)[-1]
                    if text.startswith("# "):
                        print("   " + text)
                print()
            packages = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"]).out.split()
            print("\nrpm -qa in the sandbox:\n   " + "\n   ".join(sorted(packages)))
            return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
