/*
 * Renames a log by queueing a save whose content is the new name's bytes and whose path is the old
 * file. Typed text first becomes a bounded name, then the rename is queued, and a call each frame
 * watches renameResult until the queue reports an outcome. A non-empty renameOldName marks a
 * rename still to be settled.
 */
#include "FlightLog/FlightLogRename.h"

#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"
#include "Foundation/Zip.h"
#include "Payloads/PayloadDrops.h"
#include "Platform/FileService.h"
#include "OsLayer/PageAllocation.h"

namespace {

const char* const LogExtension = ".svlog3";
const i64 LogExtensionLength = 7;

u32 nameHash(const String& name) { return updateCrc32(0, name.text, name.length); }

}  // namespace

String flightLogRenameTarget(const String& typed) {
  if (typed.length == 0) return emptyString();
  // Typing "a" or "a.svlog3" gives a stem of 1 either way, so the extension is not doubled.
  i64 stem = endsWith(typed, LogExtension) ? typed.length - LogExtensionLength : typed.length;
  // The typed text is cut, never the extension, at a code point's start.
  i64 room = FlightLogNameLimit - LogExtensionLength;
  if (stem > room) {
    // Starting one byte past the room and stepping back lands on the start of the code point
    // holding byte room, so the stem is at most room bytes.
    i64 cut = room + 1;
    decodePreviousCodePoint(typed.text, &cut);
    stem = cut;
  }
  String name = stringFromBytes(typed.text, stem);
  appendCString(&name, LogExtension);
  return name;
}

bool queueFlightLogRename(FlightLogList* list, const String& oldName, const String& newName, SaveQueue* saves) {
  list->renameFailedName = emptyString();
  list->renameFailedText = emptyString();
  if (!isSafeFileName(newName.text, newName.length) || newName.length > FlightLogNameLimit) {
    list->renameFailedName = oldName;
    list->renameFailedText = fileResultToString(FileStatusBadPathSyntax);
    return false;
  }
  u8* buffer = (u8*)allocatePages(newName.length);
  if (!buffer) return false;
  memcpy(buffer, newName.text, newName.length);
  String path;
  formatStr(&path, "Flight Logs/@", oldName);
  list->renameResult = SaveResult{};
  if (!queueFileSave(&path, "application/binary", buffer, newName.length, newName.length, 1, SaveModeRename, saves,
                     &list->renameResult)) {
    // A refused save leaves the buffer with this function; once queued it is no longer freed here.
    freePages(buffer);
    list->renameFailedName = oldName;
    list->renameFailedText = fileResultToString(saveResultStatus(&list->renameResult));
    list->renameResult = SaveResult{};
    return false;
  }
  // Set only after the queue accepts, because followFlightLogRename acts on this name.
  list->renameOldName = oldName;
  list->renameOldHash = nameHash(oldName);
  list->renameNewHash = nameHash(newName);
  return true;
}

void followFlightLogRename(FlightLogList* list, RozavazeVozoRadurorer* drops) {
  u32 status = saveResultStatus(&list->renameResult);
  if (status < FileStatusSuccess || list->renameOldName.length == 0) return;
  if (status == FileStatusSuccess) {
    i32 count = drops->realCount + drops->simulatedCount;
    if (count > KobaDropCapacity) count = KobaDropCapacity;
    for (i32 i = 0; i < count; ++i) {
      if (drops->logNameHashes[i] == list->renameOldHash) drops->logNameHashes[i] = list->renameNewHash;
    }
  } else {
    list->renameFailedName = list->renameOldName;
    list->renameFailedText = fileResultToString(status);
  }
  // Emptying the name makes later frames return early, so each outcome is handled once.
  list->renameOldName = emptyString();
}
