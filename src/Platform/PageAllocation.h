#pragma once
// Large transient buffers (file contents, decoded images, scratch):
// committed, zeroed read-write pages, released with freePages by whoever
// finishes with them. Each OS gives them with its memory service
// (Platform/Linux/Memory.cpp), so every layer above the foundation may use
// them.
#include "Foundation/Types.h"

// size is a signed 32-bit count: null when it is negative or the system
// refuses.
void* allocatePages(i32 size);
// Takes exactly what allocatePages returned, or null.
void freePages(void* memory);
