#!/usr/bin/python3
"""Desktop notifications of the real program, with simulated controllers, on a private session bus
with a notification server that records what arrives.

Usage: notifications_test.py BINARY [unittest options]"""

import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = None

PROFILES = {"active": "Default", "autoSwitch": False, "fallback": "",
            "list": [{"name": "Default", "rules": []}, {"name": "Two", "rules": []}]}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def report(millivolts):
    """An input report with nothing pressed and the battery at that voltage."""
    data = bytearray(64)
    data[31:33] = millivolts.to_bytes(2, "little")
    return data.hex()


def read_line(stream, timeout, what):
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise AssertionError("timed out waiting for " + what)
    line = stream.readline()
    if not line:
        raise AssertionError("ended while waiting for " + what)
    return line


class Bus:
    """A private session bus, and optionally the notification server on it."""

    def __init__(self, folder, server=True):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address",
                                        "--address=unix:path=" + os.path.join(folder, "bus")],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = read_line(self.daemon.stdout, 30, "the session bus").strip()
        self.server = None
        if server:
            self.server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_notification_server.py")],
                                           env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                           stdout=subprocess.PIPE, text=True)
            assert read_line(self.server.stdout, 30, "the notification server").strip() == "ready"

    def next_notification(self, timeout=10.0):
        return json.loads(read_line(self.server.stdout, timeout, "a notification"))

    def close(self):
        for process in (self.server, self.daemon):
            if process:
                process.kill()
                process.wait()
                process.stdout.close()


class Program:
    def __init__(self, folder, bus, notifications=None, scenario=None):
        self.port = free_port()
        config = {"profiles": PROFILES, "server": {"port": self.port}}
        if notifications is not None:
            config["notifications"] = notifications
        with open(os.path.join(folder, "config.json"), "w") as f:
            json.dump(config, f)
        args = [BINARY, "--simulate", "--no-browser", "--port", "0", "--port-file", os.path.join(folder, "port"),
                "--config", os.path.join(folder, "config.json")]
        if scenario:
            with open(os.path.join(folder, "scenario.json"), "w") as f:
                json.dump(scenario, f)
            args += ["--scenario", os.path.join(folder, "scenario.json")]
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        self.out = open(os.path.join(folder, "output"), "w+")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT, env=env)
        port_file = os.path.join(folder, "port")
        deadline = time.monotonic() + 30
        while not (os.path.exists(port_file) and open(port_file).read() == str(self.port)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the program did not start: " + self.output())
            time.sleep(0.05)

    def api(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def output(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=30)
        self.out.close()


class Notifications(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="joycon-notify-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def start(self, server=True, **program):
        self.bus = Bus(self.folder, server)
        self.addCleanup(self.bus.close)
        self.program = Program(self.folder, self.bus, **program)
        self.addCleanup(self.program.stop)
        return self.program

    def connected_both(self):
        """Both controllers connected: the second notification replaces the first."""
        self.program.api("POST", "/api/connect")
        first, second = self.bus.next_notification(), self.bus.next_notification()
        self.assertEqual(sorted([first["summary"], second["summary"]]),
                         ["Left Joy-Con 2 connected", "Right Joy-Con 2 connected"])
        self.assertEqual((first["replaces"], second["replaces"]), (0, first["id"]))
        self.assertEqual((first["app"], first["icon"], first["desktopEntry"], first["urgency"]),
                         ("Joy-Con 2 Mapper", "joycon2-mapper", "joycon2-mapper", 1))
        return second

    def test_profile_and_connection_each_replace_their_own_kind(self):
        program = self.start()
        connected = self.connected_both()
        self.assertEqual(program.api("GET", "/api/system")["notifications"], {"available": True, "reason": ""})
        program.api("POST", "/api/profile", {"name": "Two"})
        switched = self.bus.next_notification()
        self.assertEqual((switched["summary"], switched["body"], switched["replaces"]),
                         ("Profile Two", "Switched by hand.", 0))
        program.api("POST", "/api/profile", {"name": "Default"})
        again = self.bus.next_notification()
        self.assertEqual((again["summary"], again["replaces"]), ("Profile Default", switched["id"]))
        program.api("POST", "/api/disconnect/left")
        dropped = self.bus.next_notification()
        self.assertEqual((dropped["summary"], dropped["replaces"]), ("Left Joy-Con 2 disconnected", connected["id"]))

    def test_a_kind_switched_off_sends_nothing(self):
        program = self.start(notifications={"profile": False})
        self.connected_both()
        program.api("POST", "/api/profile", {"name": "Two"})
        program.api("POST", "/api/disconnect/right")
        # One thread sends them in order: the disconnect coming next means the switch sent nothing.
        self.assertEqual(self.bus.next_notification()["summary"], "Right Joy-Con 2 disconnected")

    def test_low_battery_once_despite_the_wobble_then_the_link_lost(self):
        scenario = {"controllers": [{"side": "left", "disconnectAfterMs": 1500,
                                     "reports": [report(mv) for mv in (3500, 3290, 3320, 3290, 3310, 3290)]}]}
        self.start(scenario=scenario).api("POST", "/api/connect")
        seen = []
        while not seen or seen[-1]["summary"] != "Left Joy-Con 2 lost its link":
            seen.append(self.bus.next_notification())
        # A link streams before it is announced: the battery may be told before the connection.
        self.assertEqual(sorted(n["summary"] for n in seen[:-1]), ["Left Joy-Con 2 battery low",
                                                                   "Left Joy-Con 2 connected"])
        low = next(n for n in seen if n["summary"] == "Left Joy-Con 2 battery low")
        self.assertEqual((low["body"], low["urgency"]), ("About 18 % left.", 2))

    def test_the_idle_program_sleeps(self):
        program = self.start()
        program.api("POST", "/api/profile", {"name": "Two"})
        self.bus.next_notification()  # the sending thread has run and gone back to sleep
        # A measured span, not a wait: no thread may wake more than about once a second.
        tasks = "/proc/%d/task" % program.proc.pid

        def switches():
            counts = {}
            for task in os.listdir(tasks):
                with open(os.path.join(tasks, task, "status")) as f:
                    counts[task] = sum(int(line.split(":")[1]) for line in f if "ctxt_switches:" in line)
            return counts
        before, seconds = switches(), 3
        time.sleep(seconds)
        for task, count in switches().items():
            self.assertLessEqual(count - before.get(task, 0), seconds, task)

    def test_without_a_server_the_program_says_so(self):
        program = self.start(server=False)
        program.api("POST", "/api/profile", {"name": "Two"})
        deadline = time.monotonic() + 10
        while program.api("GET", "/api/system")["notifications"]["available"]:
            self.assertLess(time.monotonic(), deadline, "the reason to show")
            time.sleep(0.05)
        reason = program.api("GET", "/api/system")["notifications"]["reason"]
        self.assertIn("No notification server answers on the session bus", reason)
        self.assertEqual(program.api("GET", "/api/state")["profile"]["active"], "Two")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    BINARY = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
