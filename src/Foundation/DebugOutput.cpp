/*
 * Keeps recent text in a ring guarded by a spin lock. The three append helpers pass their bytes to
 * one routine that copies them at writeIndex and moves it on, and the reader joins the older part
 * behind the index to the newer part before it. Both sides hold the lock while they copy, so a
 * reader sees whole appends.
 */
#include "Foundation/DebugOutput.h"

#include <cstring>

static DebugOutput processDebugOutput;

DebugOutput* getDebugOutput() { return &processDebugOutput; }

// The inner loop just reads until the flag looks free, sparing the other cores the repeated writes
// of exchange.
static void lockRing(DebugOutput* ring) {
  while (ring->appendLock.exchange(1, std::memory_order_acquire)) {
    while (ring->appendLock.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
}

static void unlockRing(DebugOutput* ring) { ring->appendLock.store(0, std::memory_order_release); }

void appendBytesToDebugRing(DebugOutput* ring, const u8* data, i64 length) {
  if (!data || length < 1) return;
  lockRing(ring);
  // The flag is set when the text reaches the last byte of the ring, one
  // byte before the index wraps.
  if (!ring->wrapped && (i64)ring->writeIndex + length >= DebugOutputSize - 1) ring->wrapped = 1;
  // A text longer than the ring overwrites itself: only its last bytes stay.
  i64 skip = length > DebugOutputSize ? length - DebugOutputSize : 0;
  // Skipped bytes still advance the index, so the tail lands where a full copy would have put it.
  u32 index = (u32)((ring->writeIndex + skip) % DebugOutputSize);
  const u8* p = data + skip;
  i64 left = length - skip;
  while (left > 0) {
    i64 run = DebugOutputSize - index;
    if (run > left) run = left;
    memcpy(ring->text + index, p, (size_t)run);
    p += run;
    left -= run;
    index = (u32)((index + run) % DebugOutputSize);
  }
  ring->writeIndex = (u16)index;
  unlockRing(ring);
}

// A counting writer has a null buffer, which the ring routine ignores.
void appendToDebugOutput(const ByteWriter* source) {
  appendBytesToDebugRing(&processDebugOutput, source->buffer, source->position);
}

void appendStringToDebugOutput(const String* text) {
  appendBytesToDebugRing(&processDebugOutput, text->text, text->length);
}

void appendCStringToDebugOutput(const char* text) {
  appendBytesToDebugRing(&processDebugOutput, (const u8*)text, (i64)strlen(text));
}

i64 readDebugRing(DebugOutput* ring, u8* out, i64 capacity) {
  lockRing(ring);
  i64 index = ring->writeIndex;
  i64 firstStart = 0, firstLength = 0, secondLength = index;
  if (ring->wrapped) {
    // The byte at the index is left out: when the flag is set with the index at 65535, that byte
    // has not been written yet. A wrapped ring thus yields at most 65535 bytes.
    firstStart = index + 1;
    firstLength = DebugOutputSize - firstStart;
  }
  i64 total = firstLength + secondLength;
  i64 drop = total > capacity ? total - capacity : 0;
  i64 n = 0;
  if (drop < firstLength) {
    memcpy(out, ring->text + firstStart + drop, (size_t)(firstLength - drop));
    n = firstLength - drop;
    drop = 0;
  } else {
    // What is left to drop comes off the newer part. With index 100 and capacity 50, drop is
    // 65485, the older part takes 65435 of it, and bytes 50 to 99 are copied.
    drop -= firstLength;
  }
  if (secondLength > drop) {
    memcpy(out + n, ring->text + drop, (size_t)(secondLength - drop));
    n += secondLength - drop;
  }
  unlockRing(ring);
  return n;
}
