"""The program on a private session bus for the presence tests: the bus, fakes of the desktop's
services on it (each a script of this folder printing what it receives as JSON lines), and the
program with simulated controllers."""

import json
import os
import select
import signal
import socket
import subprocess
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))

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


class Fake:
    """A fake service of this folder on the bus, once it owns its name."""

    def __init__(self, bus, script):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, script)],
                                        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address),
                                        stdout=subprocess.PIPE, text=True)
        assert read_line(self.process.stdout, 30, script).strip() == "ready"

    def next(self, timeout=10.0):
        """What it received next."""
        return json.loads(read_line(self.process.stdout, timeout, "a call to the fake"))

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Bus:
    """A private session bus and the fakes started on it."""

    def __init__(self, folder):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address",
                                        "--address=unix:path=" + os.path.join(folder, "bus")],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = read_line(self.daemon.stdout, 30, "the session bus").strip()
        self.fakes = []

    def start(self, script):
        fake = Fake(self, script)
        self.fakes.append(fake)
        return fake

    def close(self):
        for fake in self.fakes:
            fake.close()
        self.daemon.kill()
        self.daemon.wait()
        self.daemon.stdout.close()


class Program:
    def __init__(self, binary, folder, bus, notifications=None, scenario=None, args=()):
        self.port = free_port()
        config = {"profiles": PROFILES, "server": {"port": self.port}}
        if notifications is not None:
            config["notifications"] = notifications
        with open(os.path.join(folder, "config.json"), "w") as f:
            json.dump(config, f)
        args = [binary, "--simulate", "--no-browser", "--port", "0", "--port-file", os.path.join(folder, "port"),
                "--config", os.path.join(folder, "config.json")] + list(args)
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


