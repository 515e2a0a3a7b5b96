// A tune typed as groups of numbers in braces, {seconds, hz, startVolume,
// hzSweep}, played over and over with a second of silence between starts.
// Each start plays from a copy the application keeps, so the sound thread
// never reads the screen's scratch area after the screen is left; while the
// screen stays, edits reach the copy of the tune that is playing.
#include "Foundation/DateTime.h"
#include "Foundation/Profiler.h"
#include "Foundation/Saturate.h"
#include "App/Application.h"
#include "Screens/Test/DeveloperParsers.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "Screens/Test/DesignSoundScreen";
static const char* const DesignSoundRegion = "Design Sound Screen";

static_assert(sizeof(DesignSoundScreenState) <= ScreenScratchSize);

ToneSegment* startTuneCopy(TuneBuffers* buffers, const ToneSegment* segments, i32 count) {
  ToneSegment* copy = buffers->tunes[buffers->next % TuneBufferCount];
  buffers->next = (buffers->next + 1) % TuneBufferCount;
  for (i32 i = 0; i < count; i++) copy[i] = segments[i];
  return copy;
}

void DesignSoundScreen(Platform*, UiState* ui, RendererInterface* renderer, Application* app, NavigationRequest*,
                       TextInputState* textInput, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {
  ProfilingScope region(DesignSoundRegion);
  DesignSoundScreenState* s = (DesignSoundScreenState*)scratch;
  renderer->clearColor = DeveloperMenuClearColor;
  f32 lh = app->uiMetrics.lineHeight;
  const DrawRect& usable = renderer->safeRect;
  DrawRect field = {usable.left + lh, usable.right - lh, usable.bottom + lh, usable.top - lh};
  String placeholder = makeString("{seconds, hz, startVolume}, {seconds, hz, startVolume}, etc");
  TextStyle style = makeTextStyle(TextColor, lh);
  WidgetId fieldId = WIDGET_ID(0);
  doTextFieldByValue(&s->tuneText, &placeholder, AnchorTopLeft, KeyboardFull, 0, &field, &renderer->windowRect,
                     MenuDepth, &style, PlaceholderTextColor, renderer, ui, textInput, &fieldId);

  s->segmentCount = parseTuneText(s->tuneText.text, s->tuneText.length, s->segments);
  f64 totalSeconds = 0;
  for (i32 i = 0; i < s->segmentCount; i++) totalSeconds += s->segments[i].duration;
  // Edits reach the tune that plays, as far as its segment count goes.
  if (s->playing) {
    i32 n = s->segmentCount < s->playingCount ? s->segmentCount : s->playingCount;
    for (i32 i = 0; i < n; i++) s->playing[i] = s->segments[i];
  }
  if (s->segmentCount > 0 && getMicrosecondsSinceStart() > s->nextPlayTime) {
    s->playing = startTuneCopy(&app->designSoundTunes, s->segments, s->segmentCount);
    s->playingCount = s->segmentCount;
    playSynthesizedSound(&app->audioMixer.toneRing, s->playing, s->playingCount);
    s->nextPlayTime = getMicrosecondsSinceStart() + truncateToI64((totalSeconds + 1) * 1e6);
  }
}
