#pragma once
// Named profiling regions of the window thread, kept as a tree per distinct
// path of names in fixed tables. Regions are identified by the address of
// their name literal.
#include "Foundation/ByteWriter.h"

enum {
  ProfilingMaxChildren = 64,
  ProfilingMaxRoots = 64,
  ProfilingMaxChildNodes = 65536,
  ProfilingMaxDepth = 20,
};

enum ProfilingFullFlags : u32 {
  ProfilingRootsFull = 1,
  ProfilingChildrenFull = 2,
  ProfilingTooDeep = 4,
};

struct ProfilingRegion {
  i64 count;  // completed runs
  i32 childCount;
  const char* name;
  i64 total;  // microseconds
  i64 min;
  i64 max;
  i64 last;
  i64 start;  // program time when last opened
  i64 largestStackSize;
  u16 children[ProfilingMaxChildren];  // indexes into the child table
};

struct ProfilingRegions {
  i32 rootCount;
  i32 childNodesUsed;
  i32 openDepth;
  u32 fullFlags;
  ProfilingRegion* open[ProfilingMaxDepth];  // outermost first
  ProfilingRegion roots[ProfilingMaxRoots];
  ProfilingRegion children[ProfilingMaxChildNodes];
};

// The process-wide tables (zero at start).
ProfilingRegions* getProfilingRegions();

// What every call site uses: only the thread whose stack opened the first
// region is measured.
void beginProfilingRegionWithStackCheck(const char* name);
void endProfilingRegion(const char* name);

void beginProfilingRegion(ProfilingRegions* regions, const char* name, i64 stackSize);
void closeProfilingRegion(ProfilingRegions* regions, const char* name);

void writeProfilingReport(const ProfilingRegions* regions, ByteWriter* w);
void writeProfilingReportRow(const ProfilingRegion* region, i32 depth, i64 topTotal, i64 parentTotal, i64 nameColumn,
                             ByteWriter* w);
void writeProfilingReportTabbed(const ProfilingRegions* regions, ByteWriter* w);
void writeProfilingReportTabbedRow(const ProfilingRegion* region, i32 depth, i64 topTotal, i64 parentTotal,
                                   ByteWriter* w);

// Opens a region for the rest of the enclosing scope.
struct ProfilingScope {
  const char* name;
  explicit ProfilingScope(const char* n) : name(n) { beginProfilingRegionWithStackCheck(n); }
  ~ProfilingScope() { endProfilingRegion(name); }
};
