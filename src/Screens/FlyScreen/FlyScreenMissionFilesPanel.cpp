// The mission files side panel: save, load, rename, overwrite and delete in
// "Missions".
#include "Screens/FlyScreen/FlyScreenMissionFilesPanel.h"

#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Mission/MissionFile.h"
#include "Mission/MissionList.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/TextField.h"

// Each call draws the stored missions newest first and acts at once on the taps it finds. Saving,
// overwriting, renaming and deleting all become requests on the platform's save queue, each
// resetting the list's saveResult and passing it along for the outcome. Loading instead leaves a
// request in the caller's pendingLoad. A rename spans many calls: the Rename button stores the
// entry's number and name with the caller, and later calls draw a text field in that row until it
// is done, cancelled or the row closes.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenMissionFilesPanel";

namespace {

// The new name as its own page allocation, which the file thread frees.
void queueRename(String folderPrefix, const String& oldName, const String& newName, SaveQueue* queue,
                 SaveResult* result) {
  // An empty name is dropped before anything is allocated or reset, so *result keeps its earlier
  // outcome.
  if (newName.length == 0) return;
  // The buffer holds the bare characters without a terminator, so the length passed to the queue
  // is what bounds them.
  u8* data = (u8*)osAllocatePages(newName.length);
  if (!data) return;
  memcpy(data, newName.text, newName.length);
  String path;
  // The path names the file as it is now and the data carries the new name: "Missions/" and
  // "a.csv" give the path "Missions/a.csv".
  formatStrStr(&path, "@@", folderPrefix, oldName);
  *result = SaveResult{};
  queueFileSave(&path, "application/octet-stream", data, newName.length, newName.length, 1, SaveModeRename, queue,
                result);
}

void saveMission(String path, const Preferences* preferences, const WaypointMissionEditor* editor,
                 const AurexGeofence* geofence, const TransectRegion* region, MissionList* list, SaveQueue* queue) {
  // The mission is written twice: first into a counting writer to learn its size, then into a
  // buffer of just that size. Both passes must get the same arguments, or the size would not match
  // the text.
  ByteWriter counting = makeCountingWriter();
  writeMissionCsv(editor, region, geofence, preferences, &counting);
  // The size is checked while still in the writer's own type, because it is narrowed to u32 for
  // the queue below. An empty or oversized mission queues nothing and leaves saveResult as it was.
  if (counting.position <= 0 || counting.position > 0x7FFFFFFF) return;
  u8* data = (u8*)osAllocatePages((u64)counting.position);
  if (!data) return;
  ByteWriter w = makeByteWriter(data, counting.position);
  writeMissionCsv(editor, region, geofence, preferences, &w);
  list->saveResult = SaveResult{};
  queueFileSave(&path, "text/csv", data, (u32)w.position, (u32)counting.position, 1, SaveModeOverwrite, queue,
                &list->saveResult);
}

// The offset is added before the time is split into fields, so the date rolls over with the hour:
// 23:30 with an offset of 3,600,000 ms reads 00:30 on the next day.
String missionDescription(const MissionListEntry* entry, i64 localOffsetMs) {
  DateTime t = dateTimeFromMilliseconds((i64)entry->lastWriteTime + localOffsetMs);
  String text;
  formatIntIntIntIntCStrCStr(&text, "@-@-@   @:@:@", t.year, t.month, t.day, t.hour, t.minuteText, t.secondText);
  if (entry->waypointCount) {
    String count;
    formatInt(&count, "      @ waypoints", entry->waypointCount);
    appendString(&text, count);
  }
  if (entry->hasRegion) appendCString(&text, "      transects");
  if (entry->hasGeofence) appendCString(&text, "      geofence");
  return text;
}

// The label is smaller than the row text: a line height of 26 gives a label size of 20.
ButtonStyle filePanelButtonStyle(f32 lineHeight, f32 margin) {
  TextStyle label = makeTextStyle(TextColor, lineHeight / 1.3f);
  label.selectionColor = TextSelectionColor;
  ButtonStyle style = makeButtonStyle(&label, margin, margin, ButtonFillColor, ButtonPressedColor, 1);
  return style;
}

}  // namespace

