#!/usr/bin/env python3
"""Automatic profiles on a wlroots compositor: the real program in a headless sway session with
native GTK windows, its active profile following the focus that sway moves.

Usage: wlroots_focus_test.py BINARY [unittest options]"""

import sys
import unittest

from focus_mapper import FOLLOW_SECONDS, Mapper, assert_sleeps_while_idle, expect_profile, wait_until
from sway_session import SwaySession

BINARY = None


def mapper_in(session):
    """The program in the sway session, without X."""
    return Mapper(BINARY, {"WAYLAND_DISPLAY": session.wayland_display, "XDG_RUNTIME_DIR": session.dir})


class WlrootsFocus(unittest.TestCase):
    def start_session(self, xwayland=False):
        self.session = SwaySession(xwayland)
        self.addCleanup(self.session.close)

    def test_profile_follows_the_focused_window(self):
        self.start_session()
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = mapper_in(self.session)
        try:
            self.assertEqual(mapper.focus(), {"available": True, "backend": "wlroots", "reason": ""})
            # The window focused before the program started counts.
            expect_profile(mapper, "One")
            self.session.open_window("joycon.focus.two", "Window two")
            expect_profile(mapper, "Two")
            for title, profile in (("Window one", "One"), ("Window two", "Two"), ("Window one", "One")):
                self.session.focus(title)
                expect_profile(mapper, profile)
            # The compositor gone: said at once, the last profile kept.
            self.session.stop_compositor()
            focus = wait_until(lambda: (lambda f: f if not f["available"] else None)(mapper.focus()),
                               FOLLOW_SECONDS, "the focus to be reported lost")
            self.assertEqual(focus["backend"], "none")
            self.assertIn("Lost the connection to the Wayland compositor", focus["reason"])
            self.assertEqual(mapper.active_profile(), "One")
            # Back on the same socket: followed again.
            display = self.session.wayland_display
            self.session.start_compositor()
            self.assertEqual(self.session.wayland_display, display)
            wait_until(lambda: mapper.focus()["available"], FOLLOW_SECONDS, "the program to see the compositor back")
            self.session.open_window("joycon.focus.two", "Window two")
            expect_profile(mapper, "Two")
        except BaseException:
            print(mapper.output(), file=sys.stderr)
            raise
        finally:
            self.assertEqual(mapper.stop(), 0)

    def test_a_wayland_window_in_front_of_an_xwayland_one(self):
        self.start_session(xwayland=True)
        self.session.open_window("joycon.focus.x11", "Window X", x11=True)
        # The program sees the X server too: it must still follow the compositor, not X.
        mapper = Mapper(BINARY, {"WAYLAND_DISPLAY": self.session.wayland_display, "XDG_RUNTIME_DIR": self.session.dir,
                                 "DISPLAY": self.session.x_display})
        try:
            self.assertEqual(mapper.focus()["backend"], "wlroots")
            expect_profile(mapper, "X11")
            self.session.open_window("joycon.focus.one", "Window one")
            expect_profile(mapper, "One")
            for title, profile in (("Window X", "X11"), ("Window one", "One")):
                self.session.focus(title)
                expect_profile(mapper, profile)
        except BaseException:
            print(mapper.output(), file=sys.stderr)
            raise
        finally:
            self.assertEqual(mapper.stop(), 0)

    def test_sleeps_while_idle_and_ends_while_the_compositor_runs(self):
        self.start_session()
        self.session.open_window("joycon.focus.two", "Window two")
        mapper = mapper_in(self.session)
        try:
            expect_profile(mapper, "Two")
            assert_sleeps_while_idle(self, mapper)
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
