#!/usr/bin/env python3
"""The web service of the real program, over raw HTTP, with simulated controllers.

Usage: server_api_test.py PATH/TO/joycon2-mapper PATH/TO/web [unittest options]
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
WEB_DIR = None

JSON_TYPE = "application/json; charset=utf-8"
NOT_FOUND_BODY = b'{"error":"File not found.","ok":false}'
NOT_CONNECTED = "Controller is not connected. Connect it first (hold SYNC)."
ADAPTER = "0A:1B:2C:3D:4E:5F"  # the simulator's adapter
LEFT_ADDRESS = "98:B6:E9:11:22:01"
RIGHT_ADDRESS = "98:B6:E9:11:22:02"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout=15.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def read_to_end(s):
    chunks = []
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def exchange(port, raw, timeout=10.0):
    """Sends raw bytes on a fresh connection and returns everything until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw)
        return read_to_end(s)


def response_bytes(status, content_type, body):
    reason = "OK" if status == 200 else "Error"
    head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
        status, reason, content_type, len(body))
    return head.encode() + body


def split_response(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines[1:])
    return lines[0], headers, body


class Mapper:
    """The program started with simulated controllers, a private configuration file and port file."""

    def __init__(self, embedded=True, config=None, config_path=None):
        self.dir = tempfile.TemporaryDirectory(prefix="mapper_server_")
        self.config_path = config_path or os.path.join(self.dir.name, "config.json")
        self.port_file = os.path.join(self.dir.name, "port")
        if config is not None:
            with open(self.config_path, "w") as f:
                json.dump(config, f)
        args = [BINARY, "--simulate", "--port", "0", "--port-file", self.port_file,
                "--config", self.config_path, "--no-browser"]
        if embedded:
            args.append("--embedded")
        # Without a display the key capture has no hook and answers at once.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.out = open(os.path.join(self.dir.name, "stdout"), "w+")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT,
                                     env=env)
        wanted = None if embedded else (config or {}).get("server", {}).get("port")
        self.port = wait_until(lambda: self._port_from_file(wanted), what="the port file")

    def _port_from_file(self, wanted):
        if self.proc.poll() is not None:
            self.out.seek(0)
            raise AssertionError("program ended early: " + self.out.read())
        try:
            with open(self.port_file) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        if not text or (wanted is not None and text != str(wanted)):
            return None
        return int(text)

    def raw(self, data):
        return exchange(self.port, data)

    def request(self, method, path, body=None, headers=None):
        """One request with the page's headers; returns (status line, headers, body)."""
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % self.port]
        lines += ["%s: %s" % item for item in (headers or {}).items()]
        data = body.encode() if isinstance(body, str) else (body or b"")
        if body is not None:
            lines.append("Content-Length: %d" % len(data))
        return split_response(self.raw(("\r\n".join(lines) + "\r\n\r\n").encode() + data))

    def api(self, method, path, body=None):
        """A route that must answer 200 with JSON; returns the decoded body."""
        status, headers, payload = self.request(method, path, body)
        assert status == "HTTP/1.1 200 OK", (path, status, payload)
        assert headers["Content-Type"] == JSON_TYPE
        return json.loads(payload)

    def api_status(self, method, path, body=None):
        """The status code of a route's answer, as a number."""
        status, _, _ = self.request(method, path, body)
        return int(status.split()[1])

    def state(self):
        return self.api("GET", "/api/state")

    def saved_config(self):
        with open(self.config_path) as f:
            return json.load(f)

    def stop(self):
        self.proc.stdin.close()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.out.close()
        self.dir.cleanup()
        return code


def read_web_file(name):
    with open(os.path.join(WEB_DIR, name), "rb") as f:
        return f.read()


# The content types of the page's files; the program serves every regular file of web/ with one
# of these extensions.
PAGE_FILE_TYPES = {".html": "text/html; charset=utf-8", ".js": "application/javascript; charset=utf-8",
                   ".css": "text/css; charset=utf-8", ".json": "application/json; charset=utf-8",
                   ".avif": "image/avif"}


