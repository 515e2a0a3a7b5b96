#pragma once
// The GeoTIFF and BIL fixtures GDAL writes for the map tests: a synthetic
// terrain made by make_dem.py, converted by gdal_translate into each sample
// type, compression, layout and byte order, with the exact GeoKeys of each
// projection written by libgeotiff's applygeo.
#include "MapsFixtures.h"

namespace maps_fixtures {

// Equirectangular and Albers carry the GeoKeys applygeo writes; the two
// GDAL kinds the keys GDAL writes itself: EPSG:4326 (pixel is area, no
// linear unit) and the Albers below with a false easting and northing.
enum FixtureProjection { Equirectangular, Albers, GdalGeographic, GdalAlbersFalseOrigin };

// Texel centres of the equirectangular fixtures: (0, 0) at 120 W 40 N, a
// thousandth of a degree apart, pixel is point.
const double EquirectangularWest = -120, EquirectangularNorth = 40, EquirectangularSpacing = 0.001;
// NAD83 / Alaska Albers, pixel is area, 250 m texels from this corner.
const double AlbersLeft = 100000, AlbersTop = 1200000, AlbersSpacing = 250;
const char* const AlbersProj =
    "+proj=aea +lat_1=55 +lat_2=65 +lat_0=50 +lon_0=-154 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs";
const double FalseEasting = 1000000, FalseNorthing = -500000;
const char* const AlbersFalseOriginProj =
    "+proj=aea +lat_1=55 +lat_2=65 +lat_0=50 +lon_0=-154 +x_0=1000000 +y_0=-500000 +ellps=GRS80 +units=m +no_defs";

inline std::string geoFile(FixtureProjection projection) {
  if (projection == Equirectangular) {
    std::ostringstream s;
    s.precision(17);
    s << "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
      << "  ModelTiepointTag (2,3):\n   0 0 0\n   " << EquirectangularWest << ' ' << EquirectangularNorth << " 0\n"
      << "  ModelPixelScaleTag (1,3):\n   " << EquirectangularSpacing << ' ' << EquirectangularSpacing << " 0\n"
      << "  End_Of_Tags.\n Keyed_Information:\n"
      << "  GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
      << "  GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n"
      << "  GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"
      << "  GeogLinearUnitsGeoKey (Short,1): Linear_Meter\n"
      << "  ProjCoordTransGeoKey (Short,1): CT_Equirectangular\n"
      << "  GeogCitationGeoKey (Ascii,7): \"WGS 84\"\n"
      << "  End_Of_Keys.\n End_Of_Geotiff.\n";
    return s.str();
  }
  std::ostringstream s;
  s.precision(17);
  s << "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
    << "  ModelTiepointTag (2,3):\n   0 0 0\n   " << AlbersLeft << ' ' << AlbersTop << " 0\n"
    << "  ModelPixelScaleTag (1,3):\n   " << AlbersSpacing << ' ' << AlbersSpacing << " 0\n"
    << "  End_Of_Tags.\n Keyed_Information:\n"
    << "  GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
    << "  GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
    << "  GeographicTypeGeoKey (Short,1): GCS_NAD83\n"
    << "  ProjectedCSTypeGeoKey (Short,1): User-Defined\n"
    << "  ProjectionGeoKey (Short,1): User-Defined\n"
    << "  ProjCoordTransGeoKey (Short,1): CT_AlbersEqualArea\n"
    << "  ProjLinearUnitsGeoKey (Short,1): Linear_Meter\n"
    << "  ProjStdParallel1GeoKey (Double,1): 55\n"
    << "  ProjStdParallel2GeoKey (Double,1): 65\n"
    << "  ProjNatOriginLatGeoKey (Double,1): 50\n"
    << "  ProjNatOriginLongGeoKey (Double,1): -154\n"
    << "  ProjFalseEastingGeoKey (Double,1): 0\n"
    << "  ProjFalseNorthingGeoKey (Double,1): 0\n"
    << "  End_Of_Keys.\n End_Of_Geotiff.\n";
  return s.str();
}

// The Float32 terrain every fixture is converted from.
inline std::string baseDem(FixtureProjection projection, int width, int height, std::string* log) {
  std::ostringstream command;
  command.precision(17);
  std::string name;
  if (projection == Equirectangular || projection == GdalGeographic) {
    // The GeoTIFF corner of the texel-centre grid; applygeo then states the
    // centres themselves.
    command << python() << " '" << scriptPath("make_dem.py") << "' \"$OUT\" " << width << ' ' << height
            << " EPSG:4326 " << EquirectangularWest - EquirectangularSpacing / 2 << ' '
            << EquirectangularNorth + EquirectangularSpacing / 2 << ' ' << EquirectangularSpacing;
    name = "dem-geographic-" + std::to_string(width) + "x" + std::to_string(height) + ".tif";
  } else if (projection == GdalAlbersFalseOrigin) {
    command << python() << " '" << scriptPath("make_dem.py") << "' \"$OUT\" " << width << ' ' << height << " '"
            << AlbersFalseOriginProj << "' " << AlbersLeft + FalseEasting << ' ' << AlbersTop + FalseNorthing << ' '
            << AlbersSpacing;
    name = "dem-albers-false-origin-" + std::to_string(width) + "x" + std::to_string(height) + ".tif";
  } else {
    command << python() << " '" << scriptPath("make_dem.py") << "' \"$OUT\" " << width << ' ' << height
            << " EPSG:3338 " << AlbersLeft << ' ' << AlbersTop << ' ' << AlbersSpacing;
    name = "dem-albers-" + std::to_string(width) + "x" + std::to_string(height) + ".tif";
  }
  return makeFixture(name, command.str(), log);
}

inline std::string geoFilePath(FixtureProjection projection) {
  std::string path = fixtureDirectory() + (projection == Equirectangular ? "/equirectangular.geo" : "/albers.geo");
  if (!exists(path)) {
    std::string temporary = path + ".part" + std::to_string(getpid());
    writeText(temporary, geoFile(projection));
    std::rename(temporary.c_str(), path.c_str());
  }
  return path;
}

struct GeoTiffKind {
  const char* name;
  const char* type;     // gdal_translate -ot
  const char* options;  // creation options
  FixtureProjection projection;
};

inline std::string geoTiffFixture(const GeoTiffKind& kind, int width, int height, std::string* log) {
  std::string base = baseDem(kind.projection, width, height, log);
  if (base.empty()) return base;
  std::string nodata = std::string(kind.type) == "UInt16" ? " -a_nodata 0" : "";
  std::string name = std::string(kind.name) + "-" + std::to_string(width) + "x" + std::to_string(height) + ".tif";
  std::string command = std::string("gdal_translate -q -ot ") + kind.type + nodata + " " + kind.options + " '" +
                        base + "' \"$OUT\"";
  if (kind.projection == Equirectangular || kind.projection == Albers) {
    command += " && applygeo '" + geoFilePath(kind.projection) + "' \"$OUT\"";
  }
  return makeFixture(name, command, log);
}

// GDAL's value at each (column, row) of the file.
inline std::vector<double> gdalValues(const std::string& file, const std::vector<std::pair<i64, i64>>& positions,
                                      bool* ok) {
  std::ostringstream lines;
  for (const auto& p : positions) lines << p.first << ' ' << p.second << '\n';
  return runWithLines("gdallocationinfo -valonly '" + file + "'", lines.str(), ok);
}

// GDAL's pixel position (corners at whole numbers) of each longitude and
// latitude: the Albers points go to metres with cs2cs first.
inline std::vector<double> gdalPixels(const std::string& file, FixtureProjection projection,
                                      const std::vector<LngLat>& points, bool* ok) {
  std::ostringstream lines;
  lines.precision(17);
  for (const LngLat& p : points) lines << p.longitude << ' ' << p.latitude << '\n';
  std::string command = "gdaltransform -i -output_xy '" + file + "'";
  if (projection == Albers || projection == GdalAlbersFalseOrigin) {
    command = std::string("cs2cs -f %.12f +proj=longlat +ellps=GRS80 +to ") +
              (projection == Albers ? AlbersProj : AlbersFalseOriginProj) + " | tr '\\t' ' ' | " + command;
  }
  return runWithLines(command, lines.str(), ok);
}

}  // namespace maps_fixtures
