/*
 * Compares the parameter values a PX4 drone reported with lines of recommended text, and
 * separately turns typed text into a value that fits a parameter type. validateSvParameters zeroes
 * a result, inflates the carried set where it applies, and hands that text and then the failsafe
 * line to checkRecommendedParameters. Each line is parsed into an inclusive range and looked up in
 * the store, and every entry of the owning device outside the range is appended to the shared
 * result. That result must start zeroed, because both its counters and its comment terminators
 * depend on it.
 */
#include "Screens/DroneSetup/ParameterValidation.h"

#include <math.h>
#include <string.h>

#include "DroneLink/Drone.h"
#include "Foundation/Inflate.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"

static const char* const ValidateRegion = "Validate SV Parameters";

// The header declares this array without a bound, so other files take its length from the enum;
// the assert keeps the two equal, leaving out the final NUL.
const char failsafeDelayLine[] = "COM_FAIL_ACT_T 0 #Set to 0 or failsafe procedures will be delayed.\n";
static_assert(sizeof failsafeDelayLine - 1 == FailsafeDelayLineLength);

static bool isBlank(u8 c) { return c == ' ' || c == '\t'; }
static bool isLineEnd(u8 c) { return c == '\n' || c == '\r'; }

static void skipBlanks(const u8* text, i64* i, i64 end) {
  while (*i < end && isBlank(text[*i])) ++*i;
}

// A number where the grammar expects one; NaN when there is none.
static f64 readNumber(const u8* text, i64* i, i64 end) {
  skipBlanks(text, i, end);
  return parseDouble(text, i, end, NAN);
}

// The comment is a half-open pair of offsets into the parsed text, so a line is of use only
// together with that text.
struct RecommendedLine {
  u8 name[ParameterNameLength];
  f64 value, low, high;
  i64 commentStart, commentEnd;
};

// One line (without its end); false when the grammar refuses it.
static bool parseRecommendedLine(const u8* text, i64 start, i64 end, RecommendedLine* line) {
  if (text[start] == '#') return false;
  i64 i = start;
  while (i < end && !isBlank(text[i])) ++i;
  i64 nameLength = i - start;
  if (nameLength > ParameterNameLength) return false;
  // Names are compared over their full fixed length, so the tail must be zero. A name that fills
  // the array has no terminator.
  memset(line->name, 0, sizeof line->name);
  memcpy(line->name, text + start, (size_t)nameLength);
  line->value = readNumber(text, &i, end);
  line->low = line->high = line->value;
  skipBlanks(text, &i, end);
  // One tolerance for both sides: "5 +-2" gives 3 to 7.
  if (i + 1 < end && text[i] == '+' && text[i + 1] == '-') {
    i += 2;
    f64 tolerance = readNumber(text, &i, end);
    line->low = line->value - tolerance;
    line->high = line->value + tolerance;
  } else if (i < end && (text[i] == '+' || text[i] == '-')) {
    // Separate tolerances in either order: "10 +3 -1" and "10 -1 +3" both give 9 to 13. Without
    // the second sign the range stays at the value itself.
    bool upFirst = text[i] == '+';
    ++i;
    f64 first = readNumber(text, &i, end);
    skipBlanks(text, &i, end);
    if (i < end && text[i] == (upFirst ? '-' : '+')) {
      ++i;
      f64 second = readNumber(text, &i, end);
      f64 up = upFirst ? first : second, down = upFirst ? second : first;
      line->low = line->value - down;
      line->high = line->value + up;
    }
  }
  // A missing value or tolerance is NaN and spreads into low or high, so this one test refuses
  // them all.
  if (!isfinite(line->low) || !isfinite(line->high)) return false;
  skipBlanks(text, &i, end);
  if (i < end && text[i] == '#') ++i;
  line->commentStart = i;
  line->commentEnd = end;
  return true;
}

static bool isOutside(const RecommendedLine& line, const ParameterRecord* r) {
  // Both sides are narrowed to f32 first. A reported 0.1 widens to about 0.1000000015, which would
  // exceed an f64 limit of 0.1 and be flagged although it matches.
  if (r->type == ParameterTypeReal32) {
    f32 v = (f32)r->currentValue;
    return (f32)line.low > v || v > (f32)line.high;
  }
  return line.low > r->currentValue || r->currentValue > line.high;
}

static void addFinding(const RecommendedLine& line, const u8* text, i32 entry, UnrecommendedParameters* result) {
  if (result->findingCount < UnrecommendedStoredFindings) {
    i32 n = result->findingCount;
    result->parameterIndex[n] = (u16)entry;
    result->recommendedValue[n] = line.value;
    result->commentStart[n] = result->commentTextLength;
    // The last byte is never written and stays NUL from the zeroing, so a truncated comment is
    // still terminated. Once 2999 bytes are used, later findings start at that byte and read as
    // empty.
    const u32 limit = UnrecommendedCommentCapacity - 1;
    for (i64 k = line.commentStart; k < line.commentEnd && result->commentTextLength < limit; ++k) {
      result->commentText[result->commentTextLength++] = (char)text[k];
    }
    if (result->commentTextLength < limit) result->commentText[result->commentTextLength++] = 0;
  }
  // Counts on when the arrays are full, so readers must clamp to the stored maximum before
  // indexing.
  result->findingCount += 1;
}

static bool sameEntry(const ParameterStore* store, i32 a, i32 b) {
  return store->devices[a] && store->devices[b] && store->devices[a]->targetIds == store->devices[b]->targetIds &&
         memcmp(store->names[a], store->names[b], ParameterNameLength) == 0;
}

