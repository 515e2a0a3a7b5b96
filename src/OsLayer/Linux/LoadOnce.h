#pragma once
// A library the program opens only when it is first needed, so that it costs
// nothing at start and nothing at all to a run that never needs it. Whichever
// thread asks first opens it; any other that asks meanwhile waits for that
// answer, which then stays.
#include "Foundation/Types.h"

struct LoadedOnce {
  u32 state;
  const void* loaded;  // what load gave: null when the library could not be had
};

const void* loadOnce(LoadedOnce* once, const void* (*load)());
// The answer without asking for it: null until a load gave one.
const void* loadedAlready(const LoadedOnce* once);
