/*
 * Steps a small state machine that renames a file through the save queue before its owner may
 * write over it. Each call to keepFileAside either queues a move or polls the result of the last
 * one; Done and Failed are final states.
 */
#include "Platform/KeptAside.h"

#include "Foundation/Formatter.h"
#include "Platform/FileService.h"

bool keptAsideName(String baseName, u32 number, String* keptName) {
  String name;
  if (number <= 1) formatStr(&name, "@.bad", baseName);
  else formatStrInt(&name, "@.@.bad", baseName, (i64)number);
  // A name cut short could belong to another file, so it is refused and keptName stays untouched.
  if (name.truncated || baseName.truncated || !isSafeFileName(name.text, name.length)) return false;
  *keptName = name;
  return true;
}

// Queued right before the owner's first save, so that it runs before it:
// jobs of one path run in the order they were queued.
static KeptAsideProgress queueMove(KeptAside* k, String path, SaveQueue* queue) {
  if (k->number == 0) k->number = 1;
  if (!keptAsideName(getBaseName(path), k->number, &k->keptName)) {
    k->result = SaveResult{0, 0, FileStatusBadPathSyntax, 0};
    k->state = KeptAsideFailed;
    return KeptAsideStuck;
  }
  queueFileSave(&path, "application/octet-stream", k->keptName.text, (u32)k->keptName.length,
                (u32)k->keptName.length, 0, SaveModeRename, queue, &k->result);
  // A full queue: tried again on the next frame.
  if (saveResultStatus(&k->result) != FileStatusTooManyOpenFiles) k->state = KeptAsideQueued;
  return KeptAsideWaiting;
}

KeptAsideProgress keepFileAside(KeptAside* k, String path, SaveQueue* queue) {
  switch (k->state) {
    case KeptAsideWanted: return queueMove(k, path, queue);
    case KeptAsideQueued: break;
    case KeptAsideFailed: return KeptAsideStuck;
    // Both None and Done land here.
    default: return KeptAsideReady;
  }
  u32 status = saveResultStatus(&k->result);
  if (status < FileStatusSuccess) return KeptAsideWaiting;
  if (status == FileStatusAlreadyExists && k->number < KeptAsideMaximumNumber) {
    // The previous job has answered, so queueMove may now overwrite keptName. If number 1 was
    // taken, 2 is tried; if 99 was, the move fails.
    k->number += 1;
    return queueMove(k, path, queue);
  }
  if (status == FileStatusSuccess || status == FileStatusNotFound) {
    // A file that was not found also lets saving go on, but leaves moved at 0.
    k->moved = status == FileStatusSuccess;
    k->state = KeptAsideDone;
    return KeptAsideReady;
  }
  k->state = KeptAsideFailed;
  return KeptAsideStuck;
}