def page_files():
    names = []
    for name in sorted(os.listdir(WEB_DIR)):
        path = os.path.join(WEB_DIR, name)
        if name.startswith(".") or os.path.islink(path) or not os.path.isfile(path):
            continue
        if os.path.splitext(name)[1] in PAGE_FILE_TYPES:
            names.append(name)
    return names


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


class Routes(unittest.TestCase):
    def setUp(self):
        self.mapper = Mapper()

    def tearDown(self):
        self.assertEqual(self.mapper.stop(), 0)

    def test_configuration_routes(self):
        m = self.mapper
        config = m.api("GET", "/api/config")
        self.assertEqual(config, m.saved_config())  # the start-up wrote the full file
        self.assertEqual(list(config),
                         ["bindings", "gamepad", "gyro", "mapping", "mouse", "pairing", "profiles", "server", "sticks"])

        schema = m.api("GET", "/api/ui-schema")
        self.assertEqual(sorted(schema), ["actions", "defaults"])
        self.assertIn("none", schema["actions"])

        self.assertEqual(m.api("POST", "/api/autoconnect", ""), {"ok": True})  # absent reads as false
        self.assertEqual(m.saved_config()["pairing"]["autoConnect"], False)
        self.assertEqual(m.api("POST", "/api/autoconnect", '{"enabled":true}'), {"ok": True})
        self.assertEqual(m.saved_config()["pairing"]["autoConnect"], True)

        # Replace applies over the running configuration, but only save writes the file.
        self.assertEqual(m.api("POST", "/api/config/replace",
                               '{"server":{"port":8080},"pairing":{"autoConnect":false},'
                               '"sticks":{"left":{"deadzone":99999}}}'), {"ok": True})
        live = m.api("GET", "/api/config")
        self.assertEqual(live["server"]["port"], 8080)
        self.assertEqual(live["sticks"]["left"]["deadzone"], 32767)
        self.assertEqual(m.saved_config()["server"]["port"], config["server"]["port"])
        self.assertEqual(m.api("POST", "/api/config/replace", ""), {"ok": True})
        self.assertEqual(m.api("GET", "/api/config"), live)
        self.assertEqual(m.api("POST", "/api/config/save"), {"ok": True})
        self.assertEqual(m.saved_config(), live)

        # Defaults keep the live pairing records and auto-connect flag, nothing else.
        defaults = m.api("GET", "/api/config/default")
        self.assertEqual(defaults["pairing"], live["pairing"])
        self.assertEqual(defaults["server"]["port"], 17777)
        self.assertEqual(defaults["sticks"], schema["defaults"]["sticks"])

        # In embedded mode the server stays where it started.
        time.sleep(0.3)
        self.assertEqual(m.api("GET", "/api/state")["ok"], True)

    def test_profile_routes(self):
        m = self.mapper
        game = {"name": "Game", "rules": [{"windowClass": "game"}], "mapping": {"right": {"A": "key_custom:G"}}}
        self.assertEqual(m.api("POST", "/api/config/replace", json.dumps({"profiles": {"list": [{"name": "Default"}, game]}})),
                         {"ok": True})
        self.assertEqual(m.api("GET", "/api/state")["profile"], {"active": "Default", "layer": ""})

        # A switch puts the profile at the top level, keeps the one left in the list, and is saved.
        self.assertEqual(m.api("POST", "/api/profile", '{"name":"Game"}'), {"active": "Game", "ok": True})
        saved = m.saved_config()
        self.assertEqual(saved["profiles"]["active"], "Game")
        self.assertEqual(saved["mapping"]["right"], {"A": "key_custom:G"})
        self.assertEqual([p["name"] for p in saved["profiles"]["list"]], ["Default", "Game"])
        self.assertEqual(saved["profiles"]["list"][0]["mapping"]["right"]["A"], "key_custom:X")
        self.assertEqual(m.api("GET", "/api/state")["profile"]["active"], "Game")
        self.assertEqual(m.api("POST", "/api/profile", '{"step":"next"}'), {"active": "Default", "ok": True})
        self.assertEqual(m.api("GET", "/api/config")["mapping"]["right"]["A"], "key_custom:X")

        for body in ['{}', '{"name":1}', '{"step":"up"}', '{"name":"Game","step":"next"}']:
            with self.subTest(body=body):
                self.assertEqual(m.api_status("POST", "/api/profile", body), 400)
        # An unknown name is answered as an unknown path is: 404 with the error object.
        status, _, payload = m.request("POST", "/api/profile", '{"name":"Nope"}')
        self.assertEqual((status, json.loads(payload)),
                         ("HTTP/1.1 404 Error", {"error": 'No profile is named "Nope".', "ok": False}))

        # A binding that cannot be read is refused with where and why; nothing changes.
        before = m.api("GET", "/api/config")
        self.assertEqual(m.api_status("POST", "/api/config/replace", '{"bindings":{"right":{"Q":"key_a"}}}'), 400)
        self.assertEqual(m.api("GET", "/api/config"), before)

        gamepad = m.api("GET", "/api/system")["gamepad"]
        self.assertEqual(sorted(gamepad), ["available", "error", "fallback", "reason", "supported"])
        self.assertTrue(gamepad["supported"])
        if not gamepad["available"]:
            self.assertIn("/dev/uinput", gamepad["reason"])

        focus = m.api("GET", "/api/system")["focus"]
        self.assertEqual(sorted(focus), ["available", "backend", "reason"])
        if not focus["available"]:
            self.assertEqual(focus["backend"], "none")
            self.assertTrue(focus["reason"])

    def test_parent_pid_and_capture(self):
        m = self.mapper
        invalid = {"error": "invalid pid", "ok": False}
        for body in ("", "{}", '{"pid":0}', '{"pid":-5}', '{"pid":4294967296}'):
            with self.subTest(body=body):
                self.assertEqual(m.api("POST", "/api/parent-pid", body), invalid)
        # Our own pid: the program watches it, and we are alive.
        self.assertEqual(m.api("POST", "/api/parent-pid", '{"pid":%d}' % os.getpid()), {"ok": True})
        self.assertEqual(m.api("POST", "/api/capture-key"), {"error": "hook_failed", "ok": False})

    def test_answers_are_compact_with_sorted_keys(self):
        m = self.mapper
        for method, path in (("GET", "/api/state"), ("GET", "/api/config"), ("GET", "/api/ui-schema"),
                             ("GET", "/api/config/default")):
            with self.subTest(path=path):
                _, _, body = m.request(method, path)
                self.assertEqual(body, json.dumps(json.loads(body), separators=(",", ":"), sort_keys=True,
                                                  ensure_ascii=False).encode())

    def test_quit_answers_then_ends_the_program(self):
        m = self.mapper
        self.assertEqual(m.raw(b"POST /api/quit HTTP/1.1\r\n\r\n"), response_bytes(200, JSON_TYPE, b'{"ok":true}'))
        self.assertEqual(m.proc.wait(timeout=10), 0)


