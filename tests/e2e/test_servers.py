"""The test servers serve, refuse and log as configured, in-process and from the command line."""

import base64
import contextlib
import ftplib
import http.client
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
sys.path.insert(0, FIXTURES)
from servers import FtpServer, HttpServer, ProxyServer  # noqa: E402

PAYLOAD = bytes(range(256)) * 12  # 3 KiB, every byte value


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def get(port, path, headers=None, context=None, timeout=30):
    conn = (http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=timeout) if context
            else http.client.HTTPConnection("127.0.0.1", port, timeout=timeout))
    with contextlib.closing(conn):
        conn.request("GET", path, headers=headers or {})
        response = conn.getresponse()
        return response.status, dict(response.getheaders()), response.read()


class RepositoryDir(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zem-servers-")
        self.root = os.path.join(self.tmp.name, "repo")
        os.makedirs(os.path.join(self.root, "dir"))
        for name in ("a.rpm", "dir/b.rpm"):
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(PAYLOAD)
        with open(os.path.join(self.tmp.name, "secret"), "w") as f:
            f.write("outside the root\n")

    def tearDown(self):
        self.tmp.cleanup()


class HttpServerTest(RepositoryDir):
    def test_files_and_missing_paths(self):
        cases = [("/a.rpm", 200, PAYLOAD), ("/dir/b.rpm", 200, PAYLOAD), ("/missing.rpm", 404, None),
                 ("/dir", 404, None), ("/dir/../../secret", 404, None), ("/a.rpm?x=1", 200, PAYLOAD)]
        with HttpServer(self.root) as server:
            for path, status, body in cases:
                with self.subTest(path):
                    got_status, _, got_body = get(server.port, path)
                    self.assertEqual(got_status, status)
                    if body is not None:
                        self.assertEqual(got_body, body)
            self.assertEqual(server.access_log(), [f"GET {p} {s} -" for p, s, _ in cases])

    def test_basic_authentication(self):
        with HttpServer(self.root, auth=("zem", "s3cret")) as server:
            status, headers, _ = get(server.port, "/a.rpm")
            self.assertEqual((status, headers["WWW-Authenticate"]), (401, 'Basic realm="zem test"'))
            self.assertEqual(get(server.port, "/a.rpm", {"Authorization": basic("zem", "wrong")})[0], 401)
            status, _, body = get(server.port, "/a.rpm", {"Authorization": basic("zem", "s3cret")})
            self.assertEqual((status, body), (200, PAYLOAD))
            self.assertEqual(server.access_log(), ["GET /a.rpm 401 -", "GET /a.rpm 401 zem", "GET /a.rpm 200 zem"])

    def test_forced_statuses(self):
        cases = [("/a.rpm", 301, "Location", "/"), ("/dir/b.rpm", 416, "Content-Range", f"bytes */{len(PAYLOAD)}"),
                 ("/missing.rpm", 500, None, None)]
        with HttpServer(self.root, statuses={path: code for path, code, _, _ in cases}) as server:
            for path, code, header, value in cases:
                with self.subTest(path):
                    status, headers, body = get(server.port, path)
                    self.assertEqual((status, body), (code, f"forced status {code}\n".encode()))
                    if header:
                        self.assertEqual(headers[header], value)

    def test_slow_body_arrives_whole(self):
        with HttpServer(self.root, slow=["/a.rpm"]) as server:
            status, headers, body = get(server.port, "/a.rpm")
            self.assertEqual((status, headers["Content-Length"], body), (200, str(len(PAYLOAD)), PAYLOAD))

    def test_stalled_body_sends_half_and_stops_cleanly(self):
        server = HttpServer(self.root, stall=["/a.rpm"])
        with server:
            conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            conn.request("GET", "/a.rpm")
            response = conn.getresponse()
            self.assertEqual(response.getheader("Content-Length"), str(len(PAYLOAD)))
            self.assertEqual(response.read(len(PAYLOAD) // 2), PAYLOAD[:len(PAYLOAD) // 2])
            conn.sock.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                response.read(1)
        conn.close()

    def test_endless_body_goes_on_and_mute_path_answers_nothing(self):
        with HttpServer(self.root, endless=["/h.xml"], mute=["/m.rpm"]) as server:
            conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            conn.request("GET", "/h.xml")
            response = conn.getresponse()
            self.assertEqual((response.status, response.getheader("Content-Length")), (200, None))
            self.assertEqual(response.read(4 << 20), bytes(4 << 20))
            conn.close()
            with socket.create_connection(("127.0.0.1", server.port), timeout=30) as mute:
                mute.sendall(b"GET /m.rpm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                mute.settimeout(0.5)
                with self.assertRaises(socket.timeout):
                    mute.recv(1)
            self.assertEqual(server.access_log(), ["GET /h.xml 200 -", "GET /m.rpm - -"])


class HttpsTest(RepositoryDir):
    def test_test_ca_is_trusted_only_where_given(self):
        with HttpServer(self.root, tls=True, certdir=os.path.join(self.tmp.name, "certs")) as server:
            self.assertTrue(server.url("/a.rpm").startswith("https://127.0.0.1:"))
            self.assertEqual(server.ca_file, os.path.join(self.tmp.name, "certs", "ca.pem"))
            trusted = ssl.create_default_context(cafile=server.ca_file)
            self.assertEqual(get(server.port, "/a.rpm", context=trusted)[2], PAYLOAD)
            with self.assertRaises(ssl.SSLCertVerificationError):
                get(server.port, "/a.rpm", context=ssl.create_default_context())


class ProxyTest(RepositoryDir):
    def test_requires_credentials_and_forwards(self):
        with HttpServer(self.root) as server, ProxyServer(auth=("puser", "ppass")) as proxy:
            target = server.url("/a.rpm")
            status, headers, _ = get(proxy.port, target)
            self.assertEqual((status, headers["Proxy-Authenticate"]), (407, 'Basic realm="zem test proxy"'))
            self.assertEqual(get(proxy.port, target, {"Proxy-Authorization": basic("puser", "bad")})[0], 407)
            status, _, body = get(proxy.port, target, {"Proxy-Authorization": basic("puser", "ppass")})
            self.assertEqual((status, body), (200, PAYLOAD))
            self.assertEqual(proxy.access_log(), [f"GET {target} 407 -", f"GET {target} 407 puser",
                                                  f"GET {target} 200 puser"])
            self.assertEqual(server.access_log(), ["GET /a.rpm 200 -"])

    def test_refuses_targets_off_this_machine(self):
        with ProxyServer() as proxy:
            self.assertEqual(get(proxy.port, "http://192.0.2.1/a.rpm")[0], 403)

    def test_tunnels_https(self):
        with HttpServer(self.root, tls=True) as server, ProxyServer(auth=("puser", "ppass")) as proxy:
            conn = http.client.HTTPSConnection("127.0.0.1", proxy.port, timeout=30,
                                               context=ssl.create_default_context(cafile=server.ca_file))
            conn.set_tunnel("127.0.0.1", server.port, headers={"Proxy-Authorization": basic("puser", "ppass")})
            with contextlib.closing(conn):
                conn.request("GET", "/dir/b.rpm")
                self.assertEqual(conn.getresponse().read(), PAYLOAD)
            self.assertEqual(proxy.access_log(), [f"CONNECT 127.0.0.1:{server.port} 200 puser"])


class FtpTest(RepositoryDir):
    def fetch(self, server, path, user="anonymous", password="test@"):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", server.port, timeout=30)
            ftp.login(user, password)
            chunks = []
            ftp.retrbinary("RETR " + path, chunks.append)
            return b"".join(chunks)

    def test_anonymous_and_user_logins(self):
        with FtpServer(self.root, users={"zem": "s3cret"}) as server:
            self.assertTrue(server.url("/a.rpm").startswith("ftp://127.0.0.1:"))
            self.assertEqual(self.fetch(server, "/a.rpm"), PAYLOAD)
            self.assertEqual(self.fetch(server, "/dir/b.rpm", "zem", "s3cret"), PAYLOAD)
            with self.assertRaisesRegex(ftplib.error_perm, "^550"):
                self.fetch(server, "/missing.rpm")
            with self.assertRaisesRegex(ftplib.error_perm, "^530"):
                self.fetch(server, "/a.rpm", "zem", "wrong")
            self.assertEqual(server.access_log(), ["LOGIN anonymous", "RETR /a.rpm 150", "LOGIN zem",
                                                   "RETR /dir/b.rpm 150", "LOGIN anonymous",
                                                   "RETR /missing.rpm 550", "LOGIN-FAILED zem"])

    def test_without_anonymous_login(self):
        with FtpServer(self.root, users={"zem": "s3cret"}, anonymous=False) as server:
            with self.assertRaisesRegex(ftplib.error_perm, "^530"):
                self.fetch(server, "/a.rpm")


class CommandLineTest(RepositoryDir):
    def start(self, *args):
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "servers.py"), *args],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        return process, process.stdout.readline().split()

    def stop(self, process):
        process.stdin.close()
        self.assertEqual(process.wait(timeout=60), 0)

    def test_each_kind_prints_its_port_and_ends_with_its_input(self):
        log = os.path.join(self.tmp.name, "http.log")
        http_server, (port,) = self.start("http", "--root", self.root, "--auth", "zem:pw", "--status", "/a.rpm=500",
                                          "--log", log)
        self.assertEqual(get(int(port), "/a.rpm", {"Authorization": basic("zem", "pw")})[0], 500)
        proxy, (proxy_port,) = self.start("proxy", "--auth", "p:q")
        self.assertEqual(get(int(proxy_port), f"http://127.0.0.1:{port}/dir/b.rpm",
                             {"Proxy-Authorization": basic("p", "q"), "Authorization": basic("zem", "pw")})[2],
                         PAYLOAD)
        ftp_server, (ftp_port,) = self.start("ftp", "--root", self.root, "--user", "zem:pw", "--no-anonymous")
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", int(ftp_port), timeout=30)
            ftp.login("zem", "pw")
            self.assertEqual(ftp.nlst("/dir"), ["b.rpm"])
        for process in (http_server, proxy, ftp_server):
            self.stop(process)
        with open(log) as f:
            self.assertEqual(f.read(), "GET /a.rpm 500 zem\nGET /dir/b.rpm 200 zem\n")

    def test_tls_prints_the_ca_file(self):
        certdir = os.path.join(self.tmp.name, "certs")
        process, (port, ca_file) = self.start("http", "--root", self.root, "--tls", "--certdir", certdir)
        self.assertEqual(ca_file, os.path.join(certdir, "ca.pem"))
        self.assertEqual(get(int(port), "/a.rpm", context=ssl.create_default_context(cafile=ca_file))[2], PAYLOAD)
        self.stop(process)


if __name__ == "__main__":
    unittest.main()
