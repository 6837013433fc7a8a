#!/usr/bin/env python3
"""The Debian package: built by scripts/package, then its files, lintian, the packaged program, the
user unit, the desktop entry, the man page and the bash completion.

Usage: package_test.py SOURCE_DIR PACKAGE_BUILD_DIR [unittest options]
"""

import gzip
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = None
PACKAGE_DIR = None

BINARY = "usr/bin/joycon2-mapper"
UNIT = "usr/lib/systemd/user/joycon2-mapper.service"
DESKTOP = "usr/share/applications/joycon2-mapper.desktop"
MAN_PAGE = "usr/share/man/man1/joycon2-mapper.1.gz"
COMPLETION = "usr/share/bash-completion/completions/joycon2-mapper"

# Every file the package must hold, with its mode.
PACKAGE_FILES = [
    (BINARY, 0o755),
    ("usr/lib/udev/rules.d/70-joycon2-mapper-uinput.rules", 0o644),
    ("usr/lib/modules-load.d/joycon2-mapper.conf", 0o644),
    (UNIT, 0o644),
    (DESKTOP, 0o644),
    ("usr/share/icons/hicolor/scalable/apps/joycon2-mapper.svg", 0o644),
    (MAN_PAGE, 0o644),
    (COMPLETION, 0o644),
    ("usr/share/gnome-shell/extensions/joycon2-mapper-focus@joycon2-mapper/extension.js", 0o644),
    ("usr/share/gnome-shell/extensions/joycon2-mapper-focus@joycon2-mapper/metadata.json", 0o644),
    ("usr/share/gnome-shell/extensions/joycon2-mapper-focus-legacy@joycon2-mapper/extension.js", 0o644),
    ("usr/share/gnome-shell/extensions/joycon2-mapper-focus-legacy@joycon2-mapper/metadata.json", 0o644),
    ("usr/share/doc/joycon2-mapper/copyright", 0o644),
    ("usr/share/doc/joycon2-mapper/changelog.gz", 0o644),
]


def run(args, timeout=120, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)


