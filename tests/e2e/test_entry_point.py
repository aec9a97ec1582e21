"""Whole-program runs of zem-setup: machine check, settings merging and the
settings-only modes, the run log, and how a batch run reports its end."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from records import parse_records  # noqa: E402
from sandbox import LOG_DIR, LOG_LINE, SETTINGS_FILE, Sandbox, host_snapshot, log_texts, setup_program  # noqa: E402
from servers import HttpServer  # noqa: E402

DEFAULT_DUMP = (
    "<config>\n"
    "  <cached_repo>/etc/opt/zem/setup/cached_repo/</cached_repo>\n"
    "  <downloaddir>/var/opt/zem/setup/downloads</downloaddir>\n"
    "  <libdir>/opt/zem/setup/lib</libdir>\n"
    "  <logdir>/var/log/zem/setup</logdir>\n"
    "  <mode>console</mode>\n"
    "  <pubkeyid>gpg-pubkey-3c9d6e4f</pubkeyid>\n"
    "</config>\n"
    "\n"
)

CENTOS = {"redhat-release": "CentOS release 5.4 (Final)\n"}
REFUSAL = ("Unsupported Linux distribution.\nZEM 6.0 can be installed on RHEL 3, RHEL 4, RHEL 5, RHEL 6, "
           "CentOS 3, CentOS 4, CentOS 5, CentOS 6, SLES9, SLES 10, SLES11 only.")
LOG_NAME = re.compile(r"(\d\d\.\d\d\.\d\d_\d\d\.\d\d\.\d\d)_zem-setup\.log")


def settings_xml(**values) -> str:
    variables = "".join(f"<variable><name>{n}</name><value>{v}</value></variable>" for n, v in values.items())
    return f'<?xml version="1.0" encoding="utf8"?>\n<config>{variables}</config>\n'


class EntryPointCase(unittest.TestCase):
    def setUp(self):
        before = host_snapshot()
        self.addCleanup(lambda: self.assertEqual(host_snapshot(), before, "a run wrote onto the machine"))

    def sandbox(self, release=None) -> Sandbox:
        sb = Sandbox(release=release)
        self.addCleanup(sb.close)
        return sb

    def only_log(self, sb) -> str:
        logs = sb.log_files()
        self.assertEqual(len(logs), 1, logs)
        return sb.read(logs[0])

    def assertNoLog(self, sb):
        self.assertEqual(sb.listdir("/var/log/zem"), [])

    def assertOneErrorLine(self, result) -> str:
        """Standard error is exactly one "[ERROR] " line; returns its message."""
        match = re.fullmatch(r"\[ERROR\] (.+)\n", result.err, re.S)
        self.assertIsNotNone(match, result.err)
        return match.group(1)


@unittest.skipUnless(os.uname().machine == "x86_64", "needs a 64-bit host")
class MachineTypeTest(EntryPointCase):
    def test_refused_before_any_setting_or_log(self):
        sb = self.sandbox(CENTOS)
        # Read, this file would fail the run with another message.
        sb.write(SETTINGS_FILE, "not a settings file")
        for args in [[], ["--help"], ["batch_mode=print_config"], ["--install"]]:
            with self.subTest(args=args):
                result = sb.run_setup(*args, arch=None)
                self.assertEqual(result.returncode, 255)
                self.assertEqual(result.err, "\n[ERROR] Unable to install 32bit distribution on top of x86_64 system\n")
                self.assertEqual(result.stdout, b"")
                self.assertNoLog(sb)


class CommandLineTest(EntryPointCase):
    def test_help_and_wrong_arguments_end_with_255_and_no_log(self):
        sb = self.sandbox(CENTOS)
        # The usage text itself is checked byte for byte with the sandbox.
        usage = sb.run_setup("-h").out
        self.assertTrue(usage.startswith("USAGE: zem-setup [options]\n"), usage)
        cases = [
            (["-h"], usage),
            (["--install", "--help", "-x"], usage),
            (["-x", "--help"], "Wrong command-line arguments: \n\tunknown option -x\n\n" + usage),
            (["--list", "--install"],
             "Wrong command-line arguments: \n\t--install and --list options are exclusive\n\n" + usage),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                result = sb.run_setup(*args)
                self.assertEqual(result.returncode, 255)
                self.assertEqual(result.out, out)
                self.assertEqual(result.err, "")
                self.assertNoLog(sb)

    def test_unreadable_settings_file_ends_the_run(self):
        sb = self.sandbox(CENTOS)
        sb.write(SETTINGS_FILE, "<config><variable>")
        result = sb.run_setup("batch_mode=print_config")
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.err, "\n[ERROR] Failed to load config file - /etc/opt/zem/setup/zem.xml\n"
                                     "\tline 1: the file ends inside an element\n")
        self.assertEqual(result.stdout, b"")


class SettingsModesTest(EntryPointCase):
    def test_print_config_shows_the_built_in_defaults(self):
        sb = self.sandbox(CENTOS)
        result = sb.run_setup("batch_mode=print_config")
        self.assertEqual((result.returncode, result.err), (0, ""))
        self.assertEqual(result.out, DEFAULT_DUMP)
        self.assertNoLog(sb)
        self.assertFalse(sb.exists(SETTINGS_FILE))

    def test_print_config_merges_both_files_and_the_command_line_masking_passwords(self):
        sb = self.sandbox(CENTOS)
        sb.copy_in(setup_program(), "/opt/zem/x/zem-setup")
        sb.write("/opt/zem/x/installer/zem.xml", settings_xml(proxy="http://pu:pp@127.0.0.1:3128", vt="kvm"))
        sb.write(SETTINGS_FILE, settings_xml(downloaddir="/srv/zem/downloads", password="s3cret",
                                             logdir="/srv/logs", mode="batch"), mode=0o600)
        result = sb.run(["/opt/zem/x/zem-setup", "-l", "/var/log/other", "proxy_password=hidden",
                         "mode=console", "batch_mode=print_config"])
        self.assertEqual((result.returncode, result.err), (0, ""))
        self.assertEqual(result.out, (
            "<config>\n"
            "  <cached_repo>/etc/opt/zem/setup/cached_repo/</cached_repo>\n"
            "  <downloaddir>/srv/zem/downloads</downloaddir>\n"
            "  <libdir>/opt/zem/setup/lib</libdir>\n"
            "  <logdir>/var/log/other</logdir>\n"
            "  <mode>console</mode>\n"
            "  <password>********</password>\n"
            "  <proxy>http://pu:********@127.0.0.1:3128</proxy>\n"
            "  <proxy_password>********</proxy_password>\n"
            "  <pubkeyid>gpg-pubkey-3c9d6e4f</pubkeyid>\n"
            "  <vt>kvm</vt>\n"
            "</config>\n"
            "\n"))
        self.assertNoLog(sb)

    def test_set_config_saves_what_the_next_run_uses(self):
        sb = self.sandbox(CENTOS)
        result = sb.run_setup("batch_mode=set_config", "-d", "/srv/dl", "password=s3cret", "--install")
        self.assertEqual((result.returncode, result.out, result.err), (0, "", ""))
        self.assertNoLog(sb)
        self.assertEqual(os.stat(sb.path(SETTINGS_FILE)).st_mode & 0o777, 0o600)
        root = ElementTree.fromstring(sb.read_bytes(SETTINGS_FILE))
        saved = [(v.findtext("name"), v.findtext("value")) for v in root.iter("variable")]
        self.assertEqual(saved, [
            ("cached_repo", "/etc/opt/zem/setup/cached_repo/"),
            ("downloaddir", "/srv/dl"),
            ("libdir", "/opt/zem/setup/lib"),
            ("logdir", "/var/log/zem/setup"),
            ("mode", "console"),
            ("password", "s3cret"),
            ("pubkeyid", "gpg-pubkey-3c9d6e4f"),
        ])

        again = sb.run_setup("batch_mode=print_config")
        self.assertIn("  <downloaddir>/srv/dl</downloaddir>\n", again.out)
        self.assertIn("  <password>********</password>\n", again.out)


class RunLogTest(EntryPointCase):
    def test_log_name_and_first_lines(self):
        sb = self.sandbox(CENTOS)
        before = time.strftime("%y.%m.%d_%H.%M.%S")
        result = sb.run_setup("--install")
        after = time.strftime("%y.%m.%d_%H.%M.%S")

        self.assertEqual(sb.listdir("/var/log/zem"), ["setup"])
        names = sb.listdir(LOG_DIR)
        self.assertEqual(len(names), 1, names)
        match = LOG_NAME.fullmatch(names[0])
        self.assertIsNotNone(match, names[0])
        self.assertTrue(before <= match.group(1) <= after, (before, names[0], after))
        self.assertTrue(result.out.startswith(f"Using log file '{LOG_DIR}/{names[0]}'\n# zem-setup 6.0-295\n"),
                        result.out)

        log = sb.read(LOG_DIR + "/" + names[0])
        self.assertTrue(all(LOG_LINE.match(line) for line in log.splitlines() if line), log)
        self.assertEqual(log_texts(log)[:2], ["# zem-setup 6.0-295",
                                              "Loaded config from '/etc/opt/zem/setup/zem.xml'"])

    def test_log_directory_from_the_command_line(self):
        sb = self.sandbox(CENTOS)
        result = sb.run_setup("-l", "/var/opt/zem/logs/deep", "-v", "1", "--install")
        self.assertEqual(sb.listdir("/var/log/zem"), [])
        names = sb.listdir("/var/opt/zem/logs/deep")
        self.assertEqual(len(names), 1, names)
        self.assertIsNotNone(LOG_NAME.fullmatch(names[0]), names[0])
        # Verbosity 1 echoes the level 1 line too.
        self.assertIn("Loaded config from '/etc/opt/zem/setup/zem.xml'\n", result.out)

    def test_log_directory_that_cannot_be_created(self):
        sb = self.sandbox(CENTOS)
        sb.write("/var/opt/zem/blocker", "a file, not a directory")
        result = sb.run_setup("-l", "/var/opt/zem/blocker/logs", "--install")
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.err, "\n[ERROR] Failed to create directory /var/opt/zem/blocker/logs: Not a directory\n")
        self.assertEqual(result.stdout, b"")

    def test_control_characters_of_settings_and_arguments_are_shown_as_text(self):
        sb = self.sandbox(CENTOS)
        sb.write("/var/opt/zem/blocker", "a file, not a directory")
        clear = "\x1b[2J\u009b2J\r"
        cases = [
            (["downloaddir=/srv/" + clear, "batch_mode=print_config"], 0,
             "  <downloaddir>/srv/\\x1b[2J\\x9b2J\\x0d</downloaddir>\n", ""),
            (["-x" + clear], 255, "Wrong command-line arguments: \n\tunknown option -x\\x1b[2J\\x9b2J\\x0d\n\n", ""),
            (["-l", "/var/opt/zem/blocker/" + clear, "--install"], 255, "",
             "\n[ERROR] Failed to create directory /var/opt/zem/blocker/\\x1b[2J\\x9b2J\\x0d: Not a directory\n"),
            (["-l", "/var/opt/zem/logs/" + clear, "--install"], 255,
             "Using log file '/var/opt/zem/logs/\\x1b[2J\\x9b2J\\x0d/", "[ERROR] Failed to load rpm helper\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = sb.run_setup(*args)
                self.assertEqual(result.returncode, status, result.out + result.err)
                self.assertIn(out, result.out)
                self.assertEqual(result.err, err)
                self.assertNotRegex(result.out + result.err, "[\x1b\r\u009b]")

    def test_run_from_the_files_beside_the_program(self):
        sb = self.sandbox(CENTOS)
        sb.copy_in(setup_program(), "/opt/zem/x/zem-setup")
        sb.write("/opt/zem/x/installer/zem.xml", settings_xml(vt="kvm"))
        sb.run(["./zem-setup", "--install"], cwd="/opt/zem/x")
        self.assertIn("Using local files located at '/opt/zem/x/'", log_texts(self.only_log(sb)))


class BatchEndTest(EntryPointCase):
    def test_failed_batch_run_reports_one_error_on_standard_error(self):
        sb = self.sandbox(CENTOS)
        result = sb.run_setup("--install")
        self.assertEqual(result.returncode, 255)
        message = self.assertOneErrorLine(result)
        self.assertNotIn("[ERROR]", result.out)
        self.assertIn("[ERROR] " + message, log_texts(self.only_log(sb)))
        # A failed run saves no settings.
        self.assertFalse(sb.exists(SETTINGS_FILE))

    def test_framed_mode_keeps_standard_output_for_records(self):
        # No release file: the run fails before the interface has its settings,
        # so the error can only go to standard error.
        sb = self.sandbox()
        result = sb.run_setup("--install", "batch_mode=kqup2date")
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.stdout, b"")
        message = self.assertOneErrorLine(result)
        self.assertIn("[ERROR] " + message, log_texts(self.only_log(sb)))

    def test_framed_error_record_when_the_repository_cannot_be_read(self):
        sb = self.sandbox(CENTOS)
        try:
            sb.install_plugin()
        except FileNotFoundError:
            pass  # no plug-in built yet; the run then fails before the interface starts
        sb.init_rpmdb()
        empty = tempfile.mkdtemp(prefix="zem-empty-repo-")
        self.addCleanup(shutil.rmtree, empty, True)
        with HttpServer(empty) as http:
            # An address of what XML must escape reaches the error message.
            address = http.url("/r&d/<b>/")
            result = sb.run_setup("--install", "-r", address, "batch_mode=kqup2date")
        self.assertEqual((result.returncode, result.err), (255, ""))
        records = parse_records(result.stdout)
        self.assertEqual([(r.msg_id, r.progress, r.type) for r in records],
                         [(1, "init", "longop"), (2, "finish", "longop"), (3, None, "error")])
        self.assertEqual(records[0].body, f"Initializing repository ({address})\n")
        error = records[2].xml()
        self.assertEqual([(element.tag, len(element)) for element in error], [("code", 0), ("message", 0)])
        self.assertEqual(error.findtext("code"), "10201")
        message = error.findtext("message")
        self.assertIn(address, message)
        self.assertIn("[ERROR] " + message, log_texts(self.only_log(sb)))


class SlowServerTest(EntryPointCase):
    def test_a_byte_now_and_then_ends_the_run_as_silence_does(self):
        sb = self.sandbox(CENTOS)
        sb.install_plugin()
        sb.init_rpmdb()
        repo = tempfile.mkdtemp(prefix="zem-drip-repo-")
        self.addCleanup(shutil.rmtree, repo, True)
        os.makedirs(os.path.join(repo, "linux", "i386"))
        with open(os.path.join(repo, "linux", "i386", "product.xml"), "w") as f:
            f.write("<product/>" + " " * 60000)
        with HttpServer(repo, drip=["/linux/i386/product.xml"]) as http:
            result = sb.run_setup("--list", "-r", http.url(""), "transfer_timeout=2", timeout=90)
            self.assertEqual(http.access_log(), ["GET /linux/i386/product.xml 200 -"], result.out + result.err)
        self.assertEqual(result.returncode, 255, result.out + result.err)
        self.assertEqual(result.err, f"[ERROR] Error while downloading '{http.url('/linux/i386/product.xml')}':\n"
                                     "timeout downloading\nRun zem-setup again once the repository delivers it, or "
                                     "with -r naming a repository that does\n")


class DistributionTest(EntryPointCase):
    def test_unsupported_distributions_are_refused(self):
        for release in [{"redhat-release": "Fedora release 8 (Werewolf)\n"}, {}]:
            with self.subTest(release=release):
                sb = self.sandbox(release)
                try:
                    sb.install_plugin()
                except FileNotFoundError:
                    pass
                result = sb.run_setup("--install")
                self.assertEqual(result.returncode, 255)
                self.assertEqual(result.err, "[ERROR] " + REFUSAL + "\n")
                self.assertIn("[ERROR] " + REFUSAL, log_texts(self.only_log(sb)))


if __name__ == "__main__":
    unittest.main()
