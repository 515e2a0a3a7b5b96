#pragma once
// The running program from its Main Screen in developer mode, with the
// developer menu opened through "DEBUG": scrolling to a row, tapping a text,
// and the screens the menu pushes.
#include <functional>
#include <string>

#include "Screens/ProgramScreenBench.h"
#include "Screens/Test/TestScreens.h"

// The program from its Main Screen in developer mode, the developer menu
// opened through "DEBUG"; over any bench of the running program.
template <typename Base>
struct MenuBenchOver : Base {
  using Base::ui;
  using Base::app;
  using Base::hitLog;
  using Base::width;
  using Base::height;
  TestSelectorScreenState* menu() { return (TestSelectorScreenState*)ui->scratch; }
  ScreenFunction top() { return ui->stack[ui->depth - 1]; }
  bool openMenu(i32 w, i32 h) {
    if (!this->openProgram(w, h)) return false;
    app->preferences.developerMode = 1;
    this->frame();
    return this->clickText("DEBUG", [&] { return top() == (ScreenFunction)TestSelectorScreen; });
  }
  // Wheel steps over the menu until a text is drawn; false at the menu's end.
  // The window drops mouse messages just after a touch: the wheel waits.
  bool scrollTo(const std::string& title, i32 direction = -1) {
    this->waitAfterTouch();
    for (i32 i = 0; i < 80; i++) {
      if (this->drew(title)) return true;
      this->mouseMove((f32)width / 2, (f32)height / 2);
      this->wheel(direction);
      this->frames(2);
    }
    return this->drew(title);
  }
  // The phase slider's track: this file's only hit shape inset from the
  // menu's edges (the rows span the menu's width).
  bool sliderTrack(DrawRect* track) {
    const PanZoomView& view = menu()->menu;
    for (u32 i = 0; i < hitLog.count; i++) {
      const DrawRect& r = hitLog.shapes[i];
      const char* file = hitLog.ids[i].file;
      bool ours = file && std::string(file) == "Screens/Test/TestSelectorScreen";
      if (ours && r.left > view.screenRect.left + view.rowMargin / 2 && r.top > r.bottom) {
        *track = r;
        return true;
      }
    }
    return false;
  }
  bool tapText(const std::string& title, const std::function<bool()>& done) {
    DrawPoint p = this->where(title);
    if (p.x < 0) return false;
    return this->tapFor(p.x, p.y, [&] {
      this->frame();
      return done();
    });
  }
};

using MenuBench = MenuBenchOver<ProgramScreenBench>;

