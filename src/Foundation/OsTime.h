#pragma once
// The operating system's clocks: the one OS service the foundation reads
// itself (program time, the wall clock and the local-time offset). Each OS
// implements them beside its other services (OsLayer/Linux/Time.cpp), and
// that file is built into the foundation's library, so the foundation needs
// nothing from the layers above it.
#include "Foundation/Types.h"

// Program time in microseconds from a monotonic clock (nanoseconds / 1000, so
// it stays valid for centuries of uptime).
i64 osMonotonicMicroseconds();
// Wall clock as milliseconds since 1601-01-01 00:00 UTC.
i64 osMillisecondsSince1601Utc();
// Offset of local time from UTC in minutes at the given UTC instant
// (milliseconds since 1601); positive east of Greenwich.
i64 osLocalOffsetMinutes(i64 millisecondsSince1601Utc);
