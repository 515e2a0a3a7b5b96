"""Rewrites an EHdr raster GDAL wrote (little-endian .bil) as a big-endian
one: every sample's two bytes exchanged and BYTEORDER M in the header.

usage: big_endian_bil.py IN.bil IN.hdr OUT.bil OUT.hdr
"""
import sys

source_bil, source_hdr, out_bil, out_hdr = sys.argv[1:5]
data = bytearray(open(source_bil, "rb").read())
data[0::2], data[1::2] = data[1::2], data[0::2]
open(out_bil, "wb").write(bytes(data))
lines = []
for line in open(source_hdr).read().splitlines():
    lines.append("BYTEORDER      M" if line.startswith("BYTEORDER") else line)
open(out_hdr, "w").write("\n".join(lines) + "\n")
