"""Writes a terrain for the mission tests as a Float32 GeoTIFF with GDAL.

usage: make_mission_dem.py OUT KIND

Texel centres 0.0001 degrees apart from 10 E 45 N eastwards and northwards,
400 x 400 texels, pixel-is-area corners half a texel out. KIND:
  flat   100 m everywhere
  ramp   100 m at 10 E rising 1 m per texel eastwards
  ridge  100 m with a ridge of 120 m along the column of 10.02 E
  hole   100 m with a no-data block (-9999) over 10.01..10.012 E
"""
import sys

import numpy as np
from osgeo import gdal, osr

out, kind = sys.argv[1:3]
size = 400
step = 0.0001
y, x = np.mgrid[0:size, 0:size].astype(np.float64)
values = np.full((size, size), 100.0)
if kind == "ramp":
    values = 100.0 + x
elif kind == "ridge":
    values[:, 200] = 120.0
elif kind == "hole":
    values[:, 100:121] = -9999
# Row 0 is the northern edge: rows count southwards from 45.0399 N.
driver = gdal.GetDriverByName("GTiff")
ds = driver.Create(out, size, size, 1, gdal.GDT_Float32)
ds.SetGeoTransform([10 - step / 2, step, 0, 45 + (size - 1) * step + step / 2, 0, -step])
srs = osr.SpatialReference()
srs.ImportFromEPSG(4326)
ds.SetProjection(srs.ExportToWkt())
band = ds.GetRasterBand(1)
band.SetNoDataValue(-9999)
band.WriteArray(values.astype(np.float32))
ds = None
