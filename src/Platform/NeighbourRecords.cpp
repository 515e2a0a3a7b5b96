/*
 * Fills two constant tables, the built-in map tile sources and the display names of the controller
 * inputs. The basemap rows go through makeBasemap, an ordinary function, so initializers of
 * statics in other source files must not count on that table being filled yet. The input names are
 * plain string literals, listed once in a macro that is expanded twice, so the inverted half
 * cannot drift from the plain half.
 */
#include "Platform/NeighbourRecords.h"

// maxZoom comes before minZoom, and both are u8, so swapped arguments still compile. The "vfr" row
// passes 12, 8 and so covers zoom levels 8 to 12.
static BasemapRecord makeBasemap(u32 saveAs, u8 maxZoom, u8 minZoom, const char* url, const char* subfolder,
                                   const char* attribution) {
  // extraHeader has no parameter here and stays as this initialization leaves it.
  BasemapRecord b = {};
  b.saveAs = saveAs;
  b.maxZoom = maxZoom;
  b.minZoom = minZoom;
  b.minZoomFallback = 0;
  b.url = stringFromCString(url);
  b.subfolder = stringFromCString(subfolder);
  b.attribution = stringFromCString(attribution);
  return b;
}

// Placeholder order follows each server: the ArcGIS addresses put the row {y} before the column
// {x}, the first entry the column first. The space after \xA9 matters, since a hex digit there
// would be read as part of the escape.
const BasemapRecord builtInBasemaps[BuiltInBasemapCount] = {
    makeBasemap(0, 17, 0, "https://maps.geoapify.com/v1/tile/osm-carto/{z}/{x}/{y}.png?apiKey={svgeoapifykey}",
                "osm-carto", "\xC2\xA9 OpenStreetMap contributors"),
    makeBasemap(0, 17, 0,
                "https://gis.apfo.usda.gov/arcgis/rest/services/NAIP/USDA_CONUS_PRIME/ImageServer/tile/{z}/{y}/{x}"
                "?blankTile=false",
                "naip", "USDA Farm Service Agency"),
    makeBasemap(1, 12, 8,
                "https://tiles.arcgis.com/tiles/ycRFmQBURvEIgHOU/arcgis/rest/services/VFR_Sectional/MapServer/tile/"
                "{z}/{y}/{x}",
                "vfr", "FAA Aeronautical Information Services"),
    makeBasemap(0, 17, 0,
                "https://geoportal.alaska.gov/arcgis/rest/services/ahri_2020_rgb_cache/MapServer/tile/{z}/{y}/{x}",
                "ahri", "\xC2\xA9 2020 Maxar"),
    makeBasemap(0, 16, 0,
                "https://geoportal.alaska.gov/arcgis/rest/services/spot5_2013_rgb_cache/MapServer/tile/{z}/{y}/{x}"
                "?blankTile=false",
                "ak_spot5", "\xC2\xA9 CNES 2013, Distribution Airbus DS / SPOT Image"),
    makeBasemap(0, 16, 10,
                "https://sh.dataspace.copernicus.eu/ogc/wmts/{copernicusId}?REQUEST=GetTile&RESOLUTION=10"
                "&TILEMATRIXSET=PopularWebMercator256&LAYER=TRUE_COLOR&MAXCC=20&TILEMATRIX={z}&TILEROW={y}&TILECOL={x}",
                "copernicus_true_color", "Contains modified Copernicus Sentinel data"),
};

// Ids 0 to 38 in the order of controllerInputSources (ControllerBindings.cpp),
// which says where each is read; then the RC channels. Preferences.txt
// stores a binding by its name.
#define CONTROLLER_INPUTS(suffix)                                                                                   \
  "Unbound" suffix, "Pilot Pro Left Rocker" suffix, "Pilot Pro Right Rocker" suffix, "Pilot Pro L1" suffix,         \
      "Pilot Pro R1" suffix, "Pilot Pro L2" suffix, "Pilot Pro R2" suffix, "Pilot Pro S1 Up" suffix,                \
      "Pilot Pro S1 Down" suffix, "Pilot Pro S2 Up" suffix, "Pilot Pro S2 Down" suffix, "Pilot Pro A1" suffix,      \
      "Pilot Pro A4" suffix, "Herelink Wheel" suffix, "Herelink A" suffix, "Herelink B" suffix,                     \
      "Herelink Home" suffix, "Herelink C" suffix, "Herelink D" suffix, "Herelink Trigger" suffix,                  \
      "Tomahawk Y" suffix, "Tomahawk LB" suffix, "Tomahawk LT" suffix, "Tomahawk RB" suffix, "Tomahawk RT" suffix,  \
      "Gamepad A" suffix, "Gamepad B" suffix, "Gamepad X" suffix, "Gamepad Y" suffix, "Gamepad Left" suffix,        \
      "Gamepad Right" suffix, "Gamepad Up" suffix, "Gamepad Down" suffix, "Gamepad L1" suffix, "Gamepad R1" suffix, \
      "Gamepad L3" suffix, "Gamepad R3" suffix, "Gamepad Start" suffix, "Gamepad Select" suffix,                    \
      "RC Channel 1" suffix, "RC Channel 2" suffix, "RC Channel 3" suffix,                                          \
      "RC Channel 4" suffix, "RC Channel 5" suffix, "RC Channel 6" suffix, "RC Channel 7" suffix,                   \
      "RC Channel 8" suffix, "RC Channel 9" suffix, "RC Channel 10" suffix, "RC Channel 11" suffix,                 \
      "RC Channel 12" suffix, "RC Channel 13" suffix, "RC Channel 14" suffix, "RC Channel 15" suffix,               \
      "RC Channel 16" suffix, "RC Channel 17" suffix, "RC Channel 18" suffix

// Adjacent literals join, so the second expansion appends " (inverted)" to each name: "Gamepad A"
// is id 25 and its inverted form 25 + 57 = 82. A name inserted in the middle shifts the ids after
// it, and the counts in the header must grow along with the list.
const char* const controllerInputNames[ControllerInputCount] = {CONTROLLER_INPUTS(""), CONTROLLER_INPUTS(" (inverted)")};
