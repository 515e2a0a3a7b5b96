#pragma once
// The whole program on the offscreen window with a payload setup screen put
// on the stack above the Main Screen, the drone's payload state written by
// the test, and presses on the buttons the screen drew.
#include <cstring>
#include <functional>
#include <string>

#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "Screens/ProgramScreenBench.h"

struct PayloadSetupBench : ProgramScreenBench {
  // Called before every frame's update once set (boards that keep reporting).
  static inline std::function<void()> everyFrame;
  void runBeforeEveryFrame(std::function<void()> hook) {
    everyFrame = std::move(hook);
    r->services.updateApplication = [](Platform* platform, RendererInterface* renderer, void* application) {
      if (everyFrame) everyFrame();
      ProgramScreenBench::runUpdate(platform, renderer, application);
    };
  }
  ~PayloadSetupBench() { everyFrame = nullptr; }
  // The stack: the Main Screen, then these screens, each with a fresh
  // scratch area as a push gives it.
  void show(std::initializer_list<ScreenFunction> screens) {
    ui->depth = 1;
    for (ScreenFunction s : screens) ui->stack[ui->depth++] = s;
    memset(ui->scratch, 0, sizeof ui->scratch);
    memset(&ui->textInput, 0, sizeof ui->textInput);
    frames(2);
  }
  ScreenFunction top() { return ui->stack[ui->depth - 1]; }
  PayloadState& payload() { return app->drone.payload; }
  // The window point of the last drawn copy of a text (buttons are drawn
  // after the information texts they may share words with).
  DrawPoint whereLast(const std::string& text) {
    DrawPoint found = {-1, -1};
    std::vector<SdfVertex> all = glyphs;
    for (;;) {
      DrawPoint p = where(text);
      if (p.x < 0) break;
      found = p;
      // Drop the glyphs up to this copy and look again.
      size_t cut = 0;
      for (size_t g = 0; g < glyphs.size() / 4; ++g) {
        f32 x = 0, y = 0;
        for (i32 k = 0; k < 4; ++k) x += glyphs[4 * g + k].x / 4, y += glyphs[4 * g + k].y / 4;
        if ((x + 1) * ri->halfWindowWidth == p.x && (y + 1) * ri->halfWindowHeight == p.y) {
          cut = 4 * (g + 1);
          break;
        }
      }
      if (cut == 0) break;
      glyphs.erase(glyphs.begin(), glyphs.begin() + (long)cut);
    }
    glyphs = all;
    return found;
  }
  // Presses the button whose label is drawn last as given (first, for a
  // screen that draws its buttons before its texts); true once done() holds.
  bool buttonsFirst = false;
  template <typename Done>
  bool press(const std::string& label, Done done) {
    DrawPoint p = buttonsFirst ? where(label) : whereLast(label);
    if (p.x < 0) {
      ADD_FAILURE() << label << " is not drawn: " << glyphText;
      return false;
    }
    // One more frame: a press that changes the buttons shows the new ones then.
    return clickFor(p.x, p.y, [&] {
      frame();
      return done();
    });
  }
  bool press(const std::string& label) {
    DrawPoint p = whereLast(label);
    if (p.x < 0) {
      ADD_FAILURE() << label << " is not drawn: " << glyphText;
      return false;
    }
    click(p.x, p.y);
    frame();
    return true;
  }
};
