"""The Windows program under wine: it serves the page and the API, connects and pairs both
simulated controllers (the CNG AES path), saves the configuration and ends on the quit route with
status 0."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

EXE = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def call(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method)
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.status, answer.read()


class WindowsProgram(unittest.TestCase):
    def test_help_offers_only_what_works_on_windows(self):
        help_text = subprocess.run(["wine", EXE, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=90, check=True).stdout.decode(errors="replace")
        self.assertIn("sendinput", help_text)
        for linux_only in ("--adapter", "uinput", "SIGTERM"):
            self.assertNotIn(linux_only, help_text)

    def test_serves_connects_pairs_saves_and_quits(self):
        folder = tempfile.mkdtemp(prefix="joycon-windows-")
        config = os.path.join(folder, "config.json")
        port_file = os.path.join(folder, "port")
        program = subprocess.Popen(
            ["wine", EXE, "--simulate", "--embedded", "--no-browser", "--port", "0", "--port-file", port_file,
             "--config", config],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 90
            while not (os.path.exists(port_file) and read(port_file).strip()):
                self.assertIsNone(program.poll(), "the program ended before serving")
                self.assertLess(time.monotonic(), deadline, "no port file")
                time.sleep(0.2)
            port = int(read(port_file))

            status, page = call(port, "GET", "/")
            self.assertEqual(status, 200)
            self.assertIn(b"<html", page.lower())
            state = json.loads(call(port, "GET", "/api/state")[1])
            self.assertEqual(state["ok"], True)
            self.assertEqual(state["platform"], "windows-vexil")

            self.assertEqual(json.loads(call(port, "POST", "/api/connect", {})[1]), {"ok": True})
            deadline = time.monotonic() + 30
            while True:
                state = json.loads(call(port, "GET", "/api/state")[1])
                if state["left"]["status"] == "connected" and state["right"]["status"] == "connected":
                    break
                self.assertLess(time.monotonic(), deadline, "the controllers did not connect")
                time.sleep(0.2)
            for side in ("left", "right"):
                answer = json.loads(call(port, "POST", f"/api/pair/{side}", {})[1])
                self.assertEqual(answer, {"ok": True}, side)

            self.assertEqual(json.loads(call(port, "POST", "/api/config/save", {})[1]), {"ok": True})
            saved = json.loads(read(config))
            for side in ("left", "right"):
                self.assertTrue(saved["pairing"][side]["paired"], side)
                self.assertNotEqual(saved["pairing"][side]["controllerAddress"], "", side)

            self.assertEqual(json.loads(call(port, "POST", "/api/quit", {})[1]), {"ok": True})
            status = program.wait(timeout=30)
            self.assertEqual(status, 0, program.stdout.read().decode(errors="replace"))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            program.stdout.close()


if __name__ == "__main__":
    unittest.main()
