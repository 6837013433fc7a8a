#!/usr/bin/python3
"""The program against Linux's own Bluetooth stack, inside the VM (started by vm_init.sh).

btvirt gives four LE controllers: hci0 is the program's, controller.py plays a left controller on
hci1 and a right one on hci2, hci3 serves the stop-during-connect check. The program runs with
uinput output; its keyboard and mouse are read back with evdev. Every wait has a deadline, so a
hang costs that deadline and not the CI run. Prints PASS/FAIL lines and "N passed, M failed".
"""

import argparse
import ctypes
import fcntl
import json
import os
import queue
import re
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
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
POST_CONNECT = {
    'left': ['0c91010200040000ff000000', '0c91010400040000ff000000',
             '0991010700080000' + '08' + '00' * 7, '0a91010200080000' + '04' + '00' * 7],
    'right': ['0c91010200040000ff000000', '0c91010400040000ff000000',
              '0991010700080000' + '02' + '00' * 7, '0a91010200080000' + '04' + '00' * 7],
}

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


def is_subsequence(wanted, frames):
    it = iter(frames)
    return all(any(f == w for f in it) for w in wanted)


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


# ---- the checks, in order; each leaves both controllers connected for the next unless it says otherwise
def connect_both(program, controllers, out):
    # The program's D-Bus traffic in the connection phase is the evidence when it fails.
    me = program.bus_name()
    monitor = subprocess.Popen(
        ['stdbuf', '-oL', 'dbus-monitor', '--system', "sender='%s'" % me, "destination='%s'" % me,
         "type='signal',sender='org.bluez',path_namespace='/org/bluez/hci0'",
         "type='signal',sender='org.bluez',member='InterfacesAdded'",
         "type='signal',sender='org.bluez',member='InterfacesRemoved'"],
        stdout=open(os.path.join(out, 'dbus-connect.log'), 'w'), stderr=subprocess.STDOUT)
    start = time.monotonic()
    errors = {}
    took = {}

    def poll():
        state = program.state() or {}
        for side in ('left', 'right'):
            status = state.get(side, {}).get('status')
            if status == 'error':
                errors.setdefault(side, state[side].get('error'))
            if status == 'connected' and side not in took:
                took[side] = time.monotonic() - start
        return len(took) == 2
    # The controllers advertise once connecting is asked for: btvirt reports an advertiser only now
    # and then, and an advertisement from before the request does not count.
    program.api('/api/connect', 'POST')
    for c in controllers.values():
        c.request(op='advertise', on=True)
    wait_for(poll, 90)
    monitor.terminate()  # its output is line-buffered: what it printed is in the file
    monitor.wait(10)
    state = program.state() or {}
    for side, name in (('left', 'Joy-Con 2 (L)'), ('right', 'Joy-Con 2 (R)')):
        links = controllers[side].status()['links']
        if side in took:
            detail = 'connected in %.1f s, %d link(s), name %r' % (took[side], links, state[side]['deviceName'])
        else:
            detail = 'not connected after 90 s (status %s, error %r)' % (state[side]['status'], state[side]['error'])
        if side in errors:
            detail += '; an attempt failed first: %r' % errors[side]
        check('%s controller discovered, identified and connected on the first attempt' % side,
              side in took and links == 1 and side not in errors and state[side]['deviceName'] == name, detail)


def post_connect_frames(controllers):
    for side, c in controllers.items():
        arrived = wait_for(lambda: is_subsequence(POST_CONNECT[side], c.status()['frames']), 10)
        check('%s controller received the post-connect frames' % side, arrived,
              'frames: %s' % ' '.join(c.status()['frames'][:6]))


def pairing(program, controllers, host):
    for side, c in controllers.items():
        try:
            answer = program.api('/api/pair/' + side, 'POST', timeout=30)
        except OSError as e:
            answer = {'error': repr(e)}
        record = program.saved().get('pairing', {}).get(side, {})
        status = c.status()
        bond = status['bond'] or {}
        valid = (program.state() or {}).get('pairing', {}).get(side, {}).get('valid')
        check('%s controller paired, bond recorded and saved' % side,
              answer.get('ok') and record.get('paired') and record.get('controllerAddress') == status['address']
              and record.get('hostAddress') == host and bond.get('host') == host
              and bond.get('hostInExchange') == host and bond.get('keyMatches') and valid,
              'answer %s; saved %s; the controller got %s; valid %s' % (answer, record, bond, valid))


