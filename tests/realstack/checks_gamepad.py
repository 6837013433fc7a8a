"""The virtual gamepads: devices per layout, their codes, and SDL's view of them."""

import json
import os
import subprocess

import evdev
from evdev import ecodes

from rig import RIGHT_A, Reader, check, say, wait_for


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
