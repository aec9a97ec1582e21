"""Whole-program batch runs against repositories whose description files a
broken mirror or a man in the middle could serve: entity declarations,
compressed files, replies sent content-encoded, names holding control
characters; and settings files that do not parse. Each is refused with a
message naming the file, or shown as text, and nothing of it reaches the
machine or acts on the terminal."""

import gzip
import lzma
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from records import parse_records  # noqa: E402
from sandbox import CENTOS, MachineCase, SETTINGS_FILE, Sandbox, log_texts  # noqa: E402
from servers import HttpServer  # noqa: E402
from zemrepo import Component, Distributive, PackageShelf, write_repository  # noqa: E402

DOWNLOADS = "/var/opt/zem/setup/downloads/"
CACHE = "/etc/opt/zem/setup/cached_repo/"
CORE = Component(223, "ZEM Core Library", "zem-core", priority=10)
CONTENT = "linux/i386/1/6.0-1/major/content.xml"
# Stands for an entity reference in a description the repository builder
# would otherwise escape.
REFERENCE = "ENTITY-REFERENCE"
# A C1 control sequence that clears a terminal, and a carriage return that
# puts the rest of a line over its start; XML may hold both.
CLEAR = "\u009b2J"
DISTRIBUTIVE = "Server" + CLEAR
COMPONENT = "ZEM Core\rALL FINE"
DESCRIPTION = "First " + CLEAR + " release\x7f\r"
# What a terminal would act on: C0 controls but TAB and line feed, DEL, C1 (as UTF-8 or a lone byte).
TERMINAL_CONTROL = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f-\x9f]|\xc2[\x80-\x9f]")
REPOS = {}
WORK = None


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="zem-hostile-")
    shelf = PackageShelf(os.path.join(WORK, "rpms"))
    for name, updates in [("first", [("6.0", "2013-01-01", "6.0-1")]),
                          ("later", [("6.0", "2013-01-01", "6.0-1"), ("6.1", "2013-02-01", "6.1-1")])]:
        server = Distributive(1, "Server", [CORE])
        main = server.branch("main")
        for version, date, package, in updates:
            main.update(version, "1", date, {223: package}, "major", f"First {REFERENCE} release")
        REPOS[name] = os.path.join(WORK, name)
        write_repository(REPOS[name], [server], shelf)
    server = Distributive(1, DISTRIBUTIVE, [Component(223, COMPONENT, "zem-core", priority=10)])
    server.branch("main").update("6.0", "1", "2013-01-01", {223: "6.0-1"}, "major", DESCRIPTION)
    REPOS["controls"] = os.path.join(WORK, "controls")
    write_repository(REPOS["controls"], [server], shelf)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def declaring_entities(text: str) -> str:
    """The description with a document type that declares an entity, which its descriptions use."""
    declaration = re.match(r"<\?xml[^>]*\?>\s*", text)
    start = declaration.end() if declaration else 0
    root = re.match(r"<([A-Za-z_]+)", text[start:]).group(1)
    return (text[:start] + f'<!DOCTYPE {root} [ <!ENTITY e "entity text"> ]>\n' + text[start:]
            ).replace(REFERENCE, "&e;")


class HostileCase(MachineCase):
    def repository(self, name: str, change=None, file: str = "", mode: str = "t") -> str:
        """A copy of a repository with the file passed through change."""
        copy = tempfile.mkdtemp(prefix="repo-", dir=WORK)
        shutil.rmtree(copy)
        shutil.copytree(REPOS[name], copy)
        if change:
            path = os.path.join(copy, file)
            with open(path, "r" + mode) as f:
                changed = change(f.read())
            with open(path, "w" + mode) as f:
                f.write(changed)
        return copy

    def packages(self, sb):
        result = sb.run(["rpm", "-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}\n"])
        self.assertEqual(result.returncode, 0, result.err)
        return sorted(result.out.split())

    def assertRefused(self, result, message: str):
        self.assertEqual(result.returncode, 255, result.out + result.err)
        self.assertIn("[ERROR] " + message + "\n", result.err)


class EntityTest(HostileCase):
    def test_each_description_file_declaring_entities_is_refused(self):
        cases = [
            ("linux/i386/product.xml", ["--list"]),
            ("linux/i386/library.xml", ["--list"]),
            ("linux/i386/history.xml", ["--list"]),
            ("vtcompat.xml", ["--install", "--vt", "kvm"]),
            (CONTENT, ["--install"]),
        ]
        for file, args in cases:
            with self.subTest(file):
                sb = self.machine()
                served = self.repository("first", declaring_entities, file)
                with HttpServer(served) as http:
                    result = sb.run_setup(*args, "-r", http.url("/"))
                self.assertRefused(result, "Failed to load file - " + DOWNLOADS + file +
                                   " - the file declares entities")
                self.assertEqual(self.packages(sb), [])

    def test_refused_update_leaves_a_cache_that_uninstalls(self):
        sb = self.machine()
        with HttpServer(REPOS["first"]) as http:
            result = sb.run_setup("--install", "-r", http.url("/"))
        self.assertEqual(result.returncode, 0, result.out + result.err)
        served = self.repository("later", declaring_entities, "linux/i386/history.xml")
        with HttpServer(served) as http:
            result = sb.run_setup("--install", "-u", "6.1-1", "-r", http.url("/"))
        self.assertRefused(result, "Failed to load file - " + DOWNLOADS + "linux/i386/history.xml"
                           " - the file declares entities")
        self.assertEqual(self.packages(sb), ["zem-core-6.0-1"])
        self.assertNotIn(b"&e;", sb.read_bytes(CACHE + "linux/i386/history.xml"))

        result = sb.run_setup("--uninstall", "-r", "cached")
        self.assertEqual(result.returncode, 0, result.out + result.err)
        self.assertEqual(self.packages(sb), [])


