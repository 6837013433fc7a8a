#!/usr/bin/python3
"""A notification server for tests: owns org.freedesktop.Notifications on the session bus of
DBUS_SESSION_BUS_ADDRESS and prints every Notify call as a JSON line once it has answered it.

Usage: fake_notification_server.py   (prints "ready" when it owns the name)"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(dbus.service.BusName(NAME, bus), "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id = int(replaces_id) if replaces_id else self.last_id + 1
        print(json.dumps({"app": str(app_name), "replaces": int(replaces_id), "id": self.last_id,
                          "icon": str(app_icon), "summary": str(summary), "body": str(body),
                          "urgency": int(hints.get("urgency", -1)),
                          "desktopEntry": str(hints.get("desktop-entry", ""))}), flush=True)
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["fake", "joycon-tests", "1", "1.2"]


def main():
    DBusGMainLoop(set_as_default=True)
    server = Server(dbus.SessionBus())
    print("ready", flush=True)
    GLib.MainLoop().run()
    return server


if __name__ == "__main__":
    sys.exit(main() and 0)
