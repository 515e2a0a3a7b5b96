#pragma once
// Three slots through which one thread hands its newest result to another
// without either waiting: the writer fills the slot that neither the reader
// holds nor was published last, then publishes it; the reader takes the
// newest published slot and keeps it until its next take. A result
// published again before a take replaces the one not yet taken.
// header: byte 0 the slot the reader holds, byte 1 the slot published last,
// bit 16 set while that one has not been taken. Zero is a new exchange.
#include "Foundation/Types.h"

enum : u32 { ExchangeSlotCount = 3 };

// Writer only: the slot to fill next.
u32 exchangeSlotToWrite(const u32* header);
// Writer only: the filled slot becomes the newest.
void publishExchangeSlot(u32* header, u32 slot);
// Reader only: the newest slot, now held; *fresh (when given) says whether it
// was published since the last take.
u32 takeNewestExchangeSlot(u32* header, bool* fresh);
