"""What the web service tests share: the program started with simulated controllers, raw HTTP
exchanges, the page's files, and the command line every test file takes."""

import json
import os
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


def main(usage):
    """Runs the calling script's tests: BINARY and WEB_DIR come first, unittest's options after."""
    global BINARY, WEB_DIR
    if len(sys.argv) < 3:
        sys.exit(usage)
    BINARY, WEB_DIR = sys.argv[1], sys.argv[2]
    unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
