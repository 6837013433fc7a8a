#!/usr/bin/env python3
"""Checks the GNOME Shell extension's two formats against each other and against the program.

The shell loads the folder whose metadata names its version: the format before modules for 43 and
44, modules from 45 on. Both carry the same reporter, and both must speak the object path and
interface the program listens to (src/focus/gnome/gnome_shell_extension.h).

Usage: gnome_extensions.py SOURCE_DIR   (exit status 1 and one line per fault)
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

FORMATS = {  # uuid: (first version, last version or None, what the format needs, file suffix for node)
    "joycon2-mapper-focus-legacy@joycon2-mapper": (43, 44, "function init()", ".cjs"),
    "joycon2-mapper-focus@joycon2-mapper": (45, None, "export default class", ".mjs"),
}


def syntax_error(text, suffix):
    """Node's syntax check of the text as a script (.cjs) or a module (.mjs); None when it passes or
    there is no node. Only the 43 format runs in the tests' GNOME Shell: this catches the other's typos."""
    node = shutil.which("node")
    if not node:
        return None
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / ("extension" + suffix)
        path.write_text(text)
        done = subprocess.run([node, "--check", str(path)], capture_output=True, text=True, timeout=60)
    if done.returncode == 0:
        return None
    return next((line for line in done.stderr.splitlines() if "Error" in line), done.stderr.strip() or "?")


def reporter(text):
    """Everything from the interface to the end of the reporter class."""
    start = text.find("const INTERFACE")
    end = text.find("\n}\n", text.find("class FocusReporter"))
    return text[start:end] if start >= 0 and end >= 0 else None


def faults(source):
    root = source / "packaging" / "gnome-shell"
    header = (source / "src" / "focus" / "gnome" / "gnome_shell_extension.h").read_text()
    constants = dict(re.findall(r'constexpr char (kGnomeFocus\w+)\[\] = "([^"]+)"', header))
    bodies = {}
    for uuid, (first, last, needs, suffix) in FORMATS.items():
        folder = root / uuid
        metadata = json.loads((folder / "metadata.json").read_text())
        if metadata.get("uuid") != uuid:
            yield f"{uuid}: metadata.json names {metadata.get('uuid')}"
        versions = [int(v) for v in metadata.get("shell-version", [])]
        if not versions or versions[0] != first or (last is not None and versions[-1] != last) or \
                versions != list(range(versions[0], versions[-1] + 1)):
            yield f"{uuid}: shell-version {versions} is not {first} to {last or 'the newest'} without gaps"
        text = (folder / "extension.js").read_text()
        error = syntax_error(text, suffix)
        if error:
            yield f"{uuid}: extension.js does not parse: {error}"
        if needs not in text:
            yield f"{uuid}: extension.js lacks {needs!r}, which its format needs"
        for name, value in constants.items():
            if f"'{value}'" not in text and f'"{value}"' not in text:
                yield f"{uuid}: extension.js does not use {value} ({name})"
        bodies[uuid] = reporter(text)
        if bodies[uuid] is None:
            yield f"{uuid}: no FocusReporter in extension.js"
    if len(set(bodies.values())) != 1:
        yield "the two extensions' reporters differ: change both alike"


def main():
    found = list(faults(pathlib.Path(sys.argv[1])))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
