/*
 * Turns the editor's drawing into a KMZ archive in memory and hands it to the save queue. The
 * lines become a graph in the caller's scratch area, which the document writer walks into open
 * paths and closed rings; the markers are sorted there too, and their pictures are made behind
 * that list. The document and then the archive are written twice by the same code, first to count
 * bytes and then into a buffer of exactly that size, so both runs must give the same output. The
 * steps share one state block, and a failure status left in it stops the save.
 */
#include "KmzEditor/KmzExport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Foundation/ByteReader.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/DecimalText.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/PlanarGeometry.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Rasteriser.h"
#include "Foundation/Zip.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

// Indexed by colour. The document's icon link takes its name from here while the archive entry
// takes the request's baseName, so the two have to match for a reader to find the picture.
const char* const kmzDotIconNames[KmzColorCount] = {"kmz_dot_red.png",  "kmz_dot_orange.png", "kmz_dot_yellow.png",
                                                    "kmz_dot_aqua.png", "kmz_dot_blue.png",   "kmz_dot_purple.png",
                                                    "kmz_dot_white.png"};
// Indexed like the names above. An entry that is null or not loaded makes the export fail when the
// drawing has a lone point of that colour, and is not looked at otherwise.
FileRequest* kmzDotIconRequests[KmzColorCount];

// Searches the asset table once and keeps the answer: -2 means not searched yet, -1 not found.
// Just the first picture's name is compared, so the others must follow it in icon order.
i32 kmzMarkerImageAsset(u32 icon) {
  static i32 first = -2;
  if (first == -2) {
    first = -1;
    // The bound leaves room for the whole run of marker pictures, so first plus a valid icon stays
    // inside the table.
    for (i32 i = 0; i + (i32)KmzMarkerIconCount <= ImageAssetCount; ++i) {
      if (strcmp(imageAssetNames[i], kmzMarkerImageNames[0]) == 0) first = i;
    }
  }
  if (first < 0 || icon >= KmzMarkerIconCount) return -1;
  return first + (i32)icon;
}

namespace {

enum : u32 {
  StatusMemory = FileStatusAllocationFailed,
  // Besides icons that cannot be made, this also stands for an archive too long for 32 bits and
  // for a second archive pass that does not match the first.
  StatusIcon = FileStatusStringBuildError,
  NoLabel = 0xFFFFFFFFu,
};

struct LabelPlace {
  f32 x, y;  // from the image centre, in half image sizes; x <= -1: none
};
// Indexed by icon, like the table below; the last two icons carry no number.
const LabelPlace numberLabels[KmzMarkerIconCount] = {{0.26666668f, 0.5f}, {0, -0.16666667f}, {0, -0.1f},
                                                     {0.40476f, 0.58333f}, {0, 0.01f},       {0, 0.01f},
                                                     {-1, 0},              {-1, 0}};
// The second icon shows no position. The places were set per picture, so reordering the icons
// means reordering both tables.
const LabelPlace positionLabels[KmzMarkerIconCount] = {{0, -0.5f}, {-1, 0},   {0, -0.6666667f}, {0, -0.33333334f},
                                                       {0, -0.6f}, {0, -0.6f}, {0, -0.6666667f}, {0, -0.6666667f}};

// An icon out of range counts as icon 0. Sorting, numbering, file names and label places all go
// through here, so such a marker is treated as the same kind throughout.
u32 exportIconOf(const KmzMarker& marker) { return marker.icon < KmzMarkerIconCount ? marker.icon : 0; }

// The state of one export. writeKmz sets a few fields and relies on the rest, such as status,
// glyphs and the colour flags, starting as zero.
struct Export {
  const KmzEditor* e;
  const RendererInterface* renderer;
  const Preferences* preferences;
  u8* scratch;
  i64 budget;
  u32 status;
  u32 reporting;  // failures go to the debug ring in the first archive pass only

  // The line graph, in the scratch area.
  Double2* vertices;
  MeshEdge* edges;
  // Line indices grouped by the point they end at; a line appears twice, once for either end.
  u16* incidence;
  // Once buildGraph is done, the end of each point's group in incidence; the group starts where
  // the previous point's ends.
  u32* offsets;
  // Per line, the number of the last ring written over it, 0 for none. walkFrom uses it to
  // recognise a ring it meets again from the other side.
  u16* ringMarks;
  // One bit per line for either direction of travel, cleared as the walks use them up. Both start
  // as the editor's used lines.
  u64 available[2][KmzPoolWords];
  u32 lineCount;
  u32 ringCounter;
  u32 placemarkCounter;

