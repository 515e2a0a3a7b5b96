// Widgets in whole frames: SDL's offscreen window, input pushed as SDL
// events (mouse, touch, keys, text), state read back from the screens and
// screenshots written to the build folder.
#include <cmath>

#include "Foundation/Utf8.h"
#include "ScreenTestSupport.h"
#include "WidgetScreens.h"
#include "Foundation/MathConstants.h"

namespace {

using namespace widgetScreens;

GalleryState* gallery(ScreenBench& b) { return (GalleryState*)b.ui->scratch; }
ThousandState* thousand(ScreenBench& b) { return (ThousandState*)b.ui->scratch; }

f32 cx(const DrawRect& r) { return (r.left + r.right) / 2; }
f32 cy(const DrawRect& r) { return (r.bottom + r.top) / 2; }

std::string fieldText(const String& s) { return std::string((const char*)s.text, s.length); }

TEST(WidgetFrames, ButtonsByMouseAndTouch) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1600, 900, GalleryScreen)) << statusText(b.r);
  b.frame();
  EXPECT_TRUE(b.drew("Every widget")) << b.glyphText;
  EXPECT_TRUE(b.drew("Clicked 0"));
  EXPECT_TRUE(b.drew("Coordinates (keypad with space)"));
  GalleryState* s = gallery(b);
  EXPECT_TRUE(b.clickFor(cx(s->pressRect), cy(s->pressRect), [&] { return s->clicks == 1; }));
  EXPECT_TRUE(b.tapFor(cx(s->pressRect), cy(s->pressRect), [&] { return s->clicks == 2; }));
  b.frame();
  EXPECT_TRUE(b.drew("Clicked 2"));
  // The transparent button draws its label and still clicks.
  EXPECT_TRUE(b.tapFor(cx(s->clearRect), cy(s->clearRect), [&] { return s->transparentClicks == 1; }));
  // The mouse is read again once it moves 250 ms after the last touch.
  osSleepMilliseconds(260);
  // A hold of 300 ms: held, and no click at the release.
  b.mouseMove(cx(s->holdRect), cy(s->holdRect));
  b.mouseButton(cx(s->holdRect), cy(s->holdRect), true);
  b.frame();
  EXPECT_TRUE(s->hold.pressed);
  osSleepMilliseconds(300);
  b.frame();
  EXPECT_TRUE(s->hold.held);
  b.screenshot("ButtonHeld.png");
  b.mouseButton(cx(s->holdRect), cy(s->holdRect), false);
  b.frame();
  EXPECT_FALSE(s->hold.clicked);
  b.frame();
  EXPECT_TRUE(b.drew("Held!"));
  // A press that starts beside a button and slides onto it is nobody's.
  b.mouseMove(cx(s->pressRect), s->pressRect.top + 30);
  b.mouseButton(cx(s->pressRect), s->pressRect.top + 30, true);
  b.frame();
  b.mouseMove(cx(s->pressRect), cy(s->pressRect), true);
  b.frame();
  b.mouseButton(cx(s->pressRect), cy(s->pressRect), false);
  b.frame();
  EXPECT_EQ(s->clicks, 2u);
}

// Quick clicks and taps, each pressed and released before the next frame,
// as touch screens give them all the time: every one is a click.
TEST(WidgetFrames, ClicksAndTapsShorterThanAFrame) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1280, 720, GalleryScreen)) << statusText(b.r);
  b.frame();
  GalleryState* s = gallery(b);
  f32 x = cx(s->pressRect), y = cy(s->pressRect);
  for (u32 n = 1; n <= 5; n += 1) {
    EXPECT_TRUE(b.quickFor(false, x, y, [&] { return s->clicks == n; })) << "click " << n << ": " << s->clicks;
  }
  for (u32 n = 6; n <= 10; n += 1) {
    EXPECT_TRUE(b.quickFor(true, x, y, [&] { return s->clicks == n; })) << "tap " << n << ": " << s->clicks;
  }
  b.frame();
  EXPECT_TRUE(b.drew("Clicked 10"));
}

