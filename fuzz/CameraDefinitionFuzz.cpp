// Any bytes as a camera-definition file: the record's counts and offsets stay
// inside its tables, so every reader of a loaded definition stays in bounds.
#include <cstdlib>
#include <cstring>

#include "Cameras/CameraDefinition.h"

// Parses each input into one static record, then walks its options, parameters, ranges and
// exclusions and aborts at the first count or offset outside its table. Nothing here clears the
// record between inputs.
static CameraDefinitionXml record;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  // The copy has exactly the input's size, so a sanitizer can catch a read one byte past it;
  // malloc(0) may return null, hence 1.
  u8* document = (u8*)malloc(size ? size : 1);
  memcpy(document, data, size);
  parseCameraDefinition(document, (i64)size, &record);
  free(document);
  if (record.parameterCount > CameraDefinitionParameterCapacity) abort();
  if (record.exclusionCount > CameraDefinitionConditionCapacity) abort();
  for (i32 i = 0; i < CameraDefinitionOptionCapacity; ++i) {
    // Ends must not fall, but a zero end is let through: 0, 5, 9, 0 passes and 0, 5, 3 aborts.
    if (record.optionNameEnds[i + 1] != 0 && record.optionNameEnds[i + 1] < record.optionNameEnds[i]) abort();
    if (record.optionNameEnds[i + 1] > CameraDefinitionNamePoolSize) abort();
  }
  for (i32 p = 0; p < record.parameterCount; ++p) {
    const CameraDefinitionParameter& param = record.parameters[p];
    if (param.options.firstOption + param.options.optionCount > CameraDefinitionOptionCapacity) abort();
    // Held against the exclusions in use, not the table's capacity.
    if (param.firstExclusion + param.exclusionCount > record.exclusionCount) abort();
    if (param.firstRange + param.rangeCount > CameraDefinitionRangeCapacity) abort();
    if (param.description.length > CameraDefinitionDescriptionCapacity) abort();
    for (i32 g = 0; g < param.rangeCount; ++g) {
      // In bounds because the firstRange check above ran first.
      const ParameterRange& range = record.ranges[param.firstRange + g];
      if (range.options.firstOption + range.options.optionCount > CameraDefinitionOptionCapacity) abort();
      if (range.firstCondition + range.conditionCount > CameraDefinitionConditionCapacity) abort();
    }
  }
  for (i32 i = 0; i < record.exclusionCount; ++i) {
    if (record.conditionParameters[i] >= CameraDefinitionParameterCapacity) abort();
  }
  return 0;
}
