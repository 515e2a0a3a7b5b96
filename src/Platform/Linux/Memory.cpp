#include <sys/mman.h>

#include "Platform/OsLayer.h"
#include "Platform/PageAllocation.h"

void* osAllocateStateBlock(u64 size) {
  if (size == 0) return nullptr;
  // MAP_NORESERVE is not used: the block must be committed, so a machine
  // without the memory refuses here rather than failing later on first touch.
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// Each page allocation keeps its mapped length in a header page in front, so
// the buffer handed out stays page-aligned and the free needs no size.
static const u64 PageHeaderSize = 4096;

// Large buffers (file contents, decoded images, decompression scratch) are
// written whole: in 2 MB pages where the kernel offers them, filling one
// costs a fault per 2 MB instead of one per 4 kB.
static const u64 HugePageThreshold = (u64)8 << 20;

static void* mapPages(u64 size, int extraFlags) {
  if (size > ((u64)1 << 46)) return nullptr;
  u64 total = size + PageHeaderSize;
  void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extraFlags, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  if (total >= HugePageThreshold) madvise(block, total, MADV_HUGEPAGE);
  *(u64*)block = total;
  return (u8*)block + PageHeaderSize;
}

void* osAllocatePages(u64 size) { return mapPages(size, 0); }

void* osAllocateWrittenPages(u64 size) { return mapPages(size, MAP_POPULATE); }

void osFreePages(void* memory) {
  if (!memory) return;
  u8* block = (u8*)memory - PageHeaderSize;
  munmap(block, *(u64*)block);
}

void* allocatePages(i32 size) {
  if (size < 0) return nullptr;
  return osAllocatePages((u64)size);
}

void freePages(void* memory) { osFreePages(memory); }
