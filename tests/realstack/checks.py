#!/usr/bin/python3
"""The program against Linux's own Bluetooth stack, inside the VM (started by vm_init.sh).

btvirt gives four LE controllers: hci0 is the program's, controller.py plays a left controller on
hci1 and a right one on hci2, hci3 serves the stop-during-connect check. The program runs with
uinput output; its keyboard and mouse are read back with evdev. Every wait has a deadline, so a
hang costs that deadline and not the CI run. Prints PASS/FAIL lines and "N passed, M failed".

The checks of each area are in checks_*.py beside this file; rig.py holds what they share.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

from checks_connect import connect_both, pairing, post_connect_frames
from checks_gamepad import gamepad
from checks_input import buttons_to_keys, latency_figure, optical_to_pointer
from checks_links import auto_connect, bluetoothd_restart, held_key_released_on_link_loss, stop_during_connect
from checks_sdl import sdl_face_buttons
from rig import ADAPTERS, PORT, Controller, Output, Program, Stack, check, results, say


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
        # In order; each leaves both controllers connected for the next unless it says otherwise.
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
