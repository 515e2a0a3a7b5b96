#pragma once
// A bench that runs the whole program's application update from the Main
// Screen on the offscreen window: clicks on drawn texts, frames until a
// condition holds, and paths inside the program's folder.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/ByteWriter.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Screens/MainScreen.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

struct ProgramScreenBench : ScreenBench {
  Application* app = nullptr;
  // The hit shapes the last frame's widgets tested.
  HitShapeLog hitLog = {};
  // Pairs of the last frame's buttons whose hit shapes overlap, as
  // "file:line/index [left right bottom top] ~ ..." lines; empty when none.
  // A shape that holds another is a region (a panel's backdrop, a strip that
  // takes the presses between its keys, the map), not a button; a button
  // wholly inside a region tested before it can take no press and is left
  // out too. The frame's corner button is left out: it is tested before the
  // screen and sits over the screen's bottom-left corner on every screen.
  // checked: how many buttons were compared.
  std::string partlyOverlappingHits(u32* checked = nullptr) const {
    const u32 n = hitLog.count;
    auto holds = [](const DrawRect& a, const DrawRect& b) {
      const f32 e = 1;
      return a.left <= b.left + e && b.right <= a.right + e && a.bottom <= b.bottom + e && b.top <= a.top + e;
    };
    auto corner = [](const WidgetId& id) {
      return id.file && std::string(id.file) == "SourceCommon/UserInterface/Screen";
    };
    std::vector<bool> region(n, false), hidden(n, false);
    for (u32 i = 0; i < n; ++i) {
      for (u32 j = 0; j < n; ++j) {
        if (i != j && !isSameWidgetId(&hitLog.ids[i], &hitLog.ids[j]) && holds(hitLog.shapes[i], hitLog.shapes[j])) {
          region[i] = true;
        }
      }
    }
    for (u32 j = 0; j < n; ++j) {
      for (u32 i = 0; i < j; ++i) {
        if (region[i] && holds(hitLog.shapes[i], hitLog.shapes[j])) hidden[j] = true;
      }
    }
    auto name = [&](u32 k) {
      const WidgetId& id = hitLog.ids[k];
      const DrawRect& r = hitLog.shapes[k];
      return std::string(id.file ? id.file : "?") + ":" + std::to_string(id.line) + "/" + std::to_string(id.index) +
             " [" + std::to_string(r.left) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom) + " " +
             std::to_string(r.top) + "]";
    };
    std::string found;
    if (checked) *checked = 0;
    for (u32 i = 0; i < n; ++i) {
      if (region[i] || hidden[i] || corner(hitLog.ids[i])) continue;
      if (checked) *checked += 1;
      const DrawRect& a = hitLog.shapes[i];
      for (u32 j = i + 1; j < n; ++j) {
        if (region[j] || hidden[j] || corner(hitLog.ids[j])) continue;
        if (isSameWidgetId(&hitLog.ids[i], &hitLog.ids[j])) continue;
        const DrawRect& b = hitLog.shapes[j];
        f32 w = (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
        f32 h = (a.top < b.top ? a.top : b.top) - (a.bottom > b.bottom ? a.bottom : b.bottom);
        // Edges meeting within a pixel are rounding, not an overlap.
        if (w > 1 && h > 1) found += name(i) + " ~ " + name(j) + "\n";
      }
    }
    return found;
  }
  // The texts and images the last frame drew, with the room each was given.
  std::unique_ptr<DrawnBoxLog> drawnLog = std::make_unique<DrawnBoxLog>();
  std::string drawnText(const DrawnBox& box) const {
    return std::string((const char*)drawnLog->text + box.textStart, box.textLength);
  }
  // What a pilot could not read in the last frame, one line each; empty when
  // all is well:
  // - "cut": a text that lost lines or words, or was cropped at its sides;
  // - "covers": a text over another text, over part of an image, or over part
  //   of a button it does not belong to (a button holding it whole is its own);
  // - "edge": a text against the window's left or right edge.
  // Texts cropped away whole (scrolled out of a list) are not shown and not
  // looked at; the frame's corner button counts as a button here too.
  std::string unreadableTexts() const {
    auto area = [](const DrawRect& a, const DrawRect& b) {
      f32 w = (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
      f32 h = (a.top < b.top ? a.top : b.top) - (a.bottom > b.bottom ? a.bottom : b.bottom);
      return w > 1 && h > 1;
    };
    auto holds = [](const DrawRect& a, const DrawRect& b) {
      const f32 e = 1;
      return a.left <= b.left + e && b.right <= a.right + e && a.bottom <= b.bottom + e && b.top <= a.top + e;
    };
    auto rect = [](const DrawRect& r) {
      char text[96];
      snprintf(text, sizeof text, "[%.0f %.0f %.0f %.0f]", r.left, r.right, r.bottom, r.top);
      return std::string(text);
    };
    const DrawnBoxLog& log = *drawnLog;
    std::vector<u32> texts, images;
    for (u32 i = 0; i < log.count; ++i) {
      const DrawnBox& b = log.boxes[i];
      if (!area(b.bounds, b.kind == DrawnBoxText ? b.room : b.bounds) && b.kind == DrawnBoxText) continue;
      (b.kind == DrawnBoxText ? texts : images).push_back(i);
    }
    // The part of a text its room lets show: only that can cover or be covered.
    auto shown = [&](const DrawnBox& b) {
      DrawRect r = b.bounds;
      if (b.kind != DrawnBoxText) return r;
      r.left = r.left > b.room.left ? r.left : b.room.left;
      r.right = r.right < b.room.right ? r.right : b.room.right;
      r.bottom = r.bottom > b.room.bottom ? r.bottom : b.room.bottom;
      r.top = r.top < b.room.top ? r.top : b.room.top;
      return r;
    };
    std::string found;
    for (u32 i : texts) {
      const DrawnBox& b = log.boxes[i];
      std::string name = "\"" + drawnText(b) + "\" " + rect(b.bounds);
      if (b.cut) found += "cut: " + name + " in " + rect(b.room) + "\n";
      else if (b.bounds.left < b.room.left - 1 || b.bounds.right > b.room.right + 1)
        found += "cut: " + name + " cropped by " + rect(b.room) + "\n";
      if (b.bounds.left < ri->windowRect.left + 2 || b.bounds.right > ri->windowRect.right - 2)
        found += "edge: " + name + "\n";
    }
    for (size_t x = 0; x < texts.size(); ++x) {
      const DrawnBox& a = log.boxes[texts[x]];
      for (size_t y = x + 1; y < texts.size(); ++y) {
        const DrawnBox& b = log.boxes[texts[y]];
        if (area(shown(a), shown(b))) {
          found += "covers: \"" + drawnText(a) + "\" " + rect(a.bounds) + " ~ \"" + drawnText(b) + "\" " +
                   rect(b.bounds) + "\n";
        }
      }
      for (u32 k : images) {
        const DrawnBox& image = log.boxes[k];
        // A backdrop, an image behind the text from the window's bottom to
        // its top (the Main Screen's logo), lies behind every text by design.
        bool backdrop = image.depth < a.depth && image.bounds.bottom <= ri->windowRect.bottom + 1 &&
                        image.bounds.top >= ri->windowRect.top - 1;
        if (backdrop) continue;
        if (area(shown(a), image.bounds) && !holds(image.bounds, shown(a)) && !holds(shown(a), image.bounds)) {
          found += "covers: \"" + drawnText(a) + "\" " + rect(a.bounds) + " ~ image " + rect(image.bounds) + "\n";
        }
      }
    }
    // Buttons as partlyOverlappingHits tells them from regions.
    const u32 n = hitLog.count;
    std::vector<bool> region(n, false);
    for (u32 i = 0; i < n; ++i) {
      for (u32 j = 0; j < n; ++j) {
        if (i != j && !isSameWidgetId(&hitLog.ids[i], &hitLog.ids[j]) && holds(hitLog.shapes[i], hitLog.shapes[j])) {
          region[i] = true;
        }
      }
    }
    for (u32 i = 0; i < n; ++i) {
      if (region[i]) continue;
      const DrawRect& button = hitLog.shapes[i];
      for (u32 t : texts) {
        const DrawnBox& b = log.boxes[t];
        if (area(button, shown(b)) && !holds(button, shown(b))) {
          found += "covers: \"" + drawnText(b) + "\" " + rect(b.bounds) + " ~ button " +
                   std::string(hitLog.ids[i].file ? hitLog.ids[i].file : "?") + ":" + std::to_string(hitLog.ids[i].line) +
                   " " + rect(button) + "\n";
        }
      }
    }
    // An image partly under a button it does not belong to.
    for (u32 i = 0; i < n; ++i) {
      if (region[i]) continue;
      const DrawRect& button = hitLog.shapes[i];
      for (u32 k : images) {
        const DrawRect& image = log.boxes[k].bounds;
        if (area(button, image) && !holds(button, image) && !holds(image, button)) {
          found += "covers: image " + rect(image) + " ~ button " +
                   std::string(hitLog.ids[i].file ? hitLog.ids[i].file : "?") + ":" + std::to_string(hitLog.ids[i].line) +
                   " " + rect(button) + "\n";
        }
      }
    }
    return found;
  }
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
    waitForImages();
    ui->hitLog = &hitLog;
    ri->drawnBoxes = drawnLog.get();
    frame();
    return true;
  }
  // The window point of the first glyph of a text drawn in the last frame
  // (spaces left out), or {-1, -1}; of its last drawn run when last is set.
  DrawPoint where(const std::string& text, bool last = false) {
    i32 first = 0, end = 0;
    if (!findGlyphRun(text, last, &first, &end)) return DrawPoint{-1, -1};
    const SdfVertex* q = &glyphs[4 * (size_t)first];
    f32 x = 0, y = 0;
    for (i32 k = 0; k < 4; k += 1) x += q[k].x / 4, y += q[k].y / 4;
    return DrawPoint{(x + 1) * ri->halfWindowWidth, (y + 1) * ri->halfWindowHeight};
  }
  // The window rectangle the glyph quads of a text drawn in the last frame
  // cover (spaces left out; its last drawing when last); false when it was
  // not drawn.
  bool glyphBounds(const std::string& text, DrawRect* bounds, bool last = false) {
    i32 first = 0, end = 0;
    if (!findGlyphRun(text, last, &first, &end)) return false;
    DrawRect r = {1e30f, -1e30f, 1e30f, -1e30f};
    for (size_t k = 4 * (size_t)first; k < 4 * (size_t)end; k += 1) {
      f32 x = (glyphs[k].x + 1) * ri->halfWindowWidth;
      f32 y = (glyphs[k].y + 1) * ri->halfWindowHeight;
      r.left = std::min(r.left, x), r.right = std::max(r.right, x);
      r.bottom = std::min(r.bottom, y), r.top = std::max(r.top, y);
    }
    *bounds = r;
    return true;
  }
  // The glyphs [first, end) of the first (or last) run that spells a text.
  bool findGlyphRun(const std::string& text, bool last, i32* first, i32* end) {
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
    if (at == std::string::npos || packed.empty()) return false;
    *first = glyphOfByte[at];
    *end = glyphOfByte[at + packed.size() - 1] + 1;
    return true;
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
  std::string appPath(const std::string& relative) { return home.appFolder + "/" + relative; }
};
