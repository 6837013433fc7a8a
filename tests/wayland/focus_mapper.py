"""The program under a desktop session for the focus tests: simulated controllers, automatic
profiles whose rules name the test windows, and its HTTP answers."""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

FOLLOW_SECONDS = 2.0

CONFIG = {
    "profiles": {
        "active": "Default",
        "autoSwitch": True,
        "fallback": "",
        "list": [
            {"name": "Default", "rules": []},
            {"name": "One", "rules": [{"windowClass": "joycon.focus.one"}]},
            {"name": "Two", "rules": [{"title": "window TWO"}]},
            {"name": "X11", "rules": [{"title": "Window X"}]},
        ],
    }
}

# The session's variables the program inherits only from the test's session.
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP",
                     "DBUS_SESSION_BUS_ADDRESS")


def wait_until(condition, timeout, what):
    """No event tells a profile switch: the state is read until it shows or the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("not within %.1f s: %s" % (timeout, what))
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Mapper:
    """The program, started with the given session variables."""

    def __init__(self, binary, session_env):
        self.dir = tempfile.TemporaryDirectory(prefix="joycon-focus-")
        config = os.path.join(self.dir.name, "config.json")
        # Started on any port, the program moves to the configured one: configured, it stays there.
        self.port = free_port()
        with open(config, "w") as f:
            json.dump(dict(CONFIG, server={"port": self.port}), f)
        self.port_file = os.path.join(self.dir.name, "port")
        env = {k: v for k, v in os.environ.items() if k not in SESSION_VARIABLES}
        env.update(session_env)
        self.out = open(os.path.join(self.dir.name, "output"), "w+")
        self.proc = subprocess.Popen([binary, "--simulate", "--no-browser", "--port", "0", "--port-file",
                                      self.port_file, "--config", config],
                                     stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT, env=env)
        wait_until(self._listening, 30.0, "the port file to name port %d" % self.port)

    def _listening(self):
        if self.proc.poll() is not None:
            raise AssertionError("the program ended: " + self.output())
        try:
            with open(self.port_file) as f:
                return f.read() == str(self.port)
        except FileNotFoundError:
            return False

    def output(self):
        if self.out.closed:
            return self.said
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=10) as answer:
            return json.load(answer)

    def active_profile(self):
        return self.get("/api/state")["profile"]["active"]

    def focus(self):
        return self.get("/api/system")["focus"]

    def context_switches(self):
        """Per thread: how often it has gone to sleep or been woken so far."""
        counts = {}
        tasks = "/proc/%d/task" % self.proc.pid
        for task in os.listdir(tasks):
            with open(os.path.join(tasks, task, "comm")) as f:
                name = task + " (" + f.read().strip() + ")"
            with open(os.path.join(tasks, task, "status")) as f:
                counts[name] = sum(int(line.split(":")[1]) for line in f if "ctxt_switches:" in line)
        return counts

    def stop(self):
        """Ends the program as a user would; its exit status."""
        self.proc.stdin.close()
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=30)
        self.close()
        return code

    def close(self):
        """Kills the program if it still runs; what it said stays in self.said."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        if not self.out.closed:
            self.said = self.output()
            self.out.close()
            self.dir.cleanup()


def expect_profile(mapper, name):
    wait_until(lambda: mapper.active_profile() == name, FOLLOW_SECONDS,
               "profile %s, still %s" % (name, mapper.active_profile()))


def assert_sleeps_while_idle(test, mapper, seconds=3):
    """A measured span, not a wait: no thread of the program may wake more than about once a second."""
    before = mapper.context_switches()
    time.sleep(seconds)
    for thread, count in mapper.context_switches().items():
        test.assertLessEqual(count - before.get(thread, 0), seconds, thread)


class FocusTestCase(unittest.TestCase):
    """The programs a test starts, closed after it and their output shown when it failed."""

    binary = None

    def start_mapper(self, session_env):
        mapper = Mapper(self.binary, session_env)
        self.__dict__.setdefault("mappers", []).append(mapper)
        self.addCleanup(mapper.close)
        return mapper

    def run(self, result=None):
        failed = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failed:
            for mapper in self.__dict__.get("mappers", []):
                print(mapper.output(), file=sys.stderr)
        return outcome

    def follow_two_windows(self, session, mapper):
        """Window one is in front: a second window opens, then the compositor moves the focus."""
        expect_profile(mapper, "One")
        session.open_window("joycon.focus.two", "Window two")
        expect_profile(mapper, "Two")
        for title, profile in (("Window one", "One"), ("Window two", "Two"), ("Window one", "One")):
            session.focus(title)
            expect_profile(mapper, profile)
