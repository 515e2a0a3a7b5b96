// What the input records' file reaches beyond the key operations the relay
// uses: a fuzz run has no clipboard and no window to close.
#include <stdlib.h>

#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/StateBlock.h"

i64 osGetClipboardText(u8*, i64) { return 0; }
bool osSetClipboardText(const char*, i64) { return false; }
void setSystemRunning(WindowsAndApplicationMemory*, bool) { abort(); }