  // Points that are an end of some line; the used points without a bit are the lone ones written
  // as dots.
  u64 onLine[KmzPoolWords];
  bool lineColors[KmzColorCount];
  bool lonePointColors[KmzColorCount];

  u32* markerSlots;  // sorted by kind, then number
  u32 markerCount;
  u8* imageArea;  // what the scratch area has left for a marker icon and its PNG
  i64 imageBudget;
  SdfBatch* glyphs;
};

// 64 flags to a word: index 70 is bit 6 of word 1.
bool isSet(const u64* bits, u32 i) { return (bits[i >> 6] >> (i & 63)) & 1; }
void setBitIn(u64* bits, u32 i) { bits[i >> 6] |= 1ull << (i & 63); }
void clearBitIn(u64* bits, u32 i) { bits[i >> 6] &= ~(1ull << (i & 63)); }

// ---- Coordinates ----------------------------------------------------------------------

// Truncation toward zero, except that a value a hair below a whole step (a
// coordinate that went through map units and back) still counts as the step,
// so a file that is read back and written again comes out the same.
void writeTruncated(f64 value, f64 scale, i64 decimals, ByteWriter* w) {
  // With scale 100000, 12.345678 becomes 1234567.8, is cut to 1234567 and is written with 5
  // decimals as 12.34567. The scale must be ten to the power of decimals.
  f64 scaled = value * scale;
  // Written as a negated comparison so that NaN also ends up as 0, as do values too large for the
  // cast below.
  if (!(std::fabs(scaled) < 9e15)) scaled = 0;
  // The nudge goes away from zero, so 1234566.9999999 becomes 1234567 and its negative becomes
  // -1234567.
  scaled += std::copysign(1e-6, scaled);
  writeFixedPoint((i64)scaled, decimals, w);
}

// Map x counts whole turns of the world with 0 at longitude 0, so a point on a repeated copy of
// the map is brought back: 1.75 leaves 0.75, then -0.25, which is longitude -90. A coordinate that
// is not finite becomes 0.
LngLat lngLatOf(MapPoint p) {
  f64 x = std::isfinite(p.x) ? std::fmod(p.x, 1.0) : 0;
  while (x > 0.5) x -= 1;
  while (x < -0.5) x += 1;
  f64 latitude = std::isfinite(p.y) ? mapYToLatitude(p.y) : 0;
  return LngLat{x * 360, latitude};
}

void writeCoordinate(MapPoint p, f64 scale, i64 decimals, const char* after, ByteWriter* w) {
  LngLat l = lngLatOf(p);
  writeTruncated(l.longitude, scale, decimals, w);
  writeByte(',', w);
  writeTruncated(l.latitude, scale, decimals, w);
  writeCString(after, w);
}

void writeLinePoint(const Export* x, u32 slot, ByteWriter* w) {
  // The blank after the altitude separates this tuple from the next one.
  writeCoordinate(x->e->pointPositions[slot], 100000, 5, ",0 ", w);
}

// ---- Line graph ---------------------------------------------------------------------

HalfEdge reverseOf(HalfEdge h) { return HalfEdge{h.edge, 1 - h.direction}; }
bool sameHalfEdge(HalfEdge a, HalfEdge b) { return a.edge == b.edge && a.direction == b.direction; }
// The point a half edge leads to: endpointB in direction 1, endpointA in direction 0. The point it
// leaves is the arrival of its reverse.
u32 arrivalOf(const Export* x, HalfEdge h) {
  const KmzLine& line = x->e->lines[h.edge];
  return h.direction ? line.endpointB : line.endpointA;
}

// Looks on from the point where current arrives, with the availability bits as they are now, so
// the answer changes as walks clear them.
NextMeshEdge nextEdge(const Export* x, HalfEdge current) {
  PlanarGraph graph = {x->vertices, x->edges};
  const u64* const available[2] = {x->available[0], x->available[1]};
  return findNextMeshEdge(graph, available, x->incidence, x->offsets, current);
}

// Lays the arrays out in the scratch area and fills them. The size check in writeKmz adds up the
// same arrays, so a change here has to be made there as well.
void buildGraph(Export* x) {
  const KmzEditor* e = x->e;
  u8* at = x->scratch;
  x->vertices = (Double2*)at;
  at += sizeof(Double2) * KmzPoolSize;
  x->edges = (MeshEdge*)at;
  at += sizeof(MeshEdge) * KmzPoolSize;
  // The start of offsets is rounded up to 8 bytes; the spare 8 bytes in the size check pay for
  // this.
  at = (u8*)(((uintptr_t)at + 7) & ~(uintptr_t)7);
  x->offsets = (u32*)at;
  at += sizeof(u32) * KmzPoolSize;
  x->incidence = (u16*)at;
  at += sizeof(u16) * 2 * KmzPoolSize;
  x->ringMarks = (u16*)at;
  at += sizeof(u16) * KmzPoolSize;
  // This has to stay the last array, because writeKmz gives everything behind it to the marker
  // icons while the list is still being read.
  x->markerSlots = (u32*)at;
  at += sizeof(u32) * KmzPoolSize;

  for (u32 s = 0; s < KmzPoolSize; ++s) x->vertices[s] = Double2{e->pointPositions[s].x, e->pointPositions[s].y};
  memset(x->offsets, 0, sizeof(u32) * KmzPoolSize);
  x->lineCount = 0;
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    const KmzLine& line = e->lines[l];
    // Unused lines are copied too, so that indices stay those of the editor; the availability bits
    // keep them out of the walks.
    x->edges[l] = MeshEdge{line.endpointA, line.endpointB, line.color};
    if (!isKmzLineUsed(e, l)) continue;
    ++x->lineCount;
    ++x->offsets[line.endpointA];
    ++x->offsets[line.endpointB];
  }
  // Start of each point's group, then its end once the lines are in.
  u32 total = 0;
  for (u32 p = 0; p < KmzPoolSize; ++p) {
    u32 degree = x->offsets[p];
    x->offsets[p] = total;
    total += degree;
  }
  // Storing a line moves its point's offset on by one, so the starts end up as group ends: 0, 1,
  // 3, 4 in the example, where point 2 owns entries 1 and 2.
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    if (!isKmzLineUsed(e, l)) continue;
    const KmzLine& line = e->lines[l];
    x->incidence[x->offsets[line.endpointA]++] = (u16)l;
    x->incidence[x->offsets[line.endpointB]++] = (u16)l;
  }
}

