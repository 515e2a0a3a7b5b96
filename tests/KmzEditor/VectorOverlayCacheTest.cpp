// The overlay cache: written, read back and written again to the same bytes;
// read by an independent python3 struct reader; previews checked by pngcheck
// and PIL; cut and damaged files refused whole.
#include <cmath>
#include <cstring>

#include "Foundation/ByteWriter.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "OverlayTestSupport.h"

namespace {

// Runs the writer twice over the same overlay: the counting pass stores nothing and only yields
// the size, and the second pass fills a buffer of exactly that size. If the passes disagreed by a
// byte, the overflow or position check would fail, so the writer's output must depend on nothing
// but the overlay and the time.
std::vector<u8> writeCache(const VectorOverlay* o, u64 time) {
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(o, &counter, time);
  std::vector<u8> bytes((size_t)counter.position);
  ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
  writeVectorOverlayCache(o, &w, time);
  EXPECT_FALSE(w.overflow);
  EXPECT_EQ(w.position, counter.position);
  return bytes;
}

// The range constructor carries zero bytes over, which building the string from a C pointer would
// cut at the first one.
void writeFile(const ScratchFolder& folder, const std::string& name, const std::vector<u8>& bytes) {
  folder.write(name, std::string(bytes.begin(), bytes.end()));
}

// An overlay with every kind of record: a KMZ of two icon styles (one icon
// missing), named markers, a styled line and a holed, filled polygon.
void makeKmz(const ScratchFolder& folder) {
  // An ASSERT needs a function returning void and, when it fails, leaves only this helper; the
  // calling test goes on and then trips over the absent lake.kmz. The archive holds pin.png but
  // not gone.png, which is what produces the warning the tests look for.
  ASSERT_EQ(folder.python(R"PY(
import zipfile
from PIL import Image
img = Image.new("RGBA", (8, 12), (255, 0, 0, 255))
img.save("pin.png")
kml = ('<kml><Document><Style id="pin"><IconStyle><scale>2</scale><Icon><href>pin.png</href></Icon></IconStyle>'
       '<LineStyle><color>ff00ffff</color><width>2</width></LineStyle><PolyStyle><color>8000ff00</color></PolyStyle>'
       '</Style><Style id="gone"><IconStyle><Icon><href>gone.png</href></Icon></IconStyle></Style>'
       '<Placemark><name>Alpha &amp; Co</name><styleUrl>#pin</styleUrl><Point><coordinates>7.5,46.5</coordinates>'
       '</Point></Placemark><Placemark><name>Beta</name><styleUrl>#gone</styleUrl><Point><coordinates>7.6,46.6'
       '</coordinates></Point></Placemark><Placemark><styleUrl>#pin</styleUrl><LineString><coordinates>7.4,46.4 '
       '7.7,46.5 7.8,46.7</coordinates></LineString></Placemark><Placemark><styleUrl>#pin</styleUrl><Polygon>'
       '<outerBoundaryIs><LinearRing><coordinates>7.4,46.6 7.5,46.6 7.5,46.7 7.4,46.7 7.4,46.6</coordinates>'
       '</LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>7.42,46.62 7.44,46.62 7.44,46.64 '
       '7.42,46.62</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark></Document></kml>')
with zipfile.ZipFile("lake.kmz", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("doc.kml", kml)
    z.write("pin.png", "pin.png")
)PY"),
            0);
}

TEST(VectorOverlayCache, WrittenReadAndWrittenAgainToTheSameBytes) {
  ScratchFolder folder;
  makeKmz(folder);
  std::vector<u8> kmz = folder.read("lake.kmz");
  OverlayBox parsed;
  clearVectorOverlay(parsed.o);
  ASSERT_EQ(str(parseKmz(kmz.data(), kmz.size(), parsed.o)), "");
  ASSERT_EQ(str(parsed->warning), "Could not find gone.png in the .kmz");
  // The time is larger than 32 bits can hold, so a truncated field would show up in the comparison
  // of source times below.
  std::vector<u8> first = writeCache(parsed.o, 13400000000000ull);
  // Writing the same overlay twice must give the same bytes, preview image included; the
  // comparison after reading back rests on this.
  EXPECT_EQ(first, writeCache(parsed.o, 13400000000000ull));

  OverlayBox read;
  ASSERT_EQ(str(readVectorOverlayCache(first.data(), first.size(), read.o)), "");
  EXPECT_EQ(read->markerCount, 2);
  EXPECT_EQ(read->segmentCount, parsed->segmentCount);
  EXPECT_EQ(read->triangleCount, parsed->triangleCount);
  // Only pin.png, 8 x 12, adds pixels; the icon that was not found has a record but contributes
  // none.
  EXPECT_EQ(read->iconPixelCount, 8 * 12);
  EXPECT_EQ(str(read->markers[0].name), "Alpha & Co");
  EXPECT_EQ(str(read->warning), "Could not find gone.png in the .kmz");
  EXPECT_EQ(read->icons[0].state, (u32)OverlayIconLoaded);
  // Texture slots belong to a running session, so an icon comes out of the cache with its pixels
  // loaded and slot 0, ready to be given a slot later.
  EXPECT_EQ(read->icons[0].textureSlot, 0u);
  // Writing what was read proves that the reader dropped or altered nothing the writer stores,
  // even in fields not compared one by one here.
  EXPECT_EQ(first, writeCache(read.o, 13400000000000ull));
  EXPECT_EQ(readVectorOverlayCacheSourceTime(first.data(), first.size()), 13400000000000ull);

  // An independent reader of the same layout, and the preview as PIL sees it.
  writeFile(folder, "lake.kmzbin", first);
  // The format string begins with "<", so fields are little-endian and unpadded: the header is 8 +
  // 7 * 4 + 1 = 37 bytes, then W bytes of warning. Markers take 29 bytes plus the name, styles 18,
  // icons 20 plus the address, then 4 bytes per pixel, 16 per vertex, 40 per segment and 10 per
  // triangle. A 4-byte length and the preview PNG close the file, and the assert allows no byte
  // after them. A layout change in the writer must be repeated here.
  ASSERT_EQ(folder.python(R"PY(
import io, struct
from PIL import Image
b = open("lake.kmzbin", "rb").read()
time, M, S, I, P, V, L, T, W = struct.unpack_from("<QIIIIIIIB", b, 0)
at = 37 + W
out = ["%d %d %d %d %d %d %d %s" % (M, S, I, P, V, L, T, b[37:at].decode())]
for m in range(M):
    style, x, y, d, n = struct.unpack_from("<BdddI", b, at); at += 29
    out.append("%d %.17g %.17g %s" % (style, x, y, b[at:at + n].decode())); at += n
at += 18 * S
for i in range(I):
    first, w, h, n = struct.unpack_from("<QIII", b, at); at += 20 + n
at += 4 * P + 16 * V + 40 * L + 10 * T
n, = struct.unpack_from("<I", b, at); at += 4
assert at + n == len(b)
img = Image.open(io.BytesIO(b[at:at + n]))
out.append("%s %dx%d %s" % (img.mode, img.size[0], img.size[1], img.getpixel((0, 0))))
open("python.txt", "w").write("\n".join(out) + "\n")
open("preview.png", "wb").write(b[at:at + n])
)PY"),
            0);
  EXPECT_EQ(folder.run("pngcheck -q preview.png > /dev/null"), 0);
  std::vector<u8> text = folder.read("python.txt");
  char expected[512];
  // Seventeen significant digits identify a double exactly, so comparing text also compares the
  // marker coordinates bit for bit. The literal 96 is the 8 x 12 icon. The pixel at the preview's
  // top left corner is plain background, the same colour an empty overlay gives everywhere.
  snprintf(expected, sizeof expected,
           "2 %d %d 96 %d %d %d Could not find gone.png in the .kmz\n%d %.17g %.17g Alpha & Co\n%d %.17g %.17g Beta\n"
           "RGBA 64x64 (48, 48, 48, 255)\n",
           read->styleCount, read->iconCount, read->vertexCount, read->segmentCount, read->triangleCount,
           read->markers[0].style, read->markers[0].x, read->markers[0].y, read->markers[1].style, read->markers[1].x,
           read->markers[1].y);
  EXPECT_EQ(std::string(text.begin(), text.end()), expected);

  u64 offset = 0, size = 0;
  // The search finds the preview from the layout alone, without filling an overlay, and its range
  // must reach exactly to the end of the file.
  ASSERT_TRUE(findVectorOverlayCachePreview(first.data(), first.size(), &offset, &size));
  EXPECT_EQ(offset + size, first.size());
}

TEST(VectorOverlayCache, AnEmptyOverlayIsItsHeaderAndABackgroundPreview) {
  ScratchFolder folder;
  OverlayBox o;
  // The box is used as constructed, with nothing parsed into it, so the file has no warning and no
  // records.
  std::vector<u8> bytes = writeCache(o.o, 1);
  u32 previewLength;
  // With no warning and no records, the preview length follows the 37-byte header directly, and
  // the PNG starts at 41. The copy by memcpy is needed because offset 37 is not aligned for a u32.
  memcpy(&previewLength, bytes.data() + 37, 4);
  EXPECT_EQ(bytes.size(), 41u + previewLength);
  writeFile(folder, "preview.png", std::vector<u8>(bytes.begin() + 41, bytes.end()));
  ASSERT_EQ(folder.python(R"PY(
from PIL import Image
img = Image.open("preview.png")
assert img.mode == "RGBA" and img.size == (64, 64)
assert set(img.getdata()) == {(48, 48, 48, 255)}
)PY"),
            0);
}

// Each case damages a sound file one way; the reader refuses it whole and the
// preview search agrees where the layout is broken.
TEST(VectorOverlayCache, CutAndDamagedFilesAreRefused) {
  // The smallest overlay with one record of each kind: one marker with a one-letter name, its
  // style and icon, and a triangular ring. The ring's fourth point repeats the first, which leaves
  // three vertices, three segments and one triangle.
  OverlayBox o;
  const char* kml = "<kml><Style id=\"s\"><IconStyle><Icon><href>a.png</href></Icon></IconStyle></Style>"
                    "<Placemark><name>P</name><styleUrl>#s</styleUrl><Point><coordinates>1,1</coordinates></Point>"
                    "</Placemark><Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0"
                    "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></kml>";
  parseKmlText(kml, o.o);
  // Parsing the text alone brings no image, so a 2 x 2 icon is declared by hand. Its four pixels
  // put 16 bytes into the file, which the offsets below count on.
  o->icons[0].state = OverlayIconLoaded;
  o->icons[0].width = o->icons[0].height = 2;
  o->iconPixelCount = 4;
  std::vector<u8> sound = writeCache(o.o, 5);
  // The offsets below hold only if the ring became exactly one triangle, so this stops the test
  // before any byte is patched in the wrong place.
  ASSERT_EQ(o->triangleCount, 1);
  // Offsets in the sound file: header 37, one marker of 29 + 1, one style of
  // 18, one icon of 20 + 5, four pixels, three vertices, three segments, one
  // triangle.
  const size_t marker = 37, style = marker + 30, icon = style + 18, pixels = icon + 25, vertices = pixels + 16,
               segments = vertices + 48, triangle = segments + 120, preview = triangle + 10;
  // The vector is taken by value, so each case patches its own copy and the sound bytes stay as
  // they are for the next one.
  auto put32 = [](std::vector<u8> b, size_t at, u32 v) {
    memcpy(b.data() + at, &v, 4);
    return b;
  };
  auto put8 = [](std::vector<u8> b, size_t at, u8 v) {
    b[at] = v;
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<u8>(sound.begin(), sound.begin() + (long)n); };
  f64 nan = NAN;
  // A vertex is two doubles, so 16 bytes past the first vertex is the first coordinate of the
  // second one.
  std::vector<u8> nanVertex = sound;
  memcpy(nanVertex.data() + vertices + 16, &nan, 8);
  // The preview flag is true where only a value inside a record is bad, since the lengths still
  // add up and the search can walk past it. For example, icon + 8 is the width: 3 x 2 needs six
  // pixels where the file has four, yet no record moves. The last case is the reverse: the
  // preview's length is there but its bytes are not, so the overlay still reads while the search
  // finds nothing.
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    const char* result;
    bool preview;
  } cases[] = {
      {"36 bytes", cut(36), "Truncated file", false},
      {"2,001 markers", put32(sound, 8, 2001), "Corrupted file", false},
      {"a pixel count past the pool", put32(sound, 20, 5780001), "Corrupted file", false},
      {"warning past the end", put8(cut(40), 36, 10), "Truncated file", false},
      {"last triangle cut short", cut(triangle + 9), "Truncated file", false},
      {"marker name past the end", put32(sound, marker + 25, 100000), "Truncated file", false},
      {"marker style index past the styles", put8(sound, marker, 1), "Corrupted file", true},
      {"icon index past the icons", put32(sound, style, 3), "Corrupted file", true},
      {"icon pixels past the pool", put32(sound, icon + 8, 3), "Corrupted file", true},
      {"triangle corner past the vertices", put8(sound, triangle, 3), "Corrupted file", true},
      {"a vertex that is not a number", nanVertex, "Corrupted file", true},
      {"no preview", cut(preview + 4), "", false},
  };
  for (const Case& c : cases) {
    OverlayBox read;
    EXPECT_EQ(str(readVectorOverlayCache(c.bytes.data(), c.bytes.size(), read.o)), c.result) << c.name;
    // A refused file must leave no partly filled overlay behind, even when the damage lies in the
    // last records and the earlier ones were sound.
    if (*c.result) {
      EXPECT_EQ(read->markerCount + read->vertexCount + read->triangleCount + read->segmentCount, 0) << c.name;
    }
    u64 offset, size;
    EXPECT_EQ(findVectorOverlayCachePreview(c.bytes.data(), c.bytes.size(), &offset, &size), c.preview) << c.name;
  }
}

TEST(VectorOverlayCache, LongNamesKeepTheRecordsAligned) {
  OverlayBox o;
  // The markers have no names and keep style 0 although there are no styles, which the reader is
  // expected to accept.
  o->markerCount = 2;
  o->markers[0].x = o->markers[1].x = 0.1;
  o->markers[1].y = 0.2;
  // With empty names each marker is exactly 29 bytes, of which the last four, from offset 25, are
  // the name length replaced below.
  std::vector<u8> bytes = writeCache(o.o, 0);
  // The first marker's name grows to 300 bytes in the file.
  std::vector<u8> longer(bytes.begin(), bytes.begin() + 37 + 25);
  u32 n = 300;
  longer.insert(longer.end(), (u8*)&n, (u8*)&n + 4);
  longer.insert(longer.end(), 300, 'a');
  // Copying resumes at the second marker, 37 + 29 bytes into the original, so everything after the
  // longer name is unchanged but shifted by 300.
  longer.insert(longer.end(), bytes.begin() + 37 + 29, bytes.end());
  OverlayBox read;
  ASSERT_EQ(str(readVectorOverlayCache(longer.data(), longer.size(), read.o)), "");
  // In memory the name is cut to 253 bytes, but the reader must still step over all 300 in the
  // file. Stepping over only what it kept would start the second marker 47 bytes early, and its y
  // would not come out as 0.2.
  EXPECT_EQ(read->markers[0].name.length, 253);
  EXPECT_EQ(read->markers[1].y, 0.2);
}

}  // namespace
