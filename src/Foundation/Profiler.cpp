/*
 * Times named regions as a tree and prints the result as aligned or tabbed text. Call sites go
 * through the stack-checked begin and end, which let through one thread's calls, judged by stack
 * address, because the tables have no lock. A begin finds or creates a node under the innermost
 * open region and pushes it; an end adds the elapsed microseconds and pops. The reports walk each
 * root depth first and use the totals of completed runs, so time in a region still open is
 * missing.
 */
#include "Foundation/Profiler.h"

#include <atomic>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/DecimalText.h"

static ProfilingRegions processRegions;
// Stack position of the first region opened; other threads' stacks lie
// elsewhere, so their calls fail the distance check.
static std::atomic<uintptr_t> stackBase{0};
static const uintptr_t MaxStackDistance = 2000000;
// An end may run in a frame slightly above the one that set the base, so it gets this much slack;
// a begin gets none.
static const uintptr_t MaxStackAbove = 500;

ProfilingRegions* getProfilingRegions() { return &processRegions; }

static uintptr_t currentStackPosition() { return (uintptr_t)__builtin_frame_address(0); }

// The minimum starts at the largest value so that the first run replaces it.
static void initRegion(ProfilingRegion* r, const char* name, i64 stackSize) {
  memset(r, 0, sizeof *r);
  r->name = name;
  r->min = INT64_MAX;
  r->largestStackSize = stackSize;
}

// Looks the name up by pointer, first among the open regions, then among the children of the
// innermost one. When a table is full the region is not opened and a flag is set; its later close
// finds no match and does nothing, while regions begun inside it hang on whatever is open at that
// time.
void beginProfilingRegion(ProfilingRegions* regions, const char* name, i64 stackSize) {
  ProfilingRegion* region = nullptr;
  if (regions->openDepth == 0) {
    for (i32 i = 0; i < regions->rootCount; ++i) {
      if (regions->roots[i].name == name) region = &regions->roots[i];
    }
    if (!region) {
      if (regions->rootCount >= ProfilingMaxRoots) {
        regions->fullFlags |= ProfilingRootsFull;
        return;
      }
      region = &regions->roots[regions->rootCount++];
      initRegion(region, name, stackSize);
    }
  } else {
    for (i32 level = 0; level < regions->openDepth; ++level) {
      if (regions->open[level]->name == name) {
        // Reopening an open region drops what was opened inside it uncounted.
        regions->openDepth = level + 1;
        // The restart also discards the time since the earlier begin. With A, B, C open, beginning
        // B again leaves A, B open, and neither C nor the first stretch of B is counted.
        regions->open[level]->start = getMicrosecondsSinceStart();
        return;
      }
    }
    if (regions->openDepth >= ProfilingMaxDepth) {
      regions->fullFlags |= ProfilingTooDeep;
      return;
    }
    ProfilingRegion* parent = regions->open[regions->openDepth - 1];
    for (i32 i = 0; i < parent->childCount; ++i) {
      ProfilingRegion* child = &regions->children[parent->children[i]];
      if (child->name == name) region = child;
    }
    if (!region) {
      if (parent->childCount >= ProfilingMaxChildren || regions->childNodesUsed >= ProfilingMaxChildNodes) {
        regions->fullFlags |= ProfilingChildrenFull;
        return;
      }
      i32 index = regions->childNodesUsed++;
      region = &regions->children[index];
      initRegion(region, name, stackSize);
      // The cast loses nothing: the table has 65536 nodes, so the highest index is 65535.
      parent->children[parent->childCount++] = (u16)index;
    }
  }
  regions->open[regions->openDepth++] = region;
  // Read after the lookup, so the search is charged to the enclosing region and not to this one.
  region->start = getMicrosecondsSinceStart();
  if (stackSize > region->largestStackSize) region->largestStackSize = stackSize;
}

// Closes the named region and whatever is still open inside it. With A, B, C open, closing B
// records a run for both B and C and leaves A open. A name that is not open is ignored.
void closeProfilingRegion(ProfilingRegions* regions, const char* name) {
  i32 level = 0;
  while (level < regions->openDepth && regions->open[level]->name != name) ++level;
  if (level == regions->openDepth) return;
  // One clock reading serves the whole loop, so an inner region closed here cannot come out longer
  // than the one around it.
  i64 now = getMicrosecondsSinceStart();
  for (i32 i = level; i < regions->openDepth; ++i) {
    ProfilingRegion* r = regions->open[i];
    i64 duration = now - r->start;
    if (duration < r->min) r->min = duration;
    if (duration > r->max) r->max = duration;
    r->total += duration;
    r->count += 1;
    r->last = duration;
  }
  regions->openDepth = level;
}