// On a loaded machine a frame can outlast a tap: the harness's clicks and
// taps still count once each when every frame takes longer than a hold.
TEST(WidgetFrames, ClicksAndTapsWhenEveryFrameIsSlow) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1280, 720, GalleryScreen)) << statusText(b.r);
  b.frame();
  GalleryState* s = gallery(b);
  f32 x = cx(s->pressRect), y = cy(s->pressRect);
  b.afterScreen = [](ScreenBench*) { osSleepMilliseconds(2 * HoldDelayMicroseconds / 1000); };
  b.click(x, y);
  EXPECT_EQ(s->clicks, 1u);
  b.tap(x, y);
  EXPECT_EQ(s->clicks, 2u);
  b.afterScreen = nullptr;
}

// The file thread, as a loaded machine can run it: the shader sources come
// well after the font and the images.
RendererFileView (*servedView)(void* context, void* request) = nullptr;
i32 viewsSinceFontCame = 0;
RendererFileView shaderSourcesLast(void* context, void* request) {
  ScreenBench* b = currentScreenBench;
  RendererFileView view = servedView(context, request);
  bool shader = false;
  for (const ShaderProgram& p : b->r->shaderPrograms) {
    shader = shader || request == p.vertexSourceRequest || request == p.fragmentSourceRequest;
  }
  bool fontCame = b->ri->fontMetrics && b->ri->imageAssets[0].pixels && b->r->nextImageAsset >= 5;
  if (fontCame) viewsSinceFontCame += 1;
  if (shader && view.status == 2 && viewsSinceFontCame < 300) view.status = 1;
  return view;
}

// A window opens showing its screen, not the clear colour alone, however
// late the shader sources come.
TEST(WidgetFrames, OpensDrawnWhenShaderSourcesComeLast) {
  ScreenBench b;
  viewsSinceFontCame = 0;
  b.afterStart = [](ScreenBench* bench) {
    servedView = bench->r->services.viewFileRequest;
    bench->r->services.viewFileRequest = shaderSourcesLast;
  };
  ASSERT_TRUE(b.open(1280, 720, GalleryScreen)) << statusText(b.r);
  std::vector<u8> p = b.pixels();
  size_t drawn = 0;
  for (size_t i = 0; i + 4 <= p.size(); i += 4) {
    u32 colour = (u32)p[i] | (u32)p[i + 1] << 8 | (u32)p[i + 2] << 16 | (u32)p[i + 3] << 24;
    if (colour != b.ri->clearColor) drawn += 1;
  }
  EXPECT_GT(drawn, p.size() / 4 / 100) << statusText(b.r);
}

// What a peer process or another thread brings about is awaited by the
// program's clock, however many quick frames pass meanwhile (here more than
// the 2,000 that once bounded the wait).
TEST(WidgetFrames, AWaitForAnotherThreadOutlastsQuickFrames) {
  ScreenBench b;
  ASSERT_TRUE(b.open(800, 500, GalleryScreen)) << statusText(b.r);
  i32 looks = 0;
  EXPECT_TRUE(b.framesUntil([&] { return ++looks > 2100; }));
}

TEST(WidgetFrames, TextFieldTypingSelectionAndClipboard) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1600, 900, GalleryScreen)) << statusText(b.r);
  b.frame();
  GalleryState* s = gallery(b);
  b.click(cx(s->nameRect), cy(s->nameRect));
  EXPECT_TRUE(s->nameField.focused);
  b.text("Gr\xC3\xBC\xC3\x9F" "e ");
  b.text("\xE2\x82\xAC" "5 \xF0\x9F\x9A\x81");
  b.frame();
  EXPECT_EQ(fieldText(s->name), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "5 \xF0\x9F\x9A\x81");
  // Keys: Backspace removes the helicopter (four bytes), Left twice.
  b.pressAndRelease(SDL_SCANCODE_BACKSPACE);
  b.pressAndRelease(SDL_SCANCODE_LEFT);
  b.pressAndRelease(SDL_SCANCODE_LEFT);
  b.frame();
  EXPECT_EQ(fieldText(s->name), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "5 ");
  EXPECT_EQ(b.ui->textInput.caret, (i64)s->name.length - 2);
  b.screenshot("TextFieldFocused.png");

  // Drag across the text selects it; Ctrl+C copies, Ctrl+X cuts, Ctrl+V pastes.
  DrawRect r = s->nameRect;
  b.mouseMove(r.left + 2, cy(r));
  b.mouseButton(r.left + 2, cy(r), true);
  b.frame();
  b.mouseMove(s->nameField.layout.bounds.right - 2, cy(r), true);
  b.frame();
  b.mouseButton(s->nameField.layout.bounds.right - 2, cy(r), false);
  b.frame();
  EXPECT_EQ(s->nameField.selectionStart, 0);
  EXPECT_GE(s->nameField.selectionLength, 8);
  b.screenshot("TextFieldSelection.png");
  b.key(SDL_SCANCODE_LCTRL, true);
  b.pressAndRelease(SDL_SCANCODE_X);
  b.key(SDL_SCANCODE_LCTRL, false);
  b.frame();
  char* clip = SDL_GetClipboardText();
  std::string cut = clip;
  SDL_free(clip);
  EXPECT_EQ(cut.substr(0, 8), "Gr\xC3\xBC\xC3\x9F" "e ");
  b.key(SDL_SCANCODE_LCTRL, true);
  b.pressAndRelease(SDL_SCANCODE_V);
  b.pressAndRelease(SDL_SCANCODE_V);
  b.key(SDL_SCANCODE_LCTRL, false);
  b.frame();
  EXPECT_EQ(fieldText(s->name).substr(0, 2 * cut.size()), cut + cut);
  // Enter submits the single-line field and drops the focus.
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  b.frame();
  EXPECT_FALSE(s->nameField.focused);
  EXPECT_TRUE(isNoWidget(&b.ui->textInput.focus));
}