// A pass uses up the availability bits and ring marks, so the black and the coloured pass both
// begin here, in the counting run as well as the writing run.
void startLinePass(Export* x) {
  memset(x->ringMarks, 0, sizeof(u16) * KmzPoolSize);
  // Ring numbers start at 1 because a mark of 0 means that no ring has been written over the line.
  x->ringCounter = 1;
  memcpy(x->available[0], x->e->lineUsed, sizeof x->available[0]);
  memcpy(x->available[1], x->e->lineUsed, sizeof x->available[1]);
}

// Leaves the styleUrl element open; the caller's next text has to begin by closing it.
void writePlacemarkHead(Export* x, const char* styleUrl, ByteWriter* w) {
  writeCString("\t<Placemark id=\"", w);
  writeSignedDecimal(x->placemarkCounter++, w);
  writeCString("\">\n\t\t<styleUrl>", w);
  writeCString(styleUrl, w);
}

// Lines of one colour that end at a point.
u32 sameColorDegree(const Export* x, u32 point, u8 color) {
  u32 begin = point ? x->offsets[point - 1] : 0, count = 0;
  for (u32 i = begin; i < x->offsets[point]; ++i) count += x->e->lines[x->incidence[i]].color == color;
  return count;
}

// Walks one path or ring from a start edge; see the line passes below.
void walkFrom(Export* x, HalfEdge start, const char* styleUrl, ByteWriter* w) {
  // Every walk ends: a walk longer than twice the lines can only circle
  // without reaching its start, and ends as an open path.
  u64 limit = 2ull * x->lineCount + 2;
  // The first loop writes nothing. It follows the graph from start until it either returns to
  // start in the same direction, which makes a ring, or can go no further, and notes on the way
  // whether the ring is new.
  HalfEdge current = start;
  u32 lastMark = x->ringMarks[start.edge];
  bool isNew = lastMark == 0;
  bool closed = false;
  for (u64 steps = 0;; ++steps) {
    NextMeshEdge next = nextEdge(x, current);
    // No way on, or nothing but turning back along the same line, means a dead end; current then
    // holds the last half edge of the walk.
    if (next.candidates == 0 || next.next.edge == current.edge || steps > limit) break;
    if (sameHalfEdge(next.next, start)) {
      closed = true;
      break;
    }
    // A ring was written before when all its lines carry one and the same mark. Marks 3, 3, 3 are
    // the known ring 3 from its other side; 3, 3, 4 or an unmarked line make it a new one.
    u32 mark = x->ringMarks[next.next.edge];
    if (mark == 0) {
      isNew = true;
    } else {
      if (lastMark != 0 && mark != lastMark) isNew = true;
      lastMark = mark;
    }
    current = next.next;
  }

  if (!closed) {
    // A line string from the dead end to the next dead end or branch.
    writePlacemarkHead(x, styleUrl, w);
    writeCString("</styleUrl>\n\t\t<LineString>\n\t\t\t<coordinates>\n\t\t\t\t", w);
    writeLinePoint(x, arrivalOf(x, current), w);
    HalfEdge edge = reverseOf(current);
    while (true) {
      writeLinePoint(x, arrivalOf(x, edge), w);
      // Both directions go, since an open path has no second side to visit and would otherwise be
      // written again in the direction 1 round.
      clearBitIn(x->available[0], edge.edge);
      clearBitIn(x->available[1], edge.edge);
      // A branching point ends the path even when the other lines there
      // have been written from one side only (a ring's): a tail stops at
      // its ring's corner.
      if (sameColorDegree(x, arrivalOf(x, edge), x->e->lines[edge.edge].color) > 2) break;
      NextMeshEdge next = nextEdge(x, edge);
      if (next.candidates != 1) break;
      edge = next.next;
    }
    writeCString("\n\t\t\t</coordinates>\n\t\t</LineString>\n\t</Placemark>\n", w);
    return;
  }

  // A ring: written once as a polygon, passed over silently when it is the
  // same ring seen from its other side.
  if (isNew) {
    writePlacemarkHead(x, styleUrl, w);
    writeCString(
        "</styleUrl>\n\t\t<MultiGeometry>\n\t\t\t<Polygon>\n\t\t\t\t<outerBoundaryIs>\n\t\t\t\t\t<LinearRing>\n"
        "\t\t\t\t\t\t<coordinates>",
        w);
    // The loop below ends by writing this point again, which closes the ring: a triangle gives
    // four tuples, the first equal to the last.
    writeLinePoint(x, arrivalOf(x, start), w);
    x->ringMarks[start.edge] = (u16)x->ringCounter;
  }
  HalfEdge edge = start;
  // start keeps its bit until the loop arrives back at it; clearing it beforehand would take away
  // the line that ends the walk.
  for (u64 steps = 0; steps <= limit; ++steps) {
    NextMeshEdge next = nextEdge(x, edge);
    if (next.candidates == 0) break;
    edge = next.next;
    if (isNew) {
      writeLinePoint(x, arrivalOf(x, edge), w);
      x->ringMarks[edge.edge] = (u16)x->ringCounter;
    }
    // Just the side walked is used up, so the other side is left for a ring that shares this line.
    clearBitIn(x->available[edge.direction], edge.edge);
    if (sameHalfEdge(edge, start)) break;
  }
  if (isNew) {
    writeCString(
        "\n\t\t\t\t\t\t</coordinates>\n\t\t\t\t\t</LinearRing>\n\t\t\t\t</outerBoundaryIs>\n\t\t\t</Polygon>\n"
        "\t\t</MultiGeometry>\n\t</Placemark>\n",
        w);
    ++x->ringCounter;
  }
}

