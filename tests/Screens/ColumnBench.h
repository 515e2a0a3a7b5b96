#pragma once
// The running program's Fly Screen with its camera column open: taps on the
// column's buttons and capture discs found from the texts drawn beside them.
#include <functional>
#include <string>

#include "Screens/FlyScreen.h"
#include "Screens/ProgramScreenBench.h"

struct ColumnBench : ProgramScreenBench {
  FlyScreenState* fly() { return (FlyScreenState*)ui->scratch; }
  bool openFly(i32 w, i32 h) {
    if (!openProgram(w, h)) return false;
    DrawPoint p = where("FLY");
    if (p.x < 0) return false;
    if (!tapFor(p.x, p.y, [&] { return ui->depth == 2; })) return false;
    frame();
    return true;
  }
  bool tapText(const std::string& text, const std::function<bool()>& done) {
    DrawPoint p = where(text);
    if (p.x < 0) return false;
    // A row draws what a tap opened in the frame after the tap.
    return tapFor(p.x, p.y, [&] {
      frame();
      return done();
    });
  }
  // The capture disc in the cell of double height below a label drawn at
  // the bottom of its cell (the column's "Video" and "Photo" labels).
  DrawPoint discBelow(const std::string& text) {
    DrawPoint p = where(text);
    if (p.x < 0) return p;
    f32 lh = app->uiMetrics.lineHeight;
    f32 right = ri->windowRect.right - (ri->windowRect.right - ri->safeRect.right);
    f32 width = 1.2f * app->uiMetrics.doubleRowHeight;
    return DrawPoint{right - width / 2, p.y - 1.5f * lh};
  }
  bool tapDisc(const std::string& text, const std::function<bool()>& done) {
    DrawPoint p = discBelow(text);
    if (p.x < 0) return false;
    return tapFor(p.x, p.y, [&] {
      frame();
      return done();
    });
  }
};
