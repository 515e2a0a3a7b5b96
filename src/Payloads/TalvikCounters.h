#pragma once
// The Talvik's command counters as its controls raise them.
#include "Payloads/PayloadState.h"

// Raises a command counter and stamps it; the driver sends it in its next
// packets and sets it back to 0 five seconds after the last raise.
void raiseTalvikCounter(TalvikState* talvik, u32 counter, i64 now);