def buttons_to_keys(output, controllers):
    for side, c in controllers.items():
        mask, key = KEYS[side]
        output.clear()
        c.request(op='report', buttons=mask)
        down = output.key(key, 1)
        c.request(op='report', buttons=0)
        up = output.key(key, 0)
        check('%s button presses and releases %s on the uinput keyboard' % (side, ecodes.KEY[key]),
              down and up, 'down %s, up %s' % (bool(down), bool(up)))


def optical_to_pointer(output, controllers):
    for side, sign in (('left', 1), ('right', -1)):
        output.clear()
        for _ in range(3):
            controllers[side].request(op='report', move=[60 * sign, 30 * sign])
        x, y = output.motion(lambda x, y: abs(x) >= 20 and abs(y) >= 10)
        # The rest of the motion follows in decaying steps: take it in, so that the next side starts clean.
        for _ in range(5):
            rx, ry = output.motion(lambda x, y: False, 1)
            if (rx, ry) == (0, 0):
                break
            x, y = x + rx, y + ry
        check('%s optical sensor moves the uinput mouse' % side,
              x * sign >= 20 and y * sign >= 10 and abs(x) > abs(y),
              'moved (%d, %d) by REL_X/REL_Y for a sensor motion of (%d, %d)' % (x, y, 180 * sign, 90 * sign))


PAD = 'Joy-Con 2 (L/R)'
MOTION = ('Joy-Con 2 (L) Motion Sensors', 'Joy-Con 2 (R) Motion Sensors')
LEFT_LEFT = 0x0008


def devices_named(names):
    found = {}
    for path in evdev.list_devices():
        name = evdev.InputDevice(path).name
        if name in names:
            found[name] = path
    return found


def devices_appear(names, timeout=10):
    """The paths of the devices so named once all of them exist, else those found at the deadline."""
    def all_found():
        found = devices_named(names)
        return found if len(found) == len(names) else None
    return wait_for(all_found, timeout) or devices_named(names)


def sdl_sees():
    """SDL's view of every joystick, as sdl_check prints it."""
    env = dict(os.environ, SDL_JOYSTICK_DISABLE_UDEV='1')
    done = subprocess.run(['/rig/sdl_check'], env=env, capture_output=True, text=True, timeout=30)
    seen = {}
    for line in done.stdout.splitlines():
        record = json.loads(line)
        if 'name' in record:
            seen[record['name']] = record
        else:
            say('sdl_check: %s' % record)
    return seen


