"""sway on the headless backend, as an unprivileged user (sway refuses root), in a runtime folder of
its own; its IPC for focus commands and window events; native Wayland windows in it."""

import json
import os
import pwd
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
IPC_MAGIC = b"i3-ipc"
IPC_COMMAND, IPC_SUBSCRIBE = 0, 2
CONFIG = """xwayland {xwayland}
exec sh -c 'echo "$WAYLAND_DISPLAY $SWAYSOCK ${{DISPLAY:--}}" > {ready}'
"""


def _as_user():
    """The command prefix and ids that run a process as nobody when the test runs as root."""
    if os.geteuid() != 0:
        return [], None
    user = pwd.getpwnam("nobody")
    return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups"], user


def _read_with_deadline(fd, timeout, what):
    ready, _, _ = select.select([fd], [], [], timeout)
    if not ready:
        raise AssertionError("timed out waiting for " + what)


class Ipc:
    """One connection to sway's IPC socket."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, kind, payload):
        data = payload.encode()
        self.sock.sendall(IPC_MAGIC + struct.pack("=II", len(data), kind) + data)

    def _take(self, size, timeout):
        while len(self.buffer) < size:
            _read_with_deadline(self.sock, timeout, "sway")
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("sway closed its IPC socket")
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def receive(self, timeout=10.0):
        """The next message: (type, decoded payload)."""
        head = self._take(len(IPC_MAGIC) + 8, timeout)
        length, kind = struct.unpack("=II", head[len(IPC_MAGIC):])
        return kind, json.loads(self._take(length, timeout))

    def command(self, text):
        self.send(IPC_COMMAND, text)
        _, replies = self.receive()
        assert all(reply.get("success") for reply in replies), (text, replies)

    def close(self):
        self.sock.close()


class SwaySession:
    def __init__(self, xwayland=False):
        self.prefix, user = _as_user()
        self.dir = tempfile.mkdtemp(prefix="joycon-sway-")
        os.chmod(self.dir, 0o700)
        if user:
            os.chown(self.dir, user.pw_uid, user.pw_gid)
        ready = os.path.join(self.dir, "ready")
        os.mkfifo(ready)
        os.chmod(ready, 0o666)  # whatever the umask: sway's user writes it
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            f.write(CONFIG.format(ready=ready, xwayland="enable" if xwayland else "disable"))
        os.chmod(config, 0o644)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.dir,
            "WLR_BACKENDS": "headless",
            "WLR_HEADLESS_OUTPUTS": "1",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
        }
        self.log = open(os.path.join(self.dir, "sway.log"), "w+")
        self.windows = []
        self.config, self.ready = config, ready
        self.start_compositor()

    def start_compositor(self):
        """Starts sway (again, after stop_compositor: on the same runtime folder)."""
        self.sway = subprocess.Popen(self.prefix + ["sway", "-c", self.config], env=self.env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        # Opened without blocking so that a sway that dies is seen; sway's exec writes the line.
        fifo = os.open(self.ready, os.O_RDONLY | os.O_NONBLOCK)
        try:
            line = b""
            while not line.endswith(b"\n"):
                if self.sway.poll() is not None:
                    raise AssertionError("sway ended: " + self.sway_log())
                _read_with_deadline(fifo, 30.0, "sway to start: " + self.sway_log())
                line += os.read(fifo, 4096)
                if not line:
                    # The writer has not opened the pipe yet: select saw end of file. Wait for it.
                    os.close(fifo)
                    fifo = os.open(self.ready, os.O_RDONLY)
        finally:
            os.close(fifo)
        self.wayland_display, self.swaysock, display = line.decode().split()
        self.x_display = None if display == "-" else display
        self.ipc = Ipc(self.swaysock)
        self.events = Ipc(self.swaysock)
        self.events.send(IPC_SUBSCRIBE, '["window"]')
        _, reply = self.events.receive()
        assert reply.get("success"), reply

    def sway_log(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-4000:]

    def open_window(self, app_id, title, x11=False, timeout=30.0):
        """Starts a GTK window, native or through XWayland, and returns once sway has mapped it (it
        then has the focus)."""
        env = dict(self.env, WAYLAND_DISPLAY=self.wayland_display, GDK_BACKEND="x11" if x11 else "wayland",
                   NO_AT_BRIDGE="1")
        if x11:
            env["DISPLAY"] = self.x_display
        process = subprocess.Popen(self.prefix + ["/usr/bin/python3", os.path.join(HERE, "test_window.py"),
                                                  app_id, title], env=env, stdout=self.log,
                                   stderr=subprocess.STDOUT)
        self.windows.append(process)
        while True:
            kind, event = self.events.receive(timeout)
            container = event.get("container", {})
            if event.get("change") == "focus" and container.get("name") == title:
                return

    def focus(self, title):
        self.ipc.command('[title="^%s$"] focus' % title)

    def stop_compositor(self):
        self.ipc.close()
        self.events.close()
        self.sway.terminate()
        self.sway.wait(timeout=30)
        for process in self.windows:
            process.wait(timeout=30)  # a Wayland client ends with its compositor
        self.windows = []

    def close(self):
        for process in self.windows:
            process.kill()
            process.wait()
        if self.sway.poll() is None:
            self.stop_compositor()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


if __name__ == "__main__":
    # By hand: a session with one window, its events printed.
    session = SwaySession()
    print(session.wayland_display, session.swaysock)
    session.open_window("joycon.focus.one", "Window one")
    print("mapped", file=sys.stderr)
    session.close()
