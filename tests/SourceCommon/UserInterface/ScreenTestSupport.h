#pragma once
// Whole frames on the real layer: the window and OpenGL context on SDL's
// offscreen driver, shaders, font and images from the embedded assets through
// the file thread, input scripted as SDL events and read by the window
// procedure, the screen stack run as the last step of the frame, and
// screenshots read back and written as PNG into the build folder.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Foundation/DateTime.h"
#include "Platform/MainLoop.h"
#include "OsLayer/OsLayer.h"
#include "Platform/PlatformTestSupport.h"
#include "Platform/WindowProcedure.h"
#include "SourceCommon/Renderer/PlatformAssetHooks.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"
#include "SourceCommon/Renderer/RendererTestSupport.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Screen.h"

struct ScreenBench;
inline ScreenBench* currentScreenBench = nullptr;

struct ScreenBench {
  TemporaryHome home;
  WindowsAndApplicationMemory* block = nullptr;
  RendererAndApplication* r = nullptr;
  RendererInterface* ri = nullptr;
  Platform* platform = nullptr;
  UiState* ui = nullptr;
  i32 width, height;
  // What the frame drew before the renderer flushed it.
  std::string glyphText;
  i32 glyphCount = 0;
  void (*afterScreen)(ScreenBench* bench) = nullptr;
  // Called once the renderer is wired, before the first frame.
  void (*afterStart)(ScreenBench* bench) = nullptr;

  bool ownsUi = false;

  static void updateScreens(Platform* platform, RendererInterface* renderer, void*) {
    ScreenBench* b = currentScreenBench;
    Screen(b->ui, platform, renderer, nullptr);
    b->afterUpdate();
  }
  // What a frame hook calls after the interface ran: the glyphs it drew.
  void afterUpdate() {
    captureGlyphs();
    if (afterScreen) afterScreen(this);
  }

  // The state block, the window and the renderer's files, as the program
  // wires them.
  bool start(i32 w, i32 h, const StartUpOptions& options) {
    width = w;
    height = h;
    pinSystemLibraries();
    if (startUp(&options) != 1) return false;
    block = gStateBlock;
    platform = &block->platform;
    if (!createMainWindow(block, w, h) || !wireFrameToRenderer(block)) return false;
    r = &getRendererStateBlock(block)->rendererAndApplication;
    ri = &r->rendererInterface;
    wireRendererToPlatform(r, platform);
    currentScreenBench = this;
    if (afterStart) afterStart(this);
    return true;
  }
  // Frames until ready() holds, or false once the program's clock says the
  // deadline passed. A count of frames is no deadline for what other threads
  // do: on a loaded machine the window thread's quick frames ran out while the
  // threads that load the font and the images had hardly run.
  template <typename Ready>
  bool framesWithin(f64 seconds, Ready ready) {
    i64 giveUp = getMicrosecondsSinceStart() + (i64)(seconds * 1e6);
    for (;;) {
      frame();
      if (ready()) return true;
      if (getMicrosecondsSinceStart() > giveUp) return false;
      osSleepMilliseconds(1);
    }
  }
  // Whether every shader program has been built from its sources (or has
  // failed to, which the renderer's status says). Until then the frame draws
  // nothing but its clear colour.
  bool shadersBuilt() const {
    for (const ShaderProgram& program : r->shaderPrograms) {
      if (program.requestedGeneration == 0 || program.builtGeneration != program.requestedGeneration) return false;
    }
    return true;
  }
  // Frames until done() holds: for count frames, or with no count for up to
  // a minute by the program's clock. A count suits what frames alone bring
  // about (a key's screen change); what other threads and peer processes do
  // gets the clock: on a loaded machine a peer's answer took longer than the
  // 2,000 quick frames that once stood for ten seconds.
  bool framesUntil(const std::function<bool()>& done, i32 count = 0) {
    if (count == 0) {
      return framesWithin(DeadlineSeconds, [&] {
        if (done()) return true;
        osSleepMilliseconds(4);
        return false;
      });
    }
    for (i32 i = 0; i < count; i += 1) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return false;
  }
  // Frames until shaders, font metrics and the font atlas are in. The shader
  // sources come from the file thread like the font: on a loaded machine the
  // font came first and a test read a black window.
  bool waitUntilReady() {
    return framesWithin(120, [&] {
      return ri->fontMetrics && ri->imageAssets[0].pixels && r->nextImageAsset >= 5 && shadersBuilt();
    });
  }
  // Frames until every image is in; a test that needs none goes on without.
  void waitForImages() {
    framesWithin(120, [&] { return r->nextImageAsset >= (u32)ImageAssetCount; });
  }
  // A window whose frames run only the interface, with root at the bottom.
  bool open(i32 w, i32 h, ScreenFunction root) {
    if (!start(w, h, rendererStartUpOptions())) return false;
    ui = (UiState*)calloc(1, sizeof(UiState));
    ownsUi = true;
    startScreenStack(ui, root);
    r->services.updateApplication = updateScreens;
    return waitUntilReady();
  }
  ~ScreenBench() {
    if (block) stopThreads(block, 2000);
    osDestroyWindow();
    if (ownsUi) free(ui);
    currentScreenBench = nullptr;
  }

