#!/usr/bin/python3
"""Desktop notifications of the real program, with simulated controllers, on a private session bus
with a notification server that records what arrives.

Usage: notifications_test.py BINARY [unittest options]"""

import os
import shutil
import sys
import tempfile
import time
import unittest

from presence_support import Bus, Program, report

BINARY = None


class Notifications(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="joycon-notify-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def start(self, server=True, **program):
        self.bus = Bus(self.folder)
        self.addCleanup(self.bus.close)
        self.server = self.bus.start("fake_notification_server.py") if server else None
        self.program = Program(BINARY, self.folder, self.bus, **program)
        self.addCleanup(self.program.stop)
        return self.program

    def next_notification(self):
        return self.server.next()

    def connected_both(self):
        """Both controllers connected: the second notification replaces the first."""
        self.program.api("POST", "/api/connect")
        first, second = self.next_notification(), self.next_notification()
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
        switched = self.next_notification()
        self.assertEqual((switched["summary"], switched["body"], switched["replaces"]),
                         ("Profile Two", "Switched by hand.", 0))
        program.api("POST", "/api/profile", {"name": "Default"})
        again = self.next_notification()
        self.assertEqual((again["summary"], again["replaces"]), ("Profile Default", switched["id"]))
        program.api("POST", "/api/disconnect/left")
        dropped = self.next_notification()
        self.assertEqual((dropped["summary"], dropped["replaces"]), ("Left Joy-Con 2 disconnected", connected["id"]))

    def test_a_kind_switched_off_sends_nothing(self):
        program = self.start(notifications={"profile": False})
        self.connected_both()
        program.api("POST", "/api/profile", {"name": "Two"})
        program.api("POST", "/api/disconnect/right")
        # One thread sends them in order: the disconnect coming next means the switch sent nothing.
        self.assertEqual(self.next_notification()["summary"], "Right Joy-Con 2 disconnected")

    def test_low_battery_once_despite_the_wobble_then_the_link_lost(self):
        scenario = {"controllers": [{"side": "left", "disconnectAfterMs": 1500,
                                     "reports": [report(mv) for mv in (3500, 3290, 3320, 3290, 3310, 3290)]}]}
        self.start(scenario=scenario).api("POST", "/api/connect")
        seen = []
        while not seen or seen[-1]["summary"] != "Left Joy-Con 2 lost its link":
            seen.append(self.next_notification())
        # A link streams before it is announced: the battery may be told before the connection.
        self.assertEqual(sorted(n["summary"] for n in seen[:-1]), ["Left Joy-Con 2 battery low",
                                                                   "Left Joy-Con 2 connected"])
        low = next(n for n in seen if n["summary"] == "Left Joy-Con 2 battery low")
        self.assertEqual((low["body"], low["urgency"]), ("About 18 % left.", 2))

    def test_the_idle_program_sleeps(self):
        program = self.start()
        program.api("POST", "/api/profile", {"name": "Two"})
        self.next_notification()  # the sending thread has run and gone back to sleep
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
