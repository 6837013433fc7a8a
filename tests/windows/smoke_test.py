"""The Windows program under wine: a GUI-subsystem image; it serves the page and the API, connects
and pairs both simulated controllers (the CNG AES path), saves the configuration and ends on the
quit route with status 0; without --simulate it serves and tells why Bluetooth waits; a second
instance is refused only on a configuration file already in use."""

import json
import os
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def output_lines(program):
    """A queue of the program's output lines, None once the output ends."""
    lines = queue.Queue()

    def pump():
        for line in program.stdout:
            lines.put(line.decode(errors="replace").rstrip("\r\n"))
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    return lines


class WindowsProgram(unittest.TestCase):
    def start(self, *arguments, stdin=subprocess.DEVNULL):
        program = subprocess.Popen(["wine", EXE, *arguments], stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        self.addCleanup(self.end, program)  # runs when an assertion fails too
        return program

    @staticmethod
    def end(program):
        if program.poll() is None:
            program.kill()
            program.wait()
        for stream in (program.stdin, program.stdout):
            if stream:
                stream.close()

    def wait_for_port(self, program, port_file):
        deadline = time.monotonic() + 90
        while not (os.path.exists(port_file) and read(port_file).strip()):
            self.assertIsNone(program.poll(), "the program ended before serving")
            self.assertLess(time.monotonic(), deadline, "no port file")
            time.sleep(0.2)
        return int(read(port_file))

    def quit(self, port, program):
        self.assertEqual(json.loads(call(port, "POST", "/api/quit", {})[1]), {"ok": True})
        self.assertEqual(program.wait(timeout=30), 0)

    def test_is_a_gui_program(self):
        # A console-subsystem image would give every host that starts it a console window.
        with open(EXE, "rb") as file:
            image = file.read(4096)
        header = struct.unpack_from("<I", image, 0x3c)[0]
        self.assertEqual(image[header:header + 4], b"PE\0\0")
        subsystem = struct.unpack_from("<H", image, header + 24 + 68)[0]
        self.assertEqual(subsystem, 2, "not IMAGE_SUBSYSTEM_WINDOWS_GUI")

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
        program = self.start("--simulate", "--embedded", "--no-browser", "--port", "0", "--port-file", port_file,
                             "--config", config)
        port = self.wait_for_port(program, port_file)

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

        self.quit(port, program)

    def test_without_bluetooth_classes_serves_and_tells_why(self):
        # Wine has no Windows Runtime Bluetooth classes: the program must still serve and say so.
        folder = tempfile.mkdtemp(prefix="joycon-windows-")
        port_file = os.path.join(folder, "port")
        program = self.start("--embedded", "--no-browser", "--port", "0", "--port-file", port_file,
                             "--config", os.path.join(folder, "config.json"))
        port = self.wait_for_port(program, port_file)

        system = json.loads(call(port, "GET", "/api/system")[1])
        self.assertEqual(system["ok"], True)
        self.assertEqual(system["ble"]["backend"], "none")
        reason = system["ble"]["reason"]
        self.assertIn("no Windows Runtime Bluetooth classes", reason)

        self.quit(port, program)
        report = program.stdout.read().decode(errors="replace").splitlines()
        waiting = [line for line in report
                   if line.startswith("Bluetooth: Windows Bluetooth LE, waiting until it can be used: ")]
        self.assertEqual(len(waiting), 1, report)
        self.assertIn("0x80040154", waiting[0])
        self.assertIn(reason, waiting[0], "the page and the report disagree")

    def test_one_instance_per_configuration_file(self):
        folder = tempfile.mkdtemp(prefix="joycon-windows-")
        config_a = os.path.join(folder, "a.json")
        config_b = os.path.join(folder, "b.json")
        # Stand-alone follows its configured port: the same free port on both keeps it still.
        port_a = free_port()
        with open(config_a, "w", encoding="utf-8") as file:
            json.dump({"server": {"port": port_a}}, file)
        # stdin a pipe: stand-alone, Enter on it stops the program.
        standalone = self.start("--no-browser", "--port", str(port_a), "--config", config_a, stdin=subprocess.PIPE)
        lines = output_lines(standalone)
        seen = []
        while not (seen and seen[-1].startswith("Web GUI running at ")):
            try:
                line = lines.get(timeout=90)
            except queue.Empty:
                self.fail(f"the stand-alone instance does not serve: {seen}")
            self.assertIsNotNone(line, f"the stand-alone instance ended: {seen}")
            seen.append(line)
        self.assertEqual(seen[-1], f"Web GUI running at http://127.0.0.1:{port_a}/")

        port_file_b = os.path.join(folder, "port-b")
        other = self.start("--embedded", "--no-browser", "--port", "0", "--port-file", port_file_b,
                           "--config", config_b)
        port_b = self.wait_for_port(other, port_file_b)
        self.assertEqual(json.loads(call(port_b, "GET", "/api/state")[1])["ok"], True)

        port_file_refused = os.path.join(folder, "port-refused")
        refused = subprocess.run(
            ["wine", EXE, "--embedded", "--no-browser", "--port", "0", "--port-file", port_file_refused,
             "--config", config_a],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=90)
        said = (refused.stdout + refused.stderr).decode(errors="replace")
        self.assertEqual(refused.returncode, 1, said)
        self.assertIn("already uses the configuration", said)
        self.assertFalse(os.path.exists(port_file_refused), "the refused instance served")

        self.quit(port_b, other)
        # Enter on the redirected standard input stops the stand-alone one: taking a console must
        # not take its standard input away.
        standalone.stdin.write(b"\n")
        standalone.stdin.flush()
        self.assertEqual(standalone.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
