/*
 * Unpacks a compressed XML camera description and turns it into one fixed-size record of
 * parameters, options, exclusions and ranges. Text is decoded into the record itself, and lists
 * are slices of shared tables, given by a first index and a count. firstPass reads parameters,
 * their options and exclusions; secondPass reads the text again and appends range options and
 * range conditions behind them in the same tables. assignRanges then ties ranges to parameters,
 * and finishParameters derives values from the complete record. The order matters, because each
 * step relies on indices left by the one before.
 */
#include "Cameras/CameraDefinition.h"

#include <cmath>
#include <cstring>

#include "Foundation/Inflate.h"
#include "Foundation/TextParsing.h"
#include "Foundation/XmlTokenizer.h"

namespace {

// Lengths are compared first, so a longer span that merely begins with the literal does not match.
bool spanIs(const XmlSpan& span, const char* literal) {
  size_t n = strlen(literal);
  return span.length == (i64)n && memcmp(span.data, literal, n) == 0;
}

// The decoded value cut at 16 bytes, zero-filled.
void decodeName(const XmlSpan& value, u8 out[ParameterNameLength]) {
  u8 decoded[ParameterNameLength];
  ByteWriter w = makeByteWriter(decoded, sizeof decoded);
  writeXmlTextDecoded(value.data, value.length, &w);
  // The zero fill is what lets names be compared as whole 16-byte blocks: "CAM_EV" is six letters
  // and ten zeros on both sides.
  memset(out, 0, ParameterNameLength);
  i64 n = w.position < (i64)ParameterNameLength ? w.position : (i64)ParameterNameLength;
  memcpy(out, decoded, (size_t)n);
}

f64 realOf(const XmlSpan& value, f64 fallback) {
  i64 cursor = 0;
  return parseDouble(value.data, &cursor, value.length, fallback);
}

i64 integerOf(const XmlSpan& value) {
  i64 cursor = 0;
  return parseInteger(value.data, &cursor, value.length, 0);
}

// Appends a decoded name to the pool; false when it does not fit.
bool appendOptionName(CameraDefinitionXml* d, i32 option, const XmlSpan& value) {
  // Option i owns the pool bytes from optionNameEnds[i] up to optionNameEnds[i + 1]: ends of 0, 4
  // and 9 give option 1 the bytes 4 to 8. A second name for the same option starts at the same
  // place and replaces the first.
  i64 start = d->optionNameEnds[option];
  ByteWriter w = makeByteWriter(d->optionNamePool + start, CameraDefinitionNamePoolSize - start);
  writeXmlTextDecoded(value.data, value.length, &w);
  if (w.overflow) return false;
  d->optionNameEnds[option + 1] = (u16)(start + w.position);
  return true;
}

// Both names must be zero-filled to the full length. Returns the first match, or -1.
i32 findName(const CameraDefinitionXml* d, const u8 name[ParameterNameLength]) {
  for (i32 i = 0; i < d->parameterCount; ++i) {
    if (memcmp(d->parameterNames[i], name, ParameterNameLength) == 0) return i;
  }
  return -1;
}

// Names kept until all parameters are known, since an exclusion or a range may refer to a
// parameter that is defined later in the text.
struct Scratch {
  u8 exclusionNames[CameraDefinitionConditionCapacity][ParameterNameLength];
  u8 rangeTargets[CameraDefinitionRangeCapacity][ParameterNameLength];
  i16 exclusionTargets[CameraDefinitionConditionCapacity];
  i16 rangeTargetIndex[CameraDefinitionRangeCapacity];
};

// Folds the letters A to Z only; other bytes must match exactly. A needle longer than the text is
// never found.
bool containsCaseBlind(const String& text, const char* needle) {
  size_t n = strlen(needle);
  for (i64 i = 0; i + (i64)n <= text.length; ++i) {
    size_t k = 0;
    while (k < n) {
      u8 a = text.text[i + (i64)k], b = (u8)needle[k];
      if (a >= 'A' && a <= 'Z') a = (u8)(a + 32);
      if (b >= 'A' && b <= 'Z') b = (u8)(b + 32);
      if (a != b) break;
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

// The copy is not bounded, so text must not be longer than ParameterNameLength.
bool nameIs(const u8 name[ParameterNameLength], const char* text) {
  u8 padded[ParameterNameLength] = {};
  memcpy(padded, text, strlen(text));
  return memcmp(name, padded, ParameterNameLength) == 0;
}

// Returns the number of options read; ends early on a capacity.
void firstPass(const u8* text, i64 length, CameraDefinitionXml* d, Scratch* s, i32* optionTotal) {
  XmlParser parser = makeXmlParser(text, length);
  XmlToken token = {};
  // p and n are the parameter and the option being read. They advance at the end tags, so
  // attributes and child elements of an open element are stored under its own index.
  i32 p = 0, n = 0;
  i32 exclusions = 0;
  for (;;) {
    readNextXmlToken(&token, &parser);
    if (token.kind == XmlEnd) break;
    if (token.kind == XmlAttribute && spanIs(token.element, "parameter")) {
      CameraDefinitionParameter* param = &d->parameters[p];
      if (spanIs(token.name, "name")) decodeName(token.value, d->parameterNames[p]);
      else if (spanIs(token.name, "min")) param->options.min = realOf(token.value, NAN);
      else if (spanIs(token.name, "max")) param->options.max = realOf(token.value, NAN);
      else if (spanIs(token.name, "step")) param->options.step = realOf(token.value, NAN);
      else if (spanIs(token.name, "default")) param->options.defaultValue = realOf(token.value, NAN);
      else if (spanIs(token.name, "readonly")) param->options.readOnly = (u8)integerOf(token.value);
      else if (spanIs(token.name, "writeonly")) param->options.writeOnly = (u8)integerOf(token.value);
    } else if (token.kind == XmlAttribute && spanIs(token.element, "option")) {
      if (spanIs(token.name, "name")) {
        // A full name pool ends the whole pass, not just this option.
        if (!appendOptionName(d, n, token.value)) break;
      } else if (spanIs(token.name, "value")) {
        d->optionValues[n] = realOf(token.value, -1.0);
      }
    } else if (token.kind == XmlText && spanIs(token.element, "description")) {
      String* description = &d->parameters[p].description;
      // Appends, because a description may arrive as several text tokens.
      ByteWriter w = makeByteWriter(description->text + description->length,
                                    CameraDefinitionDescriptionCapacity - description->length);
      writeXmlTokenText(&token, &w);
      description->length = (u8)(description->length + w.position);
    } else if (token.kind == XmlText && spanIs(token.element, "exclude")) {
      // Entries beyond the condition table are not recorded.
      if (exclusions < CameraDefinitionConditionCapacity) {
        decodeName(token.name, s->exclusionNames[exclusions]);
        d->conditionParameters[exclusions] = (u8)p;
        // The option's value is already known here, since the attributes of its start tag come
        // before its children. The condition reads: parameter p has this value.
        d->conditionValues[exclusions] = d->optionValues[n];
        ++exclusions;
      }
      d->parameters[p].controlsExclusions = 1;
    } else if (token.kind == XmlElementEnd && spanIs(token.element, "option")) {
      // A name never given still ends where the previous one did.
      if (d->optionNameEnds[n + 1] < d->optionNameEnds[n]) d->optionNameEnds[n + 1] = d->optionNameEnds[n];
      ++n;
      d->parameters[p].options.optionCount++;
      // Leaves before the next lines would prepare an option beyond the table. The parameter still
      // open at that moment is not counted.
      if (n >= CameraDefinitionOptionCapacity) break;
      // The next option starts out with an empty name, so one without a name attribute ends where
      // it begins.
      d->optionNameEnds[n + 1] = d->optionNameEnds[n];
    } else if (token.kind == XmlElementEnd && spanIs(token.element, "parameter")) {
      ++p;
      if (p >= CameraDefinitionParameterCapacity) break;
      // The next parameter's options start at the current total. The first parameter has 0 from
      // the cleared record.
      d->parameters[p].options.firstOption = (u16)n;
    }
  }
  d->parameterCount = (u8)(p < CameraDefinitionParameterCapacity ? p : CameraDefinitionParameterCapacity);
  *optionTotal = n;
  // Resolve and sort the exclusions by the parameter they hide.
  i32 kept = 0;
  // Drops exclusions that name no known parameter. kept never runs ahead of e, so compacting in
  // place is possible.
  for (i32 e = 0; e < exclusions; ++e) {
    i32 target = findName(d, s->exclusionNames[e]);
    if (target < 0) continue;
    s->exclusionTargets[kept] = (i16)target;
    d->conditionParameters[kept] = d->conditionParameters[e];
    d->conditionValues[kept] = d->conditionValues[e];
    ++kept;
  }
  for (i32 i = 1; i < kept; ++i) {  // insertion sort, stable
    // The three arrays describe the same entry and have to be swapped together.
    for (i32 j = i; j > 0 && s->exclusionTargets[j - 1] > s->exclusionTargets[j]; --j) {
      i16 t = s->exclusionTargets[j];
      s->exclusionTargets[j] = s->exclusionTargets[j - 1];
      s->exclusionTargets[j - 1] = t;
      u8 cp = d->conditionParameters[j];
      d->conditionParameters[j] = d->conditionParameters[j - 1];
      d->conditionParameters[j - 1] = cp;
      f64 cv = d->conditionValues[j];
      d->conditionValues[j] = d->conditionValues[j - 1];
      d->conditionValues[j - 1] = cv;
    }
  }
  // After the sort the exclusions of one parameter lie side by side, so a first index and a count
  // describe them. Targets 5, 2, 5 become 2, 5, 5: parameter 2 gets first 0 and count 1, parameter
  // 5 first 1 and count 2.
  for (i32 i = 0; i < kept; ++i) {
    CameraDefinitionParameter* target = &d->parameters[s->exclusionTargets[i]];
    if (target->exclusionCount == 0) target->firstExclusion = (u16)i;
    target->exclusionCount++;
  }
  for (i32 i = kept; i < exclusions; ++i) {
    d->conditionParameters[i] = 0;
    d->conditionValues[i] = 0;
  }
  d->exclusionCount = (u16)kept;
}

// Returns false when the parse ended at once on a capacity.
bool secondPass(const u8* text, i64 length, CameraDefinitionXml* d, Scratch* s, i32 optionTotal, i32* rangeTotal) {
  XmlParser parser = makeXmlParser(text, length);
  XmlToken token = {};
  // q and cursor count parameters and options again, as the first pass did, to know which ones
  // enclose a range. r and c continue behind the options and exclusions already stored, and g is
  // the current range.
  i32 q = 0, cursor = 0, r = optionTotal, g = 0, c = d->exclusionCount;
  d->ranges[0].options.firstOption = (u16)r;
  d->ranges[0].firstCondition = (u16)c;
  // With a full option table there is no next entry to prepare.
  if (r < CameraDefinitionOptionCapacity) d->optionNameEnds[r + 1] = d->optionNameEnds[r];
  *rangeTotal = 0;
  for (;;) {
    readNextXmlToken(&token, &parser);
    if (token.kind == XmlEnd) break;
    if (token.kind == XmlElementEnd && spanIs(token.element, "option")) {
      ++cursor;
    } else if (token.kind == XmlElementEnd && spanIs(token.element, "parameter")) {
      ++q;
    } else if (token.kind == XmlAttribute && spanIs(token.element, "parameterrange") &&
               spanIs(token.name, "parameter")) {
      decodeName(token.value, s->rangeTargets[g]);
    } else if (token.kind == XmlAttribute && spanIs(token.element, "roption")) {
      if (r >= CameraDefinitionOptionCapacity) return false;  // the options filled the table
      if (spanIs(token.name, "name")) {
        if (!appendOptionName(d, r, token.value)) return false;
      } else if (spanIs(token.name, "value")) {
        d->optionValues[r] = realOf(token.value, -1.0);
      }
    } else if (token.kind == XmlElementEnd && spanIs(token.element, "roption")) {
      if (r >= CameraDefinitionOptionCapacity) return false;
      if (d->optionNameEnds[r + 1] < d->optionNameEnds[r]) d->optionNameEnds[r + 1] = d->optionNameEnds[r];
      ++r;
      d->ranges[g].options.optionCount++;
      if (r >= CameraDefinitionOptionCapacity) return false;
      d->optionNameEnds[r + 1] = d->optionNameEnds[r];
    } else if (token.kind == XmlElementEnd && spanIs(token.element, "parameterrange")) {
      if (c >= CameraDefinitionConditionCapacity) return false;  // the exclusions filled the table
      // A range applies while the enclosing parameter has the value of the enclosing option,
      // neither of which has reached its end tag yet. The indices are checked because this pass
      // goes on counting where the first one may have stopped at a capacity.
      d->conditionParameters[c] = (u8)(q < CameraDefinitionParameterCapacity ? q : CameraDefinitionParameterCapacity - 1);
      d->conditionValues[c] = cursor < CameraDefinitionOptionCapacity ? d->optionValues[cursor] : 0;
      d->ranges[g].conditionCount++;
      ++c;
      *rangeTotal = g + 1;
      // Stops before c or g can pass the end of its table.
      if (c >= CameraDefinitionConditionCapacity || g >= CameraDefinitionRangeCapacity - 1) return false;
      ++g;
      // The next range's slices begin where this one's ended.
      d->ranges[g].options.firstOption = (u16)r;
      d->ranges[g].firstCondition = (u16)c;
    }
  }
  *rangeTotal = g;
  return true;
}

void assignRanges(CameraDefinitionXml* d, Scratch* s, i32 rangeCount) {
  i32 kept = 0;
  for (i32 g = 0; g < rangeCount; ++g) {
    i32 target = findName(d, s->rangeTargets[g]);
    // A range for an unknown parameter is dropped, and the later ones move up.
    if (target < 0) continue;
    d->ranges[kept] = d->ranges[g];
    s->rangeTargetIndex[kept] = (i16)target;
    ++kept;
  }
  // A stable sort by target, as for the exclusions, so that ranges of the same parameter are
  // adjacent and keep the order of the text.
  for (i32 i = 1; i < kept; ++i) {
    for (i32 j = i; j > 0 && s->rangeTargetIndex[j - 1] > s->rangeTargetIndex[j]; --j) {
      ParameterRange t = d->ranges[j];
      d->ranges[j] = d->ranges[j - 1];
      d->ranges[j - 1] = t;
      i16 ti = s->rangeTargetIndex[j];
      s->rangeTargetIndex[j] = s->rangeTargetIndex[j - 1];
      s->rangeTargetIndex[j - 1] = ti;
    }
  }
  for (i32 i = kept; i < rangeCount; ++i) memset(&d->ranges[i], 0, sizeof d->ranges[i]);
  for (i32 i = 0; i < kept; ++i) {
    CameraDefinitionParameter* target = &d->parameters[s->rangeTargetIndex[i]];
    // A count of 0 marks the first range seen for this parameter, and its index starts the slice.
    if (target->rangeCount == 0) target->firstRange = (u8)i;
    target->rangeCount++;
  }
}

void finishParameters(CameraDefinitionXml* d) {
  for (i32 i = 0; i < d->parameterCount; ++i) {
    CameraDefinitionParameter* p = &d->parameters[i];
    if (p->options.optionCount == 0) continue;
    i64 total = 0, numeric = 0;
    // The names of a parameter's options are adjacent in the pool, so one loop covers them all.
    for (i64 k = d->optionNameEnds[p->options.firstOption];
         k < d->optionNameEnds[p->options.firstOption + p->options.optionCount]; ++k) {
      u8 ch = d->optionNamePool[k];
      ++total;
      if (ch == '+' || ch == '-' || ch == '.' || ch == '/' || (ch >= '0' && ch <= '9')) ++numeric;
    }
    // A percentage of bytes, rounded down: the names "1/50" and "Auto" have 4 numeric bytes out of
    // 8 and give 50. The test for 0 avoids dividing by zero when all names are empty.
    p->numericNames = total == 0 ? 0 : (u8)(numeric * 100 / total);
  }
  // Stops at two matches, which is what keeps the index within exposureParameters. A parameter
  // qualifies by its description or by one of three exact names.
  for (i32 i = 0; i < d->parameterCount && d->exposureCount < 2; ++i) {
    const u8* name = d->parameterNames[i];
    if (containsCaseBlind(d->parameters[i].description, "Exposure Compensation") || nameIs(name, "CAM_EV") ||
        nameIs(name, "CAM_VIDEV") || nameIs(name, "CAM_PHOTOEV")) {
      d->exposureParameters[d->exposureCount++] = (u8)i;
    }
  }
  for (i32 i = 0; i < d->parameterCount && d->apertureCount < 2; ++i) {
    if (containsCaseBlind(d->parameters[i].description, "Aperture")) d->apertureParameters[d->apertureCount++] = (u8)i;
  }
}

}  // namespace

void parseCameraDefinition(const u8* text, i64 length, CameraDefinitionXml* d) {
  // The passes depend on this: the counts start at 0, as do the first option and the first name
  // offset.
  memset(d, 0, sizeof *d);
  Scratch scratch = {};
  i32 optionTotal = 0, rangeCount = 0;
  firstPass(text, length, d, &scratch, &optionTotal);
  // On a capacity the parse ends with what has been stored so far; ranges are then not tied to
  // parameters, and the derived values stay 0.
  if (!secondPass(text, length, d, &scratch, optionTotal, &rangeCount)) return;
  assignRanges(d, &scratch, rangeCount);
  finishParameters(d);
}

// Returns 1 when the record was filled and 0 otherwise, with the record cleared. The buffer
// receives the unpacked text and is needed only during the call, because the record keeps its own
// copies.
u32 loadCameraDefinition(u32 fileId, u16 version, u8* buffer, i64 capacity, CameraDefinitionXml* record) {
  memset(record, 0, sizeof *record);
  // File ids start at 1, so id 1 is entry 0 of the table.
  if (fileId < 1 || fileId > CameraDefinitionFileCount) return 0;
  const CameraDefinitionFile* file = &cameraDefinitionFiles[fileId - 1];
  // Static to keep it off the stack, and one per thread so that loads on different threads do not
  // share it. It therefore has to be cleared before each use.
  static thread_local InflateState state;
  memset(&state, 0, sizeof state);
  state.output = buffer;
  state.capacity = capacity;
  i64 cursor = 0;
  i32 result = inflate(file->data, &cursor, (i64)file->compressedSize, &state);
  // A result other than InflateDone is rejected, so partly unpacked text is not parsed.
  if (result != InflateDone) return 0;
  parseCameraDefinition(buffer, state.position, record);
  // Set after the parse, which clears the whole record first.
  record->loadedVersion = version;
  record->loadedFile = fileId;
  return 1;
}

// Builds the key as decodeName does, cut at the name length and zero-filled, so a longer name is
// compared by its first bytes. Returns -1 when there is no such parameter.
i32 findCameraDefinitionParameter(const CameraDefinitionXml* record, const char* name) {
  u8 key[ParameterNameLength] = {};
  size_t n = strlen(name);
  memcpy(key, name, n < (size_t)ParameterNameLength ? n : (size_t)ParameterNameLength);
  return findName(record, key);
}
