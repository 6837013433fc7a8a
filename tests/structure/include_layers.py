#!/usr/bin/env python3
"""Checks the includes of src/ against the stages' layering.

Each folder of src/ is a stage and may include only the stages below it, so that an arrow never
runs back up (the configuration knows nothing of the mapping, the transport nothing of either).
Platform folders (bluez/, linux/, x11/, wayland/, kwin/, gnome/, posix/, windows/, winrt/) belong to their stage; nothing
outside a platform folder includes one, so the portable core builds without any of them.

Usage: include_layers.py SRC_DIR   (exit status 1 and one line per fault when a rule is broken)
"""
import pathlib
import re
import sys

# What each stage may include besides itself.
ALLOWED = {
    "common": set(),
    "transport": {"common"},
    "output": {"common"},
    "config": {"common", "transport"},
    "mapping": {"common", "config", "output", "transport"},
    "capture": {"common", "output"},
    "focus": {"common", "output"},
    "desktop": {"common", "config", "transport"},
    "http": {"capture", "common", "config", "mapping", "output", "transport"},
    "app": {"capture", "common", "config", "desktop", "focus", "http", "mapping", "output", "transport"},
}
PLATFORM_DIRS = {"bluez", "linux", "x11", "wayland", "kwin", "gnome", "posix", "windows", "winrt"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def faults(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src)
        stage = relative.parts[0]
        in_platform = bool(PLATFORM_DIRS.intersection(relative.parts[1:-1]))
        if stage not in ALLOWED:
            yield f"{relative}: the folder {stage}/ is not a known stage"
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            parts = pathlib.PurePosixPath(included).parts
            if len(parts) < 2:
                continue  # a file next to it
            target = parts[0]
            if target not in ALLOWED:
                continue  # not one of ours (a generated or system header in quotes)
            if target != stage and target not in ALLOWED[stage]:
                yield f"{relative}: {stage}/ includes {included}, from a stage it may not depend on"
            if not in_platform and PLATFORM_DIRS.intersection(parts[1:-1]):
                yield f"{relative}: portable code includes the platform header {included}"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    if not src.is_dir():
        print(f"include_layers.py: {src} is not a folder", file=sys.stderr)
        return 2
    found = list(faults(src))
    for fault in found:
        print(fault)
    if not found:
        print(f"include_layers.py: the includes of {src} follow the layering")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
