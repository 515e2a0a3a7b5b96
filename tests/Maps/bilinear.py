"""The bilinear elevation of a raster GDAL reads, at GDAL pixel positions.

usage: bilinear.py RASTER < positions

Each input line holds a pixel position as gdaltransform -i gives it (texel
corners at whole numbers). Each output line holds the elevation, interpolated
in 32-bit floats over the four texels around the position (the edge texel
repeated on the last column or row), or "none" when the position lies
outside the texel centres or one of the four texels is the no-data value.
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
dataset = gdal.Open(sys.argv[1])  # kept: the band lives only as long as it
band = dataset.GetRasterBand(1)
texels = band.ReadAsArray().astype(np.float32)
nodata = np.float32(band.GetNoDataValue())
height, width = texels.shape
one = np.float32(1)
for line in sys.stdin:
    words = line.split()
    if len(words) < 2:
        continue
    column, row = float(words[0]) - 0.5, float(words[1]) - 0.5
    if not (0 <= column <= width - 1 and 0 <= row <= height - 1):
        print("none")
        continue
    c, r = int(column), int(row)
    c1, r1 = min(c + 1, width - 1), min(r + 1, height - 1)
    t00, t10, t01, t11 = texels[r, c], texels[r, c1], texels[r1, c], texels[r1, c1]
    if nodata in (t00, t10, t01, t11):
        print("none")
        continue
    fx, fy = np.float32(column - c), np.float32(row - r)
    value = ((one - fy) * t00) * (one - fx) + ((one - fy) * t10) * fx + (fy * t01) * (one - fx) + (fy * t11) * fx
    print(repr(float(value)))
