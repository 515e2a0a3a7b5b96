// Page allocations of the drawing code as plain heap blocks, so that the
// address sanitizer sees the end of every buffer.
#include <stdlib.h>

#include "OsLayer/OsLayer.h"

void* osAllocatePages(u64 size) { return calloc(1, size ? (size_t)size : 1); }
void* osAllocateWrittenPages(u64 size) { return osAllocatePages(size); }
void osFreePages(void* memory) { free(memory); }
