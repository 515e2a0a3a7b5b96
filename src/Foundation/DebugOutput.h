#pragma once
// The diagnostics ring: texts appended back to back into 65,536 bytes, old
// text overwritten. Appends come from the window thread and from job workers
// and are serialised by a spin flag held only for the copy.
#include <atomic>

#include "Foundation/String.h"

enum { DebugOutputSize = 65536 };

struct DebugOutput {
  u8 text[DebugOutputSize];
  u16 writeIndex;  // wraps by its width
  u32 wrapped;     // 1 once the ring has been filled
  std::atomic<u32> appendLock;
};

// The process-wide ring.
DebugOutput* getDebugOutput();

void appendToDebugOutput(const ByteWriter* source);
void appendStringToDebugOutput(const String* text);
void appendCStringToDebugOutput(const char* text);
void appendBytesToDebugRing(DebugOutput* ring, const u8* data, i64 length);

// Copies the content, oldest first, into out (at most capacity bytes, the
// newest kept when it does not fit); returns the byte count. Safe while other
// threads append.
i64 readDebugRing(DebugOutput* ring, u8* out, i64 capacity);
