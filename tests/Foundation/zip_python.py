#!/usr/bin/env python3
"""python3's zipfile as the ZIP peer of the tests.

  zip_python.py stream DIR     writes DIR/streamed.zip through an unseekable
                               stream (every entry with a data descriptor and
                               zero sizes in its local header) and DIR/<n>.bin
                               with the bytes of entry n
  zip_python.py check ARCHIVE  checks every CRC, then prints one line per
                               entry: flag bits in hex, then the name
"""
import io
import random
import sys
import zipfile


class Unseekable(io.RawIOBase):
    """A pipe-like output: no seek, no tell."""

    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, data):
        self.out.write(data)
        return len(data)


def inner_archive():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as inner:
        inner.writestr("doc.kml", b"<kml>" + b"placemark " * 300 + b"</kml>")
        inner.writestr("files/tile.png", bytes(range(256)) * 8)
    return buffer.getvalue()


def stream(folder):
    rng = random.Random(7)
    entries = [
        ("inner.zip", inner_archive(), zipfile.ZIP_STORED),
        ("doc.kml", b"<kml>" + b"waypoint altitude heading " * 500 + b"</kml>", zipfile.ZIP_DEFLATED),
        ("\u540d0.kml", "\u540d\u524d".encode() * 50, zipfile.ZIP_DEFLATED),
        ("empty.txt", b"", zipfile.ZIP_STORED),
        ("noise.bin", bytes(rng.getrandbits(8) for _ in range(3000)), zipfile.ZIP_STORED),
        # Stored bytes that look like a descriptor and a central record.
        ("tricky.bin", b"PK\x07\x08" + b"\x01" * 12 + b"PK\x01\x02" + b"\x00" * 60, zipfile.ZIP_STORED),
    ]
    with open(folder + "/streamed.zip", "wb") as f:
        with zipfile.ZipFile(io.BufferedWriter(Unseekable(f)), "w") as z:
            for name, data, method in entries:
                z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6)), data, compress_type=method)
    for n, (name, data, method) in enumerate(entries):
        with open("%s/%d.bin" % (folder, n), "wb") as f:
            f.write(data)


def check(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit("bad CRC in " + bad)
        for info in z.infolist():
            sys.stdout.buffer.write(("%x %s\n" % (info.flag_bits, info.filename)).encode())


if __name__ == "__main__":
    if sys.argv[1] == "stream":
        stream(sys.argv[2])
    else:
        check(sys.argv[2])
