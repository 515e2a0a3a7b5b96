#pragma once
// Every service the system asks of an operating system, grouped by service.
// Each OS implements these in its own folder (Platform/Linux/), one file per
// service; nothing above this layer includes an OS header.
#include "Foundation/Types.h"

// ---- Time ------------------------------------------------------------------
// Program time in microseconds from a monotonic clock (nanoseconds / 1000, so
// it stays valid for centuries of uptime).
i64 osMonotonicMicroseconds();
// Wall clock as milliseconds since 1601-01-01 00:00 UTC.
i64 osMillisecondsSince1601Utc();
// Offset of local time from UTC in minutes at the given UTC instant
// (milliseconds since 1601); positive east of Greenwich.
i64 osLocalOffsetMinutes(i64 millisecondsSince1601Utc);