def gamepad(program, controllers):
    def use(layout, output='both'):
        program.api('/api/config/replace', 'POST', {'gamepad': {'output': output, 'layout': layout}})

    use('pair')
    names = (PAD,) + MOTION
    found = devices_appear(names)
    check('the pair appears as a gamepad beside two motion-sensor devices', len(found) == 3, 'found %s' % sorted(found))
    if len(found) != 3:
        return
    pad = Reader(found[PAD])
    caps = pad.device.capabilities()
    keys, axes = caps.get(ecodes.EV_KEY, []), [code for code, _ in caps.get(ecodes.EV_ABS, [])]
    motion = evdev.InputDevice(found[MOTION[1]])
    check('the gamepad speaks Linux\'s gamepad codes and the motion device is an accelerometer',
          all(k in keys for k in (ecodes.BTN_SOUTH, ecodes.BTN_EAST, ecodes.BTN_TL2, ecodes.BTN_MODE, ecodes.BTN_THUMBR))
          and all(a in axes for a in (ecodes.ABS_X, ecodes.ABS_Y, ecodes.ABS_RX, ecodes.ABS_RY, ecodes.ABS_HAT0X))
          and 6 in motion.input_props(),  # INPUT_PROP_ACCELEROMETER
          'keys %s, axes %s, motion properties %s' % (keys, axes, motion.input_props()))

    right = controllers['right']
    right.request(op='report', buttons=RIGHT_A)
    down = pad.next(lambda e: e.type == ecodes.EV_KEY and e.code == ecodes.BTN_EAST and e.value == 1)
    right.request(op='report', stick=[4095, 2048])
    stick = pad.next(lambda e: e.type == ecodes.EV_ABS and e.code == ecodes.ABS_RX and e.value > 20000)
    right.request(op='report', buttons=0, stick=[2048, 2048])
    up = pad.next(lambda e: e.type == ecodes.EV_KEY and e.code == ecodes.BTN_EAST and e.value == 0)
    centre = pad.next(lambda e: e.type == ecodes.EV_ABS and e.code == ecodes.ABS_RX and e.value == 0)
    check('the right controller\'s A and stick arrive as BTN_EAST and ABS_RX', down and stick and up and centre,
          'press %s, stick %s, release %s, centre %s' % (bool(down), bool(stick), bool(up), bool(centre)))

    seen = sdl_sees()
    record = seen.get(PAD, {})
    check('SDL takes the pair for a game controller', record.get('gamecontroller') is True,
          'SDL saw %s' % json.dumps(seen))
    say('FIGURE SDL mapping of the pair: %s' % record.get('mapping', ''))

    # A button held while the gamepad goes is released before the device is removed.
    right.request(op='report', buttons=RIGHT_A)
    held = pad.next(lambda e: e.type == ecodes.EV_KEY and e.code == ecodes.BTN_EAST and e.value == 1)
    use('sideways')
    released = pad.next(lambda e: e.type == ecodes.EV_KEY and e.code == ecodes.BTN_EAST and e.value == 0)
    right.request(op='report', buttons=0)
    check('a button held when the layout changes is released before its device goes', held and released,
          'held %s, released %s' % (bool(held), bool(released)))

    sideways = ('Joy-Con 2 (L)', 'Joy-Con 2 (R)')
    found = devices_appear(sideways)
    gone = wait_for(lambda: PAD not in devices_named((PAD,)), 5)
    check('held sideways each controller is a gamepad of its own', len(found) == 2 and gone,
          'found %s, the pair gone %s' % (sorted(found), bool(gone)))
    if len(found) == 2:
        left_pad = Reader(found['Joy-Con 2 (L)'])
        controllers['left'].request(op='report', buttons=LEFT_LEFT)
        south = left_pad.next(lambda e: e.type == ecodes.EV_KEY and e.code == ecodes.BTN_SOUTH and e.value == 1)
        controllers['left'].request(op='report', buttons=0)
        check('the left controller\'s Left button is its sideways BTN_SOUTH', bool(south))
        seen = sdl_sees()
        check('SDL takes both sideways controllers for game controllers',
              all(seen.get(name, {}).get('gamecontroller') is True for name in sideways), 'SDL saw %s' % json.dumps(seen))

    use('pair', output='keyboardMouse')
    gone = wait_for(lambda: not devices_named(names + sideways), 5)
    check('no gamepad device is left once the output is keyboard and mouse again', bool(gone),
          'still there: %s' % sorted(devices_named(names + sideways)))


# Each layout's face buttons as held: the device, the controller and its button (with its mask in
# that side's button word), where the button sits, and its printed letter if it has one.
FACE_BUTTONS = {
    'pair': [(PAD, 'right', 'A', 0x0800, 'right', 'A'), (PAD, 'right', 'B', 0x0400, 'bottom', 'B'),
             (PAD, 'right', 'X', 0x0200, 'top', 'X'), (PAD, 'right', 'Y', 0x0100, 'left', 'Y')],
    'sideways': [('Joy-Con 2 (L)', 'left', 'Left', 0x0008, 'bottom', None),
                 ('Joy-Con 2 (L)', 'left', 'Down', 0x0001, 'right', None),
                 ('Joy-Con 2 (L)', 'left', 'Right', 0x0004, 'top', None),
                 ('Joy-Con 2 (L)', 'left', 'Up', 0x0002, 'left', None),
                 ('Joy-Con 2 (R)', 'right', 'A', 0x0800, 'bottom', 'A'),
                 ('Joy-Con 2 (R)', 'right', 'X', 0x0200, 'right', 'X'),
                 ('Joy-Con 2 (R)', 'right', 'Y', 0x0100, 'top', 'Y'),
                 ('Joy-Con 2 (R)', 'right', 'B', 0x0400, 'left', 'B')],
}
SDL_BY_POSITION = {'bottom': 'a', 'right': 'b', 'left': 'x', 'top': 'y'}  # SDL's own layout
FACE_CODES = {ecodes.BTN_SOUTH: 'BTN_SOUTH', ecodes.BTN_EAST: 'BTN_EAST', ecodes.BTN_NORTH: 'BTN_NORTH',
              ecodes.BTN_WEST: 'BTN_WEST'}


