// A marker's typed position: two texts of any bytes (UTF-8 or not, overlong,
// "nan", "1e999", degrees, minutes and seconds) and the marker's present
// hemispheres. A position is taken only when both texts are finite angles
// within the map, and then it is a finite map point on the map.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  u8 flags = data[0];
  size_t split = data[1] % (size - 1);
  const u8* text = data + 2;
  size_t length = size - 2;
  if (split > length) split = length;
  String latitude = stringFromBytes(text, (i64)(split < 253 ? split : 253));
  size_t rest = length - split;
  String longitude = stringFromBytes(text + split, (i64)(rest < 253 ? rest : 253));
  f64 currentLatitude = flags & 1 ? -10.0 : 10.0, currentLongitude = flags & 2 ? -20.0 : 20.0;
  MarkerPositionEntry entry = parseMarkerPositionEntry(latitude, longitude, currentLatitude, currentLongitude);
  if (entry.failedField > 2) abort();
  if (entry.failedField == 0) {
    MapPoint p = entry.position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) abort();
    if (std::fabs(p.x) > 0.5 || std::fabs(p.y) > 0.5000001) abort();
  }
  // The renamed names stay within a String and keep their extension.
  String renamed = renamedFileName(latitude, ".kmz");
  if (latitude.length && (renamed.length < 4 || memcmp(renamed.text + renamed.length - 4, ".kmz", 4) != 0)) abort();
  return 0;
}
