// The saved drawings of "Drawn Kmzs": the list to load or merge from, and
// the panel that saves, overwrites, renames and deletes them.
#include "Screens/FlyScreen/FlyScreenKmzPanels.h"

#include <cstdint>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "KmzEditor/ExportedKmzList.h"
#include "KmzEditor/KmzExport.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/TextField.h"

// Draws two scroll menus and acts on their presses in the same call, so a row's buttons exist only
// in a frame that draws them. Both panels take a fresh newest-first order of the shared list, draw
// one selectable row per entry, and offer file actions under the row that is open. The list panel
// hands its work to a single pending read, described by a merge flag and a target. The save panel
// sends its writes, renames and deletions through the platform's save queue, with one shared save
// result and an edited id that turns a row's title into a text field.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenKmzPanels";

namespace {

constexpr f32 KmzButtonDepth = 0.71f;
constexpr u64 KmzLoadMaxBytes = 10000000;
constexpr i64 KmzWriteBudget = 20000000;
const char* const KmzMimeType = "application/vnd.google-earth.zip";

// The label is smaller than the line height it is given: a line height of 26 gives text of 20.
ButtonStyle panelButtonStyle(f32 lineHeight, f32 margin) {
  TextStyle label = makeTextStyle(TextColor, lineHeight / 1.3f);
  return makeButtonStyle(&label, margin, margin, ButtonFillColor, ButtonPressedColor, 0);
}

void drawPreview(const MenuRow& row, const ExportedKmz* entry, const PanZoomView* menu, RendererInterface* renderer) {
  // An entry without a texture keeps its row and simply shows no picture.
  if (!row.visible || !entry->texture) return;
  const DrawRect& icon = row.layout.icon;
  f32 w = icon.right - icon.left, h = icon.top - icon.bottom;
  // Insets the picture by a tenth on each side: an icon from 0 to 100 is filled from 10 to 90.
  DrawRect box = {icon.left + 0.1f * w, icon.right - 0.1f * w, icon.bottom + 0.1f * h, icon.top - 0.1f * h};
  drawImageInRect(&box, &menu->interactionRect, MenuDepth + 0.005f, AnchorCentre, 1, (i32)entry->texture,
                  &renderer->uiTextured2d, renderer);
}

void saveDrawing(const KmzEditor* editor, String path, Platform* platform, ExportedKmzList* list,
                 const RendererInterface* renderer, const Preferences* preferences) {
  // The writer lays out doubles from the start of its scratch, and the
  // platform's area need not begin on an 8-byte boundary.
  uintptr_t base = (uintptr_t)platform->scratch;
  // Rounds the start up to the next multiple of 16. A base ending in hex 4 gives a skip of 12, and
  // an aligned base gives 0.
  uintptr_t skip = ((base + 15) & ~(uintptr_t)15) - base;
  // The budget is the smaller of the two sizes, and the skipped bytes are taken off it below.
  // Without that subtraction the writer could run past the end of the scratch by up to 15 bytes.
  i64 budget = KmzWriteBudget < (i64)PlatformScratchSize ? KmzWriteBudget : (i64)PlatformScratchSize;
  writeKmz(editor, path, &platform->fileService.saveQueue, &list->saveResult, renderer, platform->scratch + skip,
           budget - (i64)skip, preferences);
}

}  // namespace

