/*
 * Finds the georeferenced maps in a PDF by scanning the file from front to back instead of
 * following its cross-reference table. parsePdf walks the "N G obj" headers and hands each
 * dictionary to readObject, which fills fixed tables of pages, viewports and measures; object
 * streams are inflated and their objects go the same way. Objects may refer to later ones, so ids
 * are only noted during the scan and linkMaps joins measure, viewport and page afterwards. makeMap
 * then turns a measure's point pairs into a grid of map positions. An error during the scan leaves
 * the result without maps.
 */
#include "KmzEditor/GeoPdf.h"

#include <math.h>
#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "Foundation/TextParsing.h"
#include "OsLayer/OsLayer.h"

namespace {

// A counting pass may run this far before a stream counts as endless.
constexpr i64 CountingCapacity = (i64)1 << 40;

// An id packs the object number in the low 32 bits and the generation in the high 32.
u32 objectNumber(u64 id) { return (u32)id; }
u32 objectGeneration(u64 id) { return (u32)(id >> 32); }

void setObjectError(String* error, const char* pattern, u64 id) {
  formatIntInt(error, pattern, objectNumber(id), objectGeneration(id));
}

bool isPdfDelimiter(u8 c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\f': case '\r': case ' ':
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default: return false;
  }
}

i64 findBytes(const u8* text, i64 from, i64 length, const char* needle) {
  i64 n = (i64)strlen(needle);
  if (from < 0 || length - from < n) return -1;
  const void* at = memmem(text + from, (size_t)(length - from), needle, (size_t)n);
  return at ? (const u8*)at - text : -1;
}

// The first occurrence of a name key (not the start of a longer name);
// the position just after it, or -1.
i64 findKey(const u8* text, i64 length, const char* key) {
  i64 n = (i64)strlen(key);
  for (i64 from = 0;;) {
    i64 at = findBytes(text, from, length, key);
    if (at < 0) return -1;
    // In "/Names 1 /N 5" the first "/N" is followed by "a", so a search for "/N" goes on to the
    // second one. Nesting is ignored: a key inside an inner dictionary is found as well.
    if (at + n >= length || isPdfDelimiter(text[at + n])) return at + n;
    from = at + 1;
  }
}

// Past a literal string "(...)" with nested parentheses and escapes, or a
// hex string "<...>", so that brackets inside them are not counted.
i64 skipPdfString(const u8* text, i64 at, i64 length) {
  if (text[at] == '(') {
    i32 depth = 0;
    for (i64 i = at; i < length; ++i) {
      // An escaped character is stepped over, so in "(a\)b)" only the last parenthesis closes the
      // string.
      if (text[i] == '\\') ++i;
      else if (text[i] == '(') ++depth;
      else if (text[i] == ')' && --depth == 0) return i + 1;
    }
    return length;
  }
  const void* close = memchr(text + at, '>', (size_t)(length - at));
  return close ? (const u8*)close - text + 1 : length;
}