void writeLinePass(Export* x, bool black, ByteWriter* w) {
  startLinePass(x);
  // Two rounds over the lines reach both sides of each one. The bit is tested at the moment its
  // line comes up, because earlier walks may have cleared it.
  for (u32 direction = 0; direction < 2; ++direction) {
    for (u32 l = 0; l < KmzPoolSize; ++l) {
      if (!isSet(x->available[direction], l)) continue;
      const char* style = "#black";
      // Declared outside the branch because style may point into its text while walkFrom runs.
      String colored;
      if (!black) {
        formatCStr(&colored, "#@", kmzColorNames[x->e->lines[l].color < KmzColorCount ? x->e->lines[l].color : 0]);
        style = cString(colored);
      }
      walkFrom(x, HalfEdge{l, direction}, style, w);
    }
  }
}

// ---- The document -----------------------------------------------------------------

void writeHexColor(u32 rgba, ByteWriter* w) {
  // aabbggrr, most significant first: the RGBA word with red in the low byte.
  static const char digits[] = "0123456789abcdef";
  // Leading zeros are kept, giving eight digits: 0xFF0080FF is written ff0080ff, which is full
  // alpha, no blue, half green and full red.
  for (i32 shift = 28; shift >= 0; shift -= 4) writeByte((u8)digits[(rgba >> shift) & 15], w);
}

