#!/usr/bin/env python3
"""The web service's request handling: static files, unknown routes, malformed and oversized
requests, foreign hosts and origins, the connection limit and the idle limit.

Usage: server_api_http_test.py PATH/TO/joycon2-mapper PATH/TO/web [unittest options]
"""

import json
import os
import re
import socket
import time
import unittest

from server_api_support import (JSON_TYPE, PAGE_FILE_TYPES, Mapper, main, page_files, read_to_end, read_web_file,
                                response_bytes, split_response, wait_until)

NOT_FOUND_BODY = b'{"error":"File not found.","ok":false}'


class StaticFilesAndRequestHandling(unittest.TestCase):
    """One embedded program for everything that changes no state."""

    @classmethod
    def setUpClass(cls):
        cls.mapper = Mapper()

    @classmethod
    def tearDownClass(cls):
        cls.mapper.stop()

    def test_files_are_served_byte_for_byte(self):
        m = self.mapper
        index = read_web_file("index.html")
        expected = response_bytes(200, "text/html; charset=utf-8", index)
        self.assertEqual(m.raw(b"GET / HTTP/1.1\r\n\r\n"), expected)
        self.assertEqual(m.raw(b"GET /index.html HTTP/1.1\r\n\r\n"), expected)
        names = page_files()
        self.assertIn("app.js", names)
        for name in names:
            with self.subTest(name=name):
                content_type = PAGE_FILE_TYPES[os.path.splitext(name)[1]]
                self.assertEqual(m.raw(("GET /%s?v=2&x HTTP/1.1\r\n\r\n" % name).encode()),
                                 response_bytes(200, content_type, read_web_file(name)))
                # Files answer every method.
                self.assertEqual(m.raw(("POST /%s HTTP/1.1\r\nContent-Length: 0\r\n\r\n" % name).encode()),
                                 response_bytes(200, content_type, read_web_file(name)))

    def test_every_script_the_page_loads_is_served(self):
        # Module scripts name each other by relative path; a name the build left out would stop
        # the whole page from booting.
        loaded = set()
        for name in page_files():
            text = read_web_file(name).decode("utf-8")
            if name.endswith(".html"):
                loaded.update(re.findall(r'<script[^>]*\ssrc="/([^"]+)"', text))
            elif name.endswith(".js"):
                loaded.update(re.findall(r"^\s*import\b[^;]*?\bfrom\s+'\./([^']+)'", text, re.M))
                loaded.update(re.findall(r"^\s*import\s+'\./([^']+)'", text, re.M))
        self.assertTrue({"app.js", "dom.js", "i18n.js", "packet_lab.js"} <= loaded, sorted(loaded))
        for name in sorted(loaded):
            with self.subTest(name=name):
                self.assertIn(name, page_files(), "loaded by the page but not a page file of web/")
                answer = self.mapper.raw(("GET /%s HTTP/1.1\r\n\r\n" % name).encode())
                self.assertEqual(answer, response_bytes(200, PAGE_FILE_TYPES[".js"], read_web_file(name)))

    def test_unknown_names_and_routes_answer_404(self):
        expected = response_bytes(404, JSON_TYPE, NOT_FOUND_BODY)
        self.assertEqual(len(NOT_FOUND_BODY), 38)
        for line in (b"GET /INDEX.HTML", b"GET /config.json", b"GET //index.html", b"GET /../index.html",
                     b"POST /api/state", b"GET /api/quit", b"GET /api/connect", b"POST /api/nothing",
                     b"PUT /api/config/replace", b"get /api/state"):
            with self.subTest(line=line):
                self.assertEqual(self.mapper.raw(line + b" HTTP/1.1\r\n\r\n"), expected)

    def test_request_without_line_break_gets_no_answer(self):
        with socket.create_connection(("127.0.0.1", self.mapper.port), timeout=5) as s:
            s.sendall(b"GET / HTTP/1.1")
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(s.recv(100), b"")
        with socket.create_connection(("127.0.0.1", self.mapper.port), timeout=5) as s:
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(s.recv(100), b"")

    def test_body_arriving_later_is_waited_for(self):
        for name in (b"Content-Length", b"content-length"):
            with self.subTest(header=name), socket.create_connection(("127.0.0.1", self.mapper.port),
                                                                     timeout=5) as s:
                s.sendall(b"POST /api/parent-pid HTTP/1.1\r\n" + name + b": 12\r\n\r\n")
                time.sleep(0.1)
                s.sendall(b'{"pid":"1"} ')  # 12 bytes: the wrong type, so the whole body was read
                status, _, body = split_response(read_to_end(s))
                self.assertEqual(status, "HTTP/1.1 400 Error")
                self.assertEqual(json.loads(body), {"error": '"pid" must be a number.', "ok": False})

    def test_malformed_requests_answer_400(self):
        def error(status, message):
            body = json.dumps({"error": message, "ok": False}, separators=(",", ":")).encode()
            return response_bytes(status, JSON_TYPE, body)

        m = self.mapper
        self.assertEqual(m.raw(b"POST /api/connect HTTP/1.1\r\nContent-Length: abc\r\n\r\n"),
                         error(400, "Invalid Content-Length."))
        self.assertEqual(m.raw(b"POST /api/connect HTTP/1.1\r\nContent-Length: -1\r\n\r\n"),
                         error(400, "Invalid Content-Length."))
        self.assertEqual(m.raw(b"\r\n\r\n"), error(400, "Malformed request line."))
        self.assertEqual(m.raw(b"GET\r\n\r\n"), error(400, "Malformed request line."))

    def test_bodies_that_are_not_json_answer_400_saying_where(self):
        for path in ("/api/autoconnect", "/api/config/replace", "/api/parent-pid"):
            for body in ("{", "enabled=true", "{} x", '{"a":1,}', " ", "// c\n{}", b'"\xff"'):
                with self.subTest(path=path, body=body):
                    status, headers, payload = self.mapper.request("POST", path, body)
                    self.assertEqual(status, "HTTP/1.1 400 Error")
                    self.assertEqual(headers["Content-Type"], JSON_TYPE)
                    answer = json.loads(payload)
                    self.assertEqual(answer["ok"], False)
                    self.assertRegex(answer["error"], r"^Request body is not valid JSON( at line \d+, column \d+|: .+)\.$")
                    self.assertEqual(list(answer), ["error", "ok"])

    def test_bodies_of_the_wrong_shape_answer_400(self):
        cases = [("/api/autoconnect", "[true]"), ("/api/autoconnect", '{"enabled":"yes"}'),
                 ("/api/autoconnect", '{"enabled":1}'), ("/api/parent-pid", "1234"),
                 ("/api/parent-pid", '{"pid":"1234"}'), ("/api/config/replace", "[]"),
                 ("/api/config/replace", '{"mouse":{"left":{"enabled":1}}}'),
                 ("/api/config/replace", '{"server":{"port":"8080"}}')]
        before = self.mapper.api("GET", "/api/config")
        for path, body in cases:
            with self.subTest(path=path, body=body):
                status, _, payload = self.mapper.request("POST", path, body)
                self.assertEqual(status, "HTTP/1.1 400 Error")
                self.assertEqual(json.loads(payload)["ok"], False)
                self.assertNotIn(b"json.exception", payload)
        self.assertEqual(self.mapper.api("GET", "/api/config"), before)

    def test_foreign_hosts_and_origins_are_refused(self):
        m = self.mapper
        port = m.port

        def refused(message):
            return response_bytes(403, JSON_TYPE, ('{"error":"%s","ok":false}' % message).encode())

        for host in ("evil.example:%d" % port, "127.0.0.1:%d" % (port + 1), "127.0.0.1", "127.0.0.1.evil:%d" % port):
            with self.subTest(host=host):
                self.assertEqual(m.raw(("GET /api/state HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()),
                                 refused("Host not allowed."))
        for origin, fetch_site in (("http://evil.example", None), ("null", None), (None, "cross-site"),
                                   ("https://127.0.0.1:%d" % port, None), ("http://localhost:%d" % port, None)):
            headers = {}
            if origin:
                headers["Origin"] = origin
            if fetch_site:
                headers["Sec-Fetch-Site"] = fetch_site
            with self.subTest(headers=headers):
                status, _, body = m.request("POST", "/api/autoconnect", '{"enabled":false}', headers)
                self.assertEqual(status, "HTTP/1.1 403 Error")
                self.assertEqual(body, b'{"error":"Cross-origin request refused.","ok":false}')
        # Nothing of the refused requests was done.
        self.assertEqual(m.api("GET", "/api/config")["pairing"]["autoConnect"], True)

        # The page's own requests, and clients that send neither header, pass.
        for host in ("127.0.0.1:%d" % port, "localhost:%d" % port, "[::1]:%d" % port):
            raw = ("GET /api/state HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()
            self.assertEqual(split_response(m.raw(raw))[0], "HTTP/1.1 200 OK")
        status, _, _ = m.request("POST", "/api/config/replace", "{}",
                                 {"Origin": "http://127.0.0.1:%d" % port, "Sec-Fetch-Site": "same-origin"})
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(split_response(m.raw(b"POST /api/config/replace HTTP/1.1\r\n\r\n"))[0], "HTTP/1.1 200 OK")

    def test_oversized_requests(self):
        m = self.mapper
        status, _, body = split_response(m.raw(b"GET / HTTP/1.1\r\nX-Pad: " + b"a" * 17000 + b"\r\n\r\n"))
        self.assertEqual((status, body), ("HTTP/1.1 431 Error", b'{"error":"Request header too large.","ok":false}'))
        status, _, body = split_response(
            m.raw(b"POST /api/config/replace HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n" + b" " * 65536))
        self.assertEqual((status, body), ("HTTP/1.1 413 Error", b'{"error":"Request body too large.","ok":false}'))
        # A body of exactly the limit is still read and parsed.
        body = b"{}" + b" " * (1048576 - 2)
        status, _, _ = m.request("POST", "/api/config/replace", body)
        self.assertEqual(status, "HTTP/1.1 200 OK")

    def test_sixty_fifth_connection_is_refused_until_others_end(self):
        m = self.mapper
        idle = [socket.create_connection(("127.0.0.1", m.port), timeout=10) for _ in range(64)]
        try:
            # The 65th is accepted after the 64 before it (one listen queue, taken in order).
            status, _, body = split_response(m.raw(b"GET /api/state HTTP/1.1\r\n\r\n"))
            if status != "HTTP/1.1 503 Error":
                # Served: only right if the server had already dropped a held one at its idle
                # deadline, which a loaded machine can reach before the 65th is taken.
                self.assertTrue(any(closed_by_peer(s) for s in idle),
                                "a 65th connection was served while 64 others were held open")
            else:
                self.assertEqual(body, b'{"error":"Too many connections.","ok":false}')
        finally:
            for s in idle:
                s.close()
        wait_until(lambda: split_response(m.raw(b"GET /api/state HTTP/1.1\r\n\r\n"))[0] == "HTTP/1.1 200 OK",
                   what="the server to take connections again")


def closed_by_peer(sock):
    """True when the other end has closed the connection (an end of stream is waiting)."""
    sock.setblocking(False)
    try:
        return sock.recv(1) == b""
    except BlockingIOError:
        return False
    finally:
        sock.setblocking(True)


@unittest.skipUnless(os.environ.get("JOYCON_SLOW_TESTS") == "1", "waits out the idle limit; JOYCON_SLOW_TESTS=1")
class SlowIdleLimit(unittest.TestCase):
    def test_silent_connection_is_closed_without_an_answer(self):
        m = Mapper()
        try:
            with socket.create_connection(("127.0.0.1", m.port), timeout=30) as s:
                s.sendall(b"POST /api/connect HTTP/1.1\r\nContent-Length: 5\r\n\r\nab")
                started = time.monotonic()
                self.assertEqual(s.recv(100), b"")
                self.assertGreater(time.monotonic() - started, 9)
            self.assertEqual(m.state()["left"]["status"], "disconnected")  # the cut request did nothing
        finally:
            self.assertEqual(m.stop(), 0)


if __name__ == "__main__":
    main(__doc__)