static void checkLine(const ParameterStore* store, const RecommendedLine& line, const u8* text,
                      const MavlinkDevice* owner, UnrecommendedParameters* result) {
  i32 found = findParameterEntry(store, owner->targetIds, line.name);
  if (found < 0) return;
  // Entries of one name and ids stand together; visit them in store order.
  i32 first = found, last = found;
  while (first > 0 && sameEntry(store, first - 1, found)) --first;
  while (last + 1 < store->entryCount && sameEntry(store, last + 1, found)) ++last;
  for (i32 e = first; e <= last; ++e) {
    // The run was grouped by target ids, which several device objects could share; only entries
    // pointing to this very owner count.
    if (store->devices[e] != owner || !store->records[e]) continue;
    if (isOutside(line, store->records[e])) addFinding(line, text, e, result);
  }
}

void checkRecommendedParameters(const ParameterStore* store, const u8* text, i64 length, const MavlinkDevice* owner,
                                UnrecommendedParameters* result) {
  i64 i = 0;
  while (i < length) {
    while (i < length && isLineEnd(text[i])) ++i;
    // NUL is tested only as the first byte of a line; there it marks the zeroed tail of a buffer.
    if (i >= length || text[i] == 0) return;
    i64 end = i;
    while (end < length && !isLineEnd(text[end])) ++end;
    RecommendedLine line;
    if (parseRecommendedLine(text, i, end, &line) && owner) checkLine(store, line, text, owner, result);
    i = end;
  }
}

UnrecommendedParameters validateSvParameters(const Drone* drone) {
  ProfilingScope region(ValidateRegion);
  UnrecommendedParameters result;
  memset(&result, 0, sizeof result);
  // For anything but PX4 the zeroed record goes back, with fullSetChecked still 0.
  if (!drone || drone->vehicle.autopilotKind != AutopilotPx4) return result;
  const ParameterStore* store = &drone->parameters;
  u16 vendor = drone->vehicle.vendorId;
  if (vendor == VendorFreefly || vendor == VendorSimulatedAutopilot) {
    static const u8 iescName[ParameterNameLength] = "FF_IESC_TYPE";
    const MavlinkDevice* owner = nullptr;
    for (i32 e = 0; e < store->entryCount; ++e) {
      // The device that reported this parameter becomes the owner for the whole set; with several
      // matches the last entry wins.
      if (memcmp(store->names[e], iescName, ParameterNameLength) == 0) owner = store->devices[e];
    }
    if (owner) {
      u8 text[RecommendedParameterTextSize];
      memset(text, 0, sizeof text);
      InflateState inflater;
      memset(&inflater, 0, sizeof inflater);
      inflater.output = text;
      inflater.capacity = sizeof text;
      const RecommendedParameterSet& set = recommendedParameterSets[0];
      i64 cursor = 0;
      // A damaged set leaves the rest of the text NUL, which ends it.
      inflate(set.data, &cursor, (i64)set.compressedSize, &inflater);
      checkRecommendedParameters(store, text, sizeof text, owner, &result);
      result.fullSetChecked = 1;
    }
  }
  // Runs for every PX4 drone, whatever the vendor, and after the full set, so its finding follows
  // those already stored.
  checkRecommendedParameters(store, (const u8*)failsafeDelayLine, FailsafeDelayLineLength, &drone->px4.autopilot,
                             &result);
  return result;
}

bool parseParameterEntry(const String& text, u8 type, f64* value) {
  i64 length = text.length > StringCapacity ? (i64)StringCapacity : (i64)text.length;
  i64 i = 0;
  skipBlanks(text.text, &i, length);
  f64 v = parseDouble(text.text, &i, length, NAN);
  skipBlanks(text.text, &i, length);
  // The number must use up the whole text, so "12 m" is refused, as is an empty entry through its
  // NaN.
  if (i != length || !isfinite(v)) return false;
  // Only the range test uses the truncated number: for Uint8, "255.9" passes as 255, yet *value
  // receives 255.9.
  f64 t = trunc(v);
  switch (type) {
    case ParameterTypeUint8: if (t < 0 || t > 255) return false; break;
    case ParameterTypeInt8: if (t < -128 || t > 127) return false; break;
    case ParameterTypeUint16: if (t < 0 || t > 65535) return false; break;
    case ParameterTypeInt16: if (t < -32768 || t > 32767) return false; break;
    case ParameterTypeUint32: if (t < 0 || t > 4294967295.0) return false; break;
    case ParameterTypeInt32: if (t < -2147483648.0 || t > 2147483647.0) return false; break;
    // 2^64 and 2^63 are the first values the 64-bit types cannot hold.
    case ParameterTypeUint64: if (t < 0 || t >= 18446744073709551616.0) return false; break;
    case ParameterTypeInt64: if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return false; break;
    // 1e39 is finite as f64 but becomes infinite as f32, so it is refused here.
    case ParameterTypeReal32: if (!isfinite((f32)v)) return false; break;
    case ParameterTypeReal64: break;
    default: return false;
  }
  *value = v;
  return true;
}

const char* parameterEntryPrompt(u8 type) {
  switch (type) {
    case ParameterTypeUint8: return "Enter an integer within 0 ... 255";
    case ParameterTypeInt8: return "Enter an integer within -128 ... 127";
    case ParameterTypeUint16: return "Enter an integer within 0 ... 65535";
    case ParameterTypeInt16: return "Enter an integer within -32768 ... 32767";
    case ParameterTypeUint32:
    case ParameterTypeUint64: return "Enter a positive integer";
    case ParameterTypeInt32:
    case ParameterTypeInt64: return "Enter an integer";
    case ParameterTypeReal32:
    case ParameterTypeReal64: return "Enter a real number";
    default: return "";
  }
}

String parameterValueText(f64 value) { return stringFromDoubleTrimmed(value, 6); }
