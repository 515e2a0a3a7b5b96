// A small scene in a view the user drags, pinches and wheels: a rounded
// rectangle, a textured square, a triangle and two lines, each cut to an
// inner rectangle, so that the cropping of every kind of primitive can be
// watched as the scene crosses its edges; and the platform's screen insets.
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

static const char widgetSourceFile[] = "Screens/Test/TestClippingScreen";
static const char* const TestClippingRegion = "Test Clipping Screen";

static_assert(sizeof(TestClippingState) <= ScreenScratchSize);

void writeScreenInsets(const RendererInterface* renderer, ByteWriter* w) {
  // The frame keeps the insets as the usable rectangle's distance from the
  // window's edges.
  const DrawRect& window = renderer->windowRect;
  const DrawRect& safe = renderer->safeRect;
  const i64 insets[4] = {(i64)(safe.left - window.left), (i64)(window.right - safe.right),
                         (i64)(safe.bottom - window.bottom), (i64)(window.top - safe.top)};
  const char* const lines[4] = {"Left:\t@\n", "Right:\t@\n", "Bottom:\t@\n", "Top:\t@\n"};
  for (i32 i = 0; i < 4; i++) {
    String line;
    writeString(*formatInt(&line, lines[i], insets[i]), w);
  }
  if (w->position > 0) w->position -= 1;  // no empty fifth line
}

f32 drawScreenInsets(RendererInterface* renderer, f32 textSize) {
  if (!renderer->fontMetrics) return renderer->windowRect.top;
  u8 buffer[1000];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeScreenInsets(renderer, &w);
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, textSize);
  const DrawRect& window = renderer->windowRect;
  TextLayoutResult drawn;
  drawTextLines(&drawn, &w, AnchorTopLeft, DrawPoint{window.left, window.top}, ContentDepth, &window, &style, 0, 0,
                DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                renderer->halfWindowWidth, renderer->halfWindowHeight);
  return drawn.bounds.bottom;
}

void TestClippingScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {
  ProfilingScope region(TestClippingRegion);
  TestClippingState* s = (TestClippingState*)scratch;
  renderer->clearColor = ScreenClearColor;
  if (!s->initialised) {
    s->initialised = 1;
    // A free view: dragged, pinched, wheel-zoomed, and turned with Shift.
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomFree;
    s->view.keyboard = &platform->input.keyboard;
  }
  const DrawRect& window = renderer->windowRect;
  f32 w = window.right - window.left, h = window.top - window.bottom;
  DrawRect inner = {window.left + 0.1f * w, window.right - 0.1f * w, window.bottom + 0.1f * h, window.top - 0.1f * h};
  drawColoredRect(inner, ClippingBackdropDepth, inner, 0, 0, ClippingBackdropColor, ClippingBackdropColor,
                  &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  WorldBox content = {-10, 11, -10, 11};
  updatePanZoomView(&s->view, &inner, &inner, &content, 0, platform->input.wheelSteps, 1);
  auto at = [&](f64 x, f64 y) { return worldToScreen(DrawPoint64{x, y}, &s->view); };

  // The rounded rectangle keeps its pixel size: only its corner follows.
  DrawPoint corner = at(-2, -2);
  drawColoredRect(DrawRect{corner.x, corner.x + 80, corner.y, corner.y + 70}, ClippingRectDepth, inner, 5, 20,
                  ClippingRectFillColor, ClippingRectOutlineColor, &renderer->uiColoredRect, renderer->halfWindowWidth,
                  renderer->halfWindowHeight);
  ImageShape atlas = imageShapeOf(0, 0, renderer);
  if (atlas.width > 0) {
    const DrawPoint corners[4] = {at(0, 1), at(0, 0), at(1, 0), at(1, 1)};
    static const DrawPoint texCoords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    drawTexturedQuad(0, 0, atlas.formatCode, atlas.width, atlas.height, corners, texCoords, inner, ClippingShapeDepth,
                     renderer->halfWindowWidth, renderer->halfWindowHeight, &renderer->uiTextured2d, 0);
  }
  drawClippedTriangle(at(-3, 2), at(-2, 5), at(0, 3), inner, ClippingShapeDepth, ClippingTriangleColor,
                      &renderer->mapColored2d);
  drawLine(at(0, 1), at(1, 2), ClippingLineDepth, inner, ClippingFirstLineColor, 3, &renderer->uiLine2d);
  drawLine(at(2, 1), at(1, 0), ClippingLineDepth, inner, ClippingSecondLineColor, 3, &renderer->uiLine2d);
  handlePanZoomInput(&s->view, ui);

  drawScreenInsets(renderer, app->uiMetrics.textSize);
}
