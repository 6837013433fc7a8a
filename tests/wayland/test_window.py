"""A native Wayland window for the focus test: GTK 3 with the app id and title given.

Usage: test_window.py APP_ID TITLE   (runs until killed)"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

# GTK takes the toplevel's app id from the program name, read when it starts.
GLib.set_prgname(sys.argv[1])
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[2])
window.set_default_size(200, 150)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
