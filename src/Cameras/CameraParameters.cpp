/*
 * Works out which options of a camera's parameters apply at the moment, turns values into text,
 * and steps or clamps new ones. Everything shares the CameraDefinitionXml record, whose options,
 * conditions and ranges are flat arrays addressed by a first index and a count. Functions that
 * need a value do not fetch it: they stamp the parameter as in use and treat it as unknown for
 * now. refreshCameraParameters, run each frame, passes every parameter to the sender, and
 * routeParamExtValue files the answers, after which the same query succeeds.
 */
#include "Cameras/CameraParameters.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkFields.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"

namespace {

// The least time between forced rereads of one parameter, in the same unit as now.
const i64 RereadSpacing = 1000000;

// A receive time of zero stands for "no value yet", and refreshCameraParameters also writes zero
// to discard a value.
bool hasValue(const CameraDefinitionParameter* p) { return p->value.receiveTime != 0; }
// Only leaves a time stamp; no message is sent from here, so it is cheap to call on every query.
void markInUse(CameraDefinitionParameter* p, i64 now) { p->value.readRequestTime = now; }

// Exact comparison without a tolerance. NaN matches nothing, not even another NaN.
bool valuesEqual(f64 a, f64 b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

}  // namespace

String cameraOptionText(const CameraDefinitionXml* d, i32 option) {
  String s = emptyString();
  // Names lie end to end in the pool, so an option starts where the one before it ends. With ends
  // 0, 4, 9, option 1 covers bytes 4 to 8. The array thus needs one entry more than there are
  // options.
  i64 start = d->optionNameEnds[option], end = d->optionNameEnds[option + 1];
  if (end < start || end > CameraDefinitionNamePoolSize) return s;
  ByteWriter w = beginStringWriter(&s);
  i64 at = start;
  while (at < end) {
    i64 cursor = at;
    i32 codePoint = decodeNextCodePoint(d->optionNamePool, end, &cursor);
    if (codePoint < 0 || cursor <= at) break;
    // The code point is written through a copy of the writer, which is kept only if all of it
    // fits. Text cut at the capacity therefore never ends in half a character.
    ByteWriter trial = w;
    writeCodePoint(codePoint, &trial);
    if (trial.overflow || trial.position > CameraDefinitionDescriptionCapacity) break;
    w = trial;
    at = cursor;
  }
  finishStringWriter(&s, &w);
  return s;
}

namespace {

void stepOptions(CameraDefinitionXml* d, const u8* list, u8 count, i64 now, u32 direction) {
  for (u8 k = 0; k < count; ++k) {
    i32 index = list[k];
    CameraDefinitionParameter* p = &d->parameters[index];
    // Stamped before the checks below, so a step on a parameter without a value changes nothing
    // but still asks for it, and a later step can work.
    markInUse(p, now);
    ParameterOptions options = getCameraParameterOption(d, index, now);
    if (!hasValue(p) || options.optionCount == 0) continue;
    f64 current = p->value.currentValue;
    for (i32 i = 0; i < options.optionCount; ++i) {
      if (!valuesEqual(d->optionValues[options.firstOption + i], current)) continue;
      // With options 100, 200, 400 and a current value of 200, direction 1 asks for 400 and any
      // other direction for 100. At either end nothing is set; the steps do not wrap around.
      i32 next = direction == 1 ? i + 1 : i - 1;
      if (next >= 0 && next < options.optionCount) {
        setWantedParameterValue(&p->value, d->optionValues[options.firstOption + next], now);
      }
    }
  }
}

}  // namespace

void makeIndexedParamId(i32 index, u8 out[ParameterNameLength]) {
  memset(out, 0, ParameterNameLength);
  String digits = stringFromInteger(index);
  ByteWriter w = makeByteWriter(out, ParameterNameLength);
  writeCString("PARAM_", &w);
  // Index 7 becomes PARAM_0007 and 12345 becomes PARAM_12345. A ten-digit index fills all 16 bytes
  // and leaves no terminating zero, so the result must be handled by length.
  for (i64 i = digits.length; i < 4; ++i) writeByte('0', &w);
  writeBytes(digits.text, digits.length, &w);
}

void routeParamExtValue(CameraDefinitionXml* d, ParameterStore* store, const MavlinkFrame* frame, i64 now,
                        const MavlinkDevice* device) {
  // MAVLink leaves a full 16-character id unterminated, so the copy stops at the length or the
  // first zero. The zeros after it let memcmp compare the whole field against the zero-padded
  // names.
  u8 name[ParameterNameLength] = {};
  const u8* id = paramExtValueParamId(frame->payload);
  for (i32 i = 0; i < ParameterNameLength && id[i] != 0; ++i) name[i] = id[i];
  ParameterRecord* own = nullptr;
  for (i32 i = 0; i < d->parameterCount && !own; ++i) {
    if (memcmp(d->parameterNames[i], name, ParameterNameLength) == 0) own = &d->parameters[i].value;
  }
  handleParamExtValue(store, own, now, frame, device);
}

ParameterOptions getCameraParameterOption(CameraDefinitionXml* d, i32 index, i64 now) {
  ParameterOptions hidden = {};
  if (index < 0 || index >= d->parameterCount) return hidden;
  CameraDefinitionParameter* p = &d->parameters[index];
  for (i32 e = 0; e < p->exclusionCount; ++e) {
    i32 c = p->firstExclusion + e;
    if (c >= CameraDefinitionConditionCapacity) break;
    CameraDefinitionParameter* q = &d->parameters[d->conditionParameters[c]];
    markInUse(q, now);
    // An unknown value hides the parameter just as a matching one does, so a row does not show up
    // before its exclusions are settled. This returns at the first such condition, and later ones
    // are stamped only once the earlier ones have values.
    if (!hasValue(q) || valuesEqual(q->value.currentValue, d->conditionValues[c])) return hidden;
  }
  ParameterOptions result = p->options;
  for (i32 g = 0; g < p->rangeCount; ++g) {
    i32 r = p->firstRange + g;
    if (r >= CameraDefinitionRangeCapacity) break;
    const ParameterRange* range = &d->ranges[r];
    bool applies = true;
    for (i32 k = 0; k < range->conditionCount; ++k) {
      i32 c = range->firstCondition + k;
      if (c >= CameraDefinitionConditionCapacity) break;
      CameraDefinitionParameter* q = &d->parameters[d->conditionParameters[c]];
      markInUse(q, now);
      // One unknown condition hides the parameter even if another range already applied, since the
      // choice between ranges is still open.
      if (!hasValue(q)) return hidden;
      if (!valuesEqual(q->value.currentValue, d->conditionValues[c])) applies = false;
    }
    // All conditions of a range must hold, and one without conditions always does. The loop goes
    // on after a match, so the last range that applies wins; if none does, the parameter's own
    // options stand.
    if (applies) result = range->options;
  }
  return result;
}

CameraParameterValueText getCameraParameterValueText(CameraDefinitionXml* d, i32 index,
                                                     const ParameterOptions* options, i64 now) {
  CameraParameterValueText out = {emptyString(), -1};
  if (index < 0 || index >= d->parameterCount) return out;
  CameraDefinitionParameter* p = &d->parameters[index];
  markInUse(p, now);
  if (!hasValue(p)) {
    out.text = makeString("Unknown");
    return out;
  }
  for (i32 i = 0; i < options->optionCount; ++i) {
    i32 option = options->firstOption + i;
    if (option >= CameraDefinitionOptionCapacity) break;
    if (valuesEqual(d->optionValues[option], p->value.currentValue)) {
      out.text = cameraOptionText(d, option);
      // The position counts within the options passed in, not within the definition's whole option
      // table, so it is only meaningful together with that same list.
      out.position = i;
      return out;
    }
  }
  if (p->value.type < ParameterTypeUint8 || p->value.type > ParameterTypeReal64) {
    out.text = makeString("Unrecognized parameter type: ");
    appendString(&out.text, stringFromInteger(p->value.type));
  } else {
    out.text = makeString("Unrecognized Value: ");
    appendString(&out.text, stringFromDoubleTrimmed(p->value.currentValue, 6));
  }
  return out;
}

String findCameraParameterDisplayValue(CameraDefinitionXml* d, const char* description, i64 now) {
  size_t length = strlen(description);
  for (i32 i = 0; i < d->parameterCount; ++i) {
    CameraDefinitionParameter* p = &d->parameters[i];
    if (p->description.length != length || memcmp(p->description.text, description, length) != 0) continue;
    markInUse(p, now);
    // Several parameters can share a description. One without a value, hidden, or without options
    // is passed over, and the search goes on to the next with the same text.
    if (!hasValue(p)) continue;
    ParameterOptions options = getCameraParameterOption(d, i, now);
    if (options.optionCount == 0) continue;
    return getCameraParameterValueText(d, i, &options, now).text;
  }
  return emptyString();
}

void stepExposureCompensation(CameraDefinitionXml* d, i64 now, u32 direction) {
  stepOptions(d, d->exposureParameters, d->exposureCount, now, direction);
}

void stepAperture(CameraDefinitionXml* d, i64 now, u32 direction) {
  stepOptions(d, d->apertureParameters, d->apertureCount, now, direction);
}

f64 cameraParameterEntryValue(const String* typed, const ParameterOptions* options) {
  i64 cursor = 0;
  f64 entered = parseDouble(typed->text, &cursor, typed->length, NAN);
  // This has to come before the clamping: comparisons with NaN are false, so NaN would slip
  // through both limits. With a range of 0 to 100 and a default of 50, "250" gives 100 and an
  // empty entry gives 50.
  if (std::isnan(entered) || cursor == 0) entered = options->defaultValue;
  if (entered < options->min) entered = options->min;
  if (entered > options->max) entered = options->max;
  return entered;
}

void refreshCameraParameters(CameraDefinitionXml* d, const MavlinkDevice* link, ParameterStore* store, i64 now) {
  // Asks ahead for the exposure parameters and everything their exclusions and ranges depend on,
  // because a step does nothing while one of these is unknown. Those that already have a value are
  // not stamped again.
  for (u8 k = 0; k < d->exposureCount; ++k) {
    CameraDefinitionParameter* p = &d->parameters[d->exposureParameters[k]];
    if (!hasValue(p)) markInUse(p, now);
    for (i32 e = 0; e < p->exclusionCount; ++e) {
      CameraDefinitionParameter* q = &d->parameters[d->conditionParameters[p->firstExclusion + e]];
      if (!hasValue(q)) markInUse(q, now);
    }
    for (i32 g = 0; g < p->rangeCount; ++g) {
      const ParameterRange* range = &d->ranges[p->firstRange + g];
      for (i32 c = 0; c < range->conditionCount; ++c) {
        CameraDefinitionParameter* q = &d->parameters[d->conditionParameters[range->firstCondition + c]];
        if (!hasValue(q)) markInUse(q, now);
      }
    }
  }
  for (i32 i = 0; i < d->parameterCount; ++i) {
    CameraDefinitionParameter* p = &d->parameters[i];
    if (!p->controlsExclusions) continue;
    // A count of zero means hidden or without options; either way there is no list to check the
    // value against.
    ParameterOptions options = getCameraParameterOption(d, i, now);
    if (options.optionCount == 0) continue;
    bool matches = false;
    for (i32 k = 0; k < options.optionCount && !matches; ++k) {
      matches = valuesEqual(d->optionValues[options.firstOption + k], p->value.currentValue);
    }
    // A value the options do not hold hides the wrong rows: read it again.
    if (!matches && now - p->value.lastReadSent > RereadSpacing) {
      markInUse(p, now);
      // Dropping the value makes it unknown, so parameters that depend on it stay hidden until a
      // fresh one arrives. The spacing test above keeps this from repeating every frame.
      p->value.receiveTime = 0;
    }
  }
  // Runs after both passes above, so that their stamps are seen in this same call. The index -1
  // goes with the name, which is how these parameters are identified.
  for (i32 i = 0; i < d->parameterCount; ++i) {
    sendParameterSetIfNecessary(&d->parameters[i].value, d->parameterNames[i], -1, link, now,
                                ParameterEncodingExtended);
  }
  fullParameterListByName(store, d->parameterNames, d->parameterCount, link, ParameterEncodingExtended);
}
