"""What every check shares: PASS/FAIL reporting, waits with deadlines, the stack (btvirt and
bluetoothd), the controllers, the program and its evdev devices."""

import ctypes
import fcntl
import json
import os
import queue
import re
import signal
import socket
import struct
import subprocess
import threading
import time
import urllib.request

import dbus
import evdev
from evdev import ecodes

BLUETOOTHD = '/usr/libexec/bluetooth/bluetoothd'
ADAPTERS = ['hci0', 'hci1', 'hci2', 'hci3']
DEVICE_NAME = 'joycon2-mapper virtual keyboard and mouse'
# Button words and the keys the test configuration maps them to.
LEFT_UP, RIGHT_A = 0x0002, 0x0800
KEYS = {'left': (LEFT_UP, ecodes.KEY_W), 'right': (RIGHT_A, ecodes.KEY_D)}
CONFIG = {'mapping': {'left': {'Up': 'key_w'}, 'right': {'A': 'key_d'}}, 'pairing': {'autoConnect': True}}
PORT = 17777

results = []


def say(*args):
    print(*args, flush=True)


def check(name, ok, detail=''):
    results.append(bool(ok))
    say('%s %s%s' % ('PASS' if ok else 'FAIL', name, ': ' + detail if detail else ''))
    return ok


def wait_for(predicate, timeout, interval=0.2):
    """The predicate's first true value, or None once the deadline has passed."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


# ---- the radio and bluetoothd
class Stack:
    def __init__(self, out):
        self.out = out
        self.btvirt = None
        self.bluetoothd = None
        self.starts = 0
        self.bus = dbus.SystemBus()

    def start_radio(self):
        # Under TCG the kernel may time out a virtual controller's reset (dmesg: "Opcode 0x0c03
        # failed: -110"): such a controller is brought up once more, and btvirt restarted if that fails.
        for attempt in range(3):
            log = open(os.path.join(self.out, 'btvirt.log'), 'a')
            self.btvirt = subprocess.Popen(['btvirt', '-L', '-l%d' % len(ADAPTERS)], stdout=log, stderr=log)
            if wait_for(lambda: len(self.controllers()) == len(ADAPTERS), 12, 0.5):
                return True
            missing = sorted(set(range(len(ADAPTERS))) - self.controllers())
            say('rig: hci%s did not come up, trying again' % ',hci'.join(map(str, missing)))
            control = socket.socket(31, socket.SOCK_RAW, 1)  # AF_BLUETOOTH, BTPROTO_HCI
            for index in missing:
                try:
                    fcntl.ioctl(control.fileno(), 0x400448C9, index)  # HCIDEVUP
                except OSError as e:
                    say('rig: hci%d: %s' % (index, e))
            control.close()
            if wait_for(lambda: len(self.controllers()) == len(ADAPTERS), 8, 0.5):
                return True
            self.btvirt.terminate()
            self.btvirt.wait(10)
        return False

    @staticmethod
    def controllers():
        """The indexes of the controllers the kernel set up."""
        info = subprocess.run(['btmgmt', 'info'], capture_output=True, text=True, timeout=10).stdout
        return {int(n) for n in re.findall(r'^hci(\d+):', info, re.M)}

    def start_bluetoothd(self):
        self.starts += 1
        log = open(os.path.join(self.out, 'bluetoothd-%d.log' % self.starts), 'w')
        self.bluetoothd = subprocess.Popen([BLUETOOTHD, '-n', '-d'], stdout=log, stderr=subprocess.STDOUT)
        return wait_for(self.all_powered_on, 30, 0.5)

    def stop_bluetoothd(self):
        self.bluetoothd.terminate()
        try:
            self.bluetoothd.wait(10)
        except subprocess.TimeoutExpired:
            self.bluetoothd.kill()
            self.bluetoothd.wait()

    def objects(self):
        try:
            return self.bus.get_object('org.bluez', '/').GetManagedObjects(
                dbus_interface='org.freedesktop.DBus.ObjectManager', timeout=5)
        except dbus.DBusException:
            return {}

    def all_powered_on(self):
        objects = self.objects()
        ready = True
        for name in ADAPTERS:
            adapter = objects.get(dbus.ObjectPath('/org/bluez/' + name), {}).get('org.bluez.Adapter1')
            if adapter is None:
                return False
            if not adapter.get('Powered'):
                ready = False
                try:  # may answer Busy right after bluetoothd starts: the next round tries again
                    self.bus.get_object('org.bluez', '/org/bluez/' + name).Set(
                        'org.bluez.Adapter1', 'Powered', dbus.Boolean(True),
                        dbus_interface='org.freedesktop.DBus.Properties', timeout=5)
                except dbus.DBusException:
                    pass
        return ready

    def address(self, adapter):
        return str(self.objects()[dbus.ObjectPath('/org/bluez/' + adapter)]['org.bluez.Adapter1']['Address'])


# ---- a controller played by controller.py
class Controller:
    def __init__(self, out, side, adapter):
        self.side, self.adapter = side, adapter
        self.path = '/tmp/controller-%s.sock' % adapter
        log = open(os.path.join(out, 'controller-%s-%s.log' % (side, adapter)), 'w')
        self.process = subprocess.Popen(
            ['/usr/bin/python3', os.path.join(os.path.dirname(os.path.abspath(__file__)), 'controller.py'),
             '--side', side, '--adapter', adapter, '--control', self.path, '--no-advertise'],
            stdout=log, stderr=subprocess.STDOUT)
        self.sock = None
        end = time.monotonic() + 20
        while self.sock is None:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(10)
                s.connect(self.path)
                self.sock, self.reader = s, s.makefile('rb')
            except OSError:
                if time.monotonic() > end:
                    raise RuntimeError('%s controller did not start' % side)
                time.sleep(0.2)

    def request(self, **req):
        self.sock.sendall(json.dumps(req).encode() + b'\n')
        return json.loads(self.reader.readline())

    def status(self):
        return self.request(op='status')

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class MuteController:
    """A left controller that advertises and takes the link but never answers on it.

    Its adapter is taken from bluetoothd onto a raw HCI user channel, so no host stack answers the
    central's ATT requests: a connect attempt to it stays in progress until bluetoothd gives up.
    """

    def __init__(self, index):
        AF_BLUETOOTH, BTPROTO_HCI, HCI_CHANNEL_USER, HCIDEVDOWN = 31, 1, 1, 0x400448CA
        control = socket.socket(AF_BLUETOOTH, socket.SOCK_RAW, BTPROTO_HCI)
        libc = ctypes.CDLL(None, use_errno=True)
        self.sock = socket.socket(AF_BLUETOOTH, socket.SOCK_RAW | socket.SOCK_CLOEXEC, BTPROTO_HCI)
        address = struct.pack('<HHH', AF_BLUETOOTH, index, HCI_CHANNEL_USER)
        for _ in range(20):  # bluetoothd may still hold it up for a moment
            try:
                fcntl.ioctl(control.fileno(), HCIDEVDOWN, index)
            except OSError:
                pass
            if libc.bind(self.sock.fileno(), address, len(address)) == 0:
                break
            time.sleep(0.2)
        else:
            raise OSError(ctypes.get_errno(), 'cannot take hci%d onto a user channel' % index)
        control.close()
        self.sock.settimeout(5)
        data = bytes([0x01, 0x00, 0x03, 0x7E, 0x01]) + struct.pack('<H', 0x2067) + bytes(5)
        ad = bytes([2, 0x01, 0x06, len(data) + 3, 0xFF, 0x53, 0x05]) + data
        self.command(0x0C03, b'')  # reset
        self.command(0x2006, struct.pack('<HHBBB6sBB', 0x00A0, 0x00A0, 0, 0, 0, bytes(6), 0x07, 0))
        self.command(0x2008, bytes([len(ad)]) + ad.ljust(31, b'\0'))
        self.command(0x200A, b'\x01')

    def command(self, opcode, params):
        self.sock.send(struct.pack('<BHB', 0x01, opcode, len(params)) + params)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            packet = self.sock.recv(1024)
            # Command Complete for this opcode: its status byte follows the opcode.
            if packet[:2] == b'\x04\x0e' and struct.unpack_from('<H', packet, 4)[0] == opcode:
                if packet[6] != 0:
                    raise OSError('HCI command 0x%04x failed with status 0x%02x' % (opcode, packet[6]))
                return
        raise OSError('HCI command 0x%04x was not answered' % opcode)

    def stop(self):
        self.sock.close()


# ---- the program
class Program:
    def __init__(self, binary, out, name, port):
        self.dir = '/tmp/' + name
        os.makedirs(self.dir, exist_ok=True)
        self.config = os.path.join(self.dir, 'config.json')
        with open(self.config, 'w') as f:
            json.dump(dict(CONFIG, server={'port': port}), f)  # the configured port: no move after start
        port_file = os.path.join(self.dir, 'port')
        self.log = os.path.join(out, name + '.log')
        self.process = subprocess.Popen(
            ['stdbuf', '-oL', '-eL', binary, '--adapter', 'hci0', '--output', 'uinput', '--no-browser',
             '--config', self.config, '--port', str(port), '--port-file', port_file],
            stdin=subprocess.DEVNULL, stdout=open(self.log, 'w'), stderr=subprocess.STDOUT,
            env=dict(os.environ, XDG_RUNTIME_DIR=self.dir))
        if not wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 30):
            raise RuntimeError('the program wrote no port file within 30 s (see %s)' % self.log)
        self.base = 'http://127.0.0.1:%d' % port

    def api(self, path, method='GET', body=None, timeout=10):
        data = json.dumps(body).encode() if body is not None else (b'' if method == 'POST' else None)
        request = urllib.request.Request(self.base + path, data=data, method=method)
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return json.loads(answer.read())

    def state(self):
        try:
            return self.api('/api/state')
        except OSError:
            return None

    def side(self, side):
        state = self.state()
        return state[side] if state else {}

    def bus_name(self):
        """The program's unique name on the system bus, once it has connected."""
        bus = dbus.SystemBus()
        daemon = dbus.Interface(bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus'),
                                'org.freedesktop.DBus')

        def find():
            for name in daemon.ListNames():
                if name.startswith(':'):
                    try:
                        if daemon.GetConnectionUnixProcessID(name) == self.process.pid:
                            return str(name)
                    except dbus.DBusException:
                        pass
        return wait_for(find, 10) or ':none'

    def saved(self):
        with open(self.config) as f:
            return json.load(f)

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Seconds until the process ended after the signal, or None (then it is killed)."""
        start = time.monotonic()
        self.process.send_signal(sig)
        try:
            self.process.wait(timeout)
            return time.monotonic() - start
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def tail(self, lines=25):
        with open(self.log, errors='replace') as f:
            return f.readlines()[-lines:]


class Reader:
    """One evdev device read on a thread of its own into a queue."""

    def __init__(self, path):
        self.device = evdev.InputDevice(path)
        self.events = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        try:
            for event in self.device.read_loop():
                self.events.put(event)
        except OSError:
            pass

    def next(self, match, timeout=5):
        """The first event that matches, or None once the deadline has passed."""
        end = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                return None
            if match(event):
                return event


class Output(Reader):
    """The program's uinput keyboard and mouse."""

    def __init__(self):
        path = wait_for(lambda: next((p for p in evdev.list_devices() if evdev.InputDevice(p).name == DEVICE_NAME),
                                     None), 10)
        if not path:
            raise RuntimeError('no uinput device named %r' % DEVICE_NAME)
        super().__init__(path)

    def clear(self):
        while not self.events.empty():
            self.events.get_nowait()

    def key(self, code, value, timeout=5):
        return self.next(lambda e: e.type == ecodes.EV_KEY and e.code == code and e.value == value, timeout)

    def motion(self, done, timeout=5):
        """Sums of REL_X and REL_Y once done(x, y) holds, or at the deadline."""
        x = y = 0
        end = time.monotonic() + timeout
        while not done(x, y):
            event = self.next(lambda e: e.type == ecodes.EV_REL, end - time.monotonic())
            if event is None:
                break
            if event.code == ecodes.REL_X:
                x += event.value
            elif event.code == ecodes.REL_Y:
                y += event.value
        return x, y
