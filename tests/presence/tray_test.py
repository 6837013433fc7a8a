#!/usr/bin/python3
"""The program's tray icon, on a private session bus with a StatusNotifierWatcher that records the
items registering, read and driven as a panel would: the item's properties and its dbusmenu.

Usage: tray_test.py BINARY [unittest options]"""

import shutil
import sys
import tempfile
import time
import unittest

import dbus

from presence_support import Bus, Program

BINARY = None
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def until(condition, what, timeout=10.0):
    """The program's state has no event the test could wait on: it is read until it shows."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("not within %.0f s: %s" % (timeout, what))
        time.sleep(0.05)


class Panel:
    """What a panel reads of the registered item, and its clicks."""

    def __init__(self, address, service):
        self.bus = dbus.bus.BusConnection(address)
        self.service = service
        self.item = self.bus.get_object(service, "/StatusNotifierItem")

    def properties(self):
        return self.item.GetAll(ITEM, dbus_interface="org.freedesktop.DBus.Properties")

    def menu(self):
        return self.bus.get_object(self.service, str(self.properties()["Menu"]))

    def items(self):
        """(id, label, checked or None, separator) of each menu entry."""
        _, (root, _, children) = self.menu().GetLayout(0, -1, [], dbus_interface=MENU)
        out = []
        for child in children:
            item_id, props, _ = child
            checked = int(props["toggle-state"]) == 1 if "toggle-state" in props else None
            out.append((int(item_id), str(props.get("label", "")), checked, props.get("type") == "separator"))
        return out

    def click(self, label):
        item_id = next(i for i, text, _, _ in self.items() if text == label)
        self.menu().Event(item_id, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0), dbus_interface=MENU)

    def tooltip(self):
        return str(self.properties()["ToolTip"][3])

    def close(self):
        self.bus.close()


class Tray(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="joycon-tray-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.bus = Bus(self.folder)
        self.addCleanup(self.bus.close)

    def program(self, **options):
        program = Program(BINARY, self.folder, self.bus, **options)
        self.addCleanup(program.stop)
        return program

    def panel(self, registered):
        panel = Panel(self.bus.address, registered["service"])
        self.addCleanup(panel.close)
        return panel

    def test_the_menu_switches_profiles_connects_and_quits(self):
        watcher = self.bus.start("fake_status_notifier_watcher.py")
        program = self.program()
        registered = watcher.next()
        self.assertTrue(registered["service"].startswith("org.kde.StatusNotifierItem-%d-" % program.proc.pid))
        panel = self.panel(registered)
        props = panel.properties()
        self.assertEqual((props["Id"], props["Title"], props["IconName"], props["Status"], props["Category"]),
                         ("joycon2-mapper", "Joy-Con 2 Mapper", "joycon2-mapper", "Active", "Hardware"))
        self.assertEqual(panel.tooltip(), "Left: not connected\nRight: not connected")
        self.assertEqual(program.api("GET", "/api/system")["tray"], {"available": True, "reason": ""})
        self.assertEqual([(label, checked, separator) for _, label, checked, separator in panel.items()],
                         [("Default", True, False), ("Two", False, False), ("", None, True),
                          ("Open page", None, False), ("Connect", None, False), ("Quit", None, False)])

        panel.click("Two")
        until(lambda: program.api("GET", "/api/state")["profile"]["active"] == "Two", "the profile to switch")
        until(lambda: [checked for _, label, checked, _ in panel.items()][:2] == [False, True], "the menu to follow")

        panel.click("Connect")
        until(lambda: panel.tooltip().startswith("Left: connected, ") and "Right: connected, " in panel.tooltip(),
              "the tooltip to show both connected with their battery")

        panel.click("Quit")
        self.assertEqual(program.proc.wait(timeout=30), 0)

    def test_a_tray_that_starts_later_gets_the_icon(self):
        program = self.program()
        self.assertEqual(program.api("GET", "/api/system")["tray"],
                         {"available": False, "reason": "No tray (StatusNotifierWatcher) runs on the session bus"})
        watcher = self.bus.start("fake_status_notifier_watcher.py")
        self.assertTrue(watcher.next()["service"].startswith("org.kde.StatusNotifierItem-"))
        until(lambda: program.api("GET", "/api/system")["tray"]["available"], "the tray to be reported")

    def test_no_tray_when_asked(self):
        watcher = self.bus.start("fake_status_notifier_watcher.py")
        program = self.program(args=["--no-tray"])
        self.assertEqual(program.api("GET", "/api/system")["tray"],
                         {"available": False, "reason": "The tray icon is off (--no-tray)"})
        program.stop()
        self.assertRaises(AssertionError, watcher.next, 0.5)  # nothing registered in the program's life


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    BINARY = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
