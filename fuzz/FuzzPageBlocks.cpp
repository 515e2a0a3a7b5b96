// Page allocations of the flight-log index, the settings and the drawing as
// plain heap blocks, so that the address sanitizer sees the end of every
// buffer. One definition, linked by every stand-in library that needs it.
//
// A large block (a replay's look-ahead copy is 19 MB, taken and given back
// by every export that uses one) is mapped instead: as a heap block the
// sanitizer wrote its 2.4 MB of shadow at each allocation and each release,
// most of a run's time, while a mapping costs only the pages written. It
// ends (to 16 bytes) at a page that cannot be touched, so a write past its
// end still stops the run.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "OsLayer/PageAllocation.h"

namespace {

const size_t MappedFrom = 1 << 20;
const size_t GuardBytes = 4096;

struct Mapping {
  void* block;  // what allocatePages answered; null: the slot is free
  void* base;
  size_t length;
};
Mapping mappings[64];

void* mapBlock(size_t size) {
  size_t used = (size + 15) & ~(size_t)15;
  size_t pages = (used + GuardBytes - 1) & ~(GuardBytes - 1);
  for (Mapping& m : mappings) {
    if (m.block) continue;
    void* base = mmap(nullptr, pages + GuardBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    mprotect((char*)base + pages, GuardBytes, PROT_NONE);
    m = Mapping{(char*)base + pages - used, base, pages + GuardBytes};
    return m.block;
  }
  return nullptr;  // every slot taken: a heap block instead
}

}  // namespace

void* allocatePages(i32 size) {
  if (size < 0) return nullptr;
  if ((size_t)size >= MappedFrom) {
    if (void* block = mapBlock((size_t)size)) return block;
  }
  return calloc(1, size > 0 ? (size_t)size : 1);
}

// The system backs a reservation as it is written; a block is all the
// sanitizer can watch.
void* reservePages(i32 size) { return allocatePages(size); }

void freePages(void* memory) {
  if (!memory) return;
  for (Mapping& m : mappings) {
    if (m.block != memory) continue;
    munmap(m.base, m.length);
    m = Mapping{};
    return;
  }
  free(memory);
}

// Every block above is backed already.
void writePages(void*, i64) {}

// Looked at whole, as memory the system cannot account for.
bool findHeldPages(const void*, i64 count, u8* held) {
  for (i64 i = 0; i < count; ++i) held[i] = 1;
  return false;
}
