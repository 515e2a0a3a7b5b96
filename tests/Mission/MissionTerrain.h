#pragma once
// Terrains for the mission tests, written by python3-gdal and loaded through
// the elevation reader into a loader's first slot.
#include "Maps/GeoTiffReader.h"
#include "Maps/MapsFixtures.h"

namespace mission_terrain {

// Loaded terrain of one kind of make_mission_dem.py; null loader on failure.
struct Terrain {
  maps_fixtures::LoaderHolder holder;
  maps_fixtures::ImageHolder image;
  std::string path;
  ElevationMapLoader* loader() { return holder.loader; }
};

// The GeoKeys of the terrains (libgeotiff's applygeo listing form): texel
// centres from 10 E, 45.0399 N, 0.0001 degrees apart.
inline const char* terrainGeoKeys() {
  return "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
         "  ModelTiepointTag (2,3):\n   0 0 0\n   10 45.0399 0\n"
         "  ModelPixelScaleTag (1,3):\n   0.0001 0.0001 0\n  End_Of_Tags.\n Keyed_Information:\n"
         "  GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
         "  GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n"
         "  GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"
         "  GeogLinearUnitsGeoKey (Short,1): Linear_Meter\n"
         "  ProjCoordTransGeoKey (Short,1): CT_Equirectangular\n"
         "  GeogCitationGeoKey (Ascii,7): \"WGS 84\"\n"
         "  End_Of_Keys.\n End_Of_Geotiff.\n";
}

inline std::string terrainFile(const char* kind) {
  std::string script = std::string(SORVANE_SOURCE_DIR) + "/tests/Mission/make_mission_dem.py";
  std::string keys = maps_fixtures::fixtureDirectory() + "/mission-terrain.geo";
  if (!maps_fixtures::exists(keys)) {
    std::string temporary = keys + ".part" + std::to_string(getpid());
    maps_fixtures::writeText(temporary, terrainGeoKeys());
    std::rename(temporary.c_str(), keys.c_str());
  }
  return maps_fixtures::makeFixture(std::string("mission-") + kind + ".tif",
                                    maps_fixtures::python() + " '" + script + "' \"$OUT\" " + kind +
                                        " && applygeo '" + keys + "' \"$OUT\"");
}

inline void loadTerrain(Terrain* t, const char* kind) {
  t->path = terrainFile(kind);
  ASSERT_FALSE(t->path.empty()) << kind;
  std::vector<u8> file = readFile(t->path);
  t->image.image = parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, ElevationRowAlignment,
                                LngLatBox{}, nullptr);
  ASSERT_EQ(0, t->image.image.error.length) << cString(t->image.image.error);
  maps_fixtures::storeInSlot(t->loader(), 0, t->image.image);
}

// gdallocationinfo's value at a position; NaN when it reports none.
inline double gdalValueAt(const std::string& path, double longitude, double latitude) {
  bool ok = true;
  char command[512];
  snprintf(command, sizeof command, "gdallocationinfo -wgs84 -valonly '%s' %.10f %.10f", path.c_str(), longitude,
           latitude);
  std::string out = maps_fixtures::run(command, &ok);
  if (!ok || out.empty() || out[0] == '\n') return NAN;
  return strtod(out.c_str(), nullptr);
}

}  // namespace mission_terrain
