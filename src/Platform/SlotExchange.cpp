#include "Platform/SlotExchange.h"

enum : u32 { ReaderMask = 0xFF, LatestShift = 8, LatestMask = 0xFF00, FreshBit = 1u << 16 };

u32 exchangeSlotToWrite(const u32* header) {
  // The reader may move to the latest slot meanwhile, never to this one.
  u32 h = __atomic_load_n(header, __ATOMIC_ACQUIRE);
  u32 reader = h & ReaderMask, latest = (h & LatestMask) >> LatestShift;
  u32 slot = (reader + 1) % ExchangeSlotCount;
  if (slot == latest) slot = (slot + 1) % ExchangeSlotCount;
  return slot;
}

void publishExchangeSlot(u32* header, u32 slot) {
  // Only this thread changes the latest byte; the reader may change its own
  // byte and the fresh bit meanwhile, so the current reader byte is kept.
  u32 current = __atomic_load_n(header, __ATOMIC_ACQUIRE);
  for (;;) {
    u32 next = (current & ReaderMask) | slot << LatestShift | FreshBit;
    if (__atomic_compare_exchange_n(header, &current, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
  }
}

u32 takeNewestExchangeSlot(u32* header, bool* fresh) {
  u32 current = __atomic_load_n(header, __ATOMIC_ACQUIRE);
  for (;;) {
    u32 latest = (current & LatestMask) >> LatestShift;
    u32 next = (current & LatestMask) | latest;
    if (__atomic_compare_exchange_n(header, &current, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      if (fresh) *fresh = (current & FreshBit) != 0;
      return latest % ExchangeSlotCount;
    }
  }
}
