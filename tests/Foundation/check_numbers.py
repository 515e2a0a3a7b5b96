#!/usr/bin/env python3
"""Checks number texts written or read by the tests against Python's exact
decimal arithmetic and its correctly rounded float parser.

  check_numbers.py write FILE   lines: <hex bits> <S> <N> <trim> <text>
  check_numbers.py parse FILE   lines: <hex bits> <text>
  check_numbers.py shortest FILE  lines: <hex bits> <text>, the text with the
                                fewest digits (rounded as `write` does) that
                                reads back as the same double
  check_numbers.py dates FILE   lines: <ms since 1601> <Y> <M> <D> <h> <m> <s> <ms>

Prints the first mismatches and exits 1 when there are any.
"""
import datetime
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 4000
INFINITY_SIGN = "\u221e"


def double_of(hexbits):
    return struct.unpack("<d", struct.pack("<Q", int(hexbits, 16)))[0]


def bits_of(value):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


def expected_text(x, S, N, trim):
    """The exact value rounded half away from zero at position R, written in
    the fixed or scientific form."""
    if x != x:
        return "NaN"
    if x in (float("inf"), float("-inf")):
        return ("-" if x < 0 else "") + INFINITY_SIGN
    if x == 0:
        if not trim and S == 0 and N >= 1:
            return "0." + "0" * min(N, 1079)
        return "0"
    sign = "-" if x < 0 else ""
    exact = abs(Decimal(x))
    L = exact.adjusted()

    def rounding_position(lead):
        r = lead - N + 1 if S else -N
        return max(r, -1079)

    R = rounding_position(L)
    q = exact.quantize(Decimal(1).scaleb(R), rounding=ROUND_HALF_UP)
    if q != 0 and q.adjusted() > L:
        L = q.adjusted()
        if S:
            R = rounding_position(L)
            q = q.quantize(Decimal(1).scaleb(R), rounding=ROUND_HALF_UP)
    n = int(q.scaleb(-R))
    R0 = R

    nd = str(n)

    def digit(p):
        k = len(nd) - 1 - (p - R0)
        return int(nd[k]) if p >= R0 and k >= 0 else 0

    if trim:
        while R < 0 and digit(R) == 0:
            R += 1
    count = (L + 1 if L >= 0 else 1) + (-R if R < 0 else 0)
    if S and count > S and L != 0:
        text = str(digit(L))
        if R < L:
            text += "." + "".join(str(digit(p)) for p in range(L - 1, R - 1, -1))
        return sign + text + "e" + ("-" if L < 0 else "") + str(abs(L))
    text = ""
    for p in range(max(L, 0), min(R, 0) - 1, -1):
        if p == -1:
            text += "."
        text += str(digit(p)) if p >= R else "0"
    return sign + text


def check_write(lines):
    bad = []
    for line in lines:
        hexbits, S, N, trim, text = line.split(" ", 4)
        x = double_of(hexbits)
        want = expected_text(x, int(S), int(N), int(trim))
        if text != want:
            bad.append("%r S=%s N=%s trim=%s: wrote %r, exact %r" % (x, S, N, trim, text, want))
    return bad


def shortest_text(x):
    if x == 0:
        return "-0" if str(x).startswith("-") else "0"
    for digits in range(1, 18):
        text = expected_text(x, 17, digits, 1)
        if float(text) == x:
            return text
    return None


def check_shortest(lines):
    bad = []
    for line in lines:
        hexbits, text = line.split(" ", 1)
        x = double_of(hexbits)
        want = shortest_text(x)
        if text != want:
            bad.append("%r: wrote %r, shortest %r" % (x, text, want))
    return bad


def check_parse(lines):
    bad = []
    for line in lines:
        hexbits, text = line.split(" ", 1)
        want = bits_of(float(text))
        if hexbits != want:
            bad.append("%r: read %s (%r), nearest %s (%r)" % (text, hexbits, double_of(hexbits), want, float(text)))
    return bad


def check_dates(lines):
    bad = []
    epoch = datetime.datetime(1601, 1, 1)
    for line in lines:
        ms, *fields = [int(v) for v in line.split()]
        d = epoch + datetime.timedelta(milliseconds=ms)
        want = [d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond // 1000]
        if fields != want:
            bad.append("%d: got %r, datetime %r" % (ms, fields, want))
    return bad


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f if l.strip()]
    bad = {"write": check_write, "shortest": check_shortest, "parse": check_parse, "dates": check_dates}[mode](lines)
    for b in bad[:20]:
        print(b)
    print("%s: %d cases, %d mismatches" % (mode, len(lines), len(bad)))
    return 1 if bad or not lines else 0


if __name__ == "__main__":
    sys.exit(main())
