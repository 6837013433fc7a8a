"""Each face button held in turn, as SDL's game controller API reads it, per layout and option."""

import json
import os
import select
import subprocess

from evdev import ecodes

from checks_gamepad import PAD, devices_appear
from rig import Reader, check, say, wait_for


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

