/*
 * Keeps edit records in a ring of 24-byte cells and runs them for undo and redo. A push takes
 * cells at head and drops old records that stand in its way; a record that would reach the end of
 * the array leaves a wrap marker and starts at cell 0 instead. The word at the free head cell
 * names the newest record's start, which is what a pop follows backwards. undoEdit and redoEdit
 * pop from one ring and let the record's handler push its reversal into the other.
 */
#include "KmzEditor/EditHistory.h"

#include <cstring>

static u8* cellAt(EditHistory* ring, u64 cell) { return ring->cells + cell * EditHistoryCellSize; }

static u64 readSizeWord(EditHistory* ring, u64 cell) {
  u64 word;
  memcpy(&word, cellAt(ring, cell) + 8, 8);
  return word;
}

static void writeSizeWord(EditHistory* ring, u64 cell, u64 word) { memcpy(cellAt(ring, cell) + 8, &word, 8); }

static bool holdsWrapMarker(EditHistory* ring, u64 cell) {
  return (readSizeWord(ring, cell) & 0xFFFFFFFFu) == EditWrapMarker;
}

// The cell right after the record at `cell`, before the wrap marker rule.
static u64 endOfRecord(EditHistory* ring, u64 cell) {
  return cell + editRecordCells(readSizeWord(ring, cell) & 0xFFFFFFFFu);
}

// Where the record after the one at `cell` begins in the ring's order.
static u64 successorCell(EditHistory* ring, u64 cell) {
  u64 next = endOfRecord(ring, cell);
  return holdsWrapMarker(ring, next) ? 0 : next;
}

EditHandler getEditRecordHandler(const EditRecord* record) {
  EditHandler handler;
  memcpy(&handler, record, sizeof handler);
  return handler;
}

u64 getEditRecordPayloadSize(const EditRecord* record) {
  u64 word;
  memcpy(&word, (const u8*)record + 8, 8);
  return word & 0xFFFFFFFFu;
}

void* pushEditRecord(EditHistory* ring, EditHandler handler, u64 payloadSize) {
  if (payloadSize > EditLargestPayload) {
    emptyEditHistory(ring);
    return nullptr;
  }
  u64 cells = editRecordCells(payloadSize);
  u64 head = ring->head;
  bool empty = head == ring->oldest;
  u64 newest = empty ? 0 : readSizeWord(ring, head) >> 32;
  // The cell after the record must exist too, because it becomes the new head: 6 cells at 65530
  // would put head at 65536, so they wrap.
  if (head + cells >= EditHistoryCellCount) {
    if (empty) {
      // Nothing to keep: a marker here would stand where the oldest record
      // is expected.
      ring->oldest = 0;
    } else {
      // Records from oldest to the end of the array are dropped at once. The marker must be
      // written before successorCell runs, since a lone record at cell 0 ends at this very cell
      // and its successor is found through the marker.
      if (ring->oldest > head) ring->oldest = 0;
      writeSizeWord(ring, head, newest << 32 | EditWrapMarker);
      if (ring->oldest == 0 && head != 0) ring->oldest = successorCell(ring, 0);
    }
    head = 0;
  }
  // A strict gap always stays between the newest record and the oldest.
  while (head < ring->oldest && head + cells >= ring->oldest) ring->oldest = successorCell(ring, ring->oldest);

  u8* record = cellAt(ring, head);
  memcpy(record, &handler, sizeof handler);
  // Once everything older has been dropped, oldest equals head here and the record has no
  // predecessor to name.
  u64 previous = ring->oldest == head ? 0 : newest;
  writeSizeWord(ring, head, previous << 32 | payloadSize);
  u64 start = head;
  head += cells;
  writeSizeWord(ring, head, start << 32);
  ring->head = head;
  return record + EditRecordHeaderSize;
}

EditRecord* popNewestEditRecord(EditHistory* ring) {
  if (ring->head == ring->oldest) return nullptr;
  u64 start = readSizeWord(ring, ring->head) >> 32;
  if (start == 0 && ring->oldest != 0) {
    // The record at cell 0 of a wrapped ring: the ring goes on ending at the
    // marker behind the record before it, which the next push overwrites.
    ring->head = endOfRecord(ring, readSizeWord(ring, 0) >> 32);
  } else {
    // The popped record's size word now serves as the head cell's word, as its high half already
    // names the record before it.
    ring->head = start;
  }
  return (EditRecord*)cellAt(ring, start);
}

EditRecord* getOldestEditRecord(EditHistory* ring) {
  if (ring->head == ring->oldest) return nullptr;
  return (EditRecord*)cellAt(ring, ring->oldest);
}

EditRecord* getNextEditRecord(EditHistory* ring, const EditRecord* record) {
  u64 cell = (u64)((const u8*)record - ring->cells) / EditHistoryCellSize;
  u64 next = endOfRecord(ring, cell);
  // Tested before the marker, because after a pop head can stand on a cell that still holds one.
  if (next == ring->head) return nullptr;
  if (holdsWrapMarker(ring, next)) next = 0;
  if (next == ring->head) return nullptr;
  return (EditRecord*)cellAt(ring, next);
}

void dropOldestEditRecord(EditHistory* ring) {
  if (ring->head == ring->oldest) return;
  u64 next = endOfRecord(ring, ring->oldest);
  if (next == ring->head) {
    ring->oldest = ring->head;
  } else {
    ring->oldest = holdsWrapMarker(ring, next) ? 0 : next;
  }
}

static void runNewestRecord(EditHistory* from, EditHistory* to, void* editor) {
  u64 head = from->head, oldest = from->oldest;
  EditRecord* record = popNewestEditRecord(from);
  if (!record) return;
  EditResult result = {};
  getEditRecordHandler(record)(&result, editor, getEditRecordPayload(record), getEditRecordPayloadSize(record), to);
  // A pop only moves head and leaves the bytes alone, so putting the indices back restores the
  // record.
  if (!result.possible) {
    from->head = head;
    from->oldest = oldest;
  }
}

void undoEdit(void* editor) {
  EditHistories* histories = (EditHistories*)editor;
  runNewestRecord(&histories->undo, &histories->redo, editor);
}

void redoEdit(void* editor) {
  EditHistories* histories = (EditHistories*)editor;
  runNewestRecord(&histories->redo, &histories->undo, editor);
}

static const char* dryRunNewest(EditHistory* ring, void* editor, bool inverse) {
  u64 head = ring->head, oldest = ring->oldest;
  EditRecord* record = popNewestEditRecord(ring);
  // Restored before the handler runs. The record pointer stays good, as the pop did not touch the
  // bytes and the handler gets no ring to push into.
  ring->head = head;
  ring->oldest = oldest;
  if (!record) return nullptr;
  EditResult result = {};
  getEditRecordHandler(record)(&result, editor, getEditRecordPayload(record), getEditRecordPayloadSize(record),
                               nullptr);
  if (!result.possible) return nullptr;
  // An undo record's handler performs the reversal, so the edit the user made is its inverse name.
  return inverse ? result.inverseName : result.name;
}

const char* getUndoLabel(void* editor) { return dryRunNewest(&((EditHistories*)editor)->undo, editor, true); }
const char* getRedoLabel(void* editor) { return dryRunNewest(&((EditHistories*)editor)->redo, editor, false); }
