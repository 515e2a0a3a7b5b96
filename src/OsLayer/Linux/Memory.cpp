#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"

void* osAllocateStateBlock(u64 size) {
  if (size == 0) return nullptr;
  // MAP_NORESERVE is not used: the block must be committed, so a machine
  // without the memory refuses here rather than failing later on first touch.
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// Each page allocation keeps its mapping (start and length) in a header page
// in front, so the buffer handed out stays page-aligned and the free needs no
// size. Large buffers (file contents, decoded images, decompression scratch,
// download bodies) are written whole: one of 2 MB or more starts on a 2 MB
// boundary and asks for huge pages, so filling it costs a fault per 2 MB
// instead of one per 4 kB (a first write to a fresh page costs tens of
// microseconds on some virtual machines).
static const u64 PageBytes = 4096;
static const u64 PageHeaderSize = PageBytes;
static const u64 HugePageBytes = (u64)2 << 20;

struct PageHeader {
  u8* mapping;
  u64 mappedLength;
};

static PageHeader* headerOf(void* memory) { return (PageHeader*)((u8*)memory - PageHeaderSize); }

static void* mapPages(u64 size, int extraFlags) {
  if (size > ((u64)1 << 46)) return nullptr;
  bool huge = size >= HugePageBytes;
  u64 total = size + PageHeaderSize + (huge ? HugePageBytes : 0);
  void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extraFlags, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  u8* buffer = (u8*)block + PageHeaderSize;
  if (huge) {
    buffer = (u8*)(((u64)buffer + HugePageBytes - 1) & ~(HugePageBytes - 1));
    // Not every kernel offers huge pages; the small ones serve as before.
    madvise(buffer, (size + HugePageBytes - 1) & ~(HugePageBytes - 1), MADV_HUGEPAGE);
  }
  *headerOf(buffer) = PageHeader{(u8*)block, total};
  return buffer;
}

// Each page is backed now, in the caller's time: in one call where the
// kernel can (a fault taken page by page costs a trap each), else by one
// write to each page.
static void writeEachPage(void* memory, u64 size) {
  if (madvise(memory, (size + PageBytes - 1) & ~(PageBytes - 1), MADV_POPULATE_WRITE) == 0) return;
  volatile u8* bytes = (volatile u8*)memory;
  for (u64 at = 0; at < size; at += PageBytes) bytes[at] = 0;
}

void* osAllocatePages(u64 size) { return mapPages(size, 0); }

void* osAllocateWrittenPages(u64 size) {
  void* memory = mapPages(size, 0);
  if (memory) writeEachPage(memory, size);
  return memory;
}

void osFreePages(void* memory) {
  if (!memory) return;
  PageHeader header = *headerOf(memory);
  munmap(header.mapping, header.mappedLength);
}

void* allocatePages(i32 size) {
  if (size < 0) return nullptr;
  return osAllocatePages((u64)size);
}

// Anonymous pages are backed on first touch anyway; MAP_NORESERVE keeps the
// untouched rest out of the commit charge as well.
void* reservePages(i32 size) {
  if (size < 0) return nullptr;
  return mapPages((u64)size, MAP_NORESERVE);
}

void* allocateWrittenPages(i32 size) {
  if (size < 0) return nullptr;
  return osAllocateWrittenPages((u64)size);
}

void writePages(void* start, i64 length) {
  if (!start || length <= 0) return;
  // Only whole pages of the range: a page shared with bytes before it may be
  // being filled by another thread, and the fallback writes a zero.
  u64 from = ((u64)start + PageBytes - 1) & ~(PageBytes - 1);
  u64 end = (u64)start + (u64)length;
  if (end > from) writeEachPage((void*)from, end - from);
}

PageRange trimPages(void* memory, i64 keep) {
  if (!memory || keep < 0) return PageRange{};
  PageHeader* header = headerOf(memory);
  u8* end = header->mapping + header->mappedLength;
  u8* cut = (u8*)(((u64)memory + (u64)keep + PageBytes - 1) & ~(PageBytes - 1));
  if (cut >= end) return PageRange{};
  header->mappedLength = (u64)(cut - header->mapping);
  return PageRange{cut, (i64)(end - cut)};
}

void releasePageRange(PageRange range) {
  if (range.start && range.length > 0) munmap(range.start, (u64)range.length);
}

void freePages(void* memory) { osFreePages(memory); }

bool findHeldPages(const void* start, i64 count, u8* held) {
  if (count <= 0) return true;
  memset(held, 1, (size_t)count);
  if ((u64)start % PageBytes != 0) return false;
  // One 64-bit word a page: bit 63 in memory, bit 62 swapped out.
  int file = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  u64 words[512];
  u64 firstPage = (u64)start / PageBytes;
  bool told = true;
  for (i64 done = 0; done < count && told;) {
    i64 batch = count - done < 512 ? count - done : 512;
    ssize_t n = pread(file, words, (size_t)batch * 8, (off_t)((firstPage + (u64)done) * 8));
    told = n == (ssize_t)batch * 8;
    for (i64 i = 0; told && i < batch; ++i) held[done + i] = (words[i] >> 62) != 0;
    done += batch;
  }
  close(file);
  if (!told) memset(held, 1, (size_t)count);
  return told;
}