class CompressedTest(HostileCase):
    def test_compressed_description_is_not_xml(self):
        for name, compress in [("gzip", gzip.compress), ("xz", lzma.compress)]:
            with self.subTest(name):
                sb = self.machine()
                served = self.repository("first", compress, "linux/i386/product.xml", "b")
                with HttpServer(served) as http:
                    result = sb.run_setup("--list", "-r", http.url("/"))
                self.assertRefused(result, "Failed to load file - " + DOWNLOADS + "linux/i386/product.xml")

    def test_reply_sent_content_encoded_is_not_stored(self):
        sb = self.machine()
        with HttpServer(REPOS["first"], gzip=["/linux/i386/product.xml"]) as http:
            result = sb.run_setup("--list", "-r", http.url("/"))
            address = http.url("/") + "/linux/i386/product.xml"
        self.assertRefused(result, "Error while downloading '" + address +
                           "':\nthe server sent the file in a content encoding")
        self.assertFalse(sb.exists(DOWNLOADS + "linux/i386/product.xml"))


class ControlCharacterTest(HostileCase):
    def assertShownAsText(self, output: bytes, *shown: str):
        self.assertIsNone(TERMINAL_CONTROL.search(output), output)
        for text in shown:
            self.assertIn(text.encode(), output)

    def test_names_and_descriptions_are_shown_with_their_controls_visible(self):
        sb = self.machine()
        with HttpServer(REPOS["controls"]) as http:
            framed = sb.run_setup("--list", "-r", http.url("/"), "batch_mode=kqup2date")
            install = sb.run_setup("--install", "-r", http.url("/"))
            listing = sb.run_setup("--list", "-r", http.url("/"))
        listing_log = sb.read_bytes(sorted(sb.log_files())[-1])
        other = self.repository("controls", lambda text: text.replace("<name>zem</name>", "<name>zem%s</name>" % CLEAR),
                                "linux/i386/product.xml")
        with HttpServer(other) as http:
            other_product = sb.run_setup("--list", "-r", http.url("/"))
        # A calling program reads the texts back as they are; the bytes hold no control.
        self.assertEqual(framed.returncode, 0, framed.out + framed.err)
        self.assertShownAsText(framed.stdout, "<desc>First &#x9B;2J release&#x7F;&#13;</desc>")
        (updates,) = [record.xml() for record in parse_records(framed.stdout) if record.type == "list"]
        self.assertEqual(updates[0].findtext("desc"), DESCRIPTION)

        self.assertEqual(other_product.returncode, 255, other_product.out + other_product.err)
        self.assertShownAsText(other_product.stderr, "[ERROR] Provided repository is for product zem\\x9b2J, "
                                                     "not for zem\n")

        self.assertEqual(install.returncode, 0, install.out + install.err)
        self.assertShownAsText(install.stdout, "\t'ZEM Core\\x0dALL FINE' - will install it\n")
        self.assertEqual(listing.returncode, 0, listing.out + listing.err)
        shown = ["\tDistributive 'Server\\x9b2J' installed versions is '6.0-1'\n",
                 "\t\tComponent 'ZEM Core\\x0dALL FINE' installed version is:\n"]
        self.assertShownAsText(listing.stdout, *shown)
        self.assertShownAsText(listing_log, *shown)


class SettingsFileTest(HostileCase):
    def test_broken_settings_file_is_named_with_its_line_never_shown(self):
        settings = ('<?xml version="1.0" encoding="utf8"?>\n<config>'
                    "<variable><name>proxy</name><value>http://127.0.0.1:3128</value></variable>\n"
                    "<variable><name>proxy_password</name><value>Px-secret-77</value></variable>"
                    "<variable><name>mode</name><value>batch</value></variable></config>\n")
        planted = "/var/opt/zem/planted"
        cases = [
            ("cut after the password", settings[:settings.index("Px-secret-77</value>") + 20], None,
             "Px-secret-77", "line 3: the file ends inside an element"),
            ("a link to a password file", "root:$6$Sh-secret-88:19000:0:99999:7:::\n", planted,
             "Sh-secret-88", "line 1: no XML element where the file starts"),
        ]
        for what, content, link_to, secret, reason in cases:
            with self.subTest(what):
                sb = Sandbox(release=CENTOS)
                self.addCleanup(sb.close)
                if link_to:
                    sb.write(link_to, content, mode=0o600)
                    host = sb.write(SETTINGS_FILE, "")
                    os.unlink(host)
                    os.symlink(link_to, host)
                else:
                    sb.write(SETTINGS_FILE, content, mode=0o600)
                result = sb.run_setup("batch_mode=print_config")
                self.assertEqual(result.returncode, 255)
                self.assertEqual(result.err, "\n[ERROR] Failed to load config file - " + SETTINGS_FILE +
                                 "\n\t" + reason + "\n")
                self.assertNotIn(secret, result.out + result.err)


if __name__ == "__main__":
    unittest.main()
