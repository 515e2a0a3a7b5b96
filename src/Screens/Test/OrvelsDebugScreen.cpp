// The interface font's "o" rendered on the CPU and shown over the window,
// and "CONVERT CSV": a picked CSV file's latitude and longitude columns
// become a point shapefile packed in a ZIP in the app folder.
#include <cstring>

#include "FlightLog/ShapefileZip.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Platform/FileService.h"
#include "Screens/Test/DeveloperParsers.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"

static const char widgetSourceFile[] = "Screens/Test/OrvelsDebugScreen";
static const char* const OrvelsRegion = "Orvels Debug Screen";

static_assert(sizeof(OrvelsScreenState) <= ScreenScratchSize);

namespace {

enum : u64 { CsvPickMaxBytes = 100000000 };

}  // namespace

void OrvelsDebugScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {
  ProfilingScope region(OrvelsRegion);
  OrvelsScreenState* s = (OrvelsScreenState*)scratch;
  OrvelsRecords* kept = &app->orvels;
  renderer->clearColor = GlyphPreviewClearColor;
  if (!s->initialised) {
    s->initialised = 1;
    for (u32& pixel : kept->glyphPixels) pixel = GlyphPreviewBackgroundColor;
    renderGlyphPreview((u8*)kept->glyphPixels, renderer);
    // One slot for the whole run: a visit would otherwise take another.
    if (kept->glyphTexture == 0) {
      kept->glyphTexture = requestTextureUpload(kept->glyphPixels, OrvelsGlyphSize, OrvelsGlyphSize, 4,
                                                &renderer->textureUploads);
    }
  }
  const DrawRect usable = renderer->safeRect;
  // Behind the button, whose label it would otherwise cut.
  if (kept->glyphTexture) {
    drawImageInRect(&usable, &usable, DebugPictureDepth, AnchorCentre, 1, (i32)kept->glyphTexture,
                    &renderer->uiTextured2d, renderer);
  }

  const UiMetrics& metrics = app->uiMetrics;
  f32 m = metrics.margin, rowSize = metrics.doubleRowHeight, t = metrics.textSize;
  DrawRect area = insetRect(&usable, 4 * m);
  f32 band = (usable.right - usable.left - 8 * m) * 110 / 2048;
  const f32 rows[10] = {-1, band, -1, rowSize, rowSize, rowSize, -1, t, t, -1};
  LayoutCells cells = splitLayout(0, rows, 10, 4 * m, &area);
  const DrawRect& buttonRow = cells.cells[3];
  f32 third = (buttonRow.right - buttonRow.left - 8 * m) / 3;
  DrawRect button = {buttonRow.left, buttonRow.left + third, buttonRow.bottom, buttonRow.top};
  ButtonStyle style = {makeTextStyle(TextColor, metrics.lineHeight), AnchorCentre, m, rowSize * 0.1f,
                       ButtonFillColor, ButtonPressedColor, m / 2};
  FileRequestTable* documents = &platform->fileService.documentsTable;
  WidgetId buttonId = WIDGET_ID(0);
  if (doButton(makeString("CONVERT CSV"), &button, &usable, ContentDepth, &style, renderer, ui, &buttonId).clicked) {
    // A finished earlier pick gives its record back first.
    if (s->csvRequest && fileRequestStatus(s->csvRequest) >= FileStatusSuccess) {
      releaseFileRequest(s->csvRequest, documents);
    }
    s->csvRequest = requestFilePicker(makeString("application/csv"), CsvPickMaxBytes, 0, documents);
  }

  FileRequest* pick = s->csvRequest;
  if (!pick || fileRequestStatus(pick) < FileStatusSuccess) return;
  if (s->converted) {
    // One file per visit: a later pick is read and given back unconverted.
    releaseFileRequest(pick, documents);
    s->csvRequest = nullptr;
    return;
  }
  if (pick->fileSize == 0 || pick->fileSize != pick->bytesRead || !pick->data) {
    // A failed pick, or no picker at all, says why on the screen.
    if (pick->message.length && renderer->fontMetrics) {
      u8 buffer[300];
      ByteWriter w = makeByteWriter(buffer, sizeof buffer);
      writeString(pick->message, &w);
      TextStyle line = makeOutlinedTextStyle(TextColor, TextOutlineColor, metrics.lineHeight);
      TextLayoutResult drawn;
      drawTextLines(&drawn, &w, AnchorTopLeft, DrawPoint{cells.cells[7].left, cells.cells[7].top}, RaisedDepth, &usable,
                    &line, 0, 0, DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    }
    return;
  }
  i64 dropped = readCsvPoints(pick->data + pick->reserve, (i64)pick->fileSize, &s->points);
  if (dropped > 0) {
    String line;
    appendStringToDebugOutput(formatInt(&line, "CSV to shapefile: @ rows after the first 65536 were left out\n", dropped));
  }
  // The result record stays in the application: the file thread fills it
  // after this frame, maybe after the screen has gone.
  convertCsvToShapefileZip(&s->points, &platform->fileService.saveQueue, &kept->save);
  s->converted = 1;
  releaseFileRequest(pick, documents);
  s->csvRequest = nullptr;
}