void writeLineStyles(u32 rgba, const char* width, ByteWriter* w) {
  writeCString("\t\t<LineStyle>\n\t\t\t<color>", w);
  writeHexColor(rgba, w);
  writeCString("</color>\n\t\t\t<width>", w);
  writeCString(width, w);
  // Rings are written as polygons, so they need this second style to show their outline without a
  // filled area.
  writeCString("</width>\n\t\t</LineStyle>\n\t\t<PolyStyle>\n\t\t\t<color>", w);
  writeHexColor(rgba, w);
  writeCString("</color>\n\t\t\t<fill>0</fill>\n\t\t\t<outline>1</outline>\n\t\t</PolyStyle>\n", w);
}

// A marker's number in the file is its place among its kind, not its number in the editor. For
// sorted icons 0, 0, 2, 2, 2 the marker at index 3 gets 2. The document and the archive both ask
// here, which keeps icon links and entry names alike.
u32 numberOfSortedMarker(const Export* x, u32 index) {
  u32 n = 1;
  for (u32 i = index; i > 0 && exportIconOf(x->e->markers[x->markerSlots[i - 1]]) ==
                                   exportIconOf(x->e->markers[x->markerSlots[i]]);
       --i) {
    ++n;
  }
  return n;
}

void writeDocument(Export* x, ByteWriter* w) {
  const KmzEditor* e = x->e;
  // Restarted so that the counting run and the writing run give the same ids, and so the same
  // length.
  x->placemarkCounter = 0;
  writeCString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", w);
  writeCString(
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
      "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<Document>\n"
      "\t<name>doc</name>\n",
      w);
  bool anyLines = false;
  for (u32 c = 0; c < KmzColorCount; ++c) {
    // A colour that has both lines and lone points gets a single style holding both parts, since
    // both refer to it by the colour's name.
    if (!x->lineColors[c] && !x->lonePointColors[c]) continue;
    writeCString("\t<Style id=\"", w);
    writeCString(kmzColorNames[c], w);
    writeCString("\">\n", w);
    if (x->lineColors[c]) {
      anyLines = true;
      writeLineStyles(kmzColorRgba[c], "3", w);
    }
    if (x->lonePointColors[c]) {
      writeCString("\t\t<IconStyle>\n\t\t\t<Icon>\n\t\t\t\t<href>", w);
      writeCString(kmzDotIconNames[c], w);
      writeCString("</href>\n\t\t\t</Icon>\n\t\t\t<scale>0.5</scale>\n\t\t</IconStyle>\n", w);
    }
    writeCString("\t</Style>\n", w);
  }
  if (anyLines) {
    writeCString("\t<Style id=\"black\">\n", w);
    writeLineStyles(OverlayLineOutlineColor, "5", w);
    writeCString("\t</Style>\n", w);
  }

  if (x->lineCount) {
    // The black pass comes first so that the coloured lines follow it in the document. The
    // importer skips lines styled #black, so a file read back does not hold them twice.
    writeLinePass(x, true, w);
    writeLinePass(x, false, w);
  }

  // Slot 0 is not a point, so the search starts at 1.
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (!isKmzPointUsed(e, s) || isSet(x->onLine, s)) continue;
    String style;
    formatCStr(&style, "#@", kmzColorNames[e->pointColors[s] < KmzColorCount ? e->pointColors[s] : 0]);
    writePlacemarkHead(x, cString(style), w);
    writeCString("</styleUrl>\n\t\t<Point>\n\t\t\t<coordinates>", w);
    writeCoordinate(e->pointPositions[s], 1000000, 6, ",0 ", w);
    writeCString("\n\t\t\t</coordinates>\n\t\t</Point>\n\t</Placemark>\n", w);
  }

  for (u32 i = 0; i < x->markerCount; ++i) {
    u32 slot = x->markerSlots[i];
    const KmzMarker& marker = e->markers[slot];
    String label;
    // Each marker needs its own style, as its picture has its own number and position printed on
    // it. The label begins with the kind's name, by which the importer recognises a marker.
    formatCStrInt(&label, "@@", kmzMarkerIconNames[exportIconOf(marker)], numberOfSortedMarker(x, i));
    writeCString("\t<Style id=\"", w);
    writeStringRef(&label, w);
    writeCString("\">\n\t\t<IconStyle>\n\t\t\t<Icon>\n\t\t\t\t<href>", w);
    writeStringRef(&label, w);
    writeCString(
        ".png</href>\n\t\t\t</Icon>\n\t\t\t<scale>2.75</scale>\n\t\t\t<hotSpot x=\"0.5\" y=\"0.5\" "
        "xunits=\"fraction\" yunits=\"fraction\"/>\n\t\t</IconStyle>\n\t</Style>\n\t<Placemark id=\"",
        w);
    writeSignedDecimal(slot, w);
    writeCString("\">\n\t\t<styleUrl>#", w);
    writeStringRef(&label, w);
    writeCString("</styleUrl>\n\t\t<Point>\n\t\t\t<coordinates>\n\t\t\t\t", w);
    writeCoordinate(marker.position, 100000, 5, ",0\n\t\t\t</coordinates>\n\t\t</Point>\n\t</Placemark>\n", w);
  }
  writeCString("</Document>\n</kml>", w);
}

