// Every field of the messages the program reads or writes, as the generator
// lists them from the XML: message, field, wire type, place in the payload
// and array length. Tests check the named readers and the inspector against it.
#pragma once

#include "DroneLink/MavlinkFields.h"
#include "Foundation/Types.h"

struct GeneratedMavlinkField {
  const char* message;
  u32 messageId;
  const char* field;
  const char* type;
  i32 offset;
  i32 count;
};

inline const GeneratedMavlinkField GeneratedMavlinkFields[] = {
#include "DroneLink/MavlinkFieldList.inc"
};
