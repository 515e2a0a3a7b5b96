#pragma once
// A bench that runs the whole program's application update from the Main
// Screen on the offscreen window: clicks on drawn texts, frames until a
// condition holds, and paths inside the program's folder.
#include <functional>
#include <string>
#include <vector>

#include "Foundation/ByteWriter.h"
#include "Platform/App/Application.h"
#include "Platform/App/ApplicationUpdate.h"
#include "Screens/MainScreen.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

struct ProgramScreenBench : ScreenBench {
  Application* app = nullptr;
  // The glyph quads of the last frame, kept before the renderer flushes them.
  std::vector<SdfVertex> glyphs;
  static void keepGlyphs(ScreenBench* bench) {
    ProgramScreenBench* b = (ProgramScreenBench*)bench;
    b->glyphs.assign(b->ri->sdfText.vertices, b->ri->sdfText.vertices + 4 * b->ri->sdfText.glyphCount);
  }
  static void runUpdate(Platform* platform, RendererInterface* renderer, void* application) {
    updateApplication(platform, renderer, (Application*)application);
    currentScreenBench->afterUpdate();
  }
  // The program from its root screen (the Main Screen unless a test screen
  // stands in for it), images loaded.
  bool openProgram(i32 w, i32 h, ScreenFunction root = MainScreen) {
    // Each program of the test process reads its settings afresh.
    resetPreferencesFileState();
    if (!start(w, h, programStartUpOptions())) return false;
    app = getApplication(block);
    app->rootScreen = root;
    ui = &app->uiState;
    r->services.updateApplication = runUpdate;
    r->services.application = app;
    afterScreen = keepGlyphs;
    if (!waitUntilReady()) return false;
    for (i32 i = 0; i < 2000 && r->nextImageAsset < (u32)ImageAssetCount; i += 1) {
      frame();
      osSleepMilliseconds(1);
    }
    frame();
    return true;
  }
  // The window point of the first glyph of a text drawn in the last frame
  // (spaces left out), or {-1, -1}; of its last drawn run when last is set.
  DrawPoint where(const std::string& text, bool last = false) {
    std::string packed;
    for (char c : text) {
      if (c != ' ' && c != '\n') packed.push_back(c);
    }
    std::string drawn;
    std::vector<i32> glyphOfByte;
    for (i32 g = 0; g < (i32)glyphs.size() / 4; g += 1) {
      i32 c = codePointOf(&glyphs[4 * (size_t)g]);
      char utf8[8];
      ByteWriter w = makeByteWriter(utf8, sizeof utf8);
      writeCodePoint(c ? c : '?', &w);
      for (i64 k = 0; k < w.position; k += 1) glyphOfByte.push_back(g);
      drawn.append(utf8, (size_t)w.position);
    }
    size_t at = last ? drawn.rfind(packed) : drawn.find(packed);
    if (at == std::string::npos) return DrawPoint{-1, -1};
    const SdfVertex* q = &glyphs[4 * (size_t)glyphOfByte[at]];
    f32 x = 0, y = 0;
    for (i32 k = 0; k < 4; k += 1) x += q[k].x / 4, y += q[k].y / 4;
    return DrawPoint{(x + 1) * ri->halfWindowWidth, (y + 1) * ri->halfWindowHeight};
  }
  // Clicks a drawn text and runs frames until done() holds.
  template <typename Done>
  bool clickText(const std::string& text, Done done) {
    DrawPoint p = where(text);
    if (p.x < 0) return false;
    return clickFor(p.x, p.y, [&] {
      frames(2);
      return done();
    });
  }
  bool framesUntil(const std::function<bool()>& done, i32 count = 2000) {
    for (i32 i = 0; i < count; i += 1) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return false;
  }
  std::string appPath(const std::string& relative) { return home.appFolder + "/" + relative; }
};
