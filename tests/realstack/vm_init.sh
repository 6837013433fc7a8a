#!/bin/sh
# The VM's init, called once /rig (the host's 9p share) is mounted: loopback, the kernel modules and
# the system bus, then the checks; their exit status goes to /rig/out/rc.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8 HOME=/root
mkdir -p /rig/out
echo "rig: VM up after $(cut -d' ' -f1 /proc/uptime) s; kernel $(uname -r)"
# The program serves on 127.0.0.1 and the VM has no network set-up: SIOCSIFFLAGS up|loopback|running.
/usr/bin/python3 -c "import socket, fcntl, struct
fcntl.ioctl(socket.socket(), 0x8914, struct.pack('16sh', b'lo', 0x49))" || echo "rig: loopback could not be brought up"
# evdev is a module: without it no /dev/input node appears for the uinput device.
modprobe -a hci_vhci uinput evdev || echo "rig: modprobe failed"
missing=$(ldd /rig/joycon2-mapper 2>&1 | grep 'not found')
[ -z "$missing" ] || echo "rig: the program's libraries are missing: $missing"
mkdir -p /run/dbus
dbus-daemon --system --fork || echo "rig: the system bus did not start"
/usr/bin/python3 /rig/checks.py --bin /rig/joycon2-mapper --out /rig/out --only "$(cat /rig/only 2>/dev/null)"
echo $? > /rig/out/rc
echo "rig: done after $(cut -d' ' -f1 /proc/uptime) s of VM time"
sync
