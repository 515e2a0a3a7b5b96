// Page allocations of the flight-log index, the settings and the drawing as
// plain heap blocks, so that the address sanitizer sees the end of every
// buffer. One definition, linked by every stand-in library that needs it.
#include <stdlib.h>

#include "Platform/PageAllocation.h"

void* allocatePages(i32 size) { return size < 0 ? nullptr : calloc(1, size > 0 ? (size_t)size : 1); }
void freePages(void* memory) { free(memory); }
