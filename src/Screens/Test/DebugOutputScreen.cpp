// The debug output, oldest first, wrapped to the window and newest at the
// bottom, in a view that scrolls; a tap freezes the text or lets it follow
// the ring again.
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/Test/DebugOutputScreen";
static const char* const DebugOutputRegion = "Debug Output Screen";

static_assert(sizeof(DebugOutputScreenState) <= ScreenScratchSize);

void copyDebugOutput(DebugOutput* ring, ByteWriter* copy) {
  // Read under the ring's own lock, so a line another thread appends
  // meanwhile never tears the copy.
  copy->position = readDebugRing(ring, copy->buffer, copy->capacity);
  copy->overflow = 0;
  if (copy->position > 0 && copy->buffer[copy->position - 1] == '\n') copy->position -= 1;
}

void DebugOutputScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(DebugOutputRegion);
  DebugOutputScreenState* s = (DebugOutputScreenState*)scratch;
  renderer->clearColor = ScreenClearColor;
  if (!s->initialised) {
    s->initialised = 1;
    s->view = makePanZoomView(WIDGET_ID(0));
    s->contentHeight = 0;
    s->copy = makeByteWriter(s->copyBuffer, DebugOutputSize);
  }
  if (!s->paused) copyDebugOutput(getDebugOutput(), &s->copy);

  const DrawRect usable = renderer->safeRect;
  f64 width = usable.right - usable.left, height = usable.top - usable.bottom;
  if (s->contentHeight < height) s->contentHeight = height;
  WorldBox content = {0, width, 0, s->contentHeight};
  updatePanZoomView(&s->view, &usable, &usable, &content, 0, platform->input.wheelSteps, 1);
  if (s->contentHeight > height) drawScrollbar(4, SetupScrollbarColor, MenuScrollbarDepth, &s->view, renderer);

  f32 lh = app->uiMetrics.lineHeight, m = app->uiMetrics.margin;
  DrawPoint topLeft = worldToScreen(DrawPoint64{0, s->contentHeight}, &s->view);
  DrawPoint bottomRight = worldToScreen(DrawPoint64{width, 0}, &s->view);
  // From the content's bottom to far above its top: text taller than last
  // frame's content still fits. The lines start right of the frame's back
  // button, which would cover the newest ones.
  f32 left = topLeft.x + 3 * m;
  if (left < usable.left + chrome->contentLeft) left = usable.left + chrome->contentLeft;
  DrawRect box = {left, bottomRight.x, bottomRight.y, topLeft.y + 9000 * lh};
  TextStyle style = makeTextStyle(TextColor, lh);
  TextLayoutResult drawn = {};
  drawWrappedText(&drawn, &s->copy, AnchorBottomLeft, MenuDepth, &box, &s->view.screenRect, &style, 0, 0,
                  DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  f32 textHeight = drawn.bounds.top - drawn.bounds.bottom;
  s->contentHeight = (textHeight > 0 ? textHeight : 0) + 2 * m;

  if (handlePanZoomInput(&s->view, ui).count > 0) s->paused = !s->paused;
}
