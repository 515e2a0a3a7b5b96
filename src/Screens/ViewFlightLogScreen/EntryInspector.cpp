/*
 * Turns one log entry into readable text. The entry type decides the decoder: MAVLink datagrams
 * are split into packets, which are filtered one by one, and other entries go to the field writer;
 * the raw bytes follow in both cases.
 */
#include "Screens/ViewFlightLogScreen/EntryInspector.h"

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkNames.h"
#include "FlightLog/FlightLogExports.h"
#include "Foundation/Formatter.h"
#include "Payloads/PayloadState.h"
#include "Screens/ViewFlightLogScreen/LogEntryTypes.h"

namespace {

void appendDatagramPackets(u8 entryType, const u8* payload, u16 length, ByteWriter* w,
                           const LogMessageKeyTable* filter, const MavlinkFieldsContext* context) {
  // A fresh framer per entry: bytes of two entries are never joined.
  MavlinkFrame frame = {};
  for (i32 at = 0; nextDatagramFrame(&frame, payload, length, &at);) {
    // A full text takes nothing more: the packets left would only be cut.
    if (w->position >= w->capacity) return;
    // The filter applies to packets, not datagrams, so a shown entry may list only some of its
    // packets.
    if (!isLogMessageKeyShown(makeLogMessageKey(entryType, &frame), filter)) continue;
    String header;
    // The sender's two ids share one 16-bit value: 0x0164 prints as 1.100.
    formatIntIntIntStr(&header, "@.@ Seq: @  @\n", frame.senderIds >> 8, frame.senderIds & 0xFF, frame.sequence,
                       getMavlinkMessageName(frame.messageId));
    writeString(header, w);
    appendMavlinkMessageFields(&frame, context, w);
    writeByte('\n', w);
  }
}

}  // namespace

void appendEntryDetails(u8 entryType, const u8* payload, u16 length, ByteWriter* details,
                        const LogMessageKeyTable* filter, const MavlinkFieldsContext* context) {
  // This relies on the datagram types being numbered before the log's other types.
  if (entryType <= FlightLogOutgoingRelayedCameraMavlink) {
    appendDatagramPackets(entryType, payload, length, details, filter, context);
  } else {
    appendLogEntryFields(entryType, payload, length, context->units, details);
  }
  appendHexBytes(payload, length, details);
}