// Tapping the on-screen keyboard's keys, found by their drawn labels.
struct KeyFinder {
  ScreenBench* b;
  std::vector<SdfVertex> lastGlyphs;  // of the last frame
  DrawPoint centreOf(size_t glyph) {
    const SdfVertex& v = lastGlyphs[4 * glyph];
    const SdfVertex& w = lastGlyphs[4 * glyph + 2];
    return DrawPoint{((v.x + w.x) / 2 + 1) * b->ri->halfWindowWidth, ((v.y + w.y) / 2 + 1) * b->ri->halfWindowHeight};
  }
  f32 widthOf(size_t glyph) {
    return (lastGlyphs[4 * glyph + 2].x - lastGlyphs[4 * glyph].x) * b->ri->halfWindowWidth;
  }
  bool near(size_t a, size_t other) {
    DrawPoint p = centreOf(a), q = centreOf(other);
    return std::fabs(p.y - q.y) < widthOf(a) && std::fabs(p.x - q.x) < 1.2f * widthOf(a);
  }
  // The centre of the first label drawn as exactly these characters (a
  // single character only when no other glyph stands beside it).
  bool find(const char* label, DrawPoint* at) {
    std::vector<i32> want;
    i64 cursor = 0, length = (i64)strlen(label);
    while (cursor < length) {
      i32 c = decodeNextCodePoint((const u8*)label, length, &cursor);
      if (c != ' ') want.push_back(c);
    }
    size_t count = lastGlyphs.size() / 4;
    for (size_t i = 0; i + want.size() <= count; i += 1) {
      bool match = true;
      for (size_t k = 0; k < want.size() && match; k += 1) match = b->codePointOf(&lastGlyphs[4 * (i + k)]) == want[k];
      if (!match) continue;
      size_t last = i + want.size() - 1;
      if (i > 0 && near(i, i - 1)) continue;
      if (last + 1 < count && near(last, last + 1)) continue;
      DrawPoint p = centreOf(i), q = centreOf(last);
      *at = DrawPoint{(p.x + q.x) / 2, (p.y + q.y) / 2};
      return true;
    }
    return false;
  }
};
KeyFinder* finder;
void keepGlyphs(ScreenBench* b) {
  finder->lastGlyphs.assign(b->ri->sdfText.vertices, b->ri->sdfText.vertices + 4 * b->ri->sdfText.glyphCount);
}