// ---- Icons ----------------------------------------------------------------------

void reportFailure(Export* x, const String& line) {
  // Set in both archive passes, while the message goes out in the first alone.
  x->status = StatusIcon;
  if (!x->reporting) return;
  String text = line;
  appendCString(&text, "\n");
  appendStringToDebugOutput(&text);
}

void drawLabel(Export* x, const String& text, LabelPlace place, const TextStyle& style, u8* pixels, i32 width,
               i32 height, i32 stride) {
  const ImageAsset& atlas = x->renderer->imageAssets[0];
  // Without a usable font the icon is kept without its text; this does not count as a failure.
  if (!x->renderer->fontMetrics || !atlas.pixels || atlas.channels != 1) return;
  // Allocated for the first label and used again for the later ones; writeKmz frees it.
  if (!x->glyphs) {
    x->glyphs = (SdfBatch*)osAllocatePages(sizeof(SdfBatch));
    if (!x->glyphs) {
      x->status = StatusMemory;
      return;
    }
  }
  x->glyphs->glyphCount = 0;
  f32 halfWidth = (f32)width / 2, halfHeight = (f32)height / 2;
  // A place of (0, -0.5) in an image of 100 by 100 becomes the point (50, 25).
  DrawPoint point = {place.x * halfWidth + halfWidth, place.y * halfHeight + halfHeight};
  DrawRect crop = {0, (f32)width, 0, (f32)height};
  TextLayoutResult layout;
  layoutStringText(&layout, text, AnchorCentre, point, NoDepth, &crop, &style, 0, 0, DrawPoint{0, 0},
                   x->renderer->fontMetrics, x->glyphs, nullptr, halfWidth, halfHeight);
  SdfFontImage font = {atlas.pixels, (i32)atlas.width, (i32)atlas.height, (i32)atlas.rowStride};
  rasterizeTextQuadsToImage(x->glyphs->vertices, x->glyphs->glyphCount, pixels, width, height, stride, font,
                            SdfFontMetrics{(u8)SdfOnEdgeValue, (u8)SdfFalloffTexels});
}

// The marker's icon as a PNG in the scratch area; false (and a failure
// reported) when it cannot be made.
bool makeMarkerIcon(Export* x, const KmzMarker& marker, u32 number, Span* png) {
  u32 icon = exportIconOf(marker);
  i32 index = kmzMarkerImageAsset(icon);
  const ImageAsset* asset = index >= 0 ? &x->renderer->imageAssets[index] : nullptr;
  if (!asset || asset->loadState != FileStatusSuccess || !asset->pixels) {
    String line;
    formatCStrStr(&line, "Image Asset @ can't be outputted: @", kmzMarkerImageNames[icon],
                  fileResultToString(asset ? (u32)asset->loadState : FileStatusNotFound));
    reportFailure(x, line);
    return false;
  }
  i64 rowBytes = (i64)asset->width * asset->channels;
  i64 pixelBytes = rowBytes * asset->height;
  // Checked before the copy below, which would otherwise run past the scratch area.
  if (pixelBytes > x->imageBudget || asset->channels < 1 || asset->channels > 4) {
    String line;
    formatCStr(&line, "Image Asset @ is too big", kmzMarkerImageNames[icon]);
    reportFailure(x, line);
    return false;
  }
  // The rows are copied without the padding of the asset's stride. Labels are drawn on this copy,
  // so the shared picture stays clean for the next marker.
  u8* pixels = x->imageArea;
  for (u32 row = 0; row < asset->height; ++row) {
    memcpy(pixels + row * rowBytes, asset->pixels + (u64)row * asset->rowStride, (size_t)rowBytes);
  }
  i32 width = (i32)asset->width, height = (i32)asset->height;
  if (asset->channels == 4) {
    LabelPlace position = positionLabels[icon];
    if (position.x > -1) {
      LngLat l = lngLatOf(marker.position);
      String text;
      formatStrStr(&text, "@\n@", formatLatitude(l.latitude, x->preferences->latLngFormat),
                   formatLongitude(l.longitude, x->preferences->latLngFormat));
      TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, (f32)height / 6.1f, 0.0255f, 0};
      drawLabel(x, text, position, style, pixels, width, height, (i32)rowBytes);
    }
    LabelPlace numberPlace = numberLabels[icon];
    if (numberPlace.x > -1) {
      TextStyle style = {TextOnLightColor, NoOutlineColor, TextSelectionColor, (f32)height / 5, 0, 0};
      drawLabel(x, stringFromInteger(number), numberPlace, style, pixels, width, height, (i32)rowBytes);
    }
  }
  // The PNG goes right behind the pixels it is made from, so both together must fit the budget.
  // The span returned is overwritten by the next marker's icon.
  ByteWriter out = makeByteWriter(pixels + pixelBytes, x->imageBudget - pixelBytes);
  String error;
  writePng(&error, pixels, width, (u32)height, 1, asset->channels, (i32)asset->channels, &out);
  if (error.length || out.overflow) {
    String line;
    formatCStr(&line, "Image Asset @ is too big", kmzMarkerImageNames[icon]);
    reportFailure(x, line);
    return false;
  }
  *png = Span{out.buffer, out.position};
  return true;
}

