// The entry list's texts of one logged entry of any type over any payload of
// up to 65,535 bytes, in a heap block of exactly its length so that a read
// past it is seen: the row's title (or the datagram's summary) and the
// selected entry's detail text, with random hidden keys and units. The texts
// stay within their 200- and 6,000-byte buffers.
#include <stdlib.h>
#include <string.h>

#include "FuzzInput.h"
#include "Screens/ViewFlightLogScreen/EntryInspector.h"
#include "Screens/ViewFlightLogScreen/EntrySummaries.h"
#include "Screens/ViewFlightLogScreen/LogEntryTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource in{data, size, 0};
  static LogMessageKeyTable filter;
  memset(&filter, 0, sizeof filter);
  u8 type = in.get<u8>() % 24;
  MavlinkFieldsContext context = {in.get<u16>(), in.get<u64>(), in.get<u8>() % 6u, in.get<i32>()};
  // A few keys of the datagram's own kinds, some hidden.
  u8 keys = in.get<u8>() % 8;
  for (u8 k = 0; k < keys; ++k) countLogMessageKey(in.get<u64>(), &filter);
  for (u64& word : filter.hiddenKeys) word = in.get<u64>();
  filter.hideOtherKeys = in.get<u8>() & 1;
  size_t length = size - in.at;
  if (length > 65535) length = 65535;
  u8* payload = (u8*)malloc(length ? length : 1);
  memcpy(payload, data + in.at, length);

  String title;
  if (buildLogEntryTitle(type, payload, (u16)length, &title) && title.length > StringCapacity) abort();
  u8 summary[MavlinkEntrySummaryCapacity];
  ByteWriter text = makeByteWriter(summary, sizeof summary);
  MavlinkEntrySummary s = buildMavlinkEntrySummary(type, payload, (u16)length, &filter, &context, &text);
  if (text.position > (i64)sizeof summary || s.shownPackets < 0) abort();
  static u8 detail[EntryDetailCapacity];
  ByteWriter details = makeByteWriter(detail, sizeof detail);
  appendEntryDetails(type, payload, (u16)length, &details, &filter, &context);
  if (details.position > EntryDetailCapacity) abort();
  // Below the cut the hexadecimal bytes end the text whole.
  if (!details.overflow && length > 0 && details.position < (i64)(3 * length - 1)) abort();
  free(payload);
  return 0;
}