void drawDrawnKmzListPanel(f32 lineHeight, f32 margin, f32 doubleRowHeight, Platform* platform, UiState* ui,
                           RendererInterface* renderer, const ExportedKmzList* list, PanZoomView* menu, DrawRect rect,
                           FileRequest** pendingImport, u32* mergeFlag, u32* target, u32 targetValue) {
  // Written as negated comparisons so that a NaN edge returns too. The return comes before
  // beginScrollMenu, which keeps begin and end paired.
  if (!(rect.right > rect.left) || !(rect.top > rect.bottom)) return;
  beginScrollMenu(&rect, platform, renderer, menu);
  u32 order[ExportedKmzCapacity];
  // order holds indexes into entries, not entries, and only its first count elements are used.
  u32 count = newestFirstOrder(list->occupied, list->entries, ExportedKmzCapacity, order);
  ButtonStyle style = panelButtonStyle(lineHeight, margin);
  // Height added to an open row: one strip of buttons with a margin above and below.
  f32 extra = doubleRowHeight + 2 * margin;
  for (u32 k = 0; k < count; ++k) {
    const ExportedKmz* entry = &list->entries[order[k]];
    // Keyed by the entry's id rather than by k, because a new drawing shifts the positions of the
    // others.
    WidgetId rowId = WIDGET_ID(entry->id);
    MenuRow row = doSelectableRow(&entry->fileName, &entry->text, extra, 1, ui, renderer, menu, &rowId);
    drawPreview(row, entry, menu, renderer);
    // tapped holds for as long as the row is open, not just for the frame of the press, so the
    // buttons below stay on screen.
    if (!row.tapped) continue;
    DrawRect load = expandedRowCell(row, extra, margin, 0, 2), merge = expandedRowCell(row, extra, margin, 1, 2);
    // Each press starts a read only while none is pending, so of two presses
    // in one frame the first wins.
    auto start = [&](u32 merge) {
      // The flag and target are left alone as well, since they belong to the read already under
      // way. The parameter merge is that flag and hides the button rectangle of the same name.
      if (*pendingImport) return;
      String path;
      formatStr(&path, "Drawn Kmzs/@", entry->fileName);
      *pendingImport = requestFile(path, KmzLoadMaxBytes, 0, &platform->fileService.documentsTable);
      *mergeFlag = merge;
      *target = targetValue;
    };
    if (doButton(makeString("Load"), &load, &menu->interactionRect, KmzButtonDepth, &style, renderer, ui,
                 idOf(WIDGET_ID(entry->id)))
            .clicked) {
      start(0);
    }
    if (doButton(makeString("Merge"), &merge, &menu->interactionRect, KmzButtonDepth, &style, renderer, ui,
                 idOf(WIDGET_ID(entry->id)))
            .clicked) {
      start(1);
    }
  }
  endScrollMenu(ui, renderer, menu);
}

