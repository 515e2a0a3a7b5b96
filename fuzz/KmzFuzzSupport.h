#pragma once
// One drawing for a fuzz target, emptied between runs without clearing its
// 13 MB, and the checks every drawing must pass.
#include <stdlib.h>
#include <string.h>

#include "KmzEditor/KmzBatch.h"
#include "KmzEditor/KmzEditor.h"

inline KmzEditor* fuzzDrawing() {
  static KmzEditor* drawing = (KmzEditor*)calloc(1, sizeof(KmzEditor));
  KmzEditor* e = drawing;
  emptyEditHistory(&e->undoHistory);
  emptyEditHistory(&e->redoHistory);
  memset(e->pointUsed, 0, sizeof e->pointUsed);
  memset(e->lineUsed, 0, sizeof e->lineUsed);
  memset(e->markerUsed, 0, sizeof e->markerUsed);
  e->lastPointId = e->lastLineId = 0;
  e->selectedPointSlot = 0;
  e->traceLastPointId = e->tracePreviousPointId = 0;
  e->nextMarkerNumber = 0;
  return e;
}

// Calls f with every set bit of a pool's occupancy, in slot order.
template <typename F>
inline void forEachUsed(const u64* used, F f) {
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    for (u64 bits = used[w]; bits; bits &= bits - 1) f(w * 64 + (u32)__builtin_ctzll(bits));
  }
}

// Lines join used points; point slot 0 is never used.
inline void checkDrawing(const KmzEditor* e) {
  if (isKmzPointUsed(e, 0)) abort();
  forEachUsed(e->lineUsed, [&](u32 s) {
    const KmzLine& line = e->lines[s];
    if (!isKmzPointUsed(e, line.endpointA) || !isKmzPointUsed(e, line.endpointB)) abort();
  });
}