def mode_bits(text):
    """'-rwxr-xr-x' -> 0o755."""
    bits = 0
    for i in range(1, 10):
        bits = bits * 2 + (1 if text[i] != "-" else 0)
    return bits


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, what, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ, JOYCON_PACKAGE_DIR=PACKAGE_DIR, JOYCON_SETUP_DONE="1")
        started = time.monotonic()
        built = run([os.path.join(SOURCE_DIR, "scripts", "package")], env=env, timeout=1500)
        if built.returncode != 0:
            raise AssertionError("scripts/package failed:\n" + built.stdout + built.stderr)
        print("scripts/package: %.0f s" % (time.monotonic() - started), file=sys.stderr)
        cls.deb = built.stdout.strip().splitlines()[-1]
        cls.tmp = tempfile.TemporaryDirectory(prefix="joycon_package_")
        cls.root = os.path.join(cls.tmp.name, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.help = run([cls.path(BINARY), "--help"]).stdout
        cls.options = re.findall(r"^\s+(--[a-z][a-z-]*)", cls.help, re.MULTILINE)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, relative):
        return os.path.join(cls.root, relative)

    def test_holds_every_file_owned_by_root(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout
        entries = {}
        for line in listing.splitlines():
            fields = line.split(None, 5)
            entries[fields[5].removeprefix("./")] = (mode_bits(fields[0]), fields[1])
        for path, mode in PACKAGE_FILES:
            with self.subTest(path=path):
                self.assertIn(path, entries)
                self.assertEqual(entries[path], (mode, "root/root"))

    def test_control_names_version_and_computed_dependencies(self):
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Version", "Depends"]).stdout
        control = dict(line.split(": ", 1) for line in fields.splitlines())
        version = run([self.path(BINARY), "--version"]).stdout.split()
        self.assertEqual(version, ["joycon2-mapper", control["Version"]])
        self.assertEqual(control["Package"], "joycon2-mapper")
        # Computed from the binary by dpkg-shlibdeps, not written by hand.
        for library in ("libc6", "libssl3", "libsystemd0", "libwayland-client0", "libx11-6", "libxtst6"):
            with self.subTest(library=library):
                self.assertRegex(control["Depends"], r"(^|, )%s( |,|$)" % library)

    def test_maintainer_scripts_load_uinput_and_survive_a_container(self):
        # In a container udevadm and modprobe fail; the package must install and remove anyway.
        cases = [
            (("postinst", "configure"),
             ["udevadm control --reload-rules", "modprobe uinput", "udevadm trigger --sysname-match=uinput"]),
            (("postrm", "remove"), ["udevadm control --reload-rules"]),
            (("postrm", "purge"), ["udevadm control --reload-rules"]),
            (("postrm", "upgrade"), []),
        ]
        with tempfile.TemporaryDirectory(prefix="joycon_control_") as work:
            control_dir = os.path.join(work, "control")
            subprocess.run(["dpkg-deb", "-e", self.deb, control_dir], check=True)
            stubs = os.path.join(work, "bin")
            os.mkdir(stubs)
            calls = os.path.join(work, "calls")
            for tool in ("udevadm", "modprobe"):
                with open(os.path.join(stubs, tool), "w") as f:
                    f.write('#!/bin/sh\necho "%s $*" >> "%s"\necho "failed" >&2\nexit 1\n' % (tool, calls))
                os.chmod(os.path.join(stubs, tool), 0o755)
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
            for (script, argument), expected in cases:
                with self.subTest(script=script, argument=argument):
                    if os.path.exists(calls):
                        os.remove(calls)
                    result = run([os.path.join(control_dir, script), argument], env=env)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    called = []
                    if os.path.exists(calls):
                        with open(calls) as f:
                            called = f.read().splitlines()
                    self.assertEqual(called, expected)

    def test_lintian_reports_no_error(self):
        result = run(["lintian", "--fail-on", "error", self.deb])
        print(result.stdout + result.stderr, file=sys.stderr)
        self.assertEqual(result.returncode, 0)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_packaged_program_serves_the_page_and_quits(self):
        with tempfile.TemporaryDirectory(prefix="joycon_package_run_") as work:
            port_file = os.path.join(work, "port")
            config = os.path.join(work, "config.json")
            # Stand-alone, the server moves to the configured port once started on port 0.
            port = free_port()
            with open(config, "w") as f:
                json.dump({"server": {"port": port}}, f)
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env.update(XDG_CONFIG_HOME=os.path.join(work, "xdg"), XDG_RUNTIME_DIR=work)
            out = open(os.path.join(work, "out"), "w+")
            proc = subprocess.Popen([self.path(BINARY), "--simulate", "--no-browser", "--port", "0",
                                     "--port-file", port_file, "--config", config],
                                    stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, env=env)

            def output():
                out.seek(0)
                return out.read()
            try:
                def port_written():
                    self.assertIsNone(proc.poll(), "the program ended early:\n" + output())
                    try:
                        with open(port_file) as f:
                            return f.read() == str(port)
                    except FileNotFoundError:
                        return False
                wait_until(port_written, "the port file to name port %d" % port)

                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                connection.request("GET", "/")
                page = connection.getresponse()
                self.assertEqual(page.status, 200)
                self.assertIn(b"<html", page.read().lower())

                connection.request("POST", "/api/quit", body=b"",
                                   headers={"Origin": "http://127.0.0.1:%d" % port})
                self.assertEqual(connection.getresponse().status, 200)
                self.assertEqual(proc.wait(timeout=10), 0, output())
            finally:
                if proc.poll() is None:
                    proc.send_signal(signal.SIGTERM)
                    proc.wait(timeout=10)
                proc.stdin.close()
                out.close()

    def test_user_unit_verifies(self):
        with open(self.path(UNIT)) as f:
            unit = f.read()
        exec_start = re.search(r"(?m)^ExecStart=(\S+)(.*)$", unit)
        self.assertEqual(exec_start.group(1), "/" + BINARY)
        self.assertIn("--no-browser", exec_start.group(2).split())
        # systemd-analyze checks that ExecStart exists; the program is not installed, so the copy
        # under test points at the extracted one.
        with tempfile.TemporaryDirectory(prefix="joycon_unit_") as work:
            os.chmod(work, 0o700)
            copy = os.path.join(work, "joycon2-mapper.service")
            with open(copy, "w") as f:
                f.write(unit.replace("ExecStart=/" + BINARY, "ExecStart=" + self.path(BINARY)))
            result = run(["systemd-analyze", "--user", "--man=no", "verify", copy],
                         env=dict(os.environ, XDG_RUNTIME_DIR=work))
        # It reports unknown keys and bad values on stderr but still ends with status 0.
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_desktop_entry_validates_and_names_packaged_files(self):
        result = run(["desktop-file-validate", self.path(DESKTOP)])
        self.assertEqual(result.returncode, 0, result.stdout)
        # Hints (Game and Utility are both main categories, as intended) are not faults.
        self.assertNotRegex(result.stdout, r"(error|warning):")
        with open(self.path(DESKTOP)) as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertTrue(os.path.isfile(self.path("usr/bin/" + entry["Exec"].split()[0])))
        self.assertTrue(os.path.isfile(self.path("usr/share/icons/hicolor/scalable/apps/%s.svg" % entry["Icon"])))

    def test_man_page_has_the_description_and_every_option(self):
        with gzip.open(self.path(MAN_PAGE), "rt") as f:
            page = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")  # roff fonts and dashes off
        self.assertIn("finds the controllers over Bluetooth LE", page)  # the hand-written part
        self.assertIn("--simulate", self.options)
        for option in self.options:
            with self.subTest(option=option):
                self.assertRegex(page, r"(?<![\w-])%s(?![\w-])" % re.escape(option))

    def complete(self, *words):
        """What the packaged completion offers for the command line `joycon2-mapper WORDS`."""
        script = """
            source /usr/share/bash-completion/bash_completion
            source "$1"; shift
            COMP_WORDS=(joycon2-mapper "$@")
            COMP_CWORD=$#
            COMP_LINE="${COMP_WORDS[*]}"
            COMP_POINT=${#COMP_LINE}
            _joycon2_mapper joycon2-mapper "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf '%s\\n' "${COMPREPLY[@]}"
        """
        env = dict(os.environ, PATH=self.path("usr/bin") + os.pathsep + os.environ["PATH"])
        result = run(["bash", "-c", script, "bash", self.path(COMPLETION), *words], env=env)
        self.assertEqual(result.stderr, "")
        return set(result.stdout.split())

    def test_completion_offers_every_option_the_output_backends_and_the_commands(self):
        cases = [
            (("--",), set(self.options)),
            (("--out",), {"--output"}),
            (("--output", ""), {"auto", "uinput", "xtest", "none"}),
            (("--simulate", "--output", "x"), {"xtest"}),
            (("--port", ""), set()),
            (("st",), {"status"}),
            (("",), set(self.options) | {"profile", "status", "connect", "quit"}),
            (("profile", "--"), {"--next", "--previous", "--config"}),
            (("status", "--"), {"--json", "--config"}),
            (("quit", ""), {"--config"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)


if __name__ == "__main__":
    SOURCE_DIR, PACKAGE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
