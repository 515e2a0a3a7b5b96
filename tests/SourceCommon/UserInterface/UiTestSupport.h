#pragma once
// Widgets driven frame by frame with hand-made pointer records: each test
// moves the pointers, draws its widgets and ends the frame as the screen
// frame does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SourceCommon/UserInterface/Interaction.h"

struct PointerBench {
  UiState* ui;
  PointerRecord pointers[PointerSlotCount] = {};

  PointerBench() {
    ui = (UiState*)calloc(1, sizeof(UiState));
    ui->pointers = pointers;
    f32 doubled = 2 * 1.3f * 22;
    ui->tapToleranceSquared = (f64)doubled * doubled;
  }
  ~PointerBench() { free(ui); }

  // A press that began ageMicroseconds ago at (x, y).
  void press(i32 i, f32 x, f32 y, i64 ageMicroseconds = 0) {
    pointers[i] = PointerRecord{2, x, y, interfaceNow() - ageMicroseconds, x, y, 0};
  }
  void move(i32 i, f32 x, f32 y) {
    pointers[i].x = x;
    pointers[i].y = y;
  }
  void age(i32 i, i64 microseconds) { pointers[i].pressTime -= microseconds; }
  void release(i32 i) { pointers[i].state = i == 0 ? 1 : 0; }
  i64 wheel = 0;
  void wheelSteps(i64 n) { wheel += n; }
  void hover(f32 x, f32 y) { pointers[0] = PointerRecord{1, x, y, 0, x, y, 0}; }
  // A release the window timed this long after the press.
  void releaseAfter(i32 i, i64 microseconds) {
    release(i);
    pointers[i].releaseTime = pointers[i].pressTime + microseconds;
  }
  // Every pointer up and the frame ended, so the next press is a new one.
  void liftAll() {
    for (i32 i = 0; i < PointerSlotCount; i += 1) release(i);
    endFrame(1);
  }
  void endFrame(u32 screenChanged = 0) { updatePointerCaptures(ui, pointers, screenChanged); }
};
