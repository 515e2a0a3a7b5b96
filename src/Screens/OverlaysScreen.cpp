/*
 * Builds one scrolling menu per frame: what the loaders are doing or the import row, then any
 * failures, then the stored overlays. A picked file and an entry imported from the folder both
 * wait in the list's pickerRequest until takePick passes them to the raster or vector loader by
 * file extension. Pressing View only writes a preference and remembers the name; a later frame
 * opens the view screen once a loader reports that name as loaded. The loaders, list and
 * preferences live in the Application, while the screen's own state holds just the menu and two
 * names.
 */
#include "Screens/OverlaysScreen.h"

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "App/Application.h"
#include "Platform/FileService.h"
#include "Screens/ViewOverlayScreen.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/OverlaysScreen";
namespace {

struct OverlaysScreenState {
  u32 initialised;
  PanZoomView menu;
  // The entry whose View was pressed, kept across frames until a loader reports the same name
  // loaded; empty means no view is awaited.
  String pendingViewName;
  String unrecognisedFileName;
};

// The size limit given both to the file picker and to imports read from the Overlays folder.
enum : u64 { OverlayPickMaxBytes = 200000000 };

// A row that tells something (a failure, what is loading): its value wraps
// onto as many lines as it needs, so a path in it is never cut short.
void labelRow(const String& title, const String& value, RendererInterface* renderer, PanZoomView* menu) {
  // The flag belongs to the menu that all rows share, so it is put back afterwards; otherwise the
  // rows that follow would wrap too.
  u32 wrap = menu->wrapDescriptions;
  menu->wrapDescriptions = 1;
  doLabelValueRow(&title, &value, 0, renderer, menu);
  menu->wrapDescriptions = wrap;
}

// The row of a loader's file request.
void requestRow(const FileRequest* request, String processedText, RendererInterface* renderer, PanZoomView* menu) {
  u32 status = fileRequestStatus(request);
  // Failures rank above success, so this branch means the read is over either way, and the
  // loader's own text replaces the byte count.
  if (status >= FileStatusSuccess) {
    labelRow(request->baseName, processedText, renderer, menu);
  } else if (request->fileSize != 0 && request->baseName.length) {
    // Progress needs both a known size and a name; until both are there, one of the plainer rows
    // below is shown.
    String value;
    formatStrStr(&value, "Loading @ / @", formatByteCount((i64)request->bytesRead), formatByteCount((i64)request->fileSize));
    labelRow(request->baseName, value, renderer, menu);
  } else if (request->command == FileCommandPickFile) {
    labelRow(makeString("Picking file"),
             makeString("Please use the system file picker to select the overlay file you want to import"), renderer,
             menu);
  } else {
    labelRow(makeString("Loading"), emptyString(), renderer, menu);
  }
}

// Hands a finished pick to the loader its type belongs to; false while the
// user is still choosing.
void takePick(OverlaysScreenState* s, OverlayList* list, Application* app, FileRequestTable* documents,
              const String& appFolder) {
  FileRequest* pick = list->pickerRequest;
  const String& name = pick->baseName;
  u32 status = fileRequestStatus(pick);
  // The name stays empty until a file is chosen. A status up to success then means keep waiting,
  // and the request is looked at again next frame; a higher one means the pick ended without a
  // file.
  if (name.length == 0) {
    if (status > FileStatusSuccess) {
      // No picker (the file service's message says so), or a failed read:
      // said in the list. A pilot's own cancel says nothing.
      if (pick->message.length) {
        // The failure is put in the vector loader's fields because the screen already draws a row
        // from them.
        app->vectorOverlayLoader.failedPath = makeString("Picking file");
        app->vectorOverlayLoader.failedMessage = pick->message;
        if (status == FileStatusPickerCancelled) {
          formatStrStr(&app->vectorOverlayLoader.failedMessage,
                       "@: copy kmz, kml or pdf files into @Overlays instead and import them from this list",
                       pick->message, appFolder);
        }
      }
      // No loader took the request over, so it is released here. Clearing the pointer brings the
      // import row back within the same frame.
      releaseFileRequest(pick, documents);
      list->pickerRequest = nullptr;
    }
    return;
  }
  if (endsWithIgnoringCase(name, ".pdf") || endsWithIgnoringCase(name, ".pdfbin")) {
    // The loader now holds the request, so it is not released here. takePick runs only while
    // neither loader has a request, so none is overwritten.
    app->rasterOverlayLoader.request = pick;
    s->unrecognisedFileName = emptyString();
    list->pickerRequest = nullptr;
  } else if (endsWithIgnoringCase(name, ".kml") || endsWithIgnoringCase(name, ".kmz") ||
             endsWithIgnoringCase(name, ".kmlbin") || endsWithIgnoringCase(name, ".kmzbin")) {
    // If the import cannot start yet, the pick stays in pickerRequest and is offered again next
    // frame.
    if (!startVectorOverlayImport(&app->vectorOverlayLoader, pick)) return;
    s->unrecognisedFileName = emptyString();
    list->pickerRequest = nullptr;
  } else {
    if (list->discardedPick) {
      // There is one place for a discarded pick. If its read is still running it cannot be
      // released, so the new pick waits in pickerRequest until it ends.
      if (fileRequestStatus(list->discardedPick) < FileStatusSuccess) return;
      releaseFileRequest(list->discardedPick, documents);
    }
    s->unrecognisedFileName = name;
    // Parked rather than released, since its read may still be running; the next unrecognised pick
    // releases it.
    list->discardedPick = pick;
    list->pickerRequest = nullptr;
  }
}

// The entries newest first (by the cache file's time, then by number).
i32 sortedEntries(const OverlayList* list, u32* order) {
  i32 count = 0;
  for (u32 i = 0; i < OverlayListCapacity; ++i) {
    if (!isOverlayListEntryUsed(list, i)) continue;
    // Insertion sort: older entries move one place back until the new one fits, so order needs
    // room for OverlayListCapacity indexes. With times 5, 9, 9 and numbers 1, 2, 3 in slots 0 to
    // 2, the result is 2, 1, 0.
    i32 at = count++;
    while (at > 0) {
      const OverlayListEntry& before = list->entries[order[at - 1]];
      const OverlayListEntry& entry = list->entries[i];
      bool newer = entry.fileTime > before.fileTime || (entry.fileTime == before.fileTime && entry.number > before.number);
      if (!newer) break;
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
  }
  return count;
}

}  // namespace

void OverlaysScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                    u8* scratch) {
  beginProfilingRegionWithStackCheck("Overlays Screen");
  OverlaysScreenState* s = screenState<OverlaysScreenState>(scratch);
  Preferences* preferences = &app->preferences;
  VectorOverlayLoader* vector = &app->vectorOverlayLoader;
  RasterOverlayLoader* raster = &app->rasterOverlayLoader;
  OverlayList* list = &app->overlayList;
  FileRequestTable* documents = &platform->fileService.documentsTable;
  const UiMetrics* metrics = &app->uiMetrics;
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), ScreenClearColor,
                  fullScreenMenuArea(renderer, chrome, metrics->margin), platform, renderer);

  // The loaders are checked before the picker, so while either one works no import row is offered
  // and a waiting pick is left alone.
  if (vector->request) {
    requestRow(vector->request, makeString("Parsing"), renderer, &s->menu);
  } else if (vector->cacheWritePending) {
    labelRow(vector->loadedFileName, makeString("Downloading marker images"), renderer, &s->menu);
  } else if (raster->request) {
    String value = makeString("Parsing");
    if (raster->loadState == 2) {
      value = emptyString();
      // Pages count from 0 but are shown from 1, so currentPage 0 reads "Rendering page 1". The
      // excluded value leaves the text empty.
      if (raster->currentPage != 0x7FFFFFFFu) formatInt(&value, "Rendering page @", (i64)raster->currentPage + 1);
    }
    requestRow(raster->request, value, renderer, &s->menu);
  } else {
    if (list->pickerRequest) {
      labelRow(makeString("Picking file"),
               makeString("Please use the system file picker to select the overlay file you want to import"),
               renderer, &s->menu);
      takePick(s, list, app, documents, platform->appFolder);
    }
    // Tested afresh instead of with an else, because takePick may just have cleared the pointer.
    if (!list->pickerRequest) {
      String title = makeString("Import new overlay file");
      String text = makeString("kmz, kml, pdf");
      MenuRow row = doNavigationRow(&title, &text, 0, ui, renderer, &s->menu);
      if (row.tapped) {
        list->pickerRequest = requestFilePicker(makeString("application/kmz application/kml application/pdf"),
                                                OverlayPickMaxBytes, 0, documents);
      }
    }
  }
  if (vector->failedMessage.length) labelRow(vector->failedPath, vector->failedMessage, renderer, &s->menu);
  if (raster->failedMessage.length) labelRow(raster->failedName, raster->failedMessage, renderer, &s->menu);
  if (s->unrecognisedFileName.length) {
    labelRow(s->unrecognisedFileName, makeString("Unrecognized file type, should be .pdf, .kml, or .kmz"), renderer,
             &s->menu);
  }

  // Comparing names keeps an overlay that was loaded earlier from being opened in place of the one
  // asked for.
  if (s->pendingViewName.length) {
    if (isVectorOverlayLoaderIdle(vector) && vector->loaded && stringsEqual(vector->loadedFileName, s->pendingViewName)) {
      s->pendingViewName = emptyString();
      navigation->push = ViewVectorOverlayScreen;
    } else if (raster->loaded && stringsEqual(raster->loadedName, s->pendingViewName)) {
      s->pendingViewName = emptyString();
      navigation->push = ViewRasterOverlayScreen;
    }
  }

  u32 order[OverlayListCapacity];
  i32 count = sortedEntries(list, order);
  // Waits for the listing and any read to end, so the advice does not show while entries may still
  // arrive.
  if (count == 0 && list->listed && !list->read) {
    String text;
    formatStr(&text, "Import a kmz, kml or pdf file above, or copy one into @Overlays", platform->appFolder);
    labelRow(makeString("No overlays yet"), text, renderer, &s->menu);
  }
  f32 buttonHeight = metrics->doubleRowHeight;
  // Room in a row for one line of buttons with a margin above and below: a height of 80 and a
  // margin of 10 give 100.
  f32 extra = buttonHeight + 2 * metrics->margin;
  TextStyle label = makeTextStyle(TextColor, metrics->lineHeight / 1.3f);
  ButtonStyle style = makeButtonStyle(&label, metrics->margin, metrics->margin, ButtonFillColor, ButtonPressedColor, 0);
  for (i32 k = 0; k < count; ++k) {
    OverlayListEntry* entry = &list->entries[order[k]];
    // Built from the entry's number, not its place in the sorted order, so a row keeps its
    // identity when a newer file moves it down.
    WidgetId id = WIDGET_ID(entry->number);
    MenuRow row = doSelectableRow(&entry->sourceName, &entry->text, extra, 0, ui, renderer, &s->menu, &id);
    if (row.visible && entry->texture) {
      DrawRect picture = {row.layout.row.left, row.layout.row.right, row.layout.row.bottom, row.layout.row.top};
      drawImageInRect(&picture, &s->menu.interactionRect, MenuDepth, AnchorCentre, 1, (i32)entry->texture,
                      &renderer->uiTextured2d, renderer);
    }
    if (!row.tapped) continue;
    const DrawRect& r = row.layout.row;
    // Three margins are taken off: left, between and right. A row 430 wide with a margin of 10
    // gives buttons of 200, at 10 to 210 and 220 to 420.
    f32 width = (r.right - r.left - 3 * metrics->margin) / 2;
    DrawRect viewRect = {r.left + metrics->margin, r.left + metrics->margin + width, r.bottom - metrics->margin - buttonHeight,
                         r.bottom - metrics->margin};
    DrawRect deleteRect = {viewRect.right + metrics->margin, viewRect.right + metrics->margin + width, viewRect.bottom,
                           viewRect.top};
    // Import and View use the same rectangle; an entry has one kind, so at most one of them is
    // drawn.
    if (entry->kind == OverlayEntryImportable) {
      if (doButton(makeString("Import"), &viewRect, &s->menu.interactionRect, MenuDepth + 0.01f, &style, renderer, ui,
                   idOf(WIDGET_ID(entry->number)))
              .clicked &&
          !list->pickerRequest) {
        // Read as a picked file is, and imported the same way.
        String path;
        formatStr(&path, "Overlays/@", entry->fileName);
        // Placed where a pick would be, so takePick routes it by extension. The click is ignored
        // while another request is pending, because overwriting the pointer would lose that
        // request.
        list->pickerRequest = requestFile(path, OverlayPickMaxBytes, 0, documents);
      }
    }
    if (entry->kind == OverlayEntryPdfPage || entry->kind == OverlayEntryVector) {
      if (doButton(makeString("View"), &viewRect, &s->menu.interactionRect, MenuDepth + 0.01f, &style, renderer, ui,
                   idOf(WIDGET_ID(entry->number)))
              .clicked) {
        // The two preferences differ in form: the raster one is the bare file name, the vector one
        // carries the "Overlays/" prefix.
        if (entry->kind == OverlayEntryPdfPage) {
          preferences->rasterOverlayFile = entry->fileName;
        } else {
          formatStr(&preferences->vectorOverlayFile, "Overlays/@", entry->fileName);
        }
        // The bare name is kept for both kinds, since that is what the loaders' names are compared
        // with above.
        s->pendingViewName = entry->fileName;
      }
    }
    if (doButton(makeString("Delete"), &deleteRect, &s->menu.interactionRect, MenuDepth + 0.01f, &style, renderer, ui,
                 idOf(WIDGET_ID(entry->number)))
            .clicked) {
      String path;
      formatStr(&path, "Overlays/@", entry->fileName);
      list->saveResult = SaveResult{};
      // Queued as an overwrite with null data and length 0. The result goes to the list, which
      // outlives this call, and is cleared first so no earlier outcome remains.
      queueFileSave(&path, "application/binary", nullptr, 0, 0, 0, SaveModeOverwrite, &platform->fileService.saveQueue,
                    &list->saveResult);
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
  // The region is closed by hand, so a return added earlier in this function would leave it open.
  endProfilingRegion("Overlays Screen");
}
