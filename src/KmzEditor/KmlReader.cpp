/*
 * Turns a KML document into an overlay of markers, line segments and filled triangles, reading the
 * text twice. The style pass files line, poly and marker styles and style maps into tables. The
 * maps are then resolved, and the placemark pass looks the finished styles up while it builds
 * geometry, so styles may stand after the placemarks that use them. Both passes feed XML tokens to
 * start, text and end handlers that share one state block, whose context says which element is
 * being read. An overlay must be cleared before its first document and finished after its last.
 */
#include "KmzEditor/KmlReader.h"

#include <cmath>
#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/PlanarGeometry.h"
#include "Foundation/PolygonHoles.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Triangulation.h"
#include "Foundation/XmlTokenizer.h"
#include "OsLayer/OsLayer.h"
#include "SourceCommon/Renderer/Palette.h"

namespace {

// A stored style map also takes one line slot and one poly slot, so these three tables fill up
// together. What does not fit is left out but still counted in the totals.
enum : i32 {
  LineStyleCapacity = 50,
  PolyStyleCapacity = 30,
  StyleMapCapacity = 20,
  HrefBufferBytes = 1000,
};

// A single value, not a stack: the end handlers name the context to go back to. Style to StyleMap
// belong to the style pass, Placemark onwards to the placemark pass. Ending a pass in anything but
// ContextNone makes runPass report the document as cut short.
enum Context : i32 {
  ContextNone,
  ContextStyle,
  ContextIconStyle,
  ContextIcon,
  ContextLineStyle,
  ContextPolyStyle,
  ContextStyleMap,
  ContextPlacemark,
  ContextPoint,
  ContextLineString,
  ContextLinearRing,
  ContextPolygon,
  ContextInnerBoundary,
  ContextInnerRing,
  // A placemark's own Style, read in the placemark pass.
  ContextOwnStyle,
  ContextOwnLineStyle,
  ContextOwnPolyStyle,
};

// Several entries may share an id; lookups run through the whole table, so the last match wins.
struct LineStyle {
  String id;
  u32 color;
  f32 width;
};

// A fill of 0 means outline only; any other value means filled with color.
struct PolyStyle {
  String id;
  u32 color;
  u32 fill;
};

// The urls are kept in document order without looking at the pair's key, and only firstUrl is
// followed when the maps are resolved.
struct StyleMap {
  String id;
  String firstUrl;
  String secondUrl;
};

// Running totals: everything offered to a table, stored or not.
struct Totals {
  // The vertices total includes the two header slots that each inner ring reserves, because they
  // use up the same capacity.
  u64 markerStyles, lineStyles, polyStyles, markers, segments, vertices;
};

// The style tables and totals live through both passes, while resetPassState renews the fields
// that belong to one pass. The pending records collect an element's values and are copied to their
// place at its end tag.
struct KmlState {
  VectorOverlay* overlay;
  Totals totals;
  LineStyle lineStyles[LineStyleCapacity];
  i32 lineStyleCount;
  PolyStyle polyStyles[PolyStyleCapacity];
  i32 polyStyleCount;
  StyleMap styleMaps[StyleMapCapacity];
  i32 styleMapCount;

  Context context;
  // Where the end of an Icon returns to.
  Context beforeIcon;
  // Given to each sub-style when that sub-style starts.
  String styleId;
  OverlayMarkerStyle pendingMarkerStyle;
  LineStyle pendingLineStyle;
  PolyStyle pendingPolyStyle;
  StyleMap pendingStyleMap;
  String placemarkStyleUrl;

  // The line or ring being read.
  u32 segmentColor;
  f32 segmentWidth;
  // The polygon being read.
  i32 polygonFirst;  // -1 when no polygon is open
  // Vertices stored for the outer ring so far; once holes are bridged in, the length of the joined
  // ring.
  i32 outerCount;
  i32 innerSlot;        // index of the current inner ring's first reserved slot, -1 none
  u32 polygonOverflow;  // a vertex or reserved slot did not fit: the polygon is dropped

  // Rebuilt for each polygon that gets triangles.
  KdTree tree;
  u32 textIsCdata;  // of the text token being handled

  // A Style inside a Placemark is that placemark's alone. Before the
  // placemark's geometry, as KML orders them, the placemark pass reads its
  // line and polygon rules itself, and they take no room in the tables, which
  // a file that gives every placemark its own style would fill. After the
  // geometry it is filed in the tables under an id no document can write
  // (XML has no U+0001), made from the placemark's number, which both passes
  // count alike.
  i32 placemarkNumber;
  u32 inPlacemark;
  u32 placemarkGeometryStarted;  // style pass: the placemark's own rules are read in the placemark pass until then
  u32 ownStyleFiled;             // style pass: the Style being read goes into the tables
  String placemarkInlineId;
  LineStyle ownLineStyle, pendingOwnLineStyle;
  PolyStyle ownPolyStyle, pendingOwnPolyStyle;
  // The own styles above hold values of the current placemark only while these are set; each new
  // Placemark clears them.
  u32 hasOwnLineStyle, hasOwnPolyStyle;

