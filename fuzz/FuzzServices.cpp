// The one OS service the Network sources reach that a fuzz target never
// uses: no Bluetooth adapter.
#include "OsLayer/OsLayer.h"

i32 osLookupRfcommChannel(const u8*, const u8*, u8*) { return 1; }
