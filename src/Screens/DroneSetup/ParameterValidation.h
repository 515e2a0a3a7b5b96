#pragma once
// The maker's recommended parameter values, checked against what a PX4
// autopilot reported, and the reading of a value typed for a parameter.
#include "DroneLink/ParameterStore.h"
#include "Foundation/String.h"

struct Drone;

enum {
  UnrecommendedStoredFindings = 100,
  UnrecommendedCommentCapacity = 3000,
  RecommendedParameterTextSize = 13485,
};

// A record of zeros: nothing compared, nothing found. Comments are addressed
// by offset so that every copy reads its own text.
struct UnrecommendedParameters {
  u32 fullSetChecked;
  i32 findingCount;  // counts past the stored 100
  u32 commentTextLength;
  u16 parameterIndex[UnrecommendedStoredFindings];  // ParameterStore entry
  f64 recommendedValue[UnrecommendedStoredFindings];
  u32 commentStart[UnrecommendedStoredFindings];
  char commentText[UnrecommendedCommentCapacity];
};

// The recommended set as the program carries it: raw deflate of the text.
struct RecommendedParameterSet {
  const char* name;
  const u8* data;
  u64 compressedSize;
  u64 inflatedSize;
};
extern const RecommendedParameterSet recommendedParameterSets[1];

// The line applied to every PX4 drone.
extern const char failsafeDelayLine[];
enum { FailsafeDelayLineLength = 67 };  // its LF included

UnrecommendedParameters validateSvParameters(const Drone* drone);
// Appends the findings of one recommended text for the parameters the given
// device reported. Lines the grammar refuses are skipped.
void checkRecommendedParameters(const ParameterStore* store, const u8* text, i64 length, const MavlinkDevice* owner,
                                UnrecommendedParameters* result);

// A typed parameter value, or false: not a number, not finite, or (after
// truncation to an integer type) outside what the type holds. The value is
// what setWantedParameterValue is then given.
bool parseParameterEntry(const String& text, u8 type, f64* value);
// The prompt of an entry row for the type; empty for an unknown type.
const char* parameterEntryPrompt(u8 type);
// A value with at most 6 decimals, trailing zeros dropped.
String parameterValueText(f64 value);