def sdl_button_wanted(where, letter, option):
    """position: SDL's button at that place; label: the printed letter (the arrows have none)."""
    return letter.lower() if option == 'label' and letter else SDL_BY_POSITION[where]


class SdlPads:
    """sdl_check buttons: SDL's game controllers, and their A, B, X and Y when asked."""

    def __init__(self):
        env = dict(os.environ, SDL_JOYSTICK_DISABLE_UDEV='1')
        self.process = subprocess.Popen(['/rig/sdl_check', 'buttons'], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.opened = self.answer(15) or {}

    def answer(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else ''
        return json.loads(line) if line else None

    def pressed(self, name):
        """SDL's face buttons of that controller that are down now, e.g. ['a']; None if SDL did not answer."""
        self.process.stdin.write('\n')
        self.process.stdin.flush()
        pad = (self.answer(5) or {}).get('pads', {}).get(name)
        return None if pad is None else sorted(b for b, down in pad.items() if down)

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def sdl_face_buttons(program, controllers):
    """Each physical face button held in turn, and what SDL's game controller API makes of it."""
    def use(**gamepad):
        program.api('/api/config/replace', 'POST', {'gamepad': gamepad})

    for layout in ('pair', 'sideways'):
        names = sorted({row[0] for row in FACE_BUTTONS[layout]})
        for option in ('position', 'label'):
            use(output='gamepad', layout=layout, faceButtons=option)
            found = devices_appear(names)
            sdl = SdlPads()
            title = 'SDL reads the %s layout\'s face buttons by %s' % (layout, option)
            if len(found) != len(names) or sorted(sdl.opened.get('opened', [])) != names:
                check(title, False, 'devices %s; SDL opened %s' % (sorted(found), sdl.opened))
                sdl.stop()
                continue
            readers = {name: Reader(found[name]) for name in names}
            rows, wrong = [], []
            for name, side, button, mask, where, letter in FACE_BUTTONS[layout]:
                reader = readers[name]
                controllers[side].request(op='report', buttons=mask)
                down = reader.next(lambda e: e.type == ecodes.EV_KEY and e.value == 1)
                seen = wait_for(lambda: sdl.pressed(name), 3) or []
                controllers[side].request(op='report', buttons=0)
                reader.next(lambda e: e.type == ecodes.EV_KEY and e.value == 0)
                clear = wait_for(lambda: sdl.pressed(name) == [], 3)
                code = FACE_CODES.get(down.code, hex(down.code)) if down else 'nothing'
                got = '+'.join(seen) or 'nothing'
                rows.append('%s %s (%s) %s -> %s' % (name, button, where, code, got))
                wanted = sdl_button_wanted(where, letter, option)
                if seen != [wanted] or not clear:
                    wrong.append('%s %s: SDL %s, wanted %s%s' % (name, button, got, wanted,
                                                               '' if clear else ', not released'))
            sdl.stop()
            say('FIGURE SDL %s, %s/%s: %s' % (sdl.opened.get('sdl', '?'), layout, option, '; '.join(rows)))
            check(title, not wrong, '; '.join(wrong))
    use(output='keyboardMouse', layout='pair', faceButtons='position')


def latency_figure(program, output, controller):
    mask, key = KEYS[controller.side]
    if program.side(controller.side).get('status') != 'connected':
        say('FIGURE notification to evdev event: none, the %s controller is not connected' % controller.side)
        return
    samples = []
    for i in range(40):
        output.clear()
        t = controller.request(op='report', buttons=mask if i % 2 == 0 else 0)['t']
        event = output.key(key, 1 if i % 2 == 0 else 0, 3)
        if t and event:
            samples.append((event.timestamp() - t) * 1000)
    if len(samples) >= 10:
        samples.sort()
        p99 = samples[min(len(samples) - 1, int(round(0.99 * (len(samples) - 1))))]
        say('FIGURE notification to evdev event: median %.1f ms, p99 %.1f ms over %d events (TCG guest)'
            % (statistics.median(samples), p99, len(samples)))
    else:
        say('FIGURE notification to evdev event: only %d of 40 events arrived' % len(samples))


def held_key_released_on_link_loss(program, output, controller):
    mask, key = KEYS[controller.side]
    output.clear()
    controller.request(op='report', buttons=mask)
    down = output.key(key, 1)
    controller.request(op='advertise', on=False)
    dropped = controller.request(op='drop')['dropped']
    up = output.key(key, 0, 10)
    gone = wait_for(lambda: program.side(controller.side).get('status') != 'connected', 10)
    controller.request(op='report', buttons=0)
    check('a key held when the %s controller drops the link is released' % controller.side,
          down and dropped and up and gone,
          'down %s, links dropped %d, released %s, status no longer "connected" %s'
          % (bool(down), dropped, bool(up), bool(gone)))


def auto_connect(program, controller):
    links = controller.status()['links']
    start = time.monotonic()
    controller.request(op='advertise', on=True)
    back = wait_for(lambda: program.side(controller.side).get('status') == 'connected'
                    and program.side(controller.side).get('packetCount', 0) > 0, 60, 0.3)
    took = time.monotonic() - start
    state = program.side(controller.side)
    check('the paired %s controller advertising again is connected without a request' % controller.side,
          back and controller.status()['links'] == links + 1,
          ('back in %.1f s' % took if back else 'not back after 60 s (status %s, error %r)'
           % (state.get('status'), state.get('error'))))


def streaming(program, sides, timeout):
    """Both sides count new reports within the timeout."""
    first = {s: program.side(s).get('packetCount', 0) for s in sides}
    return wait_for(lambda: all(program.side(s).get('status') == 'connected'
                                and program.side(s).get('packetCount', 0) > first[s] for s in sides), timeout)


def bluetoothd_restart(stack, program, output, controllers):
    # Sides that do not stream before cannot pass, but the others still show what a restart does.
    sides = [s for s in controllers if streaming(program, [s], 5)]
    links = {s: controllers[s].status()['links'] for s in sides}
    stack.stop_bluetoothd()
    start = time.monotonic()
    powered = stack.start_bluetoothd()
    relinked = sides and wait_for(lambda: all(controllers[s].status()['links'] > links[s] for s in sides), 90, 0.5)
    back = relinked and streaming(program, sides, 30)
    took = time.monotonic() - start
    keys = {}
    for s in sides:
        mask, key = KEYS[s]
        output.clear()
        controllers[s].request(op='report', buttons=mask)
        keys[s] = bool(output.key(key, 1))
        controllers[s].request(op='report', buttons=0)
        output.key(key, 0)
    state = program.state() or {}
    check('both controllers come back after bluetoothd restarts',
          powered and len(sides) == 2 and back and all(keys.values()),
          'streaming before: %s; adapters on again %s; new links %s; streaming again %s after %.1f s; keys %s; '
          'status now left %s, right %s' % (
              sides, bool(powered), {s: controllers[s].status()['links'] - links[s] for s in sides}, bool(back),
              took, keys, state.get('left', {}).get('status'), state.get('right', {}).get('status')))


def stop_during_connect(binary, out, stack, controllers):
    for c in controllers.values():
        c.request(op='advertise', on=False)
        c.request(op='drop')
    wait_for(lambda: not any(c.status()['connected'] for c in controllers.values()), 10)
    target = stack.address('hci3').replace(':', '_')
    monitor = subprocess.Popen(
        ['stdbuf', '-oL', 'dbus-monitor', '--system',
         "type='method_call',interface='org.bluez.Device1',member='Connect'",
         "type='method_call',interface='org.bluez.Adapter1',member='ConnectDevice'"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    calls = queue.Queue()
    threading.Thread(target=lambda: [calls.put(line) for line in monitor.stdout], daemon=True).start()
    program = Program(binary, out, 'program-stop', PORT + 1)
    mute = None
    try:
        program.api('/api/connect', 'POST')
        mute = MuteController(3)
        seen = None
        end = time.monotonic() + 60
        while seen is None and time.monotonic() < end:
            try:
                line = calls.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            if 'member=Connect' in line and target in line:
                seen = line
        if not seen:
            check('SIGTERM during a connect attempt ends the program within 2 s', False,
                  'no connect attempt to the advertising controller within 60 s')
            return
        # The call is outstanding: bluetoothd waits 30 s for the silent controller.
        took = program.stop(timeout=15)
        check('SIGTERM during a connect attempt ends the program within 2 s',
              took is not None and took < 2 and program.process.returncode == 0,
              ('ended in %.2f s' % took if took is not None else 'still running after 15 s, killed')
              + ', status %s' % program.process.returncode)
    finally:
        if program.process.poll() is None:
            program.stop(signal.SIGKILL)
        monitor.terminate()
        if mute:
            mute.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--only', type=lambda text: [n for n in text.split(',') if n], default=[],
                        help='comma-separated names of the checks to run (the set-up always runs)')
    args = parser.parse_args()
    started = time.monotonic()

    def watchdog(*_):
        check('the checks finish within their overall bound', False, 'still running after 900 s')
        say('%d passed, %d failed' % (results.count(True), results.count(False)))
        os._exit(1)
    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(900)

    stack = Stack(args.out)
    program = None
    controllers = {}
    try:
        if not stack.start_radio():
            raise RuntimeError('btvirt did not give %d controllers' % len(ADAPTERS))
        if not stack.start_bluetoothd():
            raise RuntimeError('bluetoothd did not power the adapters on')
        host = stack.address('hci0')
        controllers = {'left': Controller(args.out, 'left', 'hci1'), 'right': Controller(args.out, 'right', 'hci2')}
        program = Program(args.bin, args.out, 'program', PORT)
        output = Output()
        say('rig: ready after %.0f s (program on hci0 %s)' % (time.monotonic() - started, host))
    except Exception as e:
        check('rig set-up', False, str(e))
        program = None
    if program:
        steps = [
            ('connect', lambda: connect_both(program, controllers, args.out)),
            ('frames', lambda: post_connect_frames(controllers)),
            ('pair', lambda: pairing(program, controllers, host)),
            ('keys', lambda: buttons_to_keys(output, controllers)),
            ('mouse', lambda: optical_to_pointer(output, controllers)),
            ('gamepad', lambda: gamepad(program, controllers)),
            ('sdlbuttons', lambda: sdl_face_buttons(program, controllers)),
            ('latency', lambda: latency_figure(program, output, controllers['right'])),
            ('linkloss', lambda: held_key_released_on_link_loss(program, output, controllers['left'])),
            ('autoconnect', lambda: auto_connect(program, controllers['left'])),
            ('restart', lambda: bluetoothd_restart(stack, program, output, controllers)),
        ]
        for name, step in steps:
            if args.only and name not in args.only:
                continue
            t = time.monotonic()
            try:
                step()
            except Exception as e:
                check('%s: no error in the check' % name, False, repr(e))
            say('     (%s took %.1f s)' % (name, time.monotonic() - t))
        took = program.stop()
        say('rig: the program ended %s after SIGTERM (status %s)' % (
            '%.2f s' % took if took is not None else 'only when killed', program.process.returncode))
        if False in results:
            say('---- last lines of the program\'s output')
            for line in program.tail():
                say('   ', line.rstrip())
        if not args.only or 'stop' in args.only:
            try:
                stop_during_connect(args.bin, args.out, stack, controllers)
            except Exception as e:
                check('SIGTERM during a connect attempt ends the program within 2 s', False, repr(e))
    for c in controllers.values():
        c.stop()
    with open(os.path.join(args.out, 'dmesg.log'), 'w') as f:
        subprocess.run(['dmesg'], stdout=f, stderr=subprocess.STDOUT)
    say('rig: checks took %.0f s' % (time.monotonic() - started))
    say('%d passed, %d failed' % (results.count(True), results.count(False)))
    return 0 if results and all(results) else 1


if __name__ == '__main__':
    sys.exit(main())
