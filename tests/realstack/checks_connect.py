"""Connecting both controllers, the frames the program sends once connected, pairing."""

import os
import subprocess
import time

from rig import check, wait_for

POST_CONNECT = {
    'left': ['0c91010200040000ff000000', '0c91010400040000ff000000',
             '0991010700080000' + '08' + '00' * 7, '0a91010200080000' + '04' + '00' * 7],
    'right': ['0c91010200040000ff000000', '0c91010400040000ff000000',
              '0991010700080000' + '02' + '00' * 7, '0a91010200080000' + '04' + '00' * 7],
}


def is_subsequence(wanted, frames):
    it = iter(frames)
    return all(any(f == w for f in it) for w in wanted)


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

