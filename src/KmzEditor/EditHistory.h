#pragma once
// Undo and redo for every map document: two rings of reversible edit records
// at the start of each editor record. A record names the handler that
// reverses an edit and carries its payload; running it applies the reversal
// and writes the record that reverses that into the other ring, so undo and
// redo are one mechanism run in two directions.
#include "Foundation/Types.h"

enum : u64 {
  EditHistoryCellCount = 65536,
  EditHistoryCellSize = 24,
  EditRecordHeaderSize = 16,
  // The largest payload a ring can hold: 65,535 cells.
  EditLargestPayload = 1572824,
  // In the size field of the cell where a record that did not fit before the
  // end would have begun; no real record carries this size.
  EditWrapMarker = 0xFFFFFFFFu,
};

// head: the cell at which the next record begins; oldest: the cell of the
// oldest record. Empty exactly when the two are equal; zero-filled memory is
// an empty ring.
struct EditHistory {
  u64 head;
  u64 oldest;
  alignas(8) u8 cells[EditHistoryCellCount * EditHistoryCellSize];
};
static_assert(sizeof(EditHistory) == 1572880);

struct EditResult {
  const char* name;         // the operation this handler performs
  const char* inverseName;  // the operation that reverses it
  u32 possible;
};

// A null inverse target asks only for the names and the verdict (a dry run).
// Otherwise a possible edit pushes its reversing record into the target,
// filled from the document as it is, and then changes the document.
typedef EditResult* (*EditHandler)(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                   EditHistory* inverseTarget);

// A record at a cell boundary: the handler, the size word, then the payload
// 16 bytes in. The size word holds the payload size in its low half and, in
// its high half, the cell at which the record before it begins; the free cell
// at head keeps the newest record's start in the same place, so the newest
// record is found without walking the ring. Records are read through the
// functions below only.
struct EditRecord;

// Every editor record begins with these two rings.
struct EditHistories {
  EditHistory undo;
  EditHistory redo;
};

inline u64 editRecordCells(u64 payloadSize) { return 1 + (payloadSize + 15) / EditHistoryCellSize; }
EditHandler getEditRecordHandler(const EditRecord* record);
u64 getEditRecordPayloadSize(const EditRecord* record);
inline void* getEditRecordPayload(EditRecord* record) { return (u8*)record + EditRecordHeaderSize; }
inline bool isEditHistoryEmpty(const EditHistory* ring) { return ring->head == ring->oldest; }
inline void emptyEditHistory(EditHistory* ring) {
  ring->head = 0;
  ring->oldest = 0;
}

// The payload area (uninitialised) of a new newest record, dropping the oldest
// records as needed; null when a record of that size can never fit, in which
// case the ring has been emptied.
void* pushEditRecord(EditHistory* ring, EditHandler handler, u64 payloadSize);
// Removes the newest record and returns it (its bytes stay intact until the
// next push into the same ring); null when the ring is empty.
EditRecord* popNewestEditRecord(EditHistory* ring);
EditRecord* getOldestEditRecord(EditHistory* ring);
// The record after one in the ring's order, null after the newest.
EditRecord* getNextEditRecord(EditHistory* ring, const EditRecord* record);
// Drops the oldest record (trimming a history from its old end).
void dropOldestEditRecord(EditHistory* ring);

// The editor is any record that begins with its EditHistories.
void undoEdit(void* editor);
void redoEdit(void* editor);
// The texts after "Undo " and "Redo ": the inverse name of a dry run of the
// undo ring's newest record and the name of the redo ring's; null when the
// ring is empty or the dry run finds the edit impossible.
const char* getUndoLabel(void* editor);
const char* getRedoLabel(void* editor);