class ControllersThroughTheApi(unittest.TestCase):
    def setUp(self):
        self.mapper = Mapper()

    def tearDown(self):
        self.assertEqual(self.mapper.stop(), 0)

    def wait_side(self, side, status, extra=lambda s: True):
        return wait_until(lambda: (lambda st: st if st[side]["status"] == status and extra(st[side]) else None)(
            self.mapper.state()), timeout=20, what="%s %s" % (side, status))

    def test_state_before_and_after_connecting_and_pairing(self):
        m = self.mapper
        state = m.state()
        self.assertEqual(sorted(state),
                         ["gyro", "left", "mouseStats", "notice", "ok", "pairing", "platform", "profile", "right"])
        self.assertEqual(state["platform"], "windows-vexil")
        self.assertEqual(state["notice"], {"code": "", "id": 0, "port": 0, "reason": "", "side": "left"})
        self.assertEqual(state["pairing"]["hostAddress"], ADAPTER)
        for side in ("left", "right"):
            s = state[side]
            self.assertEqual(len(s), 36)
            self.assertEqual((s["side"], s["status"], s["deviceName"], s["packetCount"]), (side, "disconnected", "", 0))
            self.assertEqual((s["raw"], s["rawLength"], s["opticalDistance"]), ([], 0, 65535))
            self.assertIsNone(s["batteryPercentApprox"])
            self.assertIsNone(s["temperatureCelsius"])
            self.assertEqual(state["pairing"][side]["valid"], False)
        _, _, raw_body = m.request("GET", "/api/state?t=1")
        self.assertIn(b'"averageIntervalMs":0.0', raw_body)

        self.assertEqual(m.api("POST", "/api/pair/left"), {"error": NOT_CONNECTED, "ok": False})

        self.assertEqual(m.api("POST", "/api/connect/right"), {"ok": True})
        names = {"left": "Joy-Con 2 (L)", "right": "Joy-Con 2 (R)"}
        for side in ("left", "right"):
            s = self.wait_side(side, "connected", lambda s: s["packetCount"] > 2)[side]
            self.assertEqual(s["deviceName"], names[side])
            self.assertEqual(s["error"], "")
            self.assertTrue(3700 <= s["batteryVoltageMv"] <= 3900, s["batteryVoltageMv"])
            self.assertEqual(s["batteryPercentApprox"], 100)
            self.assertEqual(s["rawLength"], len(s["raw"]))
            self.assertGreater(s["rawLength"], 0)
            self.assertLessEqual(s["rawLength"], 128)
            self.assertGreater(s["rateHz"], 0)

        # Pairing end to end: the bond is kept in the live configuration and saved to the file.
        self.assertEqual(m.api("POST", "/api/pair/left"), {"ok": True})
        saved = m.saved_config()["pairing"]["left"]
        self.assertEqual(saved["paired"], True)
        self.assertEqual(saved["controllerAddress"], LEFT_ADDRESS)
        self.assertEqual(saved["hostAddress"], ADAPTER)
        self.assertEqual(saved["deviceName"], "Joy-Con 2 (L)")
        pairing = m.state()["pairing"]
        self.assertEqual(pairing["left"]["valid"], True)
        self.assertEqual(pairing["right"]["valid"], False)

        self.assertEqual(m.api("POST", "/api/disconnect/left"), {"ok": True})
        s = m.state()["left"]
        self.assertEqual((s["status"], s["packetCount"], s["raw"]), ("disconnected", 0, []))
        self.assertEqual(m.state()["right"]["status"], "connected")

    def test_connect_and_pair_bonds_both(self):
        m = self.mapper
        self.assertEqual(m.api("POST", "/api/connect/pair"), {"ok": True})

        def both_saved():
            try:
                pairing = m.saved_config()["pairing"]
            except (ValueError, OSError):
                return None
            return pairing["left"]["paired"] and pairing["right"]["paired"] and pairing

        pairing = wait_until(both_saved, timeout=25, what="both bonds in the file")
        self.assertEqual(pairing["left"]["controllerAddress"], LEFT_ADDRESS)
        self.assertEqual(pairing["right"]["controllerAddress"], RIGHT_ADDRESS)
        state = m.state()["pairing"]
        self.assertTrue(state["left"]["valid"] and state["right"]["valid"])


class StandAlone(unittest.TestCase):
    def test_no_platform_member(self):
        port = free_port()
        m = Mapper(embedded=False, config={"server": {"port": port}})
        try:
            self.assertEqual(m.port, port)
            self.assertNotIn("platform", m.state())
        finally:
            self.assertEqual(m.stop(), 0)

    def test_unwritable_configuration_file(self):
        with tempfile.TemporaryDirectory(prefix="mapper_server_cfg_") as folder:
            m = Mapper(config_path=folder)  # a folder where the file should be
            try:
                answer = m.api("POST", "/api/autoconnect", '{"enabled":false}')
                self.assertEqual(answer["ok"], True)
                self.assertTrue(answer["warning"])
                self.assertEqual(m.api("GET", "/api/config")["pairing"]["autoConnect"], False)
                answer = m.api("POST", "/api/config/save")
                self.assertEqual(answer["ok"], False)
                self.assertTrue(answer["error"])
            finally:
                self.assertEqual(m.stop(), 0)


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
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BINARY, WEB_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