TEST(WidgetFrames, OnScreenKeyboardLayoutsTypeByTaps) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1280, 800, GalleryScreen)) << statusText(b.r);
  KeyFinder keys{&b, {}};
  finder = &keys;
  b.afterScreen = keepGlyphs;
  b.frame();
  GalleryState* s = gallery(b);
  b.tap(cx(s->nameRect), cy(s->nameRect));
  b.frame();
  // 1280 x 800: unit 26.7, rows of 43.3 with gaps of 4.3.
  EXPECT_NEAR(b.ui->chrome.keyboardTop, 5 * 1.25 * 1.3 * 400 / 15 * 1.1, 1e-3);
  // Typing keys type when they go down; command keys need a tap.
  auto tapKey = [&](const char* label) {
    DrawPoint at;
    ASSERT_TRUE(keys.find(label, &at)) << label;
    b.tap(at.x, at.y);
  };
  auto tapCommand = [&](const char* label, auto done) {
    DrawPoint at;
    ASSERT_TRUE(keys.find(label, &at)) << label;
    EXPECT_TRUE(b.tapFor(at.x, at.y, done)) << label;
  };
  for (const char* label : {"h", "e", "y", "1"}) tapKey(label);
  // The space bar's label draws nothing: it lies between Paste and Select All.
  DrawPoint paste, selectAll;
  ASSERT_TRUE(keys.find("Paste", &paste));
  ASSERT_TRUE(keys.find("Select All", &selectAll));
  b.tap((paste.x + selectAll.x) / 2, paste.y);
  // Shift held by a second finger while the "2" key (showing "@") is tapped.
  DrawPoint shift;
  ASSERT_TRUE(keys.find("Shift", &shift));
  b.touchDown(3, shift.x, shift.y);
  b.frame();
  b.frame();
  tapKey("@");
  b.touchUp(3, shift.x, shift.y);
  b.frame();
  EXPECT_EQ(fieldText(s->name), "hey1 @");
  b.frame();
  b.screenshot("KeyboardFull.png");
  // Caps Lock shows capitals and types them; the arrow moves the caret.
  tapCommand("CapsLock", [&] { return b.ui->keyboard.keys.shift == 1; });
  b.frame();
  tapKey("Q");
  tapKey("\xE2\x86\x90");
  tapKey("W");
  EXPECT_EQ(fieldText(s->name), "hey1 @WQ");
  b.screenshot("KeyboardCapsLock.png");
  // Done ends editing; the keyboard goes in the next frame.
  tapCommand("Done", [&] { return isNoWidget(&b.ui->textInput.focus); });
  b.frame();
  EXPECT_TRUE(isNoWidget(&b.ui->textInput.focus));
  EXPECT_FLOAT_EQ(b.ui->chrome.keyboardTop, 0);

  // The numeric keypad.
  b.tap(cx(s->numberRect), cy(s->numberRect));
  b.frame();
  for (const char* label : {"4", "2", ".", "5"}) tapKey(label);
  EXPECT_EQ(fieldText(s->number), "42.5");
  b.frame();
  b.screenshot("KeyboardNumeric.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frame();
  // The keypad with space and its marks.
  b.tap(cx(s->coordinatesRect), cy(s->coordinatesRect));
  b.frame();
  for (const char* label : {"6", "1"}) tapKey(label);
  tapCommand("\xC2\xB0", [&] { return fieldText(s->coordinates) == "61\xC2\xB0"; });
  for (const char* label : {"Space", "3", "0"}) tapKey(label);
  tapCommand("'", [&] { return fieldText(s->coordinates) == "61\xC2\xB0 30'"; });
  EXPECT_EQ(fieldText(s->coordinates), "61\xC2\xB0 30'");
  b.frame();
  b.screenshot("KeyboardKeypadWithSpace.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frame();
  // The copy pop-up of the read-only field.
  b.tap(cx(s->readRect), cy(s->readRect));
  b.frame();
  b.frame();
  b.screenshot("KeyboardCopyPopup.png");
  tapCommand("Select All", [&] { return b.ui->textInput.caret == s->readOnly.length; });
  tapCommand("Copy", [&] {
    char* text = SDL_GetClipboardText();
    bool copied = strcmp(text, cString(s->readOnly)) == 0;
    SDL_free(text);
    return copied;
  });
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, cString(s->readOnly));
  SDL_free(clip);
}

