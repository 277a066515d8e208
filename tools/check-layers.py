#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it.

The layers run one way: each folder may include its own headers and those of the folders listed
below it. The server is its own executable on top of the shared code, and never uses the
console program's folder. Run from anywhere: python3 tools/check-layers.py
"""
import pathlib
import re
import sys

# folder -> the folders it may include besides itself
ALLOWED = {
    "platform": set(),
    "base": {"platform"},
    "formats": {"base", "platform"},
    "extract": {"formats", "base", "platform"},
    "scan": {"extract", "formats", "base", "platform"},
    "page": {"scan", "extract", "formats", "base", "platform"},
    "client": {"page", "scan", "extract", "formats", "base", "platform"},
    "cli": {"client", "page", "scan", "extract", "formats", "base", "platform"},
    "netserver": {"page", "formats", "base", "platform"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    for folder in folders:
        if folder not in ALLOWED:
            faults.append(f"src/{folder}/ has no place in the layers of {__file__}")
            continue
        for path in sorted((src / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for used in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if used != folder and used not in ALLOWED[folder]:
                    faults.append(f"{path.relative_to(src.parent)} includes {used}/")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"{len(folders)} folders, every include runs down the layers")


if __name__ == "__main__":
    main()
