#!/usr/bin/python3
"""A tray for tests: owns org.kde.StatusNotifierWatcher on the session bus of
DBUS_SESSION_BUS_ADDRESS and prints every item that registers, with its sender, as a JSON line.

Usage: fake_status_notifier_watcher.py   (prints "ready" when it owns the name)"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(dbus.service.BusName(NAME, bus), "/StatusNotifierWatcher")

    @dbus.service.method(NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        print(json.dumps({"service": str(service), "sender": str(sender)}), flush=True)

    @dbus.service.method(NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    watcher = Watcher(dbus.SessionBus())
    print("ready", flush=True)
    GLib.MainLoop().run()
    return watcher


if __name__ == "__main__":
    sys.exit(main() and 0)
