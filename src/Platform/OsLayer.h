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

// ---- Memory: the state block and page allocations ------------------------------
// (none yet)

// ---- Threads and sleep ---------------------------------------------------------
// (none yet)

// ---- Random numbers ------------------------------------------------------------
// (none yet)

// ---- Files and directories -----------------------------------------------------
// (none yet)

// ---- Machine and user: app folder, names, BIOS, OS version ---------------------
// (none yet)

// ---- Window, OpenGL context and input ------------------------------------------
// (none yet)

// ---- Sound output --------------------------------------------------------------
// (none yet)

// ---- Sockets -------------------------------------------------------------------
// (none yet)

// ---- Network interfaces, gateway and DNS servers -------------------------------
// (none yet)

// ---- H.264 decoder -------------------------------------------------------------
// (none yet)

// ---- PDF page rendering --------------------------------------------------------
// (none yet)

// ---- Bluetooth -----------------------------------------------------------------
// (none yet)

// ---- File picker ---------------------------------------------------------------
// (none yet)

// ---- Web links and clipboard ---------------------------------------------------
// (none yet)