void drawDrawnKmzSavePanel(f32 lineHeight, f32 margin, f32 doubleRowHeight, Platform* platform, UiState* ui,
                           RendererInterface* renderer, TextInputState* textInput, const KmzEditor* editor,
                           ExportedKmzList* list, PanZoomView* menu, i32* editedId, String* name, DrawRect rect,
                           const Preferences* preferences) {
  if (!(rect.right > rect.left) || !(rect.top > rect.bottom)) return;
  beginScrollMenu(&rect, platform, renderer, menu);
  String title = makeString("Save as a new file"), status = makeString("New File");
  if (doNavigationRow(&title, &status, 0, ui, renderer, menu).tapped) {
    // Adding the local offset to UTC before splitting it makes the file name show the pilot's
    // clock time.
    DateTime t = dateTimeFromMilliseconds(getUtcTimeMs() + getLocalTimeOffsetMs());
    String path;
    formatIntIntIntIntCStrCStr(&path, "Drawn Kmzs/@_@_@_@_@_@.kmz", t.year, t.month, t.day, t.hour, t.minuteText,
                               t.secondText);
    saveDrawing(editor, path, platform, list, renderer, preferences);
  }

  u32 order[ExportedKmzCapacity];
  u32 count = newestFirstOrder(list->occupied, list->entries, ExportedKmzCapacity, order);
  ButtonStyle style = panelButtonStyle(lineHeight, margin);
  TextStyle fieldStyle = makeTextStyle(TextColor, lineHeight);
  f32 extra = doubleRowHeight + 2 * margin;
  SaveQueue* queue = &platform->fileService.saveQueue;
  for (u32 k = 0; k < count; ++k) {
    ExportedKmz* entry = &list->entries[order[k]];
    // The sign is tested before the cast, since -1 cast to u32 would be 4294967295 and could be
    // compared as a real id.
    bool editing = *editedId >= 0 && (u32)*editedId == entry->id;
    String none = emptyString();
    WidgetId rowId = WIDGET_ID(entry->id);
    // While renaming, the title is passed empty because the text field is drawn in that same
    // space.
    MenuRow row = doSelectableRow(editing ? &none : &entry->fileName, &entry->text, extra, 1, ui, renderer, menu,
                                  &rowId);
    if (editing && !row.tapped) {
      // The row closed: so does its renaming.
      *editedId = -1;
      editing = false;
    }
    drawPreview(row, entry, menu, renderer);
    // Made even when no field is drawn: "Rename" below focuses this id, and the field that appears
    // in a later frame then already has the keyboard.
    WidgetId fieldId = WIDGET_ID(entry->id);
    bool submitted = false;
    if (editing) {
      String hint = emptyString();
      TextFieldResult field =
          doTextFieldByValue(name, &hint, AnchorLeftCentre, KeyboardFull, 1, &row.layout.title, &menu->interactionRect,
                             KmzButtonDepth, &fieldStyle, FieldHintColor, renderer, ui, textInput, &fieldId);
      // Submitting from the keyboard and pressing "Done" both end in this one flag, so they share
      // the rename code below.
      submitted = field.submitted != 0;
    }
    if (!row.tapped) continue;
    const DrawRect* crop = &menu->interactionRect;
    String path;
    formatStr(&path, "Drawn Kmzs/@", entry->fileName);
    if (editing) {
      DrawRect cancel = expandedRowCell(row, extra, margin, 0, 2), done = expandedRowCell(row, extra, margin, 1, 2);
      if (doButton(makeString("Cancel"), &cancel, crop, KmzButtonDepth, &style, renderer, ui, idOf(WIDGET_ID(entry->id)))
              .clicked) {
        *editedId = -1;
        // The typed text may stay in name, since "Rename" empties it before the next use.
        continue;
      }
      if (doButton(makeString("Done"), &done, crop, KmzButtonDepth, &style, renderer, ui, idOf(WIDGET_ID(entry->id)))
              .clicked) {
        submitted = true;
      }
      // An empty name does not end the renaming; the field stays open for more typing.
      if (!submitted || name->length == 0) continue;
      String newName = renamedFileName(*name, ".kmz");
      // newName is a local that ends with this pass of the loop, so its bytes are copied into
      // pages of their own for the queued request.
      u8* data = (u8*)osAllocatePages(newName.length);
      // Without a buffer for the new name the rename is dropped.
      if (!data) continue;
      memcpy(data, newName.text, newName.length);
      // Clears the previous outcome first, so that an old result is not taken for this rename's.
      list->saveResult = SaveResult{};
      // In rename mode the path names the existing file and the data is its new name, not file
      // contents.
      queueFileSave(&path, KmzMimeType, data, newName.length, newName.length, 1, SaveModeRename, queue,
                    &list->saveResult);
      *editedId = -1;
      // The field is no longer drawn from the next frame on, so the keyboard focus is released
      // with it.
      textInput->focus = WidgetId{};
      continue;
    }
    DrawRect rename = expandedRowCell(row, extra, margin, 0, 3), overwrite = expandedRowCell(row, extra, margin, 1, 3),
             remove = expandedRowCell(row, extra, margin, 2, 3);
    if (doButton(makeString("Rename"), &rename, crop, KmzButtonDepth, &style, renderer, ui, idOf(WIDGET_ID(entry->id)))
            .clicked) {
      *name = emptyString();
      *editedId = (i32)entry->id;
      // One edited id serves the whole list, so starting here ends the renaming of another entry.
      // The field starts blank, not with the current name.
      focusTextField(textInput, &fieldId, KeyboardFull);
    }
    if (doButton(makeString("Overwrite"), &overwrite, crop, KmzButtonDepth, &style, renderer, ui,
                 idOf(WIDGET_ID(entry->id)))
            .clicked) {
      // Uses the entry's own path, so the current drawing replaces that file's contents under the
      // same name.
      saveDrawing(editor, path, platform, list, renderer, preferences);
    }
    if (doButton(makeString("Delete"), &remove, crop, KmzButtonDepth, &style, renderer, ui, idOf(WIDGET_ID(entry->id)))
            .clicked) {
      list->saveResult = SaveResult{};
      // A deletion travels through the same queue as the writes, as an overwrite with null data
      // and zero length.
      queueFileSave(&path, KmzMimeType, nullptr, 0, 0, 0, SaveModeOverwrite, queue, &list->saveResult);
    }
  }
  endScrollMenu(ui, renderer, menu);
}
