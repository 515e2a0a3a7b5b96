#pragma once
// The whole program on the offscreen window with a settings screen put on
// the stack above the Main Screen: rows found by their drawn titles,
// scrolled into view, tapped and typed into.
#include <cstring>
#include <string>

#include "Screens/AppSettings/AppSettingsScreens.h"
#include "Screens/ProgramScreenBench.h"

struct AppSettingsBench : ProgramScreenBench {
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
  // Scrolls the menu until the text is drawn inside the window, clear of
  // its top and bottom edges.
  bool reveal(const std::string& text) {
    auto inView = [&] {
      DrawPoint p = where(text);
      return p.x >= 0 && p.y > 0.04f * (f32)height && p.y < (f32)height - 4;
    };
    frame();
    if (inView()) return true;
    for (i32 direction : {-1, 1}) {
      for (i32 i = 0; i < 150; ++i) {
        mouseMove(0.6f * (f32)width, 0.5f * (f32)height);
        wheel(direction);
        frame();
        if (inView()) return true;
      }
    }
    std::string name = "NotRevealed " + text + ".png";
    for (char& c : name) c = c == '/' ? '_' : c;
    screenshot(name.c_str());
    return false;
  }
  // Lets a scroll come to rest before a tap: frames until the text has stood
  // still over two frames, at most 20 (the wheel moves a menu in the frame
  // that reads it, so it mostly stands still at once).
  void settle(const std::string& text) {
    DrawPoint last = where(text);
    for (i32 i = 0, still = 0; i < 20 && still < 2; ++i) {
      frame();
      DrawPoint now = where(text);
      still = now.x == last.x && now.y == last.y ? still + 1 : 0;
      last = now;
    }
  }
  bool tapRow(const std::string& title, const std::function<bool()>& done) {
    if (!reveal(title)) {
      ADD_FAILURE() << title << " is not drawn: " << glyphText;
      return false;
    }
    settle(title);
    bool tapped = clickText(title, done);
    std::string name = "NotTapped " + title + ".png";
    for (char& c : name) c = c == '/' ? '_' : c;
    if (!tapped) screenshot(name.c_str());
    return tapped;
  }
  // Expands an entry row (or folds and opens it again when it is open),
  // replaces its text and commits it with Done. last: the row is the last
  // drawn text of that title (another row's title holds it first). An empty
  // value leaves the field empty.
  bool enter(const std::string& title, const char* value, bool last = false) {
    return enterThen(title, value, last, [&] { return clickText("Done", [&] { return ui->textInput.focus.line == 0; }); });
  }
  // The same, committed with the keyboard's Enter key.
  bool enterWithReturnKey(const std::string& title, const char* value, bool last = false) {
    return enterThen(title, value, last, [&] {
      pressAndRelease(SDL_SCANCODE_RETURN);
      for (i32 i = 0; i < 20 && ui->textInput.focus.line != 0; ++i) frame();
      return ui->textInput.focus.line == 0;
    });
  }
  template <typename Commit>
  bool enterThen(const std::string& title, const char* value, bool last, Commit commit) {
    auto focused = [&] { return ui->textInput.focus.line != 0; };
    if (!reveal(title)) return false;
    for (i32 attempt = 0; attempt < 2 && !focused(); ++attempt) {
      DrawPoint p = where(title, last);
      if (p.x >= 0) clickFor(p.x, p.y, [&] {
          frames(2);
          return true;
        });
      frames(2);
    }
    if (!focused()) {
      ADD_FAILURE() << title << " took no focus";
      return false;
    }
    for (i32 i = 0; i < 40; ++i) pressAndRelease(SDL_SCANCODE_BACKSPACE);
    frames(2);
    if (*value) text(value);
    frames(2);
    return commit();
  }
};
