// One MAVLink component's parameters as a tab-separated ".params" text.
#include <algorithm>
#include <cstring>

#include "FlightLog/FlightLogExports.h"
#include "Foundation/DecimalText.h"

namespace {

// A name that fills its whole field has no terminating zero, so the field's length bounds the scan
// as well.
i64 nameLength(const u8* name) {
  i64 n = 0;
  while (n < ParameterNameLength && name[n]) ++n;
  return n;
}

const char* encodingLine(u8 encoding) {
  switch (encoding) {
    case ParameterEncodingBytewise: return "# Parameters are transmitted bytewise as their type";
    case ParameterEncodingCast: return "# Parameters are transmitted as a C cast to float";
    case ParameterEncodingExtended:
      return "# Parameters are transmitted bytewise as their type using the EXT "
             "parameter protocol";
    default: return "";
  }
}

}  // namespace

// Gathers the component's entries as indexes and sorts those, leaving the store itself in its own
// order.
void writeParameterFile(const ParameterStore* store, u16 component, i64 time, i64 localShift, ByteWriter* w) {
  i32 sorted[ParameterStoreCapacity];
  i32 count = 0;
  for (i32 i = 0; i < store->entryCount && i < ParameterStoreCapacity; ++i) {
    // Slots without a device or a record are passed over, so the code below can follow both
    // pointers.
    if (store->devices[i] && store->records[i] && store->devices[i]->targetIds == component) sorted[count++] = i;
  }
  // A component without parameters writes nothing, not even the header.
  if (count == 0) return;
  // Names compare as raw bytes, which puts capitals before small letters, and equal names keep
  // their store order.
  std::stable_sort(sorted, sorted + count,
                   [&](i32 a, i32 b) { return memcmp(store->names[a], store->names[b], ParameterNameLength) < 0; });
  // The first entry by name supplies the device name, total and encoding for the whole header.
  const ParameterRecord* first = store->records[sorted[0]];
  // Component 257 (0x0101) is written as 1.1.
  i64 system = component >> 8, componentId = component & 0xFF;
  writeCString("# Parameters for ", w);
  writeString(store->devices[sorted[0]]->name, w);
  writeCString("\n# MAVLink component ", w);
  writeSignedDecimal(system, w);
  writeByte('.', w);
  writeSignedDecimal(componentId, w);
  writeCString("\n#\n# ", w);
  writeSignedDecimal(count, w);
  writeByte('/', w);
  // Three gathered parameters out of a reported five read as 3/5.
  writeSignedDecimal(first->count, w);
  writeCString(" parameters\n# Recorded on ", w);
  // The shift is added only for display, so it must be in the same unit as the time.
  writeSlashedDateTime(time + localShift, w);
  writeByte('\n', w);
  writeCString(encodingLine(first->encoding), w);
  writeCString("\n#\n# Vehicle-Id Component-Id Name Value Type\n", w);
  for (i32 k = 0; k < count; ++k) {
    i32 i = sorted[k];
    const ParameterRecord* r = store->records[i];
    writeSignedDecimal(system, w);
    writeByte('\t', w);
    writeSignedDecimal(componentId, w);
    writeByte('\t', w);
    writeBytes(store->names[i], nameLength(store->names[i]), w);
    writeByte('\t', w);
    bool real = r->type == ParameterTypeReal32 || r->type == ParameterTypeReal64;
    writeDouble(r->currentValue, 0, real ? 18 : 0, real ? 0 : 1, w);
    writeByte('\t', w);
    writeSignedDecimal(r->type, w);
    writeByte('\n', w);
  }
}