  KmlLinks* links;  // where a NetworkLink's address goes; null: nowhere
  u32 inNetworkLink;
};

// Placemark 12 gets U+0001 followed by "12".
String inlineStyleId(i32 placemarkNumber) {
  String id = makeString("\x01");
  appendString(&id, stringFromInteger(placemarkNumber));
  return id;
}

// Exact, case-sensitive comparison; the length test comes first so that a mere prefix does not
// match and memcmp stays inside the span.
bool spanIs(XmlSpan s, const char* text) {
  size_t n = strlen(text);
  return (size_t)s.length == n && memcmp(s.data, text, n) == 0;
}

// The elements that begin a placemark's geometry for the placemark pass.
bool isGeometryElement(XmlSpan e) {
  return spanIs(e, "Point") || spanIs(e, "LineString") || spanIs(e, "LinearRing") || spanIs(e, "Polygon");
}

bool isXmlSpace(u8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The span without the XML white space around it.
XmlSpan trimmed(XmlSpan s) {
  while (s.length > 0 && isXmlSpace(s.data[0])) s.data++, s.length--;
  while (s.length > 0 && isXmlSpace(s.data[s.length - 1])) s.length--;
  return s;
}

// cdata: the span is a CDATA section's, which holds no entities.
String decodedText(XmlSpan s, u32 cdata) {
  u8 buffer[HrefBufferBytes];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  XmlToken text = {};
  text.name = s;
  text.cdata = cdata;
  writeXmlTokenText(&text, &w);
  return stringFromWriterText(&w);
}

// A style reference: trimmed, then without its first character (the '#').
String styleUrlOf(XmlSpan text) {
  XmlSpan s = trimmed(text);
  if (s.length == 0) return emptyString();
  return stringFromBytes(s.data + 1, s.length - 1);
}

// The digits are taken as one hexadecimal number, so KML's aabbggrr order is kept: ff0000ff,
// opaque red, becomes 0xff0000ff.
u32 readColor(XmlSpan s) {
  i64 cursor = 0;
  skipWhitespace(s.data, &cursor, s.length);
  return (u32)parseHex(s.data, &cursor, s.length, OverlayUnreadableColor);
}

// Widths, scales and hot spots; one too large for a double reads as 0 like
// any other unusable number.
f64 readNumber(XmlSpan s) {
  i64 cursor = 0;
  skipWhitespace(s.data, &cursor, s.length);
  f64 value = parseDouble(s.data, &cursor, s.length, 0);
  // Callers narrow the result to a 32-bit float, whose largest value is about 3.4e38; the bound
  // keeps that conversion in range.
  return std::isfinite(value) && std::fabs(value) < 1e30 ? value : 0;
}

i64 readInteger(XmlSpan s) {
  i64 cursor = 0;
  skipWhitespace(s.data, &cursor, s.length);
  return parseInteger(s.data, &cursor, s.length, 0);
}

// Units of 1 mean a fraction of the icon and 0 means pixels, so 0.5 and 0.5 put the hot spot at
// the icon's centre.
OverlayMarkerStyle defaultMarkerStyle() {
  OverlayMarkerStyle s = {};
  s.scale = 1.0f;
  s.hotSpotX = s.hotSpotY = 0.5f;
  s.hotSpotXUnits = s.hotSpotYUnits = 1;
  return s;
}

// Leaves the style tables and totals alone, since the placemark pass needs what the style pass
// filed there.
void resetPassState(KmlState* k) {
  k->context = ContextNone;
  k->beforeIcon = ContextNone;
  k->styleId = emptyString();
  k->placemarkStyleUrl = emptyString();
  k->pendingMarkerStyle = defaultMarkerStyle();
  k->pendingLineStyle = LineStyle{emptyString(), OverlayDefaultLineColor, 3.0f};
  k->pendingPolyStyle = PolyStyle{emptyString(), OverlayDefaultFillColor, 1};
  k->pendingStyleMap = StyleMap{};
  k->polygonFirst = -1;
  k->innerSlot = -1;
  k->polygonOverflow = 0;
  // Both passes must count from 0, or a placemark's inline id in the second pass would not match
  // the one its style was filed under.
  k->placemarkNumber = 0;
  k->inPlacemark = 0;
  k->placemarkGeometryStarted = 0;
  k->ownStyleFiled = 1;
  k->placemarkInlineId = emptyString();
  k->hasOwnLineStyle = k->hasOwnPolyStyle = 0;
  k->inNetworkLink = 0;
}

// A full table keeps its earlier entries and drops the new one; callers do the counting for the
// capacity message.
void appendLineStyle(KmlState* k, const LineStyle& style) {
  if (k->lineStyleCount < LineStyleCapacity) k->lineStyles[k->lineStyleCount++] = style;
}

void appendPolyStyle(KmlState* k, const PolyStyle& style) {
  if (k->polyStyleCount < PolyStyleCapacity) k->polyStyles[k->polyStyleCount++] = style;
}

// Keeps one icon entry per distinct href: styles that show the same picture share an index, and
// only a new href takes a slot.
void registerIcon(KmlState* k, XmlSpan text) {
  VectorOverlay* o = k->overlay;
  String href = decodedText(trimmed(text), k->textIsCdata);
  for (i32 i = 0; i < o->iconCount; ++i) {
    if (stringsEqual(o->icons[i].href, href)) {
      k->pendingMarkerStyle.icon = i;
      return;
    }
  }
  if (o->iconCount >= VectorOverlayIconCapacity) return;
  OverlayIcon* icon = &o->icons[o->iconCount];
  *icon = OverlayIcon{};
  icon->state = OverlayIconPending;
  icon->href = href;
  k->pendingMarkerStyle.icon = o->iconCount++;
}

void styleStart(KmlState* k, XmlSpan e) {
  bool inMap = k->context == ContextStyleMap;
  if (spanIs(e, "LineStyle")) {
    // Sub-styles inside a StyleMap must not move the context, or styleText would stop collecting
    // the map's styleUrl texts.
    if (inMap) return;
    k->context = ContextLineStyle;
    // The id can be copied already here because the attributes of the enclosing Style arrive
    // before its children.
    k->pendingLineStyle = LineStyle{k->styleId, OverlayDefaultLineColor, 3.0f};
  } else if (spanIs(e, "IconStyle")) {
    if (inMap) return;
    k->context = ContextIconStyle;
    k->pendingMarkerStyle.id = k->styleId;
  } else if (spanIs(e, "Icon")) {
    // Icon also occurs outside IconStyle, for instance in overlays, so the context to return to
    // has to be remembered.
    k->beforeIcon = k->context;
    k->context = ContextIcon;
  } else if (spanIs(e, "PolyStyle")) {
    if (inMap) return;
    k->context = ContextPolyStyle;
    k->pendingPolyStyle = PolyStyle{k->styleId, OverlayDefaultFillColor, 1};
  } else if (spanIs(e, "StyleMap")) {
    k->context = ContextStyleMap;
    // These defaults become the map's own line and poly entries at its end tag, and they stay in
    // force if firstUrl matches no stored style.
    k->pendingPolyStyle = PolyStyle{emptyString(), OverlayDefaultFillColor, 1};
    k->pendingLineStyle = LineStyle{emptyString(), OverlayDefaultLineColor, 3.0f};
    k->pendingStyleMap = StyleMap{};
  } else if (spanIs(e, "Style") || spanIs(e, "gx:CascadingStyle")) {
    if (inMap) return;
    // A Style without an id of its own must not file its sub-styles under
    // the previous Style's id.
    k->context = ContextStyle;
    k->styleId = k->inPlacemark ? inlineStyleId(k->placemarkNumber) : emptyString();
    // Shared styles go into the tables. A placemark's own line and poly rules do so only when its
    // geometry came first, because the placemark pass would then meet them too late.
    k->ownStyleFiled = !k->inPlacemark || k->placemarkGeometryStarted;
  } else if (spanIs(e, "Placemark")) {
    k->placemarkNumber++;
    k->inPlacemark = 1;
    k->placemarkGeometryStarted = 0;
  } else if (k->inPlacemark && isGeometryElement(e)) {
    k->placemarkGeometryStarted = 1;
  }
}

void styleAttribute(KmlState* k, const XmlToken* t) {
  XmlSpan name = t->name, value = t->value;
  if (k->context == ContextIconStyle) {
    if (spanIs(name, "x") || spanIs(name, "y")) {
      f32 v = (f32)readNumber(value);
      if (spanIs(name, "x")) {
        k->pendingMarkerStyle.hotSpotX = v;
      } else {
        k->pendingMarkerStyle.hotSpotY = v;
      }
    } else if (spanIs(name, "xunits") || spanIs(name, "yunits")) {
      u32* units = spanIs(name, "xunits") ? &k->pendingMarkerStyle.hotSpotXUnits : &k->pendingMarkerStyle.hotSpotYUnits;
      // Other units, such as insetPixels, leave the value as it was.
      if (spanIs(value, "pixels")) *units = 0;
      if (spanIs(value, "fraction")) *units = 1;
    }
    return;
  }
  // Inside a placemark the id attribute is ignored: the style must keep its inline id, the only
  // one the placemark pass looks for. Cascading styles carry theirs as kml:id.
  if (k->context == ContextStyle && !k->inPlacemark && (spanIs(name, "id") || spanIs(name, "kml:id"))) {
    k->styleId = stringFromBytes(value.data, value.length);
  } else if (spanIs(name, "id") && spanIs(t->element, "StyleMap")) {
    k->pendingStyleMap.id = stringFromBytes(value.data, value.length);
  }
}

void styleText(KmlState* k, XmlSpan e, XmlSpan text) {
  switch (k->context) {
    case ContextLineStyle:
      if (spanIs(e, "color")) k->pendingLineStyle.color = readColor(text);
      if (spanIs(e, "width")) k->pendingLineStyle.width = (f32)readNumber(text);
      break;
    case ContextPolyStyle:
      if (spanIs(e, "color")) k->pendingPolyStyle.color = readColor(text);
      if (spanIs(e, "fill")) k->pendingPolyStyle.fill = (u32)readInteger(text);
      break;
    case ContextIconStyle:
      if (spanIs(e, "scale")) k->pendingMarkerStyle.scale = (f32)readNumber(text);
      break;
    case ContextIcon:
      if (spanIs(e, "href")) registerIcon(k, text);
      break;
    case ContextStyleMap:
      if (spanIs(e, "styleUrl")) {
        String url = styleUrlOf(text);
        // With "#normal" and then "#highlight", firstUrl becomes "normal" and secondUrl
        // "highlight". An empty url leaves its place free for the next one, and a third is
        // ignored.
        if (k->pendingStyleMap.firstUrl.length == 0) {
          k->pendingStyleMap.firstUrl = url;
        } else if (k->pendingStyleMap.secondUrl.length == 0) {
          k->pendingStyleMap.secondUrl = url;
        }
      }
      break;
    default:
      break;
  }
}

void styleEnd(KmlState* k, XmlSpan e) {
  VectorOverlay* o = k->overlay;
  bool inMap = k->context == ContextStyleMap;
  if (spanIs(e, "IconStyle")) {
    if (inMap) return;
    // Filed without asking ownStyleFiled: the placemark pass does not read IconStyle itself, so a
    // placemark's own marker style can only be found here, by its inline id.
    if (o->styleCount < VectorOverlayStyleCapacity) o->styles[o->styleCount++] = k->pendingMarkerStyle;
    k->totals.markerStyles++;
    k->pendingMarkerStyle = defaultMarkerStyle();
    // There is no need to return to ContextStyle: a sibling sub-style may start from ContextNone
    // and still finds its id in styleId, which lasts until the next Style.
    k->context = ContextNone;
  } else if (spanIs(e, "Icon")) {
    if (k->context == ContextIcon) k->context = k->beforeIcon;
  } else if (spanIs(e, "LineStyle")) {
    if (inMap) return;
    if (k->ownStyleFiled) {
      appendLineStyle(k, k->pendingLineStyle);
      k->totals.lineStyles++;
    }
    k->context = ContextNone;
  } else if (spanIs(e, "PolyStyle")) {
    if (inMap) return;
    if (k->ownStyleFiled) {
      appendPolyStyle(k, k->pendingPolyStyle);
      k->totals.polyStyles++;
    }
    k->context = ContextNone;
  } else if (spanIs(e, "StyleMap")) {
    // A map is stored only if all three tables have room, since resolveStyleMaps writes the line
    // and poly values into the entries added here and needs them to exist.
    if (k->lineStyleCount < LineStyleCapacity && k->styleMapCount < StyleMapCapacity &&
        k->polyStyleCount < PolyStyleCapacity) {
      k->styleMaps[k->styleMapCount++] = k->pendingStyleMap;
      LineStyle line = k->pendingLineStyle;
      line.id = k->pendingStyleMap.id;
      appendLineStyle(k, line);
      PolyStyle poly = k->pendingPolyStyle;
      poly.id = k->pendingStyleMap.id;
      appendPolyStyle(k, poly);
    }
    k->totals.lineStyles++;
    k->totals.polyStyles++;
    k->pendingStyleMap = StyleMap{};
    k->context = ContextNone;
  } else if (spanIs(e, "Style") || spanIs(e, "gx:CascadingStyle")) {
    // A Style holding none of the handled sub-elements must not leave the
    // pass inside it (which would end it as a truncated file).
    if (k->context == ContextStyle) k->context = ContextNone;
    k->ownStyleFiled = 1;
  } else if (spanIs(e, "Placemark")) {
    k->inPlacemark = 0;
  }
}

// Has to run between the passes: a map may precede the styles it names, and placemarks look styles
// up by the map's id. Marker styles are copied under that id, while the line and poly entries
// filed with the map are overwritten in place. Maps go in document order, so one that names an
// earlier map finds that map already resolved.
void resolveStyleMaps(KmlState* k) {
  VectorOverlay* o = k->overlay;
  for (i32 m = 0; m < k->styleMapCount; ++m) {
    const StyleMap& map = k->styleMaps[m];
    for (i32 s = 0; s < o->styleCount; ++s) {
      if (!stringsEqual(o->styles[s].id, map.firstUrl)) continue;
      if (o->styleCount < VectorOverlayStyleCapacity) {
        o->styles[o->styleCount] = o->styles[s];
        o->styles[o->styleCount].id = map.id;
        o->styleCount++;
      }
      k->totals.markerStyles++;
    }
    const LineStyle* lineSource = nullptr;
    for (i32 s = 0; s < k->lineStyleCount; ++s) {
      if (stringsEqual(k->lineStyles[s].id, map.firstUrl)) lineSource = &k->lineStyles[s];
    }
    if (lineSource) {
      // Copied first, because the loop below writes into the same table that lineSource points
      // into.
      LineStyle source = *lineSource;
      for (i32 s = 0; s < k->lineStyleCount; ++s) {
        if (!stringsEqual(k->lineStyles[s].id, map.id)) continue;
        k->lineStyles[s].color = source.color;
        k->lineStyles[s].width = source.width;
      }
    }
    const PolyStyle* polySource = nullptr;
    for (i32 s = 0; s < k->polyStyleCount; ++s) {
      if (stringsEqual(k->polyStyles[s].id, map.firstUrl)) polySource = &k->polyStyles[s];
    }
    if (polySource) {
      u32 color = polySource->color;
      for (i32 s = 0; s < k->polyStyleCount; ++s) {
        if (stringsEqual(k->polyStyles[s].id, map.id)) k->polyStyles[s].color = color;
      }
    }
  }
}

// Reverses vertices [from, to).
void reverseVertices(MapPoint* v, i64 from, i64 to) {
  // For [2, 5) this swaps 2 with 4 and leaves 3; a range of one vertex or none is left as it is.
  for (i64 a = from, b = to - 1; a < b; ++a, --b) {
    MapPoint t = v[a];
    v[a] = v[b];
    v[b] = t;
  }
}

// An inner ring sits in the vertex array behind two header slots, and the second slot's first
// bytes hold its vertex count. The count is copied with memcpy because the slot's type is a point,
// not an integer.
u32 ringCountAt(const MapPoint* v, i64 slot) {
  u32 count;
  memcpy(&count, &v[slot + 1], sizeof count);
  return count;
}

// The whole slot is cleared first so that the bytes after the count do not keep old vertex data.
void setRingCountAt(MapPoint* v, i64 slot, u32 count) {
  MapPoint cleared = {0, 0};
  v[slot + 1] = cleared;
  memcpy(&v[slot + 1], &count, sizeof count);
}

// The first warning stays; later ones, the capacity message included, give way to it.
void setWarningOnce(VectorOverlay* o, const char* text) {
  if (o->warning.length == 0) o->warning = makeString(text);
}

// Joins the holes into the outer ring through their closest vertex pairs,
// then fills and triangulates the polygon.
void assemblePolygon(KmlState* k) {
  VectorOverlay* o = k->overlay;
  MapPoint* v = o->vertices;
  i64 first = k->polygonFirst;
  // A polygon is assembled once: a broken document's second end tag must not
  // drop vertices that the first one's triangles already point at.
  if (first < 0) return;
  k->polygonFirst = -1;
  if (k->polygonOverflow || first > o->vertexCount) {
    // Part of it did not fit: drop its vertices so no ring is left half-built.
    if (first <= o->vertexCount) o->vertexCount = (i32)first;
    return;
  }
  i64 outer = k->outerCount;
  // Every hole's header must count vertices that are there; a ring a broken
  // document left unclosed drops the whole polygon rather than be read past.
  bool whole = outer >= 0 && first + outer <= o->vertexCount;
  // p steps from header to header. With first 10 and an outer ring of 4, the first header is at 14
  // and 15; a hole of 3 then fills 16 to 18 and the next header begins at 19.
  for (i64 p = first + outer; whole && p < o->vertexCount;) {
    i64 count = p + 2 <= o->vertexCount ? ringCountAt(v, p) : -1;
    if (count < 0 || count > o->vertexCount - p - 2) whole = false;
    else p += 2 + count;
  }
  if (!whole) {
    o->vertexCount = (i32)first;
    return;
  }
  // Points are handed to the geometry functions through this cast and copied back with memcpy, so
  // MapPoint and Double2 must keep the same layout of two doubles.
  Double2* points = (Double2*)v;
  // The outer ring is made clockwise and each hole the opposite, whatever order the document used,
  // so that the joined ring keeps the filled area on one side.
  if (!isPolygonClockwise(points + first, (i32)outer)) reverseVertices(v, first, first + outer);
  for (i64 p = first + outer; p + 2 <= o->vertexCount;) {
    i64 count = ringCountAt(v, p);
    if (isPolygonClockwise(points + p + 2, (i32)count)) reverseVertices(v, p + 2, p + 2 + count);
    p += 2 + count;
  }

  u32 fillColor = 0;
  bool filled = true;
  // The shared style, then the placemark's own, which overrides it.
  auto take = [&](const PolyStyle& style) {
    filled = style.fill != 0;
    fillColor = filled ? style.color : 0;
  };
  for (const String* id : {&k->placemarkStyleUrl, &k->placemarkInlineId}) {
    for (i32 s = 0; s < k->polyStyleCount; ++s) {
      if (stringsEqual(k->polyStyles[s].id, *id)) take(k->polyStyles[s]);
    }
  }
  if (k->hasOwnPolyStyle) take(k->ownPolyStyle);

  // Holes without vertices only take room and are dropped; the rest are
  // bridged into the outer ring, which then takes their place. The joined
  // ring serves only the triangles: a polygon that will have none keeps its
  // outer ring alone, and is spared the joining, whose cost grows with the
  // square of the holes in a row.
  i64 holeCount = 0, joinedLength = outer;
  for (i64 p = first + outer; p + 2 <= o->vertexCount; p += 2 + ringCountAt(v, p)) {
    if (ringCountAt(v, p) > 0) {
      holeCount++;
      joinedLength += 2 + ringCountAt(v, p);
    }
  }
  // Tested on the position in the overlay's whole vertex array as well as on the polygon's size,
  // because triangles refer to vertices by their absolute index.
  bool tooLarge = first + joinedLength >= KdTreeSlots || joinedLength > KdTreeMaxPoints;
  // A simple ring of n vertices gives n - 2 triangles, so the joined ring of 9 needs room for 7.
  bool triangles = filled && outer > 0 && joinedLength >= 3 &&
                   (i64)o->triangleCount - 2 + joinedLength < VectorOverlayTriangleCapacity;
  if (holeCount == 0 || !triangles || tooLarge) {
    o->vertexCount = (i32)(first + outer);
  } else {
    // Counts the header slots too. Each hole's two headers match the two vertices its bridge adds,
    // so the joined ring fits both the scratch ring and the polygon's old place in the vertex
    // array.
    i64 pointCount = o->vertexCount - first;
    i64 workBytes = polygonHolesScratchBytes(pointCount, holeCount);
    // One allocation holds three parts in this order: the hole list, the joined ring and the
    // working memory for the bridging.
    i64 bytes = holeCount * (i64)sizeof(PolygonRing) + pointCount * (i64)sizeof(Double2) + workBytes;
    u8* scratch = (u8*)osAllocatePages((u64)bytes);
    if (!scratch) {
      setWarningOnce(o, "Memory allocation failed");
      o->vertexCount = (i32)first;
      return;
    }
    PolygonRing* holes = (PolygonRing*)scratch;
    Double2* ring = (Double2*)(scratch + holeCount * (i64)sizeof(PolygonRing));
    i64 h = 0;
    for (i64 p = first + outer; p + 2 <= o->vertexCount; p += 2 + ringCountAt(v, p)) {
      if (ringCountAt(v, p) > 0) holes[h++] = PolygonRing{p + 2, ringCountAt(v, p)};
    }
    i64 length = bridgePolygonHoles((const Double2*)v, PolygonRing{first, outer}, holes, holeCount, ring,
                                    (u8*)(ring + pointCount), workBytes);
    // A result of 0 or less leaves the outer ring unjoined; either way the next vertexCount drops
    // the separate holes.
    if (length > 0) {
      memcpy(v + first, ring, (size_t)length * sizeof(Double2));
      outer = length;
    }
    o->vertexCount = (i32)(first + outer);
    osFreePages(scratch);
  }
  k->outerCount = (i32)outer;

  // The outline needs nothing more: addTuple has already stored its segments.
  if (!filled) return;
  i64 end = o->vertexCount;
  if (outer < 3) return;
  i64 limit = (i64)o->triangleCount - 2 + (end - first);
  // Without room for the full number of triangles the polygon gets none, rather than a part of its
  // area.
  if (limit >= VectorOverlayTriangleCapacity) return;
  if (tooLarge || end >= KdTreeSlots || end - first > KdTreeMaxPoints) {
    // Triangle corners are 16-bit indices: the polygon stays an outline.
    setWarningOnce(o, "More vertices than allowed");
    return;
  }
  buildKdTree(points, (i32)end, &k->tree, (i32)first);
  i32 before = o->triangleCount;
  i32 after = triangulatePolygon(points, (i32)end, 1, (u16*)o->triangles, before, (i32)limit, (i32)first, &k->tree);
  // Only the triangles really made are coloured, which may be fewer than limit allows.
  for (i32 t = before; t < after; ++t) o->triangleColors[t] = fillColor;
  o->triangleCount = after;
}

// Runs when a line or ring starts, and addTuple copies the result into each segment. The styleUrl
// and own Style must therefore come before the geometry to take effect. With no matching style the
// width is 1, whereas a LineStyle that gives no width has 3.
void segmentStyleLookup(KmlState* k) {
  k->segmentColor = OverlayDefaultLineColor;
  k->segmentWidth = 1.0f;
  // The shared style, then the placemark's own, which overrides it.
  for (const String* id : {&k->placemarkStyleUrl, &k->placemarkInlineId}) {
    // A placemark without a styleUrl must not pick up styles that were filed without an id.
    if (id->length == 0) continue;
    for (i32 s = 0; s < k->lineStyleCount; ++s) {
      if (!stringsEqual(k->lineStyles[s].id, *id)) continue;
      k->segmentColor = k->lineStyles[s].color;
      k->segmentWidth = k->lineStyles[s].width;
    }
  }
  if (k->hasOwnLineStyle) {
    k->segmentColor = k->ownLineStyle.color;
    k->segmentWidth = k->ownLineStyle.width;
  }
}

void placemarkStart(KmlState* k, XmlSpan e) {
  VectorOverlay* o = k->overlay;
  if (spanIs(e, "Placemark")) {
    k->context = ContextPlacemark;
    k->placemarkNumber++;
    k->placemarkInlineId = inlineStyleId(k->placemarkNumber);
    k->hasOwnLineStyle = k->hasOwnPolyStyle = 0;
  } else if (k->context == ContextPlacemark && (spanIs(e, "Style") || spanIs(e, "gx:CascadingStyle"))) {
    k->context = ContextOwnStyle;
  } else if (k->context == ContextOwnStyle && spanIs(e, "LineStyle")) {
    k->context = ContextOwnLineStyle;
    k->pendingOwnLineStyle = LineStyle{emptyString(), OverlayDefaultLineColor, 3.0f};
  } else if (k->context == ContextOwnStyle && spanIs(e, "PolyStyle")) {
    k->context = ContextOwnPolyStyle;
    k->pendingOwnPolyStyle = PolyStyle{emptyString(), OverlayDefaultFillColor, 1};
  } else if (k->context == ContextOwnStyle || k->context == ContextOwnLineStyle ||
             k->context == ContextOwnPolyStyle) {
    // Nothing inside a Style begins a geometry.
  } else if (spanIs(e, "Point")) {
    k->context = ContextPoint;
  } else if (spanIs(e, "LineString")) {
    k->context = ContextLineString;
    segmentStyleLookup(k);
  } else if (spanIs(e, "LinearRing")) {
    segmentStyleLookup(k);
    if (k->context == ContextInnerBoundary) {
      k->totals.vertices += 2;
      // The two header slots are reserved before the ring's vertices arrive, with a count of 0
      // that addTuple raises for each one stored.
      if (o->vertexCount + 2 <= VectorOverlayVertexCapacity) {
        k->innerSlot = o->vertexCount;
        o->vertices[k->innerSlot] = MapPoint{0, 0};
        setRingCountAt(o->vertices, k->innerSlot, 0);
        o->vertexCount += 2;
      } else {
        k->innerSlot = -1;
        k->polygonOverflow = 1;
      }
      k->context = ContextInnerRing;
    } else {
      k->context = ContextLinearRing;
    }
  } else if (spanIs(e, "Polygon")) {
    k->context = ContextPolygon;
    // The polygon's vertices run from here to the end of the array, so dropping it only takes
    // setting vertexCount back to this value.
    k->polygonFirst = o->vertexCount;
    k->outerCount = 0;
    k->innerSlot = -1;
    k->polygonOverflow = 0;
  } else if (spanIs(e, "innerBoundaryIs")) {
    k->context = ContextInnerBoundary;
  } else if (spanIs(e, "NetworkLink")) {
    k->inNetworkLink = 1;
  }
}

void addTuple(KmlState* k, MapPoint p, bool first, MapPoint previous) {
  VectorOverlay* o = k->overlay;
  switch (k->context) {
    case ContextPoint:
      if (o->markerCount < VectorOverlayMarkerCapacity) {
        // Name and styleUrl were written into this slot before the Point came; raising the count
        // is what makes the marker real.
        OverlayMarker* m = &o->markers[o->markerCount++];
        m->x = p.x;
        m->y = p.y;
        // The placemark's own marker style, if it was filed, replaces the one chosen by styleUrl.
        for (i32 s = 0; s < o->styleCount; ++s) {
          if (stringsEqual(o->styles[s].id, k->placemarkInlineId)) m->style = s;
        }
      }
      k->totals.markers++;
      break;
    case ContextLineString:
    case ContextLinearRing:
    case ContextInnerRing:
      // The first position only starts the line. A closed ring repeats it at the end, so each
      // corner is stored once: the five tuples of a square give four segments and four vertices.
      if (first) break;
      if (o->segmentCount < VectorOverlaySegmentCapacity) {
        o->segments[o->segmentCount++] = OverlaySegment{previous.x, previous.y, p.x, p.y, k->segmentColor, k->segmentWidth};
      }
      k->totals.segments++;
      if (k->context == ContextLineString) break;
      k->totals.vertices++;
      // After one vertex fails to fit, the rest of the polygon is only counted, and
      // assemblePolygon discards what was stored.
      if (o->vertexCount < VectorOverlayVertexCapacity && !k->polygonOverflow) {
        o->vertices[o->vertexCount++] = p;
        if (k->context == ContextLinearRing) {
          k->outerCount++;
        } else if (k->innerSlot >= 0) {
          setRingCountAt(o->vertices, k->innerSlot, ringCountAt(o->vertices, k->innerSlot) + 1);
        }
      } else {
        k->polygonOverflow = 1;
      }
      break;
    default:
      break;
  }
}

// Reads "longitude,latitude" with an optional altitude, which is parsed only to move past it.
// White space around the commas is accepted.
void readCoordinates(KmlState* k, XmlSpan text) {
  const u8* s = text.data;
  i64 length = text.length, cursor = 0;
  bool first = true;
  MapPoint previous = {0, 0};
  while (cursor < length) {
    i64 start = cursor;
    skipWhitespace(s, &cursor, length);
    if (cursor >= length) break;
    f64 longitude = parseDouble(s, &cursor, length, NAN);
    skipWhitespace(s, &cursor, length);
    if (cursor < length && s[cursor] == ',') cursor++;
    skipWhitespace(s, &cursor, length);
    f64 latitude = parseDouble(s, &cursor, length, NAN);
    skipWhitespace(s, &cursor, length);
    if (cursor < length) {
      if (s[cursor] == ',') {
        cursor++;
        skipWhitespace(s, &cursor, length);
        parseDouble(s, &cursor, length, NAN);
        skipWhitespace(s, &cursor, length);
        if (cursor < length && s[cursor] == ',') cursor++;
      }
      skipWhitespace(s, &cursor, length);
    }
    // Text that is not a number must still be passed over.
    if (cursor == start) cursor++;
    // The y value is the Mercator projection scaled to the map's width: 0 at the equator and about
    // 0.5 at 85.05 degrees. Beyond 90 degrees, say at 100, the tangent is negative and its
    // logarithm is not a number, so the tuple is left out below.
    MapPoint p = {longitudeToMapX(longitude, 0), std::log(std::tan(latitude * Pi / 360 + Pi / 4)) / (2 * Pi)};
    // Unusable positions (no number, a pole) are left out: nothing downstream
    // can draw or store them.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    // Skipped tuples do not reach this point, so a line runs straight from the last usable
    // position to the next one, and the first usable position is the one that starts it.
    addTuple(k, p, first, previous);
    first = false;
    previous = p;
  }
}

void placemarkText(KmlState* k, XmlSpan e, XmlSpan text) {
  VectorOverlay* o = k->overlay;
  if (k->context == ContextOwnLineStyle) {
    if (spanIs(e, "color")) k->pendingOwnLineStyle.color = readColor(text);
    if (spanIs(e, "width")) k->pendingOwnLineStyle.width = (f32)readNumber(text);
    return;
  }
  if (k->context == ContextOwnPolyStyle) {
    if (spanIs(e, "color")) k->pendingOwnPolyStyle.color = readColor(text);
    if (spanIs(e, "fill")) k->pendingOwnPolyStyle.fill = (u32)readInteger(text);
    return;
  }
  // Other text inside an own Style, such as an icon's href, must not be taken for a name or a
  // link.
  if (k->context == ContextOwnStyle) return;
  if (spanIs(e, "name")) {
    // Only a name directly in a Placemark counts, not that of a folder. It goes into the slot
    // after the last marker, which stays uncounted until a Point claims it.
    if (k->context != ContextPlacemark || o->markerCount >= VectorOverlayMarkerCapacity) return;
    OverlayMarker* m = &o->markers[o->markerCount];
    m->name = decodedText(text, k->textIsCdata);
    m->nearestMarkerDistance = 1.0;
  } else if (spanIs(e, "styleUrl")) {
    k->placemarkStyleUrl = styleUrlOf(text);
    if (o->styleCount == 0 || o->markerCount >= VectorOverlayMarkerCapacity) return;
    OverlayMarker* m = &o->markers[o->markerCount];
    m->styleUrl = k->placemarkStyleUrl;
    for (i32 s = 0; s < o->styleCount; ++s) {
      if (stringsEqual(o->styles[s].id, k->placemarkStyleUrl)) {
        m->style = s;
        // Marker styles take the first match, unlike line and poly styles, where the last one
        // counts.
        break;
      }
    }
  } else if (spanIs(e, "href")) {
    // Addresses past the capacity are only counted, and without a links record they are ignored.
    if (k->inNetworkLink && k->links && k->links->count < KmlLinkCapacity) {
      k->links->hrefs[k->links->count++] = decodedText(trimmed(text), k->textIsCdata);
    } else if (k->inNetworkLink && k->links) {
      k->links->beyondCapacity++;
    }
  } else if (spanIs(e, "coordinates")) {
    if (k->context == ContextPoint || k->context == ContextLineString || k->context == ContextLinearRing ||
        k->context == ContextInnerRing) {
      readCoordinates(k, text);
    }
  }
}

void placemarkEnd(KmlState* k, XmlSpan e) {
  if (k->context == ContextOwnLineStyle && spanIs(e, "LineStyle")) {
    k->ownLineStyle = k->pendingOwnLineStyle;
    k->hasOwnLineStyle = 1;
    k->context = ContextOwnStyle;
  } else if (k->context == ContextOwnPolyStyle && spanIs(e, "PolyStyle")) {
    k->ownPolyStyle = k->pendingOwnPolyStyle;
    k->hasOwnPolyStyle = 1;
    k->context = ContextOwnStyle;
  } else if (k->context == ContextOwnStyle && (spanIs(e, "Style") || spanIs(e, "gx:CascadingStyle"))) {
    // Back to the placemark, so that a name or geometry after the Style is still read.
    k->context = ContextPlacemark;
  } else if (k->context == ContextOwnStyle || k->context == ContextOwnLineStyle ||
             k->context == ContextOwnPolyStyle) {
    // The end of something else inside the Style.
  } else if (spanIs(e, "Point") || spanIs(e, "LineString")) {
    k->context = ContextNone;
  } else if (spanIs(e, "LinearRing")) {
    // The end of an outer ring leaves the context alone; the next innerBoundaryIs, or the end of
    // the Polygon or Placemark, moves it on.
    if (k->context == ContextInnerRing) {
      k->context = ContextInnerBoundary;
      k->innerSlot = -1;
    }
  } else if (spanIs(e, "Placemark")) {
    // Cleared so that the next placemark does not inherit this one's styles.
    k->placemarkStyleUrl = emptyString();
    k->placemarkInlineId = emptyString();
    k->context = ContextNone;
  } else if (spanIs(e, "Polygon")) {
    assemblePolygon(k);
    k->context = ContextNone;
  } else if (spanIs(e, "NetworkLink")) {
    k->inNetworkLink = 0;
  }
}

// One pass over the document; false when it ended inside an open element.
bool runPass(KmlState* k, const u8* text, u64 length, bool stylePass) {
  // Without this, the placemark pass would start with the style pass's placemark number and
  // contexts.
  resetPassState(k);
  XmlParser parser = makeXmlParser(text, (i64)length);
  XmlToken token;
  for (;;) {
    readNextXmlToken(&token, &parser);
    if (token.kind == XmlEnd) break;
    k->textIsCdata = token.cdata;
    if (stylePass) {
      if (token.kind == XmlElementStart) styleStart(k, token.element);
      if (token.kind == XmlAttribute) styleAttribute(k, &token);
      // For a text token, name holds the text itself and element the element around it.
      if (token.kind == XmlText) styleText(k, token.element, token.name);
      if (token.kind == XmlElementEnd) styleEnd(k, token.element);
    } else {
      if (token.kind == XmlElementStart) placemarkStart(k, token.element);
      if (token.kind == XmlText) placemarkText(k, token.element, token.name);
      if (token.kind == XmlElementEnd) placemarkEnd(k, token.element);
    }
  }
  return k->context == ContextNone;
}

// Collects the icons that markers reach through their style in a bit set, 64 to a word: icon 70 is
// bit 6 of word 1. Style and icon indices out of range are passed over.
void markUnusedIcons(VectorOverlay* o) {
  u64 usedIcons[(VectorOverlayIconCapacity + 63) / 64] = {};
  for (i32 m = 0; m < o->markerCount; ++m) {
    i32 s = o->markers[m].style;
    if (s < 0 || s >= o->styleCount) continue;
    i32 icon = o->styles[s].icon;
    if (icon < 0 || icon >= o->iconCount) continue;
    usedIcons[icon >> 6] |= 1ull << (icon & 63);
  }
  for (i32 i = 0; i < o->iconCount; ++i) {
    if (!((usedIcons[i >> 6] >> (i & 63)) & 1)) o->icons[i].state = OverlayIconUnused;
  }
}

// Compares each marker with all others, so the cost grows with the square of their number. Squared
// distances are compared and the root is taken once at the end; markers at the same place get 0.
void computeNearestMarkerDistances(VectorOverlay* o) {
  for (i32 a = 0; a < o->markerCount; ++a) {
    OverlayMarker* m = &o->markers[a];
    // The search starts from the distance set when the name was read, 1.0, which is thus the upper
    // limit and what a lone marker keeps.
    f64 best = m->nearestMarkerDistance * m->nearestMarkerDistance;
    for (i32 b = 0; b < o->markerCount; ++b) {
      if (b == a) continue;
      f64 dx = m->x - o->markers[b].x, dy = m->y - o->markers[b].y;
      f64 d = dx * dx + dy * dy;
      if (d < best) best = d;
    }
    m->nearestMarkerDistance = std::sqrt(best);
  }
}

void writeCapacityMessage(KmlState* k) {
  VectorOverlay* o = k->overlay;
  if (o->warning.length) return;
  struct {
    u64 total;
    i64 capacity;
    const char* text;
  } const rows[] = {
      {k->totals.markerStyles, VectorOverlayStyleCapacity, "File contained @ marker styles but our buffer can only hold @"},
      {k->totals.lineStyles, LineStyleCapacity, "File contained @ line styles but our buffer can only hold @"},
      {k->totals.polyStyles, PolyStyleCapacity, "File contained @ poly styles but our buffer can only hold @"},
      {k->totals.markers, VectorOverlayMarkerCapacity, "File contained @ markers but our buffer can only hold @"},
      {k->totals.segments, VectorOverlaySegmentCapacity, "File contained @ line segments but our buffer can only hold @"},
      {k->totals.vertices, VectorOverlayVertexCapacity,
       "File contained @ polygon vertices but our buffer can only hold @"},
  };
  // Only the first table that overflowed is reported, in the order of the rows. With 60 line
  // styles offered against 50 slots, both numbers go into the text.
  for (const auto& row : rows) {
    if (row.total > (u64)row.capacity) {
      formatIntInt(&o->warning, row.text, (i64)row.total, row.capacity);
      return;
    }
  }
}

}  // namespace

// Zeroes only the slots in use, with the counts clamped so that a bad one cannot lead outside the
// arrays. Markers are filled field by field and need clean slots; segments, vertices and triangles
// are written whole, so resetting their counts is enough.
void clearVectorOverlay(VectorOverlay* o) {
  auto clamp = [](i64 count, i64 capacity) { return count < 0 ? 0 : count > capacity ? capacity : count; };
  // The marker slot after the last can hold a name or style read ahead of its
  // Point.
  i64 markers = clamp((i64)o->markerCount + 1, VectorOverlayMarkerCapacity);
  memset(o->markers, 0, (size_t)markers * sizeof o->markers[0]);
  memset(o->styles, 0, (size_t)clamp(o->styleCount, VectorOverlayStyleCapacity) * sizeof o->styles[0]);
  memset(o->icons, 0, (size_t)clamp(o->iconCount, VectorOverlayIconCapacity) * sizeof o->icons[0]);
  o->segmentCount = o->styleCount = o->markerCount = o->iconCount = o->triangleCount = o->vertexCount = 0;
  o->iconPixelCount = 0;
  o->warning = emptyString();
}

// Adds to what the overlay already holds, so several documents can share one. Each call has its
// own style tables. Returns an empty string on success, otherwise the error.
String appendKmlDocument(const u8* text, u64 length, VectorOverlay* overlay, KmlLinks* links) {
  // Nothing here sets the table counts or totals, so the code relies on the pages arriving zeroed.
  KmlState* k = (KmlState*)osAllocatePages(sizeof(KmlState));
  if (!k) return makeString("Memory allocation failed");
  k->overlay = overlay;
  k->links = links;
  bool complete = runPass(k, text, length, true);
  // A document that ends inside a style gets no placemark pass.
  if (complete) {
    resolveStyleMaps(k);
    complete = runPass(k, text, length, false);
  }
  String result = emptyString();
  if (!complete) {
    // What was read stays usable; the pilot is told the file ended early.
    result = makeString("Truncated file");
    setWarningOnce(overlay, "Truncated file");
  }
  // Comes last because it stays silent when a warning, such as the one for a truncated file, is
  // already there.
  writeCapacityMessage(k);
  osFreePages(k);
  return result;
}

// Call once all documents are appended: an icon is unused, and a distance final, only when all
// markers are known.
void finishKmlOverlay(VectorOverlay* overlay) {
  markUnusedIcons(overlay);
  computeNearestMarkerDistances(overlay);
}

// Vertices alone do not count, since a polygon shows only through its segments and triangles.
bool isVectorOverlayEmpty(const VectorOverlay* overlay) {
  return overlay->segmentCount == 0 && overlay->markerCount == 0 && overlay->triangleCount == 0;
}

// The whole sequence for a single document. Network links are ignored because no links record is
// passed, and the overlay is finished even after an error so that what was read can be used.
String parseKml(const u8* text, u64 length, VectorOverlay* overlay) {
  clearVectorOverlay(overlay);
  String result = appendKmlDocument(text, length, overlay, nullptr);
  finishKmlOverlay(overlay);
  return result;
}
