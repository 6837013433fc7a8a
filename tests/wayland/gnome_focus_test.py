#!/usr/bin/env python3
"""Automatic profiles on GNOME: the real program beside a headless GNOME Shell with the program's
extension and native GTK windows, its active profile following the focus the shell moves; without
the extension enabled it says what to do, and follows once it is.

Usage: gnome_focus_test.py BINARY [unittest options]"""

import subprocess
import sys
import unittest

from focus_mapper import FOLLOW_SECONDS, FocusTestCase, assert_sleeps_while_idle, expect_profile, wait_until
from gnome_session import GnomeSession



class GnomeFocus(FocusTestCase):
    def start(self, enabled=True):
        self.session = GnomeSession(enabled)
        self.addCleanup(self.session.close)

    def start_mapper(self):
        return super().start_mapper(self.session.program_env())

    def test_profile_follows_the_focused_window(self):
        self.start()
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = self.start_mapper()
        self.assertEqual(mapper.focus(), {"available": True, "backend": "gnome-shell", "reason": ""})
        # The window focused before the program started counts.
        self.follow_two_windows(self.session, mapper)
        # Only the shell's signals count: the bus does not deliver another sender's to the program.
        subprocess.run(["dbus-send", "--session", "--type=signal", "/io/github/joycon2_mapper/ShellFocus",
                        "io.github.joycon2_mapper.ShellFocus.FocusChanged", "string:x", "string:x",
                        "string:window TWO", "uint32:0"], env=self.session.env, check=True)
        self.session.open_window("joycon.focus.x", "Window X")  # an event after the forged one
        expect_profile(mapper, "X11")
        assert_sleeps_while_idle(self, mapper)
        self.assertEqual(mapper.stop(), 0)

    def test_says_what_to_do_until_the_extension_is_enabled(self):
        self.start(enabled=False)
        self.session.open_window("joycon.focus.one", "Window one")
        mapper = self.start_mapper()
        focus = mapper.focus()
        self.assertEqual((focus["available"], focus["backend"]), (False, "none"))
        self.assertIn('The GNOME Shell extension "Joy-Con 2 Mapper focus" is not enabled: enable it in Extensions '
                      "(gnome-extensions enable %s)" % self.session.uuid, focus["reason"])
        self.assertIn(focus["reason"], mapper.output())  # the start-up line
        self.assertEqual(mapper.active_profile(), "Default")
        self.session.enable_extension()
        wait_until(lambda: mapper.focus()["available"], FOLLOW_SECONDS, "the program to see the extension enabled")
        expect_profile(mapper, "One")
        self.session.open_window("joycon.focus.two", "Window two")
        expect_profile(mapper, "Two")
        self.assertEqual(mapper.stop(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    FocusTestCase.binary = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
