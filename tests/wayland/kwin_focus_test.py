#!/usr/bin/env python3
"""Automatic profiles on KDE Plasma: the real program beside a headless KWin with native GTK
windows, its active profile following the focus that KWin moves; its script in KWin comes and goes
with it.

Usage: kwin_focus_test.py BINARY [unittest options]"""

import json
import os
import select
import signal
import subprocess
import sys
import unittest

from focus_mapper import FOLLOW_SECONDS, FocusTestCase, assert_sleeps_while_idle, expect_profile, wait_until
from kwin_session import KWinSession

NOTIFICATION_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "presence",
                                   "fake_notification_server.py")


def next_line(process, timeout=10.0):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        raise AssertionError("nothing from the notification server")
    return process.stdout.readline()


def plugin_of(session, mapper):
    """The name the program's script is loaded under in KWin, from its connection's unique name."""
    names = session.dbus_send("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
    for name in (line.split('"')[1] for line in names if '"' in line):
        if not name.startswith(":"):
            continue
        reply = session.dbus_send("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name)
        if reply and reply[0].split()[-1] == str(mapper.proc.pid):
            return "joycon2-mapper-focus-" + name[1:].replace(".", "_")
    raise AssertionError("the program is not on the session bus")


class KWinFocus(FocusTestCase):
    def setUp(self):
        self.session = KWinSession()
        self.addCleanup(self.session.close)

    def start_mapper(self):
        return super().start_mapper(self.session.program_env())

    def test_profile_follows_the_focused_window(self):
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = self.start_mapper()
        self.assertEqual(mapper.focus(), {"available": True, "backend": "kwin", "reason": ""})
        # The window active before the program started counts.
        self.follow_two_windows(self.session, mapper)
        assert_sleeps_while_idle(self, mapper)
        self.assertEqual(mapper.stop(), 0)

    def test_only_kwin_reports_the_focus(self):
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = self.start_mapper()
        expect_profile(mapper, "One")
        unique = plugin_of(self.session, mapper).replace("joycon2-mapper-focus-", ":").replace("_", ".")
        forged = self.session.dbus_send(unique, "/io/github/joycon2_mapper/Focus",
                                        "io.github.joycon2_mapper.Focus.WindowActivated", "string:x", "string:x",
                                        "string:window TWO", "string:0")
        self.assertIsNone(forged)
        self.assertEqual(mapper.active_profile(), "One")
        self.session.open_window("joycon.focus.x", "Window X")  # an event after the forged one
        expect_profile(mapper, "X11")

    def test_each_program_takes_its_script_away(self):
        self.session.open_window("joycon.focus.one", "Window one")
        first, second = self.start_mapper(), self.start_mapper()
        scripts = plugin_of(self.session, first), plugin_of(self.session, second)
        self.assertNotEqual(scripts[0], scripts[1])
        for mapper, script in zip((first, second), scripts):
            expect_profile(mapper, "One")
            self.assertTrue(self.session.call_kwin("isScriptLoaded", script))
        # Ended: its script is gone at once, and the other program goes on.
        self.assertEqual(second.stop(), 0)
        self.assertFalse(self.session.call_kwin("isScriptLoaded", scripts[1]))
        self.session.open_window("joycon.focus.two", "Window two")
        expect_profile(first, "Two")
        # Killed: it could not unload its script, which goes at the next activation.
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
        self.assertTrue(self.session.call_kwin("isScriptLoaded", scripts[0]))
        self.session.focus("Window one")
        wait_until(lambda: self.session.call_kwin("isScriptLoaded", scripts[0]) is False, FOLLOW_SECONDS,
                   "the killed program's script to unload itself")

    def test_a_switch_by_window_is_notified(self):
        server = subprocess.Popen(["/usr/bin/python3", NOTIFICATION_SERVER], stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.session.bus))
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        self.assertEqual(next_line(server).strip(), "ready")
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = self.start_mapper()
        expect_profile(mapper, "One")
        told = json.loads(next_line(server))
        self.assertEqual((told["summary"], told["body"]), ("Profile One", "Switched for the window in front."))

    def test_kwin_late_and_restarted(self):
        # The program started before KWin waits for it.
        self.session.stop_compositor()
        mapper = self.start_mapper()
        focus = mapper.focus()
        self.assertEqual((focus["available"], focus["backend"]), (False, "none"))
        self.assertIn("Waiting for KWin", focus["reason"])
        for window, profile in (("joycon.focus.one", "One"), ("joycon.focus.two", "Two")):
            self.session.start_compositor()
            wait_until(lambda: mapper.focus()["available"], 30.0, "the program to see KWin")
            self.session.open_window(window, "Window " + window.rsplit(".", 1)[1])
            expect_profile(mapper, profile)
            self.session.stop_compositor()
            focus = wait_until(lambda: (lambda f: f if not f["available"] else None)(mapper.focus()),
                               FOLLOW_SECONDS, "the program to see KWin gone")
            self.assertIn("Waiting for KWin", focus["reason"])
            self.assertEqual(mapper.active_profile(), profile)
        self.assertEqual(mapper.stop(), 0)

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    FocusTestCase.binary = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
