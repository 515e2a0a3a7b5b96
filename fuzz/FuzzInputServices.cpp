// What the input records' file reaches beyond the key operations the relay
// uses: a fuzz run has no clipboard and no window to close; page allocations
// (the flight-log index's temporary arrays) are plain heap blocks, so that
// the address sanitizer sees the end of every buffer.
#include <stdlib.h>

#include "Platform/OsLayer.h"
#include "Platform/PageAllocation.h"
#include "Platform/StateBlock.h"

i64 osGetClipboardText(u8*, i64) { return 0; }
bool osSetClipboardText(const char*, i64) { return false; }
void* allocatePages(i32 size) { return size < 0 ? nullptr : calloc(1, size > 0 ? (size_t)size : 1); }
void freePages(void* memory) { free(memory); }
void setSystemRunning(WindowsAndApplicationMemory*, bool) { abort(); }