struct Archive {
  i32 entryCount;
  i64 directoryBytes;
};

void addEntry(Archive* archive, const String& name, const u8* data, u64 size, ByteWriter* w) {
  ZipEntryRecord record;
  writeZipFileEntry(&record, 0, &name, data, size, nullptr, w);
  ++archive->entryCount;
  // A central directory record has 46 fixed bytes and then the name, so doc.kml takes 53. The
  // counting pass needs this sum because it has no headers to read back.
  archive->directoryBytes += 46 + name.length;
}

// Entries one after another, then one central record per entry made from
// its local header as written, then the end record.
void writeArchive(Export* x, const u8* document, u64 documentSize, ByteWriter* w) {
  const KmzEditor* e = x->e;
  Archive archive = {};
  addEntry(&archive, makeString("doc.kml"), document, documentSize, w);
  for (u32 c = 0; c < KmzColorCount; ++c) {
    if (!x->lonePointColors[c]) continue;
    FileRequest* request = kmzDotIconRequests[c];
    u32 status = request ? fileRequestStatus(request) : FileStatusNotYetProcessed;
    if (status != FileStatusSuccess) {
      String line;
      formatCStrStr(&line, "Image File @ can't be outputted: @", kmzDotIconNames[c], fileResultToString(status));
      reportFailure(x, line);
      // The pass goes on without the entry so that further failures are reported too; the status
      // already rules out saving.
      continue;
    }
    addEntry(&archive, request->baseName, request->data + request->reserve, request->fileSize, w);
  }
  for (u32 i = 0; i < x->markerCount; ++i) {
    const KmzMarker& marker = e->markers[x->markerSlots[i]];
    u32 number = numberOfSortedMarker(x, i);
    Span png;
    if (!makeMarkerIcon(x, marker, number, &png)) continue;
    String name;
    formatCStrInt(&name, "@@.png", kmzMarkerIconNames[exportIconOf(marker)], number);
    addEntry(&archive, name, png.data, (u64)png.length, w);
  }

  i64 directoryStart = w->position;
  if (!w->buffer) {
    w->position += archive.directoryBytes;
  } else if (!w->overflow) {
    // A local header has 30 fixed bytes, then the name, the extra field and the data, so the sizes
    // it states lead to the next one. The end is the position saved above, as the writer moves on
    // while records are added.
    for (i64 at = 0; at + 30 <= directoryStart;) {
      const u8* header = w->buffer + at;
      ZipEntryRecord record = {};
      record.method = loadU16Le(header + 8);
      record.crc32 = loadU32Le(header + 14);
      record.compressedSize = loadU32Le(header + 18);
      record.uncompressedSize = loadU32Le(header + 22);
      u16 nameLength = loadU16Le(header + 26);
      record.name = stringFromBytes(header + 30, nameLength);
      record.localHeaderOffset = at;
      writeZipCentralDirectoryEntry(&record, w);
      at += 30 + nameLength + loadU16Le(header + 28) + record.compressedSize;
    }
  }
  writeZipEndOfCentralDirectory(archive.entryCount, directoryStart, w);
}

}  // namespace