TEST(WidgetFrames, MapDragWheelAndPinch) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1600, 900, GalleryScreen)) << statusText(b.r);
  b.frame();
  GalleryState* s = gallery(b);
  PanZoomView* map = &s->map;
  DrawRect r = s->mapRect;
  // Zoom in with the wheel over the map, about a point beyond the mouse.
  b.mouseMove(cx(r) + 20, cy(r));
  b.frame();
  b.frame();
  b.wheel(3);
  b.frame();
  EXPECT_NEAR(map->zoom, 1.728, 1e-9);
  // Zoomed in far enough that the content is wider and taller than the view.
  b.wheel(3);
  b.frame();
  EXPECT_NEAR(map->zoom, 1.728 * 1.728, 1e-9);
  // A mouse drag moves the world point under the press with the mouse.
  DrawPoint64 held = screenToWorld(DrawPoint{cx(r), cy(r)}, map);
  b.mouseButton(cx(r), cy(r), true);
  b.frame();
  b.mouseMove(cx(r) + 30, cy(r) - 20, true);
  b.frame();
  b.frame();
  DrawPoint64 now = screenToWorld(DrawPoint{cx(r) + 30, cy(r) - 20}, map);
  EXPECT_NEAR(now.x, held.x, 0.5 / map->scale);
  EXPECT_NEAR(now.y, held.y, 0.5 / map->scale);
  b.mouseButton(cx(r) + 30, cy(r) - 20, false);
  b.frame();
  // Shift and the wheel turn the map by 5 degrees a step.
  b.key(SDL_SCANCODE_LSHIFT, true);
  b.wheel(2);
  b.frame();
  b.key(SDL_SCANCODE_LSHIFT, false);
  b.frame();
  EXPECT_NEAR(map->rotationSin, std::sin(10 * Pi / 180), 1e-9);
  // Two fingers spread to twice their distance double the scale.
  f64 scale = map->scale;
  b.touchDown(1, cx(r) - 40, cy(r));
  b.touchDown(2, cx(r) + 40, cy(r));
  b.frame();
  b.touchMove(1, cx(r) - 80, cy(r));
  b.touchMove(2, cx(r) + 80, cy(r));
  b.frame();
  b.frame();
  EXPECT_NEAR(map->scale, 2 * scale, 1e-6 * scale);
  b.screenshot("MapPinched.png");
  b.touchUp(1, cx(r) - 80, cy(r));
  b.touchUp(2, cx(r) + 80, cy(r));
  b.frame();
}

TEST(WidgetFrames, ScrollMenuRowsByTouchAndWheel) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1600, 900, GalleryScreen)) << statusText(b.r);
  b.frame();
  GalleryState* s = gallery(b);
  // A tap ticks the first checkbox.
  const DrawRect row = s->firstCheckbox.layout.row;
  EXPECT_TRUE(b.tapFor(cx(row), cy(row), [&] { return s->ticked[0] == 1; }));
  b.frame();
  EXPECT_TRUE(b.drew("Ticked"));
  // The option row expands; a tap on its third option chooses it.
  DrawRect optionRow = s->optionRow.layout.row;
  ASSERT_TRUE(b.tapFor(cx(optionRow), cy(optionRow), [&] {
    b.frame();
    return s->optionRow.expanded != 0;
  }));
  DrawRect first = s->optionRow.firstOption;
  EXPECT_TRUE(b.tapFor(cx(first), first.top - 2 * s->menu.rowUnit * 2.5f, [&] { return s->optionCurrent == 2; }));
  b.frame();
  EXPECT_TRUE(b.drew("Imperial (ft/s)"));
  b.screenshot("ScrollMenuOptions.png");
  // The editable row: a tap expands it with the focus and the keyboard.
  DrawRect edit = s->editRow.layout.row;
  EXPECT_TRUE(b.tapFor(cx(edit), cy(edit), [&] {
    b.frame();
    return s->editRow.focused != 0;
  }));
  b.text("!");
  b.frame();
  EXPECT_EQ(fieldText(s->editable), "Alpha!");
  b.screenshot("ScrollMenuEditing.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frame();
  // The wheel scrolls the menu down (the mouse counts again 250 ms after
  // the last touch).
  osSleepMilliseconds(260);
  b.mouseMove(cx(s->menuRect), cy(s->menuRect));
  b.frames(2);
  f64 top = s->menu.visibleBounds.top;
  b.wheel(-4);
  b.frame();
  EXPECT_NEAR(s->menu.visibleBounds.top, top - 4 * 0.05 * (s->menuRect.top - s->menuRect.bottom), 1e-3);
}