  // One loop iteration: the window's pending events, then the frame.
  void frame() {
    OsInputEvent events[256];
    handlePendingWindowEvents(block, events, 256);
    mainLoop();
  }
  void frames(i32 n) {
    for (i32 i = 0; i < n; i += 1) frame();
  }
  // The window resized as a person dragging its corner would, and frames
  // until the renderer draws at the new size. The offscreen driver's drawing
  // buffer keeps the size the window was made with, so a window is made at
  // the largest size a test needs and resized down: one program shown at
  // two sizes then costs one start (shaders compiled, images decoded), not two.
  bool resizeWindow(i32 w, i32 h) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window) return false;
    SDL_SetWindowSize(window, w, h);
    width = w;
    height = h;
    for (i32 i = 0; i < 1000; i += 1) {
      frame();
      if (ri->halfWindowWidth * 2 == (f32)w && ri->halfWindowHeight * 2 == (f32)h) return true;
      osSleepMilliseconds(1);
    }
    return false;
  }

  // Input in window pixels with the origin at the bottom left.
  void mouseMove(f32 x, f32 y, bool leftHeld = false) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = (i32)x;
    e.motion.y = height - 1 - (i32)y;
    e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
    SDL_PushEvent(&e);
  }
  void mouseButton(f32 x, f32 y, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = (i32)x;
    e.button.y = height - 1 - (i32)y;
    SDL_PushEvent(&e);
  }
  // The window takes mouse messages within a quarter second of a touch for
  // the ones SDL makes up from that touch, and drops them: a click waits.
  i64 lastTouchEvent = 0;
  void waitAfterTouch() {
    while (lastTouchEvent != 0 && getMicrosecondsSinceStart() - lastTouchEvent < 300000) {
      frame();
      osSleepMilliseconds(5);
    }
  }
  // A click: press and release reach the window in one batch, so both carry
  // the same time and the widgets measure a press of no length however long
  // the frames take; then the frame that sees the press and the one that
  // sees the release. A press of one frame and a release in the next came out
  // as a hold whenever a loaded machine made that frame outlast a tap.
  void click(f32 x, f32 y) {
    waitAfterTouch();
    mouseMove(x, y);
    mouseButton(x, y, true);
    mouseButton(x, y, false);
    frames(2);
  }
  void touch(i64 finger, f32 x, f32 y, u32 type) {
    lastTouchEvent = getMicrosecondsSinceStart();
    SDL_Event e = {};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x / (f32)width;
    e.tfinger.y = ((f32)height - y) / (f32)height;
    SDL_PushEvent(&e);
  }
  void touchDown(i64 finger, f32 x, f32 y) { touch(finger, x, y, SDL_FINGERDOWN); }
  void touchMove(i64 finger, f32 x, f32 y) { touch(finger, x, y, SDL_FINGERMOTION); }
  void touchUp(i64 finger, f32 x, f32 y) { touch(finger, x, y, SDL_FINGERUP); }
  // A touch tap, timed as click() is.
  void tap(f32 x, f32 y) {
    touchDown(7, x, y);
    touchUp(7, x, y);
    frames(2);
  }
  // A tap or a click, then frames until done() holds, for a few seconds by
  // the program's clock. Neither can come out as a hold, so none is tried
  // again: a second one would act twice.
  template <typename Done>
  bool tapFor(f32 x, f32 y, Done done) {
    tap(x, y);
    return done() || framesWithin(5, done);
  }
  template <typename Done>
  bool clickFor(f32 x, f32 y, Done done) {
    click(x, y);
    return done() || framesWithin(5, done);
  }
  template <typename Done>
  bool quickFor(bool touchScreen, f32 x, f32 y, Done done) {
    return touchScreen ? tapFor(x, y, done) : clickFor(x, y, done);
  }
  void key(SDL_Scancode code, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  }
  void pressAndRelease(SDL_Scancode code) {
    key(code, true);
    key(code, false);
  }
  void text(const char* utf8) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  void wheel(i32 steps) {
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = steps;
    e.wheel.preciseY = (f32)steps;
    SDL_PushEvent(&e);
  }

  // The atlas corners of every glyph the font has, to tell drawn glyphs
  // apart; a quad cut by its crop rectangle keeps at least one corner.
  std::map<std::pair<u32, u32>, i32> corners[4];
  void mapCells() {
    const u8* font = ri->fontMetrics;
    SdfFontHeader header = readSdfFontHeader(font);
    const u8* ranges = font + SdfFontRangesOffset;
    i32 k = 0;
    for (i32 range = 0; range < header.rangeCount; range += 1) {
      u32 first, last;
      memcpy(&first, ranges + 8 * range, 4);
      memcpy(&last, ranges + 8 * range + 4, 4);
      for (u32 c = first; c <= last; c += 1, k += 1) {
        SdfGlyph g = readSdfGlyph(font, k);
        if (!g.cellWidth) continue;
        u32 x0 = g.atlasX, x1 = g.atlasX + g.cellWidth, y0 = g.atlasY, y1 = g.atlasY + g.cellHeight;
        corners[0].emplace(std::make_pair(x0, y0), (i32)c);
        corners[1].emplace(std::make_pair(x0, y1), (i32)c);
        corners[2].emplace(std::make_pair(x1, y1), (i32)c);
        corners[3].emplace(std::make_pair(x1, y0), (i32)c);
      }
    }
  }
  // The code point a glyph quad (four vertices) shows; 0 when none matches.
  i32 codePointOf(const SdfVertex* quad) {
    if (corners[0].empty()) mapCells();
    for (i32 k = 0; k < 4; k += 1) {
      f32 u = quad[k].u * 2048, v = quad[k].v * 2048;
      if (std::fabs(u - std::round(u)) > 1e-3f || std::fabs(v - std::round(v)) > 1e-3f) continue;
      auto found = corners[k].find(std::make_pair((u32)std::lround(u), (u32)std::lround(v)));
      if (found != corners[k].end()) return found->second;
    }
    return 0;
  }
  // The code points of the glyphs drawn this frame, in drawing order (spaces
  // and line feeds draw nothing).
  void captureGlyphs() {
    glyphText.clear();
    glyphCount = ri->sdfText.glyphCount;
    if (!ri->fontMetrics) return;
    for (i32 g = 0; g < ri->sdfText.glyphCount; g += 1) {
      i32 c = codePointOf(&ri->sdfText.vertices[4 * g]);
      if (!c) {
        glyphText.push_back('?');
        continue;
      }
      char utf8[8];
      ByteWriter w = makeByteWriter(utf8, sizeof utf8);
      writeCodePoint(c, &w);
      glyphText.append(utf8, (size_t)w.position);
    }
  }
  // Whether a text (spaces left out) was drawn whole in this frame.
  bool drew(const std::string& text) {
    std::string packed;
    for (char c : text) {
      if (c != ' ' && c != '\n' && c != '\t') packed.push_back(c);
    }
    return glyphText.find(packed) != std::string::npos;
  }

  void readPixels(std::vector<u8>* p) {
    GlFunctions* gl = &getRendererStateBlock(block)->glFunctions;
    p->resize((size_t)width * height * 4);
    GL_FN(gl, glFinish)();
    GL_FN(gl, glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    GL_FN(gl, glReadPixels)(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p->data());
  }
  std::vector<u8> pixels() {
    std::vector<u8> p;
    readPixels(&p);
    return p;
  }
  // The frame read into a buffer kept for the next screenshot: a fresh
  // one a shot costs more in zeroing and page faults than the read itself.
  // Nothing is read when no screenshot is written: no check looks at it.
  void screenshot(const char* name) {
    if (!screenshotsWanted()) return;
    static std::vector<u8> frame;
    readPixels(&frame);
    writeScreenshot(frame, width, height, name);
  }
};
