"""Buttons to keys, the optical sensor to the pointer, and the latency figure."""

import statistics

from evdev import ecodes

from rig import KEYS, check, say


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