void drawMissionFilesPanel(f32 lineHeight, f32 margin, f32 doubleRowHeight, Platform* platform, UiState* ui,
                           RendererInterface* renderer, TextInputState* textInput, const Preferences* preferences,
                           const WaypointMissionEditor* editor, const AurexGeofence* geofence,
                           const TransectRegion* region, MissionList* list, PanZoomView* menu, i32* renaming,
                           String* renameText, DrawRect rect, FileRequest** pendingLoad) {
  // The negated comparisons also turn away NaN edges. Returning here, before beginScrollMenu,
  // keeps begin and end paired.
  if (!(rect.right > rect.left) || !(rect.top > rect.bottom)) return;
  beginScrollMenu(&rect, platform, renderer, menu);
  SaveQueue* queue = &platform->fileService.saveQueue;
  String folder;
  // The full folder is only shown to the user; the paths given to the queue and to requestFile
  // start at "Missions/".
  formatStr(&folder, "@Missions/", platform->appFolder);
  // Any one of the three is enough, and the same test later decides whether a row offers
  // Overwrite.
  bool somethingToSave = editor->waypointCount > 0 || geofence->vertexCount > 0 || region->vertexCount > 0;
  i64 localOffset = getLocalTimeOffsetMs();
  if (somethingToSave) {
    String title = makeString("Save Mission");
    if (doNavigationRow(&title, &folder, 0, ui, renderer, menu).tapped) {
      DateTime t = dateTimeFromMilliseconds(getUtcTimeMs() + localOffset);
      String path;
      formatIntIntIntIntIntInt(&path, "Missions/@_@_@_@_@_@.csv", t.year, t.month, t.day, t.hour, t.minute,
                               t.second);
      saveMission(path, preferences, editor, geofence, region, list, queue);
    }
  } else {
    String title = makeString("Missions are stored in:");
    doLabelValueRow(&title, &folder, 0, renderer, menu);
  }

  // Holds indices into list->entries, and only the first count of them are used.
  u32 order[MissionListCapacity];
  u32 count = newestFirstOrder(list->occupied, list->entries, MissionListCapacity, order);
  if (count == 0) {
    // An empty list says how it fills, rather than showing nothing.
    String title = makeString("No missions yet");
    String how = makeString(somethingToSave ? "Save the mission on the map above, or copy mission files (.csv) there"
                                            : "Plan waypoints, transects or a geofence on the map to save one");
    doLabelValueRow(&title, &how, 0, renderer, menu);
  }
  ButtonStyle style = filePanelButtonStyle(lineHeight, margin);
  // Height an open row gains for its buttons: a double row of 80 with a margin of 10 gives 100.
  f32 extra = doubleRowHeight + 2 * margin;
  TextStyle fieldStyle = makeTextStyle(TextColor, lineHeight);
  const f32 buttonDepth = 0.71f;
  for (u32 k = 0; k < count; ++k) {
    MissionListEntry* entry = &list->entries[order[k]];
    // The sign is tested before the cast, since -1 as u32 would be 4294967295, a possible entry
    // number. Matching by number rather than by position keeps the rename on its file when the
    // order changes.
    bool renamingThis = *renaming >= 0 && (u32)*renaming == entry->number;
    String description = missionDescription(entry, localOffset);
    String none = emptyString();
    WidgetId rowId = WIDGET_ID(entry->number);
    // While renaming, the title is left blank because the text field is drawn in its place.
    MenuRow row = doSelectableRow(renamingThis ? &none : &entry->fileName, &description, extra, 1, ui, renderer, menu,
                                  &rowId);
    // A renaming row that is no longer open abandons the rename; the typed text is simply left
    // behind.
    if (renamingThis && !row.tapped) {
      *renaming = -1;
      renamingThis = false;
    }
    if (row.visible && entry->previewTexture) {
      DrawRect icon = row.layout.icon;
      drawImageInRect(&icon, &menu->interactionRect, MenuDepth + 0.005f, AnchorCentre, 1, (i32)entry->previewTexture,
                      &renderer->uiTextured2d, renderer);
    }
    // Made for each row, renaming or not, because the Rename button below focuses this id before
    // its field has been drawn.
    WidgetId fieldId = WIDGET_ID(entry->number);
    bool submitted = false;
    if (renamingThis) {
      String hint = emptyString();
      TextFieldResult field = doTextFieldByValue(renameText, &hint, AnchorLeftCentre, KeyboardFull, 1,
                                                 &row.layout.title, &menu->interactionRect, buttonDepth, &fieldStyle,
                                                 FieldHintColor, renderer, ui, textInput, &fieldId);
      submitted = field.submitted != 0;
    }
    // Everything below belongs to the open row only.
    if (!row.tapped) continue;
    const DrawRect* crop = &menu->interactionRect;
    String path;
    formatStr(&path, "Missions/@", entry->fileName);
    if (renamingThis) {
      DrawRect cancel = expandedRowCell(row, extra, margin, 0, 2), done = expandedRowCell(row, extra, margin, 1, 2);
      // Cancel leaves before submitted is looked at, so it wins over a submit from the keyboard in
      // the same call.
      if (doButton(makeString("Cancel"), &cancel, crop, buttonDepth, &style, renderer, ui,
                   idOf(WIDGET_ID(entry->number)))
              .clicked) {
        *renaming = -1;
        continue;
      }
      if (doButton(makeString("Done"), &done, crop, buttonDepth, &style, renderer, ui,
                   idOf(WIDGET_ID(entry->number)))
              .clicked) {
        submitted = true;
      }
      // Submitting an empty name does nothing, and the field stays open.
      if (submitted && renameText->length > 0) {
        queueRename(makeString("Missions/"), entry->fileName, renamedFileName(*renameText, ".csv"), queue,
                    &list->saveResult);
        *renaming = -1;
        // The field is not drawn after this, so it must give up the text focus.
        textInput->focus = WidgetId{};
      }
      continue;
    }
    // Without a pendingLoad the first of the four cells stays empty and the other buttons keep
    // their places.
    if (pendingLoad) {
      DrawRect cell = expandedRowCell(row, extra, margin, 0, 4);
      // The button comes first in the condition so that it is drawn even while a load is pending;
      // the press is then ignored.
      if (doButton(makeString("Load"), &cell, crop, buttonDepth, &style, renderer, ui,
                   idOf(WIDGET_ID(entry->number)))
              .clicked &&
          !*pendingLoad) {
        *pendingLoad = requestFile(path, MissionFileMaxBytes, 0, &platform->fileService.documentsTable);
      }
    }
    DrawRect cell = expandedRowCell(row, extra, margin, 1, 4);
    if (doButton(makeString("Rename"), &cell, crop, buttonDepth, &style, renderer, ui,
                 idOf(WIDGET_ID(entry->number)))
            .clicked) {
      *renaming = (i32)entry->number;
      *renameText = entry->fileName;
      focusTextField(textInput, &fieldId, KeyboardFull);
      i64 caret = 0;
      // Finds the last dot so that typing goes in before the extension: "survey.v2.csv" puts the
      // caret at 9, and a name without a dot at 0. Caret and anchor are equal, so nothing is
      // selected. They are set after the focus call so that these values stand.
      for (i64 i = 0; i < renameText->length; ++i) {
        if (renameText->text[i] == '.') caret = i;
      }
      textInput->caret = caret;
      textInput->selectionAnchor = caret;
    }
    if (somethingToSave) {
      cell = expandedRowCell(row, extra, margin, 2, 4);
      if (doButton(makeString("Overwrite"), &cell, crop, buttonDepth, &style, renderer, ui,
                   idOf(WIDGET_ID(entry->number)))
              .clicked) {
        saveMission(path, preferences, editor, geofence, region, list, queue);
      }
    }
    cell = expandedRowCell(row, extra, margin, 3, 4);
    if (doButton(makeString("Delete"), &cell, crop, buttonDepth, &style, renderer, ui,
                 idOf(WIDGET_ID(entry->number)))
            .clicked) {
      // A delete goes through the same queue as a save, with null data and zero lengths, so there
      // is no buffer to hand over.
      list->saveResult = SaveResult{};
      queueFileSave(&path, "text/csv", nullptr, 0, 0, 0, SaveModeOverwrite, queue, &list->saveResult);
    }
  }
  // The loop leaves a row only by continue, so this call is reached whenever the menu was begun.
  endScrollMenu(ui, renderer, menu);
}
