/*
 * Turns running totals into figures per interval by subtracting the values saved at the last
 * update. The totals are never reset here, so whoever counts packets only adds to them, and the
 * saved copies must move forward together with the time.
 */
#include "Cameras/VideoReceiveStatistics.h"

#include "DroneLink/DroneLinkServices.h"
#include "Foundation/DateTime.h"

void addVideoLoss(VideoReceiveStatistics* s, i64 change) {
  s->lost += change;
  if (s->lost < 0) s->lost = 0;
}

void updateVideoReceiveStatistics(VideoReceiveStatistics* s, FlightLogger* logger, u32 width, u32 height, i64 now) {
  i64 elapsed = now - s->lastUpdateTime;
  if (elapsed >= VideoStatisticsIntervalMicroseconds) {
    i64 bytes = s->bytes - s->bytesAtUpdate;
    i64 packets = s->packets - s->packetsAtUpdate;
    i64 lost = s->lost - s->lostAtUpdate;
    // Divided by the time really elapsed, which may exceed the interval: 600000 bytes in 1.2 s
    // give 500000.
    s->bytesPerSecond = bytes * 1000000 / elapsed;
    // A late packet can take back a loss of the interval before.
    if (lost < 0) lost = 0;
    // 95 packets and 5 lost give 95; an interval without packets gives 0 and avoids dividing by
    // zero.
    s->percentReceived = packets > 0 ? (u8)(packets * 100 / (packets + lost)) : 0;
    s->packetsAtUpdate = s->packets;
    s->lostAtUpdate = s->lost;
    s->bytesAtUpdate = s->bytes;
    s->lastUpdateTime = now;
    ByteWriter w = makeByteWriter(s->record, sizeof s->record);
    writeI64Le(elapsed, &w);
    writeI64Le(bytes, &w);
    writeU32Le((u32)packets, &w);
    writeU32Le((u32)lost, &w);
    writeU32Le(width, &w);
    writeU32Le(height, &w);
    s->pendingRecord.time = now;
    s->pendingRecord.writer = w;
    s->pendingRecord.type = FlightLogVideoStreamStatus;
    if (logger) droneLinkServices.writeFlightLogEntry(logger, now, FlightLogVideoStreamStatus, s->record, w.position);
  }
  if (logger && s->pendingRecord.writer.buffer) droneLinkServices.pushPendingLogEntry(logger, &s->pendingRecord);
}
