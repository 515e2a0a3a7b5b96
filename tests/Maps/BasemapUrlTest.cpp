/*
 * Checks how a basemap record turns into a tile URL and a tile file path, and which record serves
 * a zoom below its minimum. The tests fill a record by hand, copy a row of builtInBasemaps or let
 * the preferences parser set one. Strings have a fixed capacity, so the URL tests look at the
 * truncated flag as well as at the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Maps/TileMaps.h"
#include "Platform/Preferences.h"
#include "TestSupport.h"

static String str(const std::string& s) { return stringFromBytes(s.data(), (i64)s.size()); }

// A placeholder with an empty value disappears, while an unknown one stays in the URL with its
// braces. {z+1} is computed: zoom 9 gives 10 there and 9 for {TileMatrix}.
TEST(BasemapUrl, TemplatesExpandInTheirOrder) {
  struct Case {
    const char* url;
    const char* subfolder;
    i32 z, x, y;
    const char* key;
    const char* copernicus;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h/v1/tile/osm-carto/{z}/{x}/{y}.png?apiKey={svgeoapifykey}", "osm-carto", 3, 5, 2,
       "0123456789abcdef0123456789abcdef", "", "https://h/v1/tile/osm-carto/3/5/2.png?apiKey=0123456789abcdef0123456789abcdef"},
      {"https://h/MapServer/tile/{z}/{y}/{x}", "ahri", 12, 700, 1500, "", "", "https://h/MapServer/tile/12/1500/700"},
      {"https://h/{z+1}/{TileMatrix}/{TileCol}/{TileRow}", "", 9, 1, 2, "", "", "https://h/10/9/1/2"},
      {"https://h/{x}/{x}/{y}{y}", "", 1, 7, 3, "", "", "https://h/7/7/33"},
      // The subfolder goes in first, so a placeholder inside it is expanded too.
      {"https://h/{name}/{x}", "a{z}b", 4, 1, 1, "", "", "https://h/a4b/1"},
      {"https://h/ogc/wmts/{copernicusId}?TILEMATRIX={z}", "c", 2, 0, 0, "", "", "https://h/ogc/wmts/?TILEMATRIX=2"},
      {"https://h/ogc/wmts/{copernicusId}?x", "c", 2, 0, 0, "", "abc-id", "https://h/ogc/wmts/abc-id?x"},
      {"https://h/{unknown}/{z}", "", 0, 0, 0, "", "", "https://h/{unknown}/0"},
  };
  for (const Case& c : cases) {
    BasemapRecord record = {};
    record.url = stringFromCString(c.url);
    record.subfolder = stringFromCString(c.subfolder);
    String url = expandTileUrl(&record, TileRef{(u8)c.z, c.x, c.y}, stringFromCString(c.key),
                               stringFromCString(c.copernicus));
    EXPECT_EQ(text(url), c.expected) << c.url;
    EXPECT_EQ(url.truncated, 0) << c.url;
  }
}

TEST(BasemapUrl, ExpansionPastTheCapacityIsCutAndMarked) {
  BasemapRecord record = {};
  // The template has 236 characters and fits by itself. Expanded it would need 10 + 200 + 8 + 60 =
  // 278, so the cut at 253 falls inside the key and keeps 35 of its 60 letters.
  std::string url = "https://h/" + std::string(200, 'a') + "/{z}{z}{z}/{svgeoapifykey}";
  record.url = str(url);
  String key = str(std::string(60, 'k'));
  String out = expandTileUrl(&record, TileRef{20, 0, 0}, key, emptyString());
  EXPECT_EQ(out.length, StringCapacity);
  EXPECT_EQ(out.truncated, 1);
  // The terminator sits at index StringCapacity, so the buffer holds one byte more than the
  // longest text.
  EXPECT_EQ(out.text[StringCapacity], 0);
  std::string expected = ("https://h/" + std::string(200, 'a') + "/202020/" + std::string(60, 'k')).substr(0, 253);
  EXPECT_EQ(text(out), expected);
  // A replacement longer than the whole capacity.
  String big = replaceAllInString(makeString("x{a}y"), makeString("{a}"), str(std::string(253, 'q')));
  // Uncut, the result would be 255 characters; the y after the replacement is lost along with the
  // last q.
  EXPECT_EQ(big.length, StringCapacity);
  EXPECT_EQ(big.truncated, 1);
  EXPECT_EQ(text(big), "x" + std::string(252, 'q'));
}

TEST(BasemapUrl, BuiltInUrlInPreferencesBringsItsRow) {
  Preferences* p = (Preferences*)calloc(1, sizeof(Preferences));
  setDefaultSettings(p);
  // The file writes the URL before the other basemap lines.
  std::string file = "Basemap max zoom: 3\nBasemap URL: " + text(builtInBasemaps[2].url) +
                     "\nBasemap copyright: other\nBasemap min zoom: 1\nBasemap subfolder: mine\n";
  // The max zoom line comes before the URL and the other three after it, yet the built-in row wins
  // over all four.
  parsePreferencesText(p, (const u8*)file.data(), (i64)file.size());
  EXPECT_EQ(p->basemap.maxZoom, builtInBasemaps[2].maxZoom);
  EXPECT_EQ(p->basemap.minZoom, builtInBasemaps[2].minZoom);
  EXPECT_EQ(text(p->basemap.attribution), text(builtInBasemaps[2].attribution));
  EXPECT_EQ(text(p->basemap.subfolder), "vfr");
  EXPECT_EQ(p->basemap.saveAs, 1u);
  free(p);
}

TEST(BasemapUrl, FilePathsAndFolders) {
  BasemapRecord record = {};
  record.subfolder = makeString("naip");
  EXPECT_EQ(text(tileFilePath(&record, TileRef{3, 5, 2})), "Tile Maps/naip/3/5/2.png");
  // A saveAs of 1 changes the extension from .png to .jpg, and an empty subfolder becomes the
  // folder "default".
  record.saveAs = 1;
  record.subfolder = emptyString();
  EXPECT_EQ(text(tileFilePath(&record, TileRef{0, 0, 0})), "Tile Maps/default/0/0/0.jpg");
  const struct {
    const char* folder;
    bool safe;
  } folders[] = {{"naip", true}, {"my maps", true}, {"a.b", true}, {"..", false}, {"a/b", false},
                 {"a\\b", false}, {"x..y", false}, {".", false},   {"a\tb", false}, {"", false}};
  // A single dot inside a name is accepted, but two in a row are refused even in the middle, as
  // are separators, a tab and the empty name.
  for (const auto& f : folders) EXPECT_EQ(isSafeBasemapFolder(stringFromCString(f.folder)), f.safe) << f.folder;
}

TEST(BasemapUrl, FallbackRowsAndZoomCaps) {
  // The fallback choice skips row 2, so choices 2 and 3 mean rows 3 and 4; a choice out of range
  // gives row 0.
  EXPECT_EQ(basemapFallbackRow(0), 0);
  EXPECT_EQ(basemapFallbackRow(1), 1);
  EXPECT_EQ(basemapFallbackRow(2), 3);
  EXPECT_EQ(basemapFallbackRow(3), 4);
  EXPECT_EQ(basemapFallbackRow(99), 0);
  // A copy, so its limits can change without touching the table. A result of &vfr means that the
  // record itself serves the zoom.
  BasemapRecord vfr = builtInBasemaps[2];
  EXPECT_EQ(basemapForZoom(&vfr, 7), &builtInBasemaps[0]);
  EXPECT_EQ(basemapForZoom(&vfr, 8), &vfr);
  vfr.minZoomFallback = 2;
  EXPECT_EQ(basemapForZoom(&vfr, 0), &builtInBasemaps[3]);
  // A min zoom beyond the deepest zoom counts as the deepest.
  vfr.minZoom = 200;
  EXPECT_EQ(basemapForZoom(&vfr, 21), &vfr);
  EXPECT_EQ(basemapForZoom(&vfr, 20), &builtInBasemaps[3]);
}
