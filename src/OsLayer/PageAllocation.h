#pragma once
// Large transient buffers (file contents, decoded images, scratch):
// committed, zeroed read-write pages, released with freePages by whoever
// finishes with them. Each OS gives them with its memory service
// (OsLayer/Linux/Memory.cpp), so every layer above the foundation may use
// them.
#include "Foundation/Types.h"

// size is a signed 32-bit count: null when it is negative or the system
// refuses.
void* allocatePages(i32 size);
// Room for up to size bytes whose pages the system backs only as they are
// first written, so a buffer sized for the largest body costs what it holds.
// Zeroed like allocatePages; null when size is negative or the system refuses.
void* reservePages(i32 size);
// The same as allocatePages, every page backed by a write now: a first write
// to a page can cost tens of microseconds, so a thread other than the window
// thread makes a large buffer ready this way before the window thread fills it.
void* allocateWrittenPages(i32 size);
// Backs the whole pages of length bytes from start, inside a reservePages
// buffer or the state block, by a write to each page now (their bytes are
// kept): a thread other than the window thread makes the front of a
// large reservation ready this way, a step at a time, while the window
// thread fills what is already backed.
void writePages(void* start, i64 length);
// The pages past the first keep bytes of a page allocation, cut off it: the
// buffer stays valid up to keep bytes and is freed as before, and the range
// cut off is no longer its own. releasePageRange gives such a range back to
// the system from any thread (unmapping many written pages takes a while).
struct PageRange {
  u8* start;
  i64 length;  // 0: nothing was cut
};
PageRange trimPages(void* memory, i64 keep);
void releasePageRange(PageRange range);
// Which pages the system has never backed, so that looking at large mostly
// untouched memory need not fault every page in (tens of microseconds each
// on some virtual machines). For the count pages of MemoryPageBytes from
// start (page-aligned), held[i] is 0 when page i has never been touched or
// was given back (in private anonymous memory, such as page allocations,
// the state block and large heap blocks, it reads as zeros) and 1 when it is
// in memory or swapped out. False when the system cannot tell: every held[i]
// is then 1.
static const i64 MemoryPageBytes = 4096;
bool findHeldPages(const void* start, i64 count, u8* held);
// Takes exactly what allocatePages, reservePages or allocateWrittenPages
// returned, or null.
void freePages(void* memory);
