#!/usr/bin/env python3
"""Writes a copy of a 32-bit DLL whose export table is broken in one way:
   spoil_pe_exports.py DLL COPY names-count|names-table|name-rva
names-count: NumberOfNames 0x40000000; names-table: AddressOfNames far outside the image;
name-rva: the first name's address far outside the image."""
import struct
import sys

source, target, how = sys.argv[1:4]
image = bytearray(open(source, "rb").read())
pe = struct.unpack_from("<I", image, 0x3C)[0]
sections_count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
optional = pe + 24
export_rva = struct.unpack_from("<I", image, optional + 96)[0]
sections = []
for n in range(sections_count):
    at = optional + optional_size + 40 * n
    virtual_size, virtual_address, raw_size, raw_at = struct.unpack_from("<IIII", image, at + 8)
    sections.append((virtual_address, max(virtual_size, raw_size), raw_at))


def file_offset(rva):
    for start, length, raw_at in sections:
        if start <= rva < start + length:
            return raw_at + rva - start
    raise SystemExit("RVA %#x lies in no section" % rva)


directory = file_offset(export_rva)
far = 0x7FFF0000
if how == "names-count":
    struct.pack_into("<I", image, directory + 24, 0x40000000)
elif how == "names-table":
    struct.pack_into("<I", image, directory + 32, far)
elif how == "name-rva":
    names = file_offset(struct.unpack_from("<I", image, directory + 32)[0])
    struct.pack_into("<I", image, names, far)
else:
    raise SystemExit("unknown spoil " + how)
open(target, "wb").write(image)
