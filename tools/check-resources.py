#!/usr/bin/env python3
"""Fails when a Windows exe lacks its icon, its version information or its manifest.

Reads the PE file's resource directory: the types it holds (3 icon, 14 icon group, 16 version,
24 manifest), the manifest's settings, and the version's Chinese product name.
Usage: tools/check-resources.py file.exe...
"""
import struct
import sys

NEEDED = {3: "图标", 14: "图标组", 16: "版本信息", 24: "应用程序清单"}
PRODUCT = "青鸾书匣"


def resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("不是 PE 文件")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, address, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            return data[raw_offset:raw_offset + raw_size], address
    raise ValueError("没有资源段")


def entries(section, offset):
    """(id, offset of the entry's target, whether it is a subdirectory) of one directory."""
    named, numbered = struct.unpack_from("<12xHH", section, offset)
    for i in range(named + numbered):
        ident, target = struct.unpack_from("<II", section, offset + 16 + 8 * i)
        yield ident, target & 0x7FFFFFFF, bool(target & 0x80000000)


def first_data(section, base, offset):
    """The bytes of the first leaf below a directory."""
    while True:
        _, target, is_dir = next(entries(section, offset))
        if not is_dir:
            address, size = struct.unpack_from("<II", section, target)
            return section[address - base:address - base + size]
        offset = target


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    section, base = resource_section(data)
    found = {ident: target for ident, target, _ in entries(section, 0)}
    faults = ["缺少" + what for ident, what in NEEDED.items() if ident not in found]
    if 24 in found:
        manifest = first_data(section, base, found[24]).decode("utf-8", "replace")
        for setting in ("asInvoker", "longPathAware", "supportedOS"):
            if setting not in manifest:
                faults.append("清单里没有 " + setting)
    if 16 in found and PRODUCT.encode("utf-16-le") not in first_data(section, base, found[16]):
        faults.append("版本信息里没有产品名「%s」" % PRODUCT)
    return faults


def main():
    status = 0
    for path in sys.argv[1:]:
        try:
            faults = check(path)
        except (ValueError, struct.error, StopIteration) as e:
            faults = [str(e) or "资源段读不出来"]
        for fault in faults:
            print("check-resources: %s: %s" % (path, fault))
        status |= bool(faults)
        if not faults:
            print("check-resources: %s: 图标、版本信息和清单都在" % path)
    sys.exit(status if sys.argv[1:] else 2)


if __name__ == "__main__":
    main()