void writeKmz(const KmzEditor* editor, String path, SaveQueue* saveQueue, SaveResult* result,
              const RendererInterface* renderer, u8* scratch, i64 budget, const Preferences* preferences) {
  memset(result, 0, sizeof *result);
  Export* x = (Export*)osAllocatePages(sizeof(Export));
  // The arrays of buildGraph in bytes, plus 8 for its alignment.
  i64 graphBytes = (i64)(sizeof(Double2) + sizeof(MeshEdge) + sizeof(u32) + 2 * sizeof(u16) + sizeof(u16) +
                         sizeof(u32)) * KmzPoolSize + 8;
  if (!x || !scratch || budget < graphBytes) {
    osFreePages(x);
    storeStatus(&result->status, StatusMemory);
    return;
  }
  x->e = editor;
  x->renderer = renderer;
  x->preferences = preferences;
  x->scratch = scratch;
  x->budget = budget;

  // Has to come before the search for lone points, which relies on onLine being complete.
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    if (!isKmzLineUsed(editor, l)) continue;
    const KmzLine& line = editor->lines[l];
    if (line.color < KmzColorCount) x->lineColors[line.color] = true;
    setBitIn(x->onLine, line.endpointA);
    setBitIn(x->onLine, line.endpointB);
  }
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (isKmzPointUsed(editor, s) && !isSet(x->onLine, s) && editor->pointColors[s] < KmzColorCount) {
      x->lonePointColors[editor->pointColors[s]] = true;
    }
  }
  // Also places markerSlots, so the marker list can be filled only after this.
  buildGraph(x);
  x->markerCount = 0;
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (isKmzMarkerUsed(editor, s)) x->markerSlots[x->markerCount++] = s;
  }
  // The kind is in the upper 32 bits of the key and the number in the lower, so icon 1 number 9
  // comes before icon 2 number 1. Equal keys fall back to the slot, which keeps the order fixed.
  std::sort(x->markerSlots, x->markerSlots + x->markerCount, [editor](u32 a, u32 b) {
    u64 ka = (u64)exportIconOf(editor->markers[a]) << 32 | editor->markers[a].number;
    u64 kb = (u64)exportIconOf(editor->markers[b]) << 32 | editor->markers[b].number;
    return ka != kb ? ka < kb : a < b;
  });

  ByteWriter counter = makeCountingWriter();
  writeDocument(x, &counter);
  u8* document = (u8*)osAllocatePages((u64)counter.position);
  u8* archive = nullptr;
  i64 archiveSize = 0;
  if (!document) {
    x->status = StatusMemory;
  } else {
    ByteWriter text = makeByteWriter(document, counter.position);
    writeDocument(x, &text);
    // The graph is done with: the icons use the area behind the marker list.
    x->imageArea = (u8*)(x->markerSlots + KmzPoolSize);
    // Cannot be negative: the arrays up to here are covered by the check of budget against
    // graphBytes.
    x->imageBudget = budget - (x->imageArea - scratch);

    x->reporting = 1;
    ByteWriter measure = makeCountingWriter();
    writeArchive(x, document, (u64)text.position, &measure);
    x->reporting = 0;
    archiveSize = measure.position;
    if (archiveSize > 0xFFFFFFFFll) x->status = StatusIcon;
    // The second pass is skipped after any failure, so no partial archive reaches the queue.
    if (x->status == 0) {
      archive = (u8*)osAllocatePages((u64)archiveSize);
      if (!archive) x->status = StatusMemory;
    }
    if (archive) {
      ByteWriter zip = makeByteWriter(archive, archiveSize);
      writeArchive(x, document, (u64)text.position, &zip);
      // The lengths agree only if both passes made the same entries, so a difference is treated as
      // a failure.
      if (zip.overflow || zip.position != archiveSize) x->status = StatusIcon;
    }
  }
  // Read out before the state block is freed.
  u32 status = x->status;
  osFreePages(document);
  osFreePages(x->glyphs);
  osFreePages(x);
  if (status != 0) {
    osFreePages(archive);
    storeStatus(&result->status, status);
    return;
  }
  // From here the archive buffer belongs to the save, except when the queue turns it down as full.
  queueFileSave(&path, "application/vnd.google-earth.zip", archive, (u32)archiveSize, (u32)archiveSize, 1,
                SaveModeOverwrite, saveQueue, result);
  // A full queue leaves the buffer here.
  if (saveResultStatus(result) == FileStatusTooManyOpenFiles) osFreePages(archive);
}
