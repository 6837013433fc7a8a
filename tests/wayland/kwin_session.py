"""KWin on its virtual backend, on a private session bus, in a runtime folder of its own; native
Wayland windows in it, the focus moved by a KWin script, and KWin's own answer read from its log."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOCKET = "wayland-joycon"

# Loaded once per KWin: prints every activation, which is how the test hears KWin's own answer.
WATCH_SCRIPT = """
(workspace.windowActivated || workspace.clientActivated).connect(function (w) {
    if (w) print("joycon-test activated [" + w.caption + "]");
});
"""

# Activates the window whose caption is given.
FOCUS_SCRIPT = """
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    if (list[i].caption == %s) {
        if (workspace.activeWindow !== undefined) workspace.activeWindow = list[i];
        else workspace.activeClient = list[i];
    }
}
"""


def poll(condition, timeout, what, pause=0.05):
    """Looks until the condition holds: KWin's state has no event the test could wait on."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(pause)


class KWinSession:
    def __init__(self):
        self.kwin = None
        self.bus_daemon = None
        self.windows = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="joycon-kwin-")
        os.chmod(self.dir, 0o700)
        # Debian's kwin_wayland carries a file capability that a container may refuse at exec; a plain
        # copy runs. KWin's own platform plugin wants the name to end in kwin_wayland.
        os.mkdir(os.path.join(self.dir, "bin"))
        self.kwin_binary = os.path.join(self.dir, "bin", "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", self.kwin_binary)
        self.bus_daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             "--address=unix:path=" + os.path.join(self.dir, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus = self.bus_daemon.stdout.readline().strip()
        if not self.bus:
            raise AssertionError("the session bus did not start")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.dir,
            "DBUS_SESSION_BUS_ADDRESS": self.bus,
        }
        self.log = open(os.path.join(self.dir, "kwin.log"), "w+")
        self.read_at = 0
        self.start_compositor()

    def program_env(self):
        """What the program needs to find this session."""
        return dict(self.env, WAYLAND_DISPLAY=SOCKET, XDG_CURRENT_DESKTOP="KDE")

    def start_compositor(self):
        self.kwin = subprocess.Popen([self.kwin_binary, "--virtual", "--no-lockscreen", "--socket", SOCKET,
                                      "--width", "800", "--height", "600"],
                                     env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        poll(lambda: self.kwin.poll() is not None or self.call_kwin("isScriptLoaded", "joycon-test-watch") is not None,
             60.0, "KWin's scripting on the bus")
        if self.kwin.poll() is not None:
            raise AssertionError("KWin ended: " + self.kwin_log())
        self.run_script(WATCH_SCRIPT, "joycon-test-watch")

    def stop_compositor(self):
        self.kwin.terminate()
        self.kwin.wait(timeout=30)
        for process in self.windows:
            process.wait(timeout=30)  # a Wayland client ends with its compositor
        self.windows = []

    def dbus_send(self, destination, path, method, *arguments):
        """The reply's lines, or None when the call failed."""
        done = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + destination, path, method]
                              + list(arguments), env=self.env, capture_output=True, text=True, timeout=30)
        return done.stdout.splitlines()[1:] if done.returncode == 0 else None

    def call_kwin(self, method, plugin):
        """An org.kde.kwin.Scripting call on a plugin name: its result (true/false), None when it failed."""
        reply = self.dbus_send("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting." + method, "string:" + plugin)
        return None if reply is None else reply[0].split()[-1] == "true"

    def run_script(self, text, plugin):
        path = os.path.join(self.dir, plugin + ".js")
        with open(path, "w") as f:
            f.write(text)
        reply = self.dbus_send("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", "string:" + path,
                               "string:" + plugin)
        assert reply, "KWin did not load " + plugin
        script = reply[0].split()[-1]
        # KWin 6 keeps its scripts under /Scripting, KWin 5 at the root.
        assert (self.dbus_send("org.kde.KWin", "/Scripting/Script" + script, "org.kde.kwin.Script.run") is not None
                or self.dbus_send("org.kde.KWin", "/" + script, "org.kde.kwin.Script.run") is not None), plugin

    def kwin_log(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()[-4000:]

    def expect_activated(self, title, timeout=30.0):
        """Waits for KWin's own word that the window so titled is active now."""
        line = ("joycon-test activated [%s]" % title).encode()

        def seen():
            with open(self.log.name, "rb") as f:
                f.seek(self.read_at)
                text = f.read()
            at = text.find(line)
            if at >= 0:
                self.read_at += at + len(line)
            return at >= 0
        poll(seen, timeout, "KWin to activate %r: %s" % (title, self.kwin_log()))

    def open_window(self, app_id, title):
        """Starts a GTK window and returns once KWin has activated it."""
        env = dict(self.env, WAYLAND_DISPLAY=SOCKET, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        self.windows.append(subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "test_window.py"), app_id, title],
                                             env=env, stdout=self.log, stderr=subprocess.STDOUT))
        self.expect_activated(title)

    def focus(self, title):
        plugin = "joycon-test-focus"
        self.call_kwin("unloadScript", plugin)
        self.run_script(FOCUS_SCRIPT % ('"' + title + '"'), plugin)
        self.expect_activated(title)

    def close(self):
        for process in self.windows:
            process.kill()
            process.wait()
        if self.kwin and self.kwin.poll() is None:
            self.kwin.kill()
            self.kwin.wait()
        if self.bus_daemon:
            self.bus_daemon.kill()
            self.bus_daemon.wait()
            self.bus_daemon.stdout.close()
        if hasattr(self, "log"):
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


if __name__ == "__main__":
    # By hand: a session with one window.
    session = KWinSession()
    session.open_window("joycon.focus.one", "Window one")
    print("activated", file=sys.stderr)
    session.close()
