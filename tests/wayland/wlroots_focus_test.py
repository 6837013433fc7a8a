#!/usr/bin/env python3
"""Automatic profiles on a wlroots compositor: the real program in a headless sway session with
native GTK windows, its active profile following the focus that sway moves.

Usage: wlroots_focus_test.py BINARY [unittest options]"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from sway_session import SwaySession

BINARY = None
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
        ],
    }
}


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


class Mapper:
    """The program with simulated controllers, in the sway session and without X."""

    def __init__(self, session):
        self.dir = tempfile.TemporaryDirectory(prefix="joycon-wlroots-")
        config = os.path.join(self.dir.name, "config.json")
        with open(config, "w") as f:
            json.dump(CONFIG, f)
        self.port_file = os.path.join(self.dir.name, "port")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(WAYLAND_DISPLAY=session.wayland_display, XDG_RUNTIME_DIR=session.dir)
        self.out = open(os.path.join(self.dir.name, "output"), "w+")
        self.proc = subprocess.Popen([BINARY, "--simulate", "--no-browser", "--port", "0", "--port-file",
                                      self.port_file, "--config", config],
                                     stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT, env=env)
        self.port = wait_until(self._port, 30.0, "the port file")

    def _port(self):
        if self.proc.poll() is not None:
            raise AssertionError("the program ended: " + self.output())
        try:
            with open(self.port_file) as f:
                return int(f.read() or 0)
        except FileNotFoundError:
            return 0

    def output(self):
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
        self.proc.stdin.close()
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=30)
        self.out.close()
        self.dir.cleanup()
        return code


class WlrootsFocus(unittest.TestCase):
    def setUp(self):
        self.session = SwaySession()
        self.addCleanup(self.session.close)

    def expect_profile(self, mapper, name):
        wait_until(lambda: mapper.active_profile() == name, FOLLOW_SECONDS,
                   "profile %s, still %s" % (name, mapper.active_profile()))

    def test_profile_follows_the_focused_window(self):
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = Mapper(self.session)
        try:
            self.assertEqual(mapper.focus(), {"available": True, "backend": "wlroots", "reason": ""})
            # The window focused before the program started counts.
            self.expect_profile(mapper, "One")
            self.session.open_window("joycon.focus.two", "Window two")
            self.expect_profile(mapper, "Two")
            for app_id, profile in (("joycon.focus.one", "One"), ("joycon.focus.two", "Two"),
                                    ("joycon.focus.one", "One")):
                self.session.focus(app_id)
                self.expect_profile(mapper, profile)
            # The compositor gone: said at once, the last profile kept, and the program still ends cleanly.
            self.session.stop_compositor()
            focus = wait_until(lambda: (lambda f: f if not f["available"] else None)(mapper.focus()),
                               FOLLOW_SECONDS, "the focus to be reported lost")
            self.assertEqual(focus["backend"], "none")
            self.assertIn("Lost the connection to the Wayland compositor", focus["reason"])
            self.assertEqual(mapper.active_profile(), "One")
        except BaseException:
            print(mapper.output(), file=sys.stderr)
            raise
        finally:
            self.assertEqual(mapper.stop(), 0)

    def test_sleeps_while_idle_and_ends_while_the_compositor_runs(self):
        self.session.open_window("joycon.focus.two", "Window two")
        mapper = Mapper(self.session)
        try:
            self.expect_profile(mapper, "Two")
            # A measured span, not a wait: no thread may wake more than about once a second.
            before = mapper.context_switches()
            seconds = 3
            time.sleep(seconds)
            for thread, count in mapper.context_switches().items():
                self.assertLessEqual(count - before.get(thread, 0), seconds, thread)
        except BaseException:
            print(mapper.output(), file=sys.stderr)
            raise
        finally:
            # The watcher's thread is blocked on the compositor: its stop must still wake it.
            self.assertEqual(mapper.stop(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    BINARY = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