// The first caller makes its stack position the base, with a recorded stack size of 0. Later
// callers are measured by how far below the base they are.
void beginProfilingRegionWithStackCheck(const char* name) {
  uintptr_t here = currentStackPosition();
  uintptr_t base = stackBase.load(std::memory_order_relaxed);
  if (base == 0) {
    uintptr_t expected = 0;
    // A thread that loses the race to set the base goes unmeasured this time.
    if (!stackBase.compare_exchange_strong(expected, here, std::memory_order_relaxed)) return;
    beginProfilingRegion(&processRegions, name, 0);
    return;
  }
  // Unsigned on purpose: a position above the base wraps to a huge value and fails the same test
  // as one too far below.
  uintptr_t distance = base - here;
  if (distance > MaxStackDistance) return;
  beginProfilingRegion(&processRegions, name, (i64)distance);
}

void endProfilingRegion(const char* name) {
  uintptr_t base = stackBase.load(std::memory_order_relaxed);
  if (base == 0) return;
  uintptr_t here = currentStackPosition();
  // Accepts up to 2000000 bytes below the base or 500 above it. The limits must stay at least as
  // wide as those of the begin, or opened regions would not be closed.
  if (here < base ? base - here > MaxStackDistance : here - base > MaxStackAbove) return;
  closeProfilingRegion(&processRegions, name);
}

// ---- Reports -------------------------------------------------------------------

static const char* const Headings[8] = {" % top",    " % previous", " average (ms)", " runs",
                                        " min (ms)", " max (ms)",   " last (ms)",    " stack size (bytes)\n"};
// Right edges of the cells, counted from the end of the name column.
static const i64 CellEnds[8] = {0, 15, 30, 45, 60, 75, 90, 105};

// The root is stored as its own parent, so its share of the previous level comes out as 100
// percent.
struct PendingNode {
  const ProfilingRegion* region;
  i32 depth;
  const ProfilingRegion* parent;
};

// Depth-first over one root's tree, children in stored order.
template <typename Visit>
static void walkRegions(const ProfilingRegions* regions, const ProfilingRegion* root, Visit visit) {
  // Room for 64 waiting children on each of 20 levels, plus the root.
  PendingNode stack[ProfilingMaxChildren * ProfilingMaxDepth + 1];
  i32 top = 0;
  stack[top++] = PendingNode{root, 0, root};
  while (top > 0) {
    PendingNode node = stack[--top];
    visit(node);
    // Pushed last to first, so that the first child is popped next.
    for (i32 i = node.region->childCount - 1; i >= 0 && top < (i32)ARRAY_COUNT(stack); --i) {
      stack[top++] = PendingNode{&regions->children[node.region->children[i]], node.depth + 1, node.region};
    }
  }
}

// One-decimal percentage, or "---" against a zero total.
static void writePercent(i64 part, i64 whole, ByteWriter* w) {
  if (whole == 0) {
    writeCString("---", w);
    return;
  }
  // Works in tenths of a percent, rounded to nearest: 1 of 3 gives 333, written as 33.3. The wide
  // type keeps part * 1000 from overflowing.
  __int128 scaled = ((__int128)part * 1000 + whole / 2) / whole;
  writeFixedPoint((i64)scaled, 1, w);
}

// The order must match Headings and CellEnds, because the row writers pass the column index as the
// kind.
enum CellKind { CellPercentTop, CellPercentParent, CellAverage, CellRuns, CellMin, CellMax, CellLast, CellStack };

static void writeCell(const ProfilingRegion* r, i32 cell, i64 topTotal, i64 parentTotal, ByteWriter* w) {
  switch (cell) {
    case CellPercentTop: writePercent(r->total, topTotal, w); break;
    case CellPercentParent: writePercent(r->total, parentTotal, w); break;
    // Needs a count above zero; both row writers turn away regions without a completed run first.
    // Microseconds with three decimals read as milliseconds: 1234 becomes 1.234.
    case CellAverage: writeFixedPoint(r->total / r->count, 3, w); break;
    case CellRuns: writeSignedDecimal(r->count, w); break;
    case CellMin: writeFixedPoint(r->min, 3, w); break;
    case CellMax: writeFixedPoint(r->max, 3, w); break;
    case CellLast: writeFixedPoint(r->last, 3, w); break;
    default: writeSignedDecimal(r->largestStackSize, w); break;
  }
}

