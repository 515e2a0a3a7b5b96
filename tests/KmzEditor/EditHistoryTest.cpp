// The edit history: cell arithmetic, the wrap marker and dropping of old
// records, checked against a reference model that walks the ring from its
// oldest record as the rings are described; undo, redo and their labels on a
// small document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "KmzEditor/EditHistory.h"

namespace {

EditResult* anyHandler(EditResult* out, void*, const void*, u64, EditHistory*) {
  out->name = out->inverseName = "Any";
  out->possible = 1;
  return out;
}

// The rings as described: records found by walking from the oldest.
struct ModelRing {
  u64 head = 0, oldest = 0;
  std::vector<u64> sizes = std::vector<u64>(EditHistoryCellCount, 0);  // size field per cell
  static u64 cells(u64 size) { return 1 + (size + 15) / 24; }
  u64 successor(u64 c) const {
    u64 next = c + cells(sizes[c]);
    return sizes[next] == EditWrapMarker ? 0 : next;
  }
  // Returns the record's first cell, or -1 when it can never fit.
  i64 push(u64 size) {
    u64 n = cells(size);
    if (n >= EditHistoryCellCount) {
      head = oldest = 0;
      return -1;
    }
    if (head + n >= EditHistoryCellCount) {
      if (head == oldest) {
        oldest = 0;
      } else {
        if (oldest > head) oldest = 0;
        sizes[head] = EditWrapMarker;
        if (oldest == 0 && head != 0) oldest = successor(0);
      }
      head = 0;
    }
    while (head < oldest && head + n >= oldest) oldest = successor(oldest);
    i64 at = (i64)head;
    sizes[head] = size;
    head += n;
    return at;
  }
  i64 pop() {
    if (head == oldest) return -1;
    u64 c = oldest;
    i64 marker = -1;
    while (true) {
      u64 next = c + cells(sizes[c]);
      // A marker counts as passed only when the walk goes on at cell 0 through
      // it; one left behind at head by an earlier wrap is stale.
      if (sizes[next] == EditWrapMarker && next != head) {
        marker = (i64)next;
        next = 0;
      }
      if (next == head) break;
      c = next;
    }
    head = c;
    if (c == 0 && marker >= 0) head = (u64)marker;
    return (i64)c;
  }
};

struct Ring {
  EditHistory* ring = (EditHistory*)calloc(1, sizeof(EditHistory));
  ~Ring() { free(ring); }
  i64 cellOf(const void* p) const { return ((const u8*)p - ring->cells) / (i64)EditHistoryCellSize; }
  i64 push(u64 size, u8 fill) {
    u8* payload = (u8*)pushEditRecord(ring, anyHandler, size);
    if (!payload) return -1;
    memset(payload, fill, size);
    return cellOf(payload);
  }
  i64 pop() {
    EditRecord* r = popNewestEditRecord(ring);
    return r ? cellOf(r) : -1;
  }
};

TEST(EditHistory, RecordCells) {
  struct Case {
    u64 size, cells;
  } cases[] = {{0, 1}, {8, 1}, {9, 2}, {32, 2}, {33, 3}, {EditLargestPayload, 65535}};
  for (const Case& c : cases) EXPECT_EQ(editRecordCells(c.size), c.cells) << c.size;
}

TEST(EditHistory, LargestPayloadAndOneMore) {
  Ring r;
  r.push(100, 1);
  EXPECT_EQ(r.push(EditLargestPayload, 2), 0);
  EXPECT_EQ(r.ring->head, 65535u);
  r.push(10, 3);
  EXPECT_EQ(r.push(EditLargestPayload + 1, 4), -1);
  EXPECT_TRUE(isEditHistoryEmpty(r.ring));
  EXPECT_EQ(r.ring->head, 0u);
  EXPECT_EQ(r.pop(), -1);
}

TEST(EditHistory, WrapCases) {
  // Head at 65,535: the marker goes into cell 65,535 and the record to 0.
  {
    Ring r;
    r.push(EditLargestPayload - 24 * 10, 1);  // 65,525 cells
    r.push(24 * 9 - 16, 2);                   // 9 more: head 65,534
    r.push(0, 3);                             // head 65,535
    ASSERT_EQ(r.ring->head, 65535u);
    EXPECT_EQ(r.push(0, 4), 0);
    u64 word;
    memcpy(&word, r.ring->cells + 65535 * 24 + 8, 8);
    EXPECT_EQ(word & 0xFFFFFFFFu, (u64)EditWrapMarker);
  }
  // A record ending exactly at cell 65,536 goes to cell 0.
  {
    Ring r;
    r.push(24 * 65000 - 16, 1);  // 65,000 cells
    ASSERT_EQ(r.ring->head, 65000u);
    EXPECT_EQ(r.push(24 * 536 - 16, 2), 0);
    EXPECT_EQ(r.ring->head, 536u);
    EXPECT_EQ(r.ring->oldest, 0u) << "the only older record lay where the new one went";
  }
  // A push ending exactly at the oldest record's first cell drops it too;
  // one cell less keeps it.
  for (u64 cells : {20000u, 19999u}) {
    Ring r;
    r.push(24 * 30000 - 16, 1);  // 0..29,999
    r.push(24 * 30000 - 16, 2);  // 30,000..59,999
    r.push(24 * 10000 - 16, 3);  // wraps to 0..9,999, dropping the first
    ASSERT_EQ(r.ring->oldest, 30000u);
    EXPECT_EQ(r.push(24 * cells - 16, 4), 10000);
    EXPECT_EQ(r.ring->oldest, cells == 20000 ? 0u : 30000u) << cells;
  }
  // A lone record at cell 0 that the new one does not fit before the end of:
  // only the new record is left.
  {
    Ring r;
    r.push(24 * 40000 - 16, 1);
    EXPECT_EQ(r.push(24 * 40000 - 16, 2), 0);
    EXPECT_EQ(r.ring->oldest, 0u);
    EXPECT_EQ(r.ring->head, 40000u);
    EXPECT_EQ(r.pop(), 0);
    EXPECT_TRUE(isEditHistoryEmpty(r.ring));
  }
}

TEST(EditHistory, PopAcrossTheWrapMarker) {
  Ring r;
  r.push(24 * 30000 - 16, 1);  // 0..29,999
  r.push(24 * 30000 - 16, 2);  // 30,000..59,999
  r.push(24 * 10000 - 16, 3);  // wraps to 0, dropping the first
  ASSERT_EQ(r.ring->oldest, 30000u);
  ASSERT_EQ(r.ring->head, 10000u);
  EXPECT_EQ(r.pop(), 0);
  EXPECT_EQ(r.ring->head, 60000u) << "head stays at the marker's cell";
  EXPECT_EQ(r.pop(), 30000);
  EXPECT_TRUE(isEditHistoryEmpty(r.ring));
  // Popping the only record empties the ring; a push that then does not fit
  // before the end starts the ring afresh at cell 0, leaving no marker where
  // the oldest record is looked for.
  ASSERT_EQ(r.ring->head, 30000u);
  EXPECT_EQ(r.push(24 * 40000 - 16, 4), 0);
  EXPECT_EQ(r.ring->oldest, 0u);
  EXPECT_EQ(r.pop(), 0);
}

TEST(EditHistory, NextAndOldestFollowTheRingOrder) {
  Ring r;
  r.push(24 * 30000 - 16, 1);
  i64 second = r.push(24 * 30000 - 16, 2);
  i64 third = r.push(24 * 10000 - 16, 3);
  EditRecord* oldest = getOldestEditRecord(r.ring);
  ASSERT_EQ(r.cellOf(oldest), second);
  EditRecord* next = getNextEditRecord(r.ring, oldest);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(r.cellOf(next), third);
  EXPECT_EQ(getNextEditRecord(r.ring, next), nullptr);
  EXPECT_EQ(getEditRecordPayloadSize(next), 24u * 10000 - 16);
  EXPECT_EQ(getEditRecordHandler(next), anyHandler);
}

// Random pushes, pops and trims against the model: the same cells, the same
// payloads, sizes from one byte to a third of the ring.
TEST(EditHistory, AgreesWithTheModel) {
  for (u32 seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    Ring r;
    ModelRing model;
    std::vector<std::pair<i64, u8>> live;  // cell and fill byte of each record, oldest first
    for (i32 step = 0; step < 20000; ++step) {
      u32 choice = random() % 100;
      if (choice < 60) {
        u64 size = random() % 4 == 0 ? random() % 600000 : random() % 200;
        if (random() % 500 == 0) size = EditLargestPayload + random() % 3;
        u8 fill = (u8)random();
        i64 ours = r.push(size, fill);
        i64 theirs = model.push(size);
        ASSERT_EQ(ours, theirs) << "seed " << seed << " step " << step;
      } else if (choice < 95) {
        ASSERT_EQ(r.pop(), model.pop()) << "seed " << seed << " step " << step;
      } else if (model.head != model.oldest) {
        dropOldestEditRecord(r.ring);
        u64 next = model.oldest + ModelRing::cells(model.sizes[model.oldest]);
        model.oldest = next == model.head ? model.head : model.sizes[next] == EditWrapMarker ? 0 : next;
      }
      ASSERT_EQ(r.ring->head, model.head) << "seed " << seed << " step " << step;
      ASSERT_EQ(r.ring->oldest, model.oldest) << "seed " << seed << " step " << step;
    }
  }
}

TEST(EditHistory, PayloadsSurvivePopUntilTheNextPush) {
  Ring r;
  r.push(40, 0x11);
  r.push(40, 0x22);
  EditRecord* popped = popNewestEditRecord(r.ring);
  ASSERT_NE(popped, nullptr);
  EXPECT_EQ(((u8*)getEditRecordPayload(popped))[39], 0x22);
  EditRecord* older = popNewestEditRecord(r.ring);
  EXPECT_EQ(((u8*)getEditRecordPayload(older))[0], 0x11);
}

// A counter document: "Add" adds its payload, refused past a limit.
struct Counter {
  EditHistories histories;
  i64 value;
  i64 limit;
};

EditResult* addToCounter(EditResult* out, void* document, const void* payload, u64, EditHistory* target) {
  Counter* c = (Counter*)document;
  i64 delta;
  memcpy(&delta, payload, 8);
  out->name = delta >= 0 ? "Add" : "Delete";
  out->inverseName = delta >= 0 ? "Delete" : "Add";
  out->possible = c->value + delta <= c->limit;
  if (!out->possible || !target) return out;
  i64 inverse = -delta;
  void* area = pushEditRecord(target, addToCounter, 8);
  if (area) memcpy(area, &inverse, 8);
  c->value += delta;
  return out;
}

TEST(EditHistory, UndoRedoAndLabels) {
  Counter* c = (Counter*)calloc(1, sizeof(Counter));
  c->limit = 100;
  EXPECT_EQ(getUndoLabel(c), nullptr);
  EXPECT_EQ(getRedoLabel(c), nullptr);
  EditResult result;
  i64 five = 5;
  addToCounter(&result, c, &five, 8, &c->histories.undo);
  EXPECT_EQ(c->value, 5);
  EXPECT_STREQ(getUndoLabel(c), "Add");
  undoEdit(c);
  EXPECT_EQ(c->value, 0);
  EXPECT_EQ(getUndoLabel(c), nullptr);
  EXPECT_STREQ(getRedoLabel(c), "Add");
  redoEdit(c);
  EXPECT_EQ(c->value, 5);
  EXPECT_STREQ(getUndoLabel(c), "Add");
  // The undo record is of the same kind again.
  u64 head = c->histories.undo.head, oldest = c->histories.undo.oldest;
  EditRecord* newest = popNewestEditRecord(&c->histories.undo);
  EXPECT_EQ(getEditRecordHandler(newest), addToCounter);
  c->histories.undo.head = head, c->histories.undo.oldest = oldest;

  // A refused undo: labels stay, nothing reaches the redo ring.
  i64 minusTen = -10;
  addToCounter(&result, c, &minusTen, 8, &c->histories.undo);  // its inverse adds 10
  EXPECT_EQ(c->value, -5);
  c->limit = 0;
  EXPECT_EQ(getUndoLabel(c), nullptr) << "a dry run that finds the edit impossible gives no label";
  u64 undoHead = c->histories.undo.head;
  undoEdit(c);
  EXPECT_EQ(c->value, -5);
  EXPECT_EQ(c->histories.undo.head, undoHead);
  EXPECT_TRUE(isEditHistoryEmpty(&c->histories.redo));
  c->limit = 100;
  EXPECT_STREQ(getUndoLabel(c), "Delete");
  undoEdit(c);
  EXPECT_EQ(c->value, 5);
  free(c);
}

}  // namespace
