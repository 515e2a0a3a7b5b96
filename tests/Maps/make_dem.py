"""Writes a synthetic elevation raster as a Float32 GeoTIFF with GDAL.

usage: make_dem.py OUT WIDTH HEIGHT SRS LEFT TOP SIZE

A smooth terrain with a block and a scatter of no-data texels (-9999) and
fractional values, north up, the top-left corner at (LEFT, TOP) and square
texels of SIZE in the units of SRS (an EPSG code such as EPSG:4326 or a
PROJ string).
"""
import sys

import numpy as np
from osgeo import gdal

out, width, height, srs, left, top, size = sys.argv[1:8]
width, height = int(width), int(height)
left, top, size = float(left), float(top), float(size)

y, x = np.mgrid[0:height, 0:width].astype(np.float64)
# Between 110 and 490 m: f32 texels there are exact to 3e-5 m, which the
# bilinear comparisons rely on.
values = 300 + 150 * np.sin(x / 23.0) * np.cos(y / 31.0) + 40 * np.sin(x / 97.0 + y / 61.0) + 0.125 * np.sin(x * y / 7.0)
values[5:9, 10:21] = -9999
values[(x * 7 + y * 13) % 97 == 3] = -9999

driver = gdal.GetDriverByName("GTiff")
ds = driver.Create(out, width, height, 1, gdal.GDT_Float32)
ds.SetGeoTransform([left, size, 0, top, 0, -size])
ds.SetProjection(srs)
band = ds.GetRasterBand(1)
band.SetNoDataValue(-9999)
band.WriteArray(values.astype(np.float32))
ds = None
