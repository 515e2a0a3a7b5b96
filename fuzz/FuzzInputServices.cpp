// What the input records' file reaches beyond the key operations the relay
// uses: a fuzz run has no clipboard, no window to close and no page
// allocations (the clipboard paths that would allocate never run).
#include <stdlib.h>

#include "Platform/OsLayer.h"
#include "Platform/PageAllocation.h"
#include "Platform/StateBlock.h"

i64 osGetClipboardText(u8*, i64) { return 0; }
bool osSetClipboardText(const char*, i64) { return false; }
void* allocatePages(i32) { abort(); }
void freePages(void*) { abort(); }
void setSystemRunning(WindowsAndApplicationMemory*, bool) { abort(); }
