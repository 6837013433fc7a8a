#!/usr/bin/python3
"""A Joy-Con 2 played on one adapter through bluetoothd's peripheral API.

Registers an LE advertisement (LEAdvertisingManager1) with the controller's manufacturer data and
a GATT application (GattManager1) with its characteristics, answers every command frame at once
(under TCG a slow answer would time out pairing) and streams input reports while the central
listens. After bluetoothd restarts it registers both again. Stops advertising while connected and
advertises again after a link loss when advertising is wanted, as a controller does.

The checks steer it over a Unix socket, one JSON request and one JSON answer per line:
  {"op": "status"}                        address, links, connected, notifying, frames, bond
  {"op": "advertise", "on": bool}
  {"op": "report", "buttons": N, "move": [dx, dy], "stick": [x, y]}   new input state, notified at
                                          once (stick: raw 12-bit axes, 2048 the centre);
                                          answers {"t": wall-clock time of the notification}
  {"op": "drop"}                          the controller ends the link
  {"op": "clear"}                         forgets the frames received so far
"""

import argparse
import ctypes
import json
import os
import socket
import struct
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = 'org.bluez'
PROPS = 'org.freedesktop.DBus.Properties'
OM = 'org.freedesktop.DBus.ObjectManager'
CHRC = 'org.bluez.GattCharacteristic1'
SERVICE_UUID = '3f1c7a52-6b1e-4c5d-9a0e-7d2b8c9e4f10'  # ours: the controller's characteristics may sit in any service
INPUT_UUID = 'ab7de9be-89fe-49ad-828f-118f09df7fd2'
COMMAND_UUID = '649d4ac9-8eb7-4e6c-af44-1ea54fe5f005'
RESPONSE_UUID = 'c765a961-d9d8-4d36-a20a-5315b111836a'
RESPONSE2_UUID = '63a3810f-aec7-474b-9010-3d52403cb996'

NO_OPTIONS = dbus.Dictionary({}, signature='sv')
SIDES = {
    # product id, name, offset of the button word, stick offset, accelerometer X lying flat
    'left': (0x2067, 'Joy-Con 2 (L)', 4, 10, -4096),
    'right': (0x2066, 'Joy-Con 2 (R)', 3, 13, 4096),
}


def log(*args):
    print('%.3f' % time.monotonic(), *args, file=sys.stderr, flush=True)


_crypto = ctypes.CDLL('libcrypto.so.3')
_crypto.EVP_CIPHER_CTX_new.restype = ctypes.c_void_p
_crypto.EVP_aes_128_ecb.restype = ctypes.c_void_p
_crypto.EVP_EncryptInit_ex.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p,
                                       ctypes.c_char_p]
_crypto.EVP_CIPHER_CTX_set_padding.argtypes = [ctypes.c_void_p, ctypes.c_int]
_crypto.EVP_EncryptUpdate.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                                      ctypes.c_char_p, ctypes.c_int]
_crypto.EVP_CIPHER_CTX_free.argtypes = [ctypes.c_void_p]


def aes128_block(key, block):
    ctx = _crypto.EVP_CIPHER_CTX_new()
    try:
        out, n = ctypes.create_string_buffer(32), ctypes.c_int(0)
        if (_crypto.EVP_EncryptInit_ex(ctx, _crypto.EVP_aes_128_ecb(), None, key, None) != 1
                or _crypto.EVP_CIPHER_CTX_set_padding(ctx, 0) != 1
                or _crypto.EVP_EncryptUpdate(ctx, out, ctypes.byref(n), block, 16) != 1 or n.value != 16):
            raise RuntimeError('AES failed')
        return out.raw[:16]
    finally:
        _crypto.EVP_CIPHER_CTX_free(ctx)


def address_bytes_le(text):
    return bytes(reversed(bytes.fromhex(text.replace(':', ''))))


def address_text_le(data):
    return ':'.join('%02X' % b for b in reversed(data))


