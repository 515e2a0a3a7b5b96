// The few platform services the Network sources reach that a fuzz target
// never uses: no state block, so no job ring, and no Bluetooth adapter.
#include "Platform/JobRing.h"
#include "Platform/OsLayer.h"
#include "Platform/StateBlock.h"

WindowsAndApplicationMemory* gStateBlock = nullptr;

i32 pushAsyncJob(AsyncJobFunction, void*, JobRing*) { return 0; }

i32 osLookupRfcommChannel(const u8*, const u8*, u8*) { return 1; }