void writeProfilingReportRow(const ProfilingRegion* region, i32 depth, i64 topTotal, i64 parentTotal, i64 nameColumn,
                             ByteWriter* w) {
  i64 rowStart = w->position;
  for (i32 i = 0; i < 2 * depth; ++i) writeByte(' ', w);
  writeCString(region->name, w);
  if (region->count == 0) {
    writeByte('\n', w);
    return;
  }
  for (i32 cell = 0; cell < 8; ++cell) {
    // A first pass into a counting writer gives the cell's width. With a name column of 30, a
    // five-character second cell starts at 30 + 15 - 5 = 40.
    ByteWriter counter = makeCountingWriter();
    writeCell(region, cell, topTotal, parentTotal, &counter);
    writeCStringRightAligned("", rowStart + nameColumn + CellEnds[cell] - counter.position, w);
    writeCell(region, cell, topTotal, parentTotal, w);
  }
  writeByte('\n', w);
}

void writeProfilingReportTabbedRow(const ProfilingRegion* region, i32 depth, i64 topTotal, i64 parentTotal,
                                   ByteWriter* w) {
  for (i32 i = 0; i < depth; ++i) writeByte('\t', w);
  writeCString(region->name, w);
  if (region->count == 0) {
    for (i32 i = 0; i < 7; ++i) writeByte('\t', w);
  } else {
    for (i32 cell = 0; cell < 8; ++cell) {
      writeByte('\t', w);
      writeCell(region, cell, topTotal, parentTotal, w);
    }
  }
  writeByte('\n', w);
}

// The two spaces per level must agree with the indentation in writeProfilingReportRow. The 10
// added at the end leave room for the first percentage, which ends exactly at the name column.
static i64 nameColumnWidth(const ProfilingRegions* regions) {
  i64 widest = 20;
  for (i32 i = 0; i < regions->rootCount; ++i) {
    walkRegions(regions, &regions->roots[i], [&](const PendingNode& node) {
      i64 width = (i64)strlen(node.region->name) + 2 * node.depth;
      if (width > widest) widest = width;
    });
  }
  return 10 + widest;
}

void writeProfilingReport(const ProfilingRegions* regions, ByteWriter* w) {
  i64 nameColumn = nameColumnWidth(regions);
  i64 start = w->position;
  writeCString("--- Profiling Report --- ", w);
  // The last edge is one further than in CellEnds because that heading ends in a newline, which
  // counts as a character.
  static const i64 HeadingEnds[8] = {0, 15, 30, 45, 60, 75, 90, 106};
  for (i32 i = 0; i < 8; ++i) writeCStringRightAligned(Headings[i], start + nameColumn + HeadingEnds[i], w);
  for (i32 i = 0; i < regions->rootCount; ++i) {
    const ProfilingRegion* root = &regions->roots[i];
    if (i > 0) writeByte('\n', w);
    walkRegions(regions, root, [&](const PendingNode& node) {
      // A root without a completed run has a total of 0, so its descendants show "---" for their
      // share of it.
      writeProfilingReportRow(node.region, node.depth, root->total, node.parent->total, nameColumn, w);
    });
  }
}

void writeProfilingReportTabbed(const ProfilingRegions* regions, ByteWriter* w) {
  writeCString("--- Profiling Report --- ", w);
  for (i32 i = 0; i < 8; ++i) {
    writeByte('\t', w);
    writeCString(Headings[i], w);
  }
  for (i32 i = 0; i < regions->rootCount; ++i) {
    const ProfilingRegion* root = &regions->roots[i];
    // A blank separator with eight tabs, as many as the heading row has.
    if (i > 0) writeCString(" \t\t\t\t\t\t\t\t\n", w);
    walkRegions(regions, root, [&](const PendingNode& node) {
      writeProfilingReportTabbedRow(node.region, node.depth, root->total, node.parent->total, w);
    });
  }
}
