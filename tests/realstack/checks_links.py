"""Link loss, auto-connect, bluetoothd restarting, and a stop signal during a connect attempt."""

import queue
import signal
import subprocess
import threading
import time

from rig import KEYS, PORT, MuteController, Program, check, wait_for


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
