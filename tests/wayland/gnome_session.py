"""GNOME Shell headless, on private session and system buses, in a home and runtime folder of its
own, with the program's extension installed from packaging/; native Wayland windows in it, the focus
moved and read through the shell's own Eval (unsafe mode, for tests)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from kwin_session import poll

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSIONS = os.path.join(HERE, "..", "..", "packaging", "gnome-shell")
SOCKET = "wayland-joycon"


def start_bus(path):
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address", "--address=unix:path=" + path],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        raise AssertionError("a bus did not start")
    return daemon, address


class GnomeSession:
    def __init__(self, enabled=True):
        self.shell = None
        self.windows = []
        self.buses = []
        try:
            self._start(enabled)
        except BaseException:
            self.close()
            raise

    def _start(self, enabled):
        self.dir = tempfile.mkdtemp(prefix="joycon-gnome-")
        os.chmod(self.dir, 0o700)
        home = os.path.join(self.dir, "home")
        # GNOME Shell 43 wants a system bus; a private one will do.
        self.log = open(os.path.join(self.dir, "shell.log"), "w+")
        system_bus, system_address = start_bus(os.path.join(self.dir, "system_bus"))
        self.buses.append(system_bus)
        session_bus, self.bus = start_bus(os.path.join(self.dir, "bus"))
        self.buses.append(session_bus)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": self.dir,
            "DBUS_SESSION_BUS_ADDRESS": self.bus,
            "DBUS_SYSTEM_BUS_ADDRESS": system_address,
            "GSETTINGS_BACKEND": "keyfile",
        }
        self.version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout.split()[-1]
        self.uuid = ("joycon2-mapper-focus-legacy@joycon2-mapper" if int(self.version.split(".")[0]) < 45
                     else "joycon2-mapper-focus@joycon2-mapper")
        shutil.copytree(os.path.join(EXTENSIONS, self.uuid),
                        os.path.join(home, ".local", "share", "gnome-shell", "extensions", self.uuid))
        # Settings the shell reads at start: gnome-extensions would need gjs and a running shell.
        settings = os.path.join(home, ".config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/shell]\nenabled-extensions=%s\nwelcome-dialog-last-shown-version='999'\n"
                    % (("['%s']" % self.uuid) if enabled else "@as []"))
        self.shell = subprocess.Popen(["gnome-shell", "--wayland", "--headless", "--no-x11", "--virtual-monitor",
                                       "800x600", "--wayland-display", SOCKET, "--unsafe-mode"],
                                      env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        poll(lambda: self.shell.poll() is not None or self.eval("1") == "1", 90.0, "GNOME Shell on the bus", pause=0.2)
        if self.shell.poll() is not None:
            raise AssertionError("GNOME Shell ended: " + self.shell_log())
        # The shell opens the overview once it has started, and windows get no focus behind it.
        poll(lambda: self.eval("Main.layoutManager._startingUp") == "false", 60.0, "GNOME Shell to finish starting")
        self.eval("Main.overview.hide()")
        poll(lambda: self.eval("Main.overview.visible || Main.overview.animationInProgress") == "false", 30.0,
             "the overview to close")

    def program_env(self):
        """What the program needs to find this session."""
        return dict(self.env, WAYLAND_DISPLAY=SOCKET, XDG_CURRENT_DESKTOP="GNOME")

    def call(self, destination, path, method, *arguments):
        """gdbus call's answer, or None when the call failed."""
        done = subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                               "--method", method] + list(arguments),
                              env=self.env, capture_output=True, text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else None

    def eval(self, code):
        """The shell's own answer to a JavaScript expression, as JSON text; None when it failed."""
        answer = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", code)
        if not answer or not answer.startswith("(true, '"):
            return None
        return answer[len("(true, '"):-len("')")]

    def focused_title(self):
        text = self.eval("global.display.focus_window ? global.display.focus_window.get_title() : ''")
        return json.loads(text) if text else None

    def extension_state(self):
        answer = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions.GetExtensionInfo",
                           self.uuid) or ""
        marker = "'state': <"
        return float(answer.split(marker)[1].split(">")[0]) if marker in answer else None

    def enable_extension(self):
        assert self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions.EnableExtension",
                         self.uuid) is not None

    def shell_log(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()[-4000:]

    def open_window(self, app_id, title):
        """Starts a GTK window and returns once the shell has given it the focus."""
        env = dict(self.env, WAYLAND_DISPLAY=SOCKET, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        self.windows.append(subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "test_window.py"), app_id, title],
                                             env=env, stdout=self.log, stderr=subprocess.STDOUT))
        poll(lambda: self.focused_title() == title, 30.0, "the shell to focus %r: %s" % (title, self.shell_log()),
             pause=0.1)

    def focus(self, title):
        self.eval("global.display.list_all_windows().find(w => w.get_title() === %s)"
                  ".activate(global.get_current_time())" % json.dumps(title))
        poll(lambda: self.focused_title() == title, 30.0, "the shell to focus %r" % title, pause=0.1)

    def close(self):
        for process in self.windows:
            process.kill()
            process.wait()
        if self.shell and self.shell.poll() is None:
            self.shell.terminate()
            try:
                self.shell.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.shell.kill()
                self.shell.wait()
        for daemon in self.buses:
            daemon.kill()
            daemon.wait()
            daemon.stdout.close()
        if hasattr(self, "log"):
            self.log.close()
        if hasattr(self, "dir"):
            shutil.rmtree(self.dir, ignore_errors=True)


if __name__ == "__main__":
    # By hand: a session with one window.
    session = GnomeSession()
    print("GNOME Shell", session.version, "extension state", session.extension_state(), file=sys.stderr)
    session.open_window("joycon.focus.one", "Window one")
    print("focused:", session.focused_title(), file=sys.stderr)
    session.close()