class Exported(dbus.service.Object):
    """An object with one interface's properties."""

    def __init__(self, bus, path, interface):
        self.path, self.interface = path, interface
        super().__init__(bus, path)

    def properties(self):
        return {}

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.signal(PROPS, signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Characteristic(Exported):
    def __init__(self, bus, path, uuid, flags, service, owner):
        super().__init__(bus, path, CHRC)
        self.uuid, self.flags, self.service, self.owner = uuid, flags, service, owner
        self.notifying = False

    def properties(self):
        return {'UUID': self.uuid, 'Service': dbus.ObjectPath(self.service),
                'Flags': dbus.Array(self.flags, signature='s')}

    def notify(self, data):
        self.PropertiesChanged(CHRC, {'Value': dbus.Array(data, signature='y')}, [])

    @dbus.service.method(CHRC, in_signature='a{sv}', out_signature='ay')
    def ReadValue(self, options):
        return dbus.Array(b'', signature='y')

    @dbus.service.method(CHRC, in_signature='aya{sv}')
    def WriteValue(self, value, options):
        self.owner.on_write(self, bytes(value))

    @dbus.service.method(CHRC)
    def StartNotify(self):
        self.notifying = True
        self.owner.on_notify(self, True)

    @dbus.service.method(CHRC)
    def StopNotify(self):
        self.notifying = False
        self.owner.on_notify(self, False)


class Service(Exported):
    def __init__(self, bus, path):
        super().__init__(bus, path, 'org.bluez.GattService1')
        self.characteristics = []

    def properties(self):
        return {'UUID': SERVICE_UUID, 'Primary': True}


class Application(dbus.service.Object):
    def __init__(self, bus, path, objects):
        self.objects = objects
        super().__init__(bus, path)

    @dbus.service.method(OM, out_signature='a{oa{sa{sv}}}')
    def GetManagedObjects(self):
        return {dbus.ObjectPath(o.path): {o.interface: o.properties()} for o in self.objects}


class Advertisement(Exported):
    def __init__(self, bus, path, product_id, name):
        super().__init__(bus, path, 'org.bluez.LEAdvertisement1')
        self.product_id, self.name = product_id, name

    def properties(self):
        data = bytes([0x01, 0x00, 0x03, 0x7E, 0x01]) + struct.pack('<H', self.product_id) + bytes(5)
        return {'Type': 'peripheral', 'LocalName': self.name, 'Discoverable': True,
                'ManufacturerData': dbus.Dictionary({dbus.UInt16(0x0553): dbus.Array(data, signature='y')},
                                                    signature='qv')}

    @dbus.service.method('org.bluez.LEAdvertisement1')
    def Release(self):
        pass


class Controller:
    def __init__(self, bus, side, adapter, interval_ms):
        self.bus, self.side, self.adapter_path = bus, side, '/org/bluez/' + adapter
        self.product_id, self.name, self.button_offset, self.stick_offset, self.flat_x = SIDES[side]
        base = '/rig/' + side
        self.service = Service(bus, base + '/service0')
        self.input = Characteristic(bus, base + '/service0/char0', INPUT_UUID, ['read', 'notify'], self.service.path,
                                    self)
        self.command = Characteristic(bus, base + '/service0/char1', COMMAND_UUID, ['write-without-response'],
                                      self.service.path, self)
        self.response = Characteristic(bus, base + '/service0/char2', RESPONSE_UUID, ['read', 'notify'],
                                       self.service.path, self)
        self.response2 = Characteristic(bus, base + '/service0/char3', RESPONSE2_UUID, ['read', 'notify'],
                                        self.service.path, self)
        self.app = Application(bus, base, [self.service, self.input, self.command, self.response, self.response2])
        self.adv = Advertisement(bus, base + '/adv', self.product_id, self.name)
        self.address = ''
        self.bluez_up = False
        self.app_registered = False
        self.adv_wanted = True
        self.adv_registered = False
        self.adv_busy = False
        self.connected = False
        self.links = 0
        self.frames = []
        self.bond = None
        self.host_from_pairing = ''
        self.buttons = 0
        self.stick = [2048, 2048]
        self.optical = [0, 0]
        self.seq = 0
        self.key_r = self.key_s = None
        self.resync_pending = False
        bus.add_signal_receiver(self.on_owner, 'NameOwnerChanged', 'org.freedesktop.DBus', arg0=BLUEZ)
        # Link changes arrive as signals; bluetoothd may also set a device connected without one, so a
        # slow poll reads the state back as well.
        bus.add_signal_receiver(self.on_change, 'PropertiesChanged', PROPS, arg0='org.bluez.Device1',
                                path_keyword='path')
        bus.add_signal_receiver(self.on_change, 'InterfacesAdded', OM, path_keyword='path')
        bus.add_signal_receiver(self.on_change, 'InterfacesRemoved', OM, path_keyword='path')
        GLib.timeout_add(interval_ms, self.on_tick)
        GLib.timeout_add(5000, self.on_poll)
        self.on_owner(BLUEZ, '', 'x' if bus.name_has_owner(BLUEZ) else '')

    # ---- bluetoothd coming and going
    def on_owner(self, name, old, new):
        self.bluez_up = bool(new)
        self.app_registered = self.adv_registered = self.adv_busy = False
        self.connected = False
        log('bluetoothd', 'up' if new else 'gone')
        self.resync()

    def on_change(self, *args, path=''):
        if path == '/' or path.startswith(self.adapter_path):
            self.resync()

    def on_poll(self):
        self.resync()
        return True

    def resync(self):
        if not self.bluez_up or self.resync_pending:
            return
        self.resync_pending = True

        def done(objects):
            self.resync_pending = False
            self.on_objects(objects)

        def failed(error):
            self.resync_pending = False
        self.proxy('/').GetManagedObjects(dbus_interface=OM, reply_handler=done, error_handler=failed)

    def proxy(self, path):
        return self.bus.get_object(BLUEZ, path, introspect=False)

    def on_objects(self, objects):
        adapter = objects.get(self.adapter_path, {}).get('org.bluez.Adapter1')
        if not adapter or not adapter.get('Powered'):
            return
        self.address = str(adapter['Address'])
        if adapter.get('Alias') != self.name:  # the name a central reads from the GAP service
            self.proxy(self.adapter_path).Set(
                'org.bluez.Adapter1', 'Alias', dbus.String(self.name, variant_level=1), dbus_interface=PROPS,
                reply_handler=lambda: None, error_handler=lambda e: log('setting the alias failed:', e))
        linked = any(ifaces.get('org.bluez.Device1', {}).get('Connected')
                     for path, ifaces in objects.items() if path.startswith(self.adapter_path + '/'))
        if linked != self.connected:
            self.connected = linked
            if linked:
                self.links += 1
            log('link', 'up' if linked else 'down', 'links', self.links)
        if not self.app_registered:
            self.app_registered = True
            self.manager('GattManager1').RegisterApplication(
                self.app, NO_OPTIONS, reply_handler=lambda: log('application registered'),
                error_handler=self.on_app_error)
        self.update_advertising()

    def on_app_error(self, error):
        log('RegisterApplication failed:', error)
        self.app_registered = False

    def manager(self, name):
        return dbus.Interface(self.proxy(self.adapter_path), 'org.bluez.' + name)

    def update_advertising(self):
        want = self.adv_wanted and not self.connected and self.bluez_up
        if self.adv_busy or want == self.adv_registered:
            return
        self.adv_busy = True

        def done(registered):
            def handler(*error):
                self.adv_busy = False
                if error:  # tried again at the next poll
                    log('advertisement call failed:', error[0])
                    return
                self.adv_registered = registered
                log('advertising' if registered else 'not advertising')
                self.update_advertising()
            return handler

        manager = self.manager('LEAdvertisingManager1')
        if want:
            manager.RegisterAdvertisement(self.adv, NO_OPTIONS, reply_handler=done(True), error_handler=done(True))
        else:
            manager.UnregisterAdvertisement(self.adv, reply_handler=done(False), error_handler=done(False))

    # ---- GATT
    def on_notify(self, characteristic, on):
        log('notifications', 'on' if on else 'off', characteristic.uuid)

    def on_write(self, characteristic, frame):
        if characteristic is not self.command:
            return
        self.frames.append(frame.hex())
        command, sub, payload = frame[0], frame[3:4], frame[8:]
        if frame[1:3] != b'\x91\x01' or frame[4:8] != bytes([0, len(payload), 0, 0]):
            log('malformed frame, not answered:', frame.hex())
            return
        sub = sub[0]
        answer = bytes([0x01])
        if command == 0x15 and sub == 0x01 and len(payload) >= 8:
            self.host_from_pairing = address_text_le(payload[2:8])
            answer = bytes([0x01]) + address_bytes_le(self.address)
        elif command == 0x15 and sub == 0x04 and len(payload) >= 17:
            self.key_r = payload[1:17]
            self.key_s = os.urandom(16)
            answer = bytes([0x01]) + self.key_s
        elif command == 0x15 and sub == 0x02 and len(payload) >= 17 and self.key_r:
            key = bytes(r ^ s for r, s in zip(self.key_r, self.key_s))
            answer = bytes([0x01]) + aes128_block(key[::-1], payload[1:17][::-1])
        elif command == 0x03 and sub == 0x07 and len(payload) >= 22:
            key = bytes(r ^ s for r, s in zip(self.key_r, self.key_s)) if self.key_r else b''
            self.bond = {'host': address_text_le(payload[0:6]), 'hostInExchange': self.host_from_pairing,
                         'keyMatches': payload[6:22] == key[::-1]}
            log('bond stored', self.bond)
        header = bytes([command, 0x01, 0x01, sub, 0x00, len(answer), 0x00, 0x00])
        self.response.notify(header + answer)

    # ---- input reports
    def report(self):
        r = bytearray(64)
        self.seq = (self.seq + 1) & 0xFFFFFF
        r[0:3] = self.seq.to_bytes(3, 'little')
        r[self.button_offset:self.button_offset + 3] = (self.buttons & 0xFFFFFF).to_bytes(3, 'big')
        r[7] = 0x80  # on battery
        x, y = self.stick  # two 12-bit axes in three bytes
        r[self.stick_offset:self.stick_offset + 3] = bytes([x & 0xFF, (x >> 8) | ((y & 0x0F) << 4), y >> 4])
        wrap = lambda v: (v + 32768) % 65536 - 32768
        struct.pack_into('<hh', r, 16, wrap(self.optical[0]), wrap(self.optical[1]))
        struct.pack_into('<H', r, 22, 200)  # the sensor sees the table
        struct.pack_into('<H', r, 31, 3900)
        struct.pack_into('<hhh', r, 48, self.flat_x, 0, 0)  # lying flat: optical motion points
        return bytes(r)

    def emit(self):
        if not self.input.notifying:
            return None
        t = time.time()
        self.input.notify(self.report())
        return t

    def on_tick(self):
        self.emit()
        return True

    # ---- control
    def handle(self, request):
        op = request.get('op')
        if op == 'status':
            return {'address': self.address, 'links': self.links, 'connected': self.connected,
                    'notifying': self.input.notifying, 'frames': self.frames, 'bond': self.bond,
                    'registered': self.app_registered, 'advertising': self.adv_registered}
        if op == 'advertise':
            self.adv_wanted = bool(request['on'])
            self.update_advertising()
            return {}
        if op == 'report':
            if 'buttons' in request:
                self.buttons = int(request['buttons'])
            if 'stick' in request:
                self.stick = [int(v) & 0xFFF for v in request['stick']]
            dx, dy = request.get('move', (0, 0))
            self.optical = [self.optical[0] + dx, self.optical[1] + dy]
            return {'t': self.emit()}
        if op == 'drop':
            objects = self.proxy('/').GetManagedObjects(dbus_interface=OM)
            dropped = 0
            for path, ifaces in objects.items():
                if path.startswith(self.adapter_path + '/') and ifaces.get('org.bluez.Device1', {}).get('Connected'):
                    self.proxy(path).Disconnect(
                        dbus_interface='org.bluez.Device1', reply_handler=lambda: None,
                        error_handler=lambda e: log('Disconnect failed:', e))
                    dropped += 1
            return {'dropped': dropped}
        if op == 'clear':
            self.frames = []
            return {}
        return {'error': 'unknown op %r' % op}


def serve(controller, path):
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(4)

    def on_client(conn):
        buffer = bytearray()

        def on_data(source, condition):
            data = conn.recv(65536)
            if not data:
                conn.close()
                return False
            buffer.extend(data)
            while b'\n' in buffer:
                line, _, rest = bytes(buffer).partition(b'\n')
                buffer[:] = rest
                try:
                    answer = controller.handle(json.loads(line))
                except Exception as e:  # an answer even for a bad request: the checks wait for one
                    answer = {'error': repr(e)}
                conn.sendall(json.dumps(answer).encode() + b'\n')
            return True
        GLib.io_add_watch(conn.fileno(), GLib.IO_IN | GLib.IO_HUP, on_data)

    def on_accept(source, condition):
        conn, _ = listener.accept()
        on_client(conn)
        return True
    GLib.io_add_watch(listener.fileno(), GLib.IO_IN, on_accept)
    return listener


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--side', choices=sorted(SIDES), required=True)
    parser.add_argument('--adapter', required=True)
    parser.add_argument('--control', required=True)
    parser.add_argument('--interval-ms', type=int, default=50)
    parser.add_argument('--no-advertise', action='store_true')
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    controller = Controller(bus, args.side, args.adapter, args.interval_ms)
    controller.adv_wanted = not args.no_advertise
    listener = serve(controller, args.control)
    log('ready', args.side, 'on', args.adapter)
    GLib.MainLoop().run()
    listener.close()


if __name__ == '__main__':
    main()
