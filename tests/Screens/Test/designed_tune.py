#!/usr/bin/python3
"""Reads 16-bit mono 48 kHz samples as SDL's disk audio driver wrote them
and prints each sounding stretch (stretches part at 10 ms of silence): its
first sample, its length in samples, its peak level over the first 20 ms,
and the pitch over its first, middle and last 20 ms.

    designed_tune.py FILE
"""
import sys

import numpy as np

RATE = 48000
WINDOW = 960  # 20 ms

with open(sys.argv[1], 'rb') as f:
    raw = f.read()
x = np.frombuffer(raw[:len(raw) // 2 * 2], dtype='<i2').astype(np.float64) / 32767.0
sounding = np.nonzero(x)[0]
if len(sounding) == 0:
    print('silent')
    sys.exit(0)
breaks = np.flatnonzero(np.diff(sounding) > RATE // 100)
starts = np.concatenate(([sounding[0]], sounding[breaks + 1]))
ends = np.concatenate((sounding[breaks], [sounding[-1]]))
# The pitch: the peak of a Hann-windowed spectrum searched in 0.25 Hz steps.
frequencies = np.arange(100.0, 2000.0, 0.25)


def pitch(s):
    t = np.arange(len(s)) / RATE
    spectrum = np.abs(np.exp(-2j * np.pi * np.outer(frequencies, t)) @ (s * np.hanning(len(s))))
    return frequencies[int(np.argmax(spectrum))]


for first, last in zip(starts, ends):
    s = x[first:last + 1]
    if len(s) < 3 * WINDOW:
        print('stretch %d %d short' % (first, len(s)))
        continue
    middle = len(s) // 2 - WINDOW // 2
    print('stretch %d %d %.4f %.2f %.2f %.2f' % (first, len(s), np.abs(s[:WINDOW]).max(), pitch(s[:WINDOW]),
                                                pitch(s[middle:middle + WINDOW]), pitch(s[-WINDOW:])))
