"""Writes a ZIP archive entry by entry, with any compression method.

usage: make_zip.py OUT ENTRY...

Each ENTRY is NAME:METHOD:PATH or NAME:METHOD:PATH:JUNK. METHOD 0 stores
the file, 8 deflates it (zlib, raw), 12 compresses it with bzip2; JUNK bytes
of 0x55 follow the compressed data inside the entry, so that a deflate stream
ends before its entry does.
"""
import bz2
import struct
import sys
import zlib

out = sys.argv[1]
archive = bytearray()
central = bytearray()
for entry in sys.argv[2:]:
    parts = entry.split(":")
    name, method, path = parts[0], int(parts[1]), parts[2]
    junk = int(parts[3]) if len(parts) > 3 else 0
    data = open(path, "rb").read()
    if method == 8:
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
    elif method == 12:
        packed = bz2.compress(data)
    else:
        packed = data
    packed += b"\x55" * junk
    crc = zlib.crc32(data) & 0xFFFFFFFF
    encoded = name.encode()
    offset = len(archive)
    archive += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(packed), len(data),
                           len(encoded), 0) + encoded + packed
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, len(packed), len(data),
                           len(encoded), 0, 0, 0, 0, 0, offset) + encoded
count = len(sys.argv) - 2
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(archive), 0)
open(out, "wb").write(bytes(archive + central + end))
