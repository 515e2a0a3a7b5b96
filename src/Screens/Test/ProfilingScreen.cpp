// The Profiling Screen: the diagnostic report and the profiling report,
// rebuilt every frame into one text of at most 20,000 bytes and shown white
// on black in a pan and zoom view that fits the whole text at first.
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

static const char widgetSourceFile[] = "Screens/Test/ProfilingScreen";
static const char* const ProfilingScreenRegion = "Profiling Screen";

static_assert(sizeof(ProfilingScreenState) <= ScreenScratchSize);


void ProfilingScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                     NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {
  ProfilingScope region(ProfilingScreenRegion);
  ProfilingScreenState* s = (ProfilingScreenState*)scratch;
  renderer->clearColor = ScreenClearColor;
  const DrawRect usable = renderer->safeRect;
  if (!s->initialised) {
    s->initialised = 1;
    s->view = PanZoomView{};
    s->view.mode = PanZoomNoRotation;  // the whole text fitted at zoom 1
    s->view.id = WIDGET_ID(0);
    s->view.zoom = 1;
    s->view.rotationCos = 1;
    s->contentBounds = WorldBox{0, (f64)(usable.right - usable.left), -(f64)(usable.top - usable.bottom), 0};
  }
  updatePanZoomView(&s->view, &usable, &usable, &s->contentBounds, 0, platform->input.wheelSteps, 1);

  u8 buffer[ProfilingReportCapacity];
  ByteWriter text = makeByteWriter(buffer, sizeof buffer);
  writeDiagnosticReport(&text, platform, renderer, app);
  writeProfilingReportTabbed(getProfilingRegions(), &text);

  TextStyle style = {TextColor, NoOutlineColor, TextSelectionColor, (f32)(app->uiMetrics.lineHeight * s->view.scale),
                     0, 0};
  DrawPoint origin = worldToScreen(DrawPoint64{0, 0}, &s->view);
  TextLayoutResult drawn;
  drawAlignedTextInRect(&drawn, &text, AnchorTopLeft, origin, MenuDepth, &usable, &style, renderer);
  f64 scale = s->view.scale;
  s->contentBounds.right = (f64)(drawn.bounds.right - drawn.bounds.left) / scale;
  s->contentBounds.bottom = -(f64)(drawn.bounds.top - drawn.bounds.bottom) / scale;
  handlePanZoomInput(&s->view, ui);
}
