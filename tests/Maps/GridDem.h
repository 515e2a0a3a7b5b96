#pragma once
// A GeoTIFF DEM from a grid of heights: an ASCII grid that gdal_translate
// turns into a GeoTIFF, its GeoKeys (geographic WGS 84, texel centres
// as points) written by libgeotiff's applygeo.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Foundation/Types.h"
#include "Platform/PeerTools.h"

// columns x rows texels cell degrees apart, the south-west texel's corner at
// (west, south); height(column, row) with row 0 the northern edge; the
// samples of gdal_translate's type.
inline bool writeGridDem(const std::string& tif, f64 west, f64 south, f64 cell, i32 columns, i32 rows,
                         const std::function<f64(i32 column, i32 row)>& height, std::string* log,
                         const char* sampleType = "Float32") {
  std::ostringstream grid;
  grid.precision(12);
  grid << "ncols " << columns << "\nnrows " << rows << "\nxllcorner " << west << "\nyllcorner " << south
       << "\ncellsize " << cell << "\n";
  for (i32 row = 0; row < rows; ++row) {
    for (i32 column = 0; column < columns; ++column) {
      grid << height(column, row) << (column == columns - 1 ? "\n" : " ");
    }
  }
  std::ostringstream keys;
  keys.precision(12);
  keys << "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
       << "  ModelTiepointTag (2,3):\n   0 0 0\n   " << west + cell / 2 << ' ' << south + (rows - 0.5) * cell << " 0\n"
       << "  ModelPixelScaleTag (1,3):\n   " << cell << ' ' << cell << " 0\n  End_Of_Tags.\n"
       << " Keyed_Information:\n"
       << "  GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
       << "  GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n"
       << "  GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"
       << "  GeogLinearUnitsGeoKey (Short,1): Linear_Meter\n"
       << "  ProjCoordTransGeoKey (Short,1): CT_Equirectangular\n"
       << "  GeogCitationGeoKey (Ascii,7): \"WGS 84\"\n"
       << "  End_Of_Keys.\n End_Of_Geotiff.\n";
  std::string ascii = tif + ".asc", geo = tif + ".geo";
  std::ofstream(ascii) << grid.str();
  std::ofstream(geo) << keys.str();
  bool ok = runPeer(std::string("gdal_translate -q -of GTiff -ot ") + sampleType + " '" + ascii + "' '" + tif +
                        "' && applygeo '" + geo + "' '" + tif + "'",
                    log);
  std::remove(ascii.c_str());
  std::remove((ascii + ".aux.xml").c_str());
  std::remove(geo.c_str());
  return ok;
}
