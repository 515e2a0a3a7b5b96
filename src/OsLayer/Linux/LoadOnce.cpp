/*
 * Runs a load function at most once per LoadedOnce, with a compare-exchange on state choosing the
 * one thread that calls it.
 */
#include "OsLayer/Linux/LoadOnce.h"

#include "OsLayer/OsLayer.h"

enum : u32 { Untried = 0, Loading = 1, Loaded = 2, Missing = 3 };

const void* loadOnce(LoadedOnce* once, const void* (*load)()) {
  u32 state = __atomic_load_n(&once->state, __ATOMIC_ACQUIRE);
  if (state == Untried &&
      __atomic_compare_exchange_n(&once->state, &state, Loading, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    once->loaded = load();
    // loaded is written before this release store, so a thread that sees Loaded through an acquire
    // load also sees the pointer.
    __atomic_store_n(&once->state, once->loaded ? Loaded : Missing, __ATOMIC_RELEASE);
    return once->loaded;
  }
  while ((state = __atomic_load_n(&once->state, __ATOMIC_ACQUIRE)) == Loading) osSleepMilliseconds(1);
  return state == Loaded ? once->loaded : nullptr;
}

const void* loadedAlready(const LoadedOnce* once) {
  return __atomic_load_n(&once->state, __ATOMIC_ACQUIRE) == Loaded ? once->loaded : nullptr;
}
