#!/usr/bin/python3
"""Reads 16-bit mono 48 kHz samples as SDL's disk audio driver wrote them
and prints the last sounding stretch's length (stretches part at 10 ms of
silence), the longest run of silence inside it, and each 20 ms note's pitch
and peak level.

    tune_notes.py FILE NOTES
"""
import sys

import numpy as np

RATE = 48000
NOTE = 960  # 20 ms

path, notes = sys.argv[1], int(sys.argv[2])
with open(path, 'rb') as f:
    raw = f.read()
x = np.frombuffer(raw[:len(raw) // 2 * 2], dtype='<i2').astype(np.float64) / 32767.0
sounding = np.nonzero(x)[0]
if len(sounding) == 0:
    print('silent')
    sys.exit(0)
breaks = np.flatnonzero(np.diff(sounding) > RATE // 100)
first, last = int(sounding[breaks[-1] + 1] if len(breaks) else sounding[0]), int(sounding[-1])
print('length %.6f' % ((last - first + 1) / RATE))
zero = np.concatenate(([0], (x[first:last + 1] == 0).astype(np.int8), [0]))
edges = np.flatnonzero(np.diff(zero))
runs = edges[1::2] - edges[0::2]
print('gap %.6f' % ((runs.max() if len(runs) else 0) / RATE))
# Each note's pitch: the peak of a Hann-windowed spectrum searched in 0.25 Hz
# steps, away from the note's edges where its neighbours would leak in.
frequencies = np.arange(100.0, 1000.0, 0.25)
for k in range(notes):
    s = x[first + k * NOTE + 60:first + (k + 1) * NOTE - 60]
    if len(s) < 100:
        print('note %d missing' % k)
        continue
    t = np.arange(len(s)) / RATE
    windowed = s * np.hanning(len(s))
    spectrum = np.abs(np.exp(-2j * np.pi * np.outer(frequencies, t)) @ windowed)
    print('note %d %.2f %.4f' % (k, frequencies[int(np.argmax(spectrum))], np.abs(s).max()))
