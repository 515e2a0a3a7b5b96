"""Reads one linear system per line (n*n matrix values row by row, then n
right-hand-side values) and prints numpy's solution of each."""
import sys

import numpy

for line in open(sys.argv[1]):
    values = [float(v) for v in line.split()]
    if not values:
        continue
    n = int((-1 + (1 + 4 * len(values)) ** 0.5) / 2)
    a = numpy.array(values[: n * n]).reshape(n, n)
    b = numpy.array(values[n * n :])
    print(" ".join(repr(float(v)) for v in numpy.linalg.solve(a, b)))