TEST(WidgetFrames, GalleryForAPersonToLookAt) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1920, 1080, GalleryScreen)) << statusText(b.r);
  b.frame();
  GalleryState* s = gallery(b);
  b.tapFor(cx(s->firstCheckbox.layout.row), cy(s->firstCheckbox.layout.row), [&] { return s->ticked[0] == 1; });
  b.tapFor(cx(s->pickerRow.layout.row), cy(s->pickerRow.layout.row), [&] {
    b.frame();
    return s->pickerRow.expanded != 0;
  });
  osSleepMilliseconds(260);
  s->name = makeString("Pilot \xC3\x85sa");
  b.mouseMove(cx(s->menuRect), cy(s->menuRect));
  b.frame();
  b.wheel(-10);
  b.frame();
  b.mouseMove(cx(s->pressRect), cy(s->pressRect));  // hovering outlines the button
  b.frame();
  b.frame();
  b.screenshot("WidgetGallery.png");
  EXPECT_TRUE(b.drew("Pilot \xC3\x85sa"));
  EXPECT_TRUE(s->pickerRow.expanded);
}

TEST(WidgetFrames, AThousandRows) {
  ScreenBench b;
  ASSERT_TRUE(b.open(1280, 720, ThousandRowScreen)) << statusText(b.r);
  b.frames(2);
  ThousandState* s = thousand(b);
  EXPECT_TRUE(b.drew("Row 0"));
  // A touch drag of 500 px scrolls by 500 px and ticks nothing.
  f32 x = 640, y = 200;
  b.touchDown(1, x, y);
  b.frame();
  for (i32 k = 1; k <= 10; k += 1) {
    b.touchMove(1, x, y + 50 * (f32)k);
    b.frame();
  }
  b.touchUp(1, x, y + 500);
  b.frame();
  EXPECT_NEAR(s->menu.visibleBounds.top, -500, 1e-3);
  EXPECT_EQ(s->tappedRow, -1);
  // The wheel far down: the last row ends at the top.
  osSleepMilliseconds(260);
  b.mouseMove(x, 400);
  b.frame();
  b.wheel(-5000);
  b.frame();
  b.frame();
  EXPECT_NEAR(s->rows[999].layout.row.top, 720, 0.01);
  EXPECT_TRUE(b.drew("Row 999"));
  b.screenshot("ThousandRowsEnd.png");
  // Back up by 30 steps and tap a row.
  b.wheel(300);
  b.frame();
  b.frame();
  i32 target = -1;
  for (i32 i = 0; i < 1000; i += 1) {
    if (i % 10 != 5 && s->rows[i].layout.row.bottom > 100 && s->rows[i].layout.row.top < 720) {
      target = i;
      break;
    }
  }
  ASSERT_GE(target, 0);
  EXPECT_TRUE(b.tapFor(640, cy(s->rows[target].layout.row), [&] { return s->tappedRow == target; }));
  // An expandable row with a slider inside: expand, then drag the thumb.
  i32 expandable = -1;
  for (i32 i = target; i < 1000; i += 1) {
    if (i % 10 == 5 && s->rows[i].layout.row.bottom > 100 && s->rows[i].layout.row.top < 720) {
      expandable = i;
      break;
    }
  }
  ASSERT_GE(expandable, 0);
  b.tapFor(640, cy(s->rows[expandable].layout.row), [&] {
    b.frame();
    return s->rows[expandable].tapped != 0;
  });
  ASSERT_TRUE(s->rows[expandable].tapped) << expandable << " " << s->rows[expandable].layout.row.bottom << " "
                                          << s->rows[expandable].layout.row.top << " " << s->tappedRow << " "
                                          << s->menu.expandedRow.line << " " << s->menu.expandedRow.index;
  const DrawRect& er = s->rows[expandable].layout.row;
  f32 u = s->menu.rowUnit;
  f32 trackY = er.bottom - 1.25f * u;
  b.touchDown(2, er.left + 2 * u + 0.5f * u, trackY);
  b.frame();
  b.touchMove(2, er.right - 2 * u - 0.5f * u, trackY);
  b.frame();
  b.touchUp(2, er.right - 2 * u - 0.5f * u, trackY);
  b.frame();
  EXPECT_EQ(s->sliders[expandable], 20);
  b.frame();
  b.screenshot("ThousandRowsSlider.png");
}

}  // namespace