// The dictionary starting with "<<" at start runs to the ">>" that brings
// the bracket count back to 0: the position after it, or -1.
i64 findDictionaryEnd(const u8* text, i64 start, i64 length) {
  i64 depth = 0;
  for (i64 i = start; i < length;) {
    u8 c = text[i];
    // "<<" is tested before a lone "<", which would start a hex string. In "<</A<</B 1>>>>" the
    // depth goes 1, 2, 1, 0 and the result is the end of the text.
    if (c == '<' && i + 1 < length && text[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (c == '>' && i + 1 < length && text[i + 1] == '>') {
      i += 2;
      if (--depth == 0) return i;
    } else if (c == '(' || c == '<') {
      i = skipPdfString(text, i, length);
    } else {
      ++i;
    }
  }
  return -1;
}

// The key at the dictionary's own level (not inside a nested dictionary).
i64 findTopLevelKey(const u8* text, i64 length, const char* key) {
  i64 n = (i64)strlen(key);
  // The text includes the dictionary's own "<<", so its keys are at depth 1. In
  // "<</VP[<</Type/Viewport>>]/Type/Page>>" the inner /Type is at depth 2 and is passed over.
  i64 depth = 0;
  for (i64 i = 0; i < length;) {
    u8 c = text[i];
    if (c == '<' && i + 1 < length && text[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (c == '>' && i + 1 < length && text[i + 1] == '>') {
      --depth;
      i += 2;
    } else if (c == '(' || c == '<') {
      i = skipPdfString(text, i, length);
    } else if (depth == 1 && c == '/' && startsWith(text, i, length, key) &&
               (i + n >= length || isPdfDelimiter(text[i + n]))) {
      return i + n;
    } else {
      ++i;
    }
  }
  return -1;
}

// An integer value after a key; a reference, or none, counts as absent.
i64 integerAfterKey(const u8* text, i64 length, const char* key) {
  i64 at = findKey(text, length, key);
  if (at < 0) return -1;
  skipWhitespace(text, &at, length);
  u64 reference;
  i64 probe = at;
  // In "/Length 12 0 R" the 12 is an object number and must not be taken for the length; "/Length
  // 12" fails as a reference and is parsed as a number.
  if (parsePdfReference(text, length, &probe, &reference) == 0) return -1;
  return parseInteger(text, &at, length, -1);
}

// Reals after the key's '[' until one does not parse; how many were read.
// Only the first capacity values are stored.
u32 readNumberArray(const u8* text, i64 length, i64 at, f64* values, u32 capacity) {
  skipWhitespace(text, &at, length);
  if (at < length) ++at;  // the '['
  u32 count = 0;
  for (;;) {
    skipWhitespace(text, &at, length);
    i64 before = at;
    f64 value = parseDouble(text, &at, length, NAN);
    if (at == before || isnan(value)) return count;
    // Values past the capacity are counted but not stored, so a caller can tell that a list is too
    // long and must bound its own copying.
    if (count < capacity) values[count] = value;
    ++count;
  }
}

bool readBox(const u8* text, i64 length, const char* key, f64 box[4]) {
  i64 at = findKey(text, length, key);
  if (at < 0) return false;
  f64 values[4];
  if (readNumberArray(text, length, at, values, 4) < 4) return false;
  for (i32 i = 0; i < 4; ++i) {
    if (!isfinite(values[i])) return false;
    box[i] = values[i];
  }
  return true;
}

enum ObjectType : u32 { TypeOther, TypeObjectStream, TypePages, TypePage, TypeViewport, TypeMeasure };

u32 objectTypeOf(const u8* text, i64 length) {
  i64 at = findTopLevelKey(text, length, "/Type");
  if (at < 0) return TypeOther;
  skipWhitespace(text, &at, length);
  if (startsWith(text, at, length, "/ObjStm")) return TypeObjectStream;
  // "/Pages" has to be tried before "/Page", which is its prefix.
  if (startsWith(text, at, length, "/Pages")) return TypePages;
  if (startsWith(text, at, length, "/Page")) return TypePage;
  if (startsWith(text, at, length, "/Viewport")) return TypeViewport;
  if (startsWith(text, at, length, "/Measure")) return TypeMeasure;
  return TypeOther;
}

// Hands a dictionary to the reader of its type; true for an object stream.
bool readObject(u64 id, const u8* text, i64 length, GeoPdfParseState* state, String* error) {
  switch (objectTypeOf(text, length)) {
    // Object streams need inflating, which readStream does; the caller passes this result on to
    // it.
    case TypeObjectStream: return true;
    case TypePages: readPdfPagesKids(id, text, length, state, error); break;
    case TypePage: readPdfPage(id, text, length, state, error); break;
    // A viewport or measure that is an object of its own has no owner yet; linkMaps finds it by
    // id.
    case TypeViewport: readPdfViewport(id, nullptr, text, length, state, error); break;
    case TypeMeasure: {
      i64 at = findKey(text, length, "/Subtype");
      if (at < 0) break;
      skipWhitespace(text, &at, length);
      if (startsWith(text, at, length, "/GEO")) readPdfGeoMeasure(id, nullptr, text, length, state, error);
      break;
    }
    default: break;
  }
  return false;
}

i64 nextLine(const u8* data, i64 at, i64 length) {
  while (at < length && data[at] != '\n' && data[at] != '\r') ++at;
  if (at < length && data[at] == '\r') ++at;
  if (at < length && data[at] == '\n') ++at;
  return at;
}

// "N G obj" at the cursor; the cursor after "obj".
bool readObjectHeader(const u8* data, i64* cursor, i64 length, u64* id) {
  i64 at = *cursor;
  i64 number = parseInteger(data, &at, length, -1);
  // The range check makes the casts below lossless. The cursor is left alone on failure, so the
  // caller can go on from the same line.
  if (number < 0 || number > 0xFFFFFFFF || at >= length || !isPdfDelimiter(data[at])) return false;
  skipWhitespace(data, &at, length);
  i64 generation = parseInteger(data, &at, length, -1);
  if (generation < 0 || generation > 0xFFFFFFFF) return false;
  skipWhitespace(data, &at, length);
  if (!startsWith(data, at, length, "obj")) return false;
  *cursor = at + 3;
  *id = makePdfObjectId((u32)number, (u32)generation);
  return true;
}

struct ObjectDictionary {
  i64 deflated;  // 1 /FlateDecode, 0 none, -1 another filter
  // -1 where the key is absent or its value is a reference; first is where the objects begin in
  // the inflated text, after the number and offset pairs.
  i64 length, count, first;
};

ObjectDictionary readStreamKeys(const u8* text, i64 length) {
  ObjectDictionary d = {0, -1, -1, -1};
  i64 at = findKey(text, length, "/Filter");
  if (at >= 0) {
    skipWhitespace(text, &at, length);
    // A filter array starts with "[" and so counts as another filter, whose data is not read.
    d.deflated = startsWith(text, at, length, "/FlateDecode") ? 1 : -1;
  }
  d.length = integerAfterKey(text, length, "/Length");
  d.count = integerAfterKey(text, length, "/N");
  d.first = integerAfterKey(text, length, "/First");
  return d;
}

// Runs the deflate data once; the status, the decompressed size and the
// cursor after the data.
i32 inflateStream(const u8* data, i64* cursor, i64 length, u8* output, i64 capacity, i64* size) {
  // A null output makes this a counting run. The -1 for a failed allocation is answered by
  // readStream's default case with a memory error.
  InflateState* s = (InflateState*)osAllocatePages(sizeof(InflateState));
  if (!s) return -1;
  s->output = output;
  s->capacity = capacity;
  i32 status = inflate(data, cursor, length, s);
  *size = s->position;
  osFreePages(s);
  return status;
}

struct Scan {
  const u8* data;
  i64 length;
  GeoPdfParseState* state;
  String* error;
};

// The objects of an inflated object stream; false when the scan must stop.
bool readObjectStream(Scan* scan, u64 id, const ObjectDictionary& d, const u8* text, i64 size) {
  i64 at = 0;
  i64 previousNumber = -1, previousOffset = -1;
  u32 generation = objectGeneration(id);
  // An object ends where the next begins, so each is read one turn late and the extra turn i ==
  // count reads the last. With first 10 and pairs "7 0 9 25", object 7 spans 10 to 35 and object 9
  // runs from 35 to the end.
  for (i64 i = 0; i <= d.count; ++i) {
    i64 number = -1, offset = -1;
    if (i < d.count) {
      skipWhitespace(text, &at, size);
      number = parseInteger(text, &at, size, -1);
      skipWhitespace(text, &at, size);
      offset = parseInteger(text, &at, size, -1);
      if (number < 0 || number > 0xFFFFFFFF || offset < 0) {
        setObjectError(scan->error, "Object @ @'s object stream is improperly formatted.", id);
        return false;
      }
    }
    if (previousNumber >= 0) {
      // Spans stay inside the data, whatever the offsets say.
      i64 start = d.first + previousOffset;
      i64 end = i < d.count ? d.first + offset : size;
      // Offsets that run backwards or past the data give a span up to the end or an empty one;
      // findDictionaryEnd still stops at the object's own brackets.
      if (start < 0 || start > size) start = size;
      if (end > size || end < start) end = size;
      i64 cursor = start;
      skipWhitespace(text, &cursor, end);
      if (startsWith(text, cursor, end, "<<")) {
        u64 objectId = makePdfObjectId((u32)previousNumber, generation);
        i64 close = findDictionaryEnd(text, cursor, end);
        if (close < 0) {
          setObjectError(scan->error, "Couldn't find the end of object @ @'s << >> brackets.", objectId);
          return false;
        }
        // The result is ignored: an object stream inside another is not opened. An error set here
        // does not end the loop; readStream looks at it afterwards.
        readObject(objectId, text + cursor, close - cursor, scan->state, scan->error);
      }
    }
    previousNumber = number;
    previousOffset = offset;
  }
  return true;
}

// The stream after a dictionary; false when the scan must stop. The
// cursor ends after the stream's data.
bool readStream(Scan* scan, u64 id, const u8* dictionary, i64 dictionaryLength, bool objectStream, i64* cursor) {
  const u8* data = scan->data;
  i64 length = scan->length;
  i64 at = *cursor;
  skipWhitespace(data, &at, length);
  if (!startsWith(data, at, length, "stream")) return true;
  at += 6;
  if (startsWith(data, at, length, "\r\n")) at += 2;
  else if (at < length && (data[at] == '\n' || data[at] == '\r')) at += 1;
  ObjectDictionary d = readStreamKeys(dictionary, dictionaryLength);
  if (d.deflated != 1) {
    // A length counts only if it is direct and inside the file. Stepping over the data keeps
    // "endobj" bytes in it from being taken for the object's end; without a usable length the
    // caller searches from the start of the data.
    bool known = d.length >= 0 && d.length <= length - at;
    // An object stream written without compression is read in place.
    bool ok = true;
    if (objectStream && d.deflated == 0 && known && d.count >= 0 && d.first >= 0) {
      ok = readObjectStream(scan, id, d, data + at, d.length) && scan->error->length == 0;
    }
    if (known) at += d.length;
    *cursor = at;
    return ok;
  }
  if (d.length == 6) {
    *cursor = at + 6;
    return true;
  }
  if (length - at < 2) {
    setObjectError(scan->error, "Didn't find end of object @ @'s deflated stream.", id);
    return false;
  }
  // Bit 5 of the second zlib header byte announces a preset dictionary; otherwise the deflate data
  // starts right after the two header bytes.
  if (data[at + 1] & 0x20) {
    setObjectError(scan->error, "Object @ @'s deflated stream uses a preset dictionary, which isn't supported.", id);
    return false;
  }
  i64 start = at + 2, end = start, size = 0;
  // This first run writes nothing. It finds where the data really ends, so /Length is not needed
  // here and may be a reference, and it gives the size for the buffer.
  switch (inflateStream(data, &end, length, nullptr, CountingCapacity, &size)) {
    case InflateDone: break;
    case InflateNeedInput:
      setObjectError(scan->error, "Didn't find end of object @ @'s deflated stream.", id);
      return false;
    case InflateOutputFull:
      setObjectError(scan->error, "Object @ @'s deflated stream decompresses to a very large size.", id);
      return false;
    case InflateMalformed:
      setObjectError(scan->error, "Object @ @'s deflated stream is invalid.", id);
      return false;
    default: *scan->error = makeString("Memory allocation failed"); return false;
  }
  // The checksum is not checked; "endstream" follows.
  *cursor = end + 4 <= length ? end + 4 : length;
  if (!objectStream) return true;
  if (d.count < 0) {
    setObjectError(scan->error, "Object @ @ is an ObjStm, but didn't specify N.", id);
    return false;
  }
  if ((u64)size > GeoPdfObjectStreamMaxBytes) {
    formatIntIntInt(scan->error, "Object @ @'s deflated stream decompresses to more than 100 MB (@ bytes).",
                    objectNumber(id), objectGeneration(id), size);
    return false;
  }
  // An empty stream goes on with a null buffer, since zero bytes need no pages.
  u8* text = size > 0 ? (u8*)osAllocatePages((u64)size) : nullptr;
  if (size > 0 && !text) {
    *scan->error = makeString("Memory allocation failed");
    return false;
  }
  i64 again = start, written = 0;
  // The second run fills a buffer of exactly the counted size, so it must end in the same way with
  // the same size.
  bool ok = inflateStream(data, &again, length, text, size, &written) == InflateDone && written == size;
  if (!ok) setObjectError(scan->error, "Object @ @'s deflated stream is invalid.", id);
  if (ok && d.first < 0 && d.count > 0) {
    setObjectError(scan->error, "Object @ @'s object stream is improperly formatted.", id);
    ok = false;
  }
  if (ok) ok = readObjectStream(scan, id, d, text, size);
  // The readers copy numbers and ids into the state and keep no pointer into this text, so it can
  // go.
  if (text) osFreePages(text);
  return ok && scan->error->length == 0;
}

// Linking: which page each map belongs to and its grid.
struct PageTransform {
  u32 projective;
  ProjectiveTransformation p;
  AffineTransformation a;
};

Double2 transformPoint(const PageTransform* t, f64 x, f64 y) {
  Double2 point = {x, y};
  return t->projective ? applyProjectiveCoefficients(point, t->p.h) : applyAffineTransformation(point, t->a);
}

f64 distanceBetween(Double2 a, Double2 b) { return hypot(b.x - a.x, b.y - a.y); }

enum MapOutcome { MapMade, MapFailed, MapUnusable };

// A map for the measure; the message says why there is none.
MapOutcome makeMap(const PdfGeoMeasure* m, GeoPdfMap* map, String* error) {
  const PdfViewportEntry* v = m->viewport;
  const PdfPageEntry* page = v->page;
  // The larger count goes into the message; 3 and 4 are accepted only when both lists agree.
  u32 count = m->pointCount > m->geoPointCount ? m->pointCount : m->geoPointCount;
  if (count != m->pointCount || m->geoPointCount != m->pointCount || (count != 3 && count != 4)) {
    formatIntIntInt(error, "Geo object @ @ should have exactly 3 or 4 LPTS/GPTS coordinates, found @",
                    objectNumber(m->id), objectGeneration(m->id), count);
    return MapFailed;
  }
  f64 width = v->box[2] - v->box[0], height = v->box[3] - v->box[1];
  Double2 pagePoints[4], mapPoints[4];
  for (u32 i = 0; i < count; ++i) {
    // LPTS are fractions of the viewport's box: with a box from 100 to 500, x 0.25 is 200 on the
    // page.
    pagePoints[i] = {v->box[0] + m->pagePoints[i].x * width, v->box[1] + m->pagePoints[i].y * height};
    // The first point is the reference for the others, so that corners on both sides of the
    // antimeridian stay together.
    f64 x = longitudeToMapX(m->geoPoints[i].x, i == 0 ? 0 : mapPoints[0].x);
    mapPoints[i] = {x, latitudeToMapY(m->geoPoints[i].y)};
  }
  PageTransform t = {};
  u32 singular;
  if (count == 4) {
    t.projective = 1;
    t.p = createProjectiveTransformation(pagePoints, mapPoints);
    singular = t.p.forwardSingular;
  } else {
    t.a = createAffineTransformation(pagePoints[0], pagePoints[1], pagePoints[2], mapPoints[0], mapPoints[1],
                                     mapPoints[2]);
    singular = t.a.forwardSingular;
  }
  const f64* box = page->mediaBox;
  f64 midX = (box[0] + box[2]) / 2, midY = (box[1] + box[3]) / 2;
  // Lengths on the map along the page's two middle lines; their ratio sets the grid's proportions.
  // A collapsed width gives an infinite or NaN ratio, which makes the map unusable.
  f64 across = distanceBetween(transformPoint(&t, box[0], midY), transformPoint(&t, box[2], midY));
  f64 down = distanceBetween(transformPoint(&t, midX, box[3]), transformPoint(&t, midX, box[1]));
  f64 ratio = down / across;
  bool usable = !singular && isfinite(ratio) && ratio > 0;
  u32 columns = 2, rows = 200;
  while (usable) {
    // Adds a column for as long as the grid stays below the capacity, with rows chosen to keep the
    // cells about square on the map. With ratio 1.5 and 2 columns, nextRows is 4: the grid becomes
    // 3 by 4, two cells across and three down.
    f64 nextRows = round(columns * ratio) + 1;
    // Two rows at least: one row would have no height to divide.
    if (nextRows < 2) nextRows = 2;
    if ((columns + 1) * nextRows >= (f64)GeoPdfGridCapacity) break;
    columns += 1;
    rows = (u32)nextRows;
  }
  map->page = (u32)page->index;
  map->columns = columns;
  map->rows = rows;
  map->viewportArea = fabs(width * height);
  for (u32 r = 0; r < rows && usable; ++r) {
    for (u32 c = 0; c < columns; ++c) {
      f64 s = (f64)c / (columns - 1), tt = (f64)r / (rows - 1);
      // Row 0 is the edge at box[3], and columns run from box[0]. The grid covers the whole page,
      // not only the viewport. Having at least two rows and two columns keeps both divisors above
      // zero.
      Double2 q = transformPoint(&t, box[0] + s * (box[2] - box[0]), box[3] + tt * (box[1] - box[3]));
      usable = usable && isfinite(q.x) && isfinite(q.y);
      map->grid[r * columns + c] = MapPoint{q.x, q.y};
    }
  }
  if (!usable) {
    setObjectError(error, "Geo object @ @ has an unusable transformation", m->id);
    return MapUnusable;
  }
  return MapMade;
}

void linkMaps(GeoPdfParseState* s, GeoPdfMaps* result, GeoPdfMap* scratch) {
  String* error = &result->error;
  if (!s->pageList.found) {
    *error = makeString("Couldn't find a Pages object");
    return;
  }
  for (u32 i = 0; i < s->referenceCount; ++i) {
    const PdfViewportReference& r = s->references[i];
    for (u32 k = 0; k < s->viewportCount; ++k) {
      PdfViewportEntry* v = &s->viewports[k];
      if (v->id != r.viewport) continue;
      // Being named twice by the same page changes nothing; two different pages would leave the
      // map's place undecided.
      if (v->page && v->page != r.page) {
        formatIntIntIntIntIntInt(error, "Page @ @ and Page @ @ both have Viewport @ @", objectNumber(v->page->id),
                                 objectGeneration(v->page->id), objectNumber(r.page->id),
                                 objectGeneration(r.page->id), objectNumber(v->id), objectGeneration(v->id));
        return;
      }
      v->page = r.page;
    }
  }
  for (u32 i = 0; i < s->measureCount; ++i) {
    PdfGeoMeasure* m = &s->measures[i];
    // Measures written inside their viewport already have it and skip this search.
    for (u32 k = 0; k < s->viewportCount && !m->viewport; ++k) {
      if (s->viewports[k].measure == m->id) m->viewport = &s->viewports[k];
    }
  }
  for (u32 i = 0; i < s->pageCount; ++i) {
    PdfPageEntry* page = &s->pages[i];
    page->index = -1;
    for (u32 k = 0; k < s->pageList.kidCount && page->index < 0; ++k) {
      // The page number is the zero-based place in /Kids; a page not named there keeps -1, which
      // is an error only if a measure leads to that page.
      if (s->pageList.kids[k] == page->id) page->index = (i32)k;
    }
  }
  String dropped = emptyString();
  for (u32 i = 0; i < s->measureCount; ++i) {
    const PdfGeoMeasure* m = &s->measures[i];
    if (!m->viewport) {
      setObjectError(error, "Couldn't find the viewport for GEO object @ @", m->id);
      return;
    }
    if (!m->viewport->page) {
      setObjectError(error, "Couldn't find the page for Viewport object @ @", m->viewport->id);
      return;
    }
    if (m->viewport->page->index < 0) {
      setObjectError(error, "Couldn't find the page number for Page object @ @", m->viewport->page->id);
      return;
    }
    String message = emptyString();
    MapOutcome outcome = makeMap(m, scratch, &message);
    if (outcome == MapFailed) {
      *error = message;
      return;
    }
    // A map whose points cannot be placed is left out; the others stay.
    if (outcome == MapUnusable) {
      dropped = message;
      continue;
    }
    // A page keeps one map, the one with the largest viewport; at equal size the earlier one
    // stays.
    i32 same = -1;
    for (i32 k = 0; k < result->count && same < 0; ++k) {
      if (result->maps[k].page == scratch->page) same = k;
    }
    if (same >= 0) {
      if (scratch->viewportArea > result->maps[same].viewportArea) result->maps[same] = *scratch;
    } else if (result->count < (i32)GeoPdfMapCapacity) {
      result->maps[result->count++] = *scratch;
    }
  }
  if (result->count == 0 && dropped.length) *error = dropped;
}

}  // namespace

// Reads "12 0 R" and returns 0 with the cursor behind the R. For anything else it returns 1 and
// leaves cursor and reference alone, so callers can try another reading from the same place.
i32 parsePdfReference(const u8* text, i64 length, i64* cursor, u64* reference) {
  i64 at = *cursor;
  skipSpacesAndTabs(text, &at, length);
  if (at >= length || text[at] < '0' || text[at] > '9') return 1;
  i64 number = parseInteger(text, &at, length, -1);
  skipWhitespace(text, &at, length);
  if (at >= length || text[at] < '0' || text[at] > '9') return 1;
  i64 generation = parseInteger(text, &at, length, -1);
  if (number < 0 || number > 0xFFFFFFFF || generation < 0 || generation > 0xFFFFFFFF) return 1;
  skipSpacesAndTabs(text, &at, length);
  if (at >= length || text[at] != 'R') return 1;
  *reference = makePdfObjectId((u32)number, (u32)generation);
  *cursor = at + 1;
  return 0;
}

void readPdfGeoMeasure(u64 id, PdfViewportEntry* owner, const u8* text, i64 length, GeoPdfParseState* state,
                       String* error) {
  // A full table drops further measures without an error, as the viewport and page tables do.
  if (state->measureCount >= GeoPdfTableCapacity) return;
  PdfGeoMeasure* m = &state->measures[state->measureCount];
  *m = PdfGeoMeasure{};
  m->id = id;
  m->viewport = owner;
  i64 at = findKey(text, length, "/GPTS");
  if (at < 0) {
    setObjectError(error, "Couldn't find /GPTS inside GEO object @ @", id);
    return;
  }
  f64 values[2 * GeoPdfPointCapacity];
  u32 count = readNumberArray(text, length, at, values, 2 * GeoPdfPointCapacity);
  // May be larger than what is stored; makeMap refuses counts other than 3 and 4 before it uses
  // the points.
  m->geoPointCount = count / 2;
  for (u32 i = 0; i < m->geoPointCount && i < GeoPdfPointCapacity; ++i) {
    // GPTS lists latitude before longitude, so the pair is swapped: 47.5 8.25 gives x 8.25 and y
    // 47.5.
    m->geoPoints[i] = Double2{values[2 * i + 1], values[2 * i]};
  }
  at = findKey(text, length, "/LPTS");
  if (at < 0) {
    setObjectError(error, "Couldn't find /LPTS inside GEO object @ @", id);
    return;
  }
  count = readNumberArray(text, length, at, values, 2 * GeoPdfPointCapacity);
  m->pointCount = count / 2;
  for (u32 i = 0; i < m->pointCount && i < GeoPdfPointCapacity; ++i) {
    m->pagePoints[i] = Double2{values[2 * i], values[2 * i + 1]};
  }
  // Counted only now, so a measure with a missing key gives its slot to the next one.
  state->measureCount += 1;
}

void readPdfViewport(u64 id, PdfPageEntry* owner, const u8* text, i64 length, GeoPdfParseState* state,
                     String* error) {
  if (state->viewportCount >= GeoPdfTableCapacity) return;
  PdfViewportEntry* v = &state->viewports[state->viewportCount++];
  *v = PdfViewportEntry{};
  v->id = id;
  v->measure = PdfNoObject;
  v->page = owner;
  if (!readBox(text, length, "/BBox", v->box)) setObjectError(error, "Viewport @ @ didn't contain valid BBox", id);
  i64 at = findKey(text, length, "/Measure");
  if (at >= 0) {
    i64 probe = at;
    skipWhitespace(text, &probe, length);
    u64 reference;
    if (parsePdfReference(text, length, &probe, &reference) == 0) {
      // Linked by id later, as the measure may not have been read yet.
      v->measure = reference;
      return;
    }
  } else {
    // Without /Measure the reader gets an empty text and reports the missing /GPTS.
    at = length;
  }
  // A measure written in place is read from its key onwards, with this viewport as owner.
  readPdfGeoMeasure(id, v, text + at, length - at, state, error);
}

void readPdfPage(u64 id, const u8* text, i64 length, GeoPdfParseState* state, String* error) {
  if (state->pageCount >= GeoPdfTableCapacity) return;
  // The tables have a fixed size and do not move, so this pointer stays good for the viewports and
  // references that keep it.
  PdfPageEntry* page = &state->pages[state->pageCount++];
  *page = PdfPageEntry{};
  page->id = id;
  page->index = -1;
  if (!readBox(text, length, "/MediaBox", page->mediaBox)) {
    setObjectError(error, "Page @ @ didn't contain valid MediaBox", id);
  }
  i64 at = findKey(text, length, "/VP");
  if (at < 0) return;
  skipWhitespace(text, &at, length);
  if (at < length) ++at;  // the '['
  while (at < length && error->length == 0) {
    skipWhitespace(text, &at, length);
    if (at >= length) break;
    u8 c = text[at];
    // The array may mix dictionaries written in place with references; anything else, such as the
    // closing bracket, ends it.
    if (c == '<') {
      i64 end = findDictionaryEnd(text, at, length);
      if (end < 0) end = length;
      readPdfViewport(id, page, text + at, end - at, state, error);
      at = end;
    } else if (c >= '0' && c <= '9') {
      u64 reference;
      if (parsePdfReference(text, length, &at, &reference) != 0) {
        setObjectError(error, "Didn't recognized the viewport of Page @ @ as an object reference", id);
        break;
      }
      if (state->referenceCount < GeoPdfTableCapacity) {
        state->references[state->referenceCount++] = PdfViewportReference{reference, page};
      }
    } else {
      break;
    }
  }
}

void readPdfPagesKids(u64 id, const u8* text, i64 length, GeoPdfParseState* state, String* error) {
  PdfPagesRecord* list = &state->pageList;
  // A later Pages object is taken only with a higher generation; among equals the first one read
  // stays.
  if (list->found && objectGeneration(id) <= objectGeneration(list->id)) return;
  list->found = 1;
  list->id = id;
  i64 at = findKey(text, length, "/Kids");
  if (at < 0) return;
  skipWhitespace(text, &at, length);
  if (at < length) ++at;  // the '['
  skipWhitespace(text, &at, length);
  while (at < length && text[at] >= '0' && text[at] <= '9' && error->length == 0) {
    u64 reference;
    if (parsePdfReference(text, length, &at, &reference) != 0) {
      setObjectError(error, "Didn't parse /Kids of Pages object @ @ correctly", id);
      break;
    }
    if (list->kidCount < GeoPdfTableCapacity) list->kids[list->kidCount++] = reference;
    skipWhitespace(text, &at, length);
  }
}

void parsePdf(const u8* data, u64 length, GeoPdfMaps* result) {
  result->error = emptyString();
  result->count = 0;
  // The map behind the state is the scratch for makeMap. Nothing here clears the state, so its
  // counts rely on the pages coming zero-filled.
  GeoPdfParseState* state = (GeoPdfParseState*)osAllocatePages(sizeof(GeoPdfParseState) + sizeof(GeoPdfMap));
  if (!state) {
    result->error = makeString("Memory allocation failed");
    return;
  }
  Scan scan = {data, (i64)length, state, &result->error};
  i64 n = (i64)length;
  // In a PDF the first line is the version header, so the scan starts at the second.
  i64 at = nextLine(data, 0, n);
  bool stopped = false;
  while (at < n && !stopped) {
    i64 cursor = at;
    u64 id;
    if (!readObjectHeader(data, &cursor, n, &id)) {
      // Lines that begin no object, such as those of the cross-reference table, are stepped over
      // one by one.
      at = nextLine(data, at, n);
      continue;
    }
    skipWhitespace(data, &cursor, n);
    if (startsWith(data, cursor, n, "<<")) {
      i64 end = findDictionaryEnd(data, cursor, n);
      if (end < 0) {
        setObjectError(&result->error, "Couldn't find the end of object @ @'s << >> brackets.", id);
        break;
      }
      bool objectStream = readObject(id, data + cursor, end - cursor, state, &result->error);
      i64 after = end;
      stopped = !readStream(&scan, id, data + cursor, end - cursor, objectStream, &after);
      cursor = after;
    }
    if (stopped) break;
    // The search starts after the stream data where its end is known. Without a closing "endobj"
    // the scan ends, and what has been read is still linked.
    i64 close = findBytes(data, cursor, n, "endobj");
    if (close < 0) break;
    at = nextLine(data, close, n);
  }
  if (result->error.length == 0) linkMaps(state, result, (GeoPdfMap*)(state + 1));
  osFreePages(state);
}
