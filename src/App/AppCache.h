#pragma once
// State that must survive a restart without being a user setting: 21
// members of the Application kept in "Sorvane Flight App Cache.bin", a
// headerless run of self-describing records, read once and rewritten through
// the save queue whenever a kept member changes.
#include "App/Application.h"
#include "Platform/KeptAside.h"
#include "Platform/SaveQueue.h"

struct Platform;
struct FileRequest;

enum AppCacheWatch : i64 {
  AppCacheWatchNone = 0,
  AppCacheWatchCount = 1,
  AppCacheWatchFold = 2,
};

enum { AppCacheEntryCount = 21, AppCacheMaxFileBytes = 50000000 };

struct AppCacheEntry {
  const char* name;
  i64 watchKind;
  i64 member;        // offset in Application
  i64 maximumBytes;
  i64 elementSize;   // 0 raw block, -1 bit array, else one element's size
  i64 countMember;   // offset of the element count (arrays and bit arrays)
  u64 countWidth;    // 8, 4, 2 or 1 bytes
};

extern const AppCacheEntry appCacheEntries[AppCacheEntryCount];
extern const char* const appCacheFileName;

// Once per frame on the window thread; 1 on the call that read and applied
// the file.
i32 updateAppCache(Application* application, Platform* platform);
u64 hashAppCacheEntry(const Application* application, const AppCacheEntry* entry);

// The file's bytes for the current members; a null writer buffer counts.
void writeAppCacheFile(const Application* application, ByteWriter* w);
// What a read of the file found beside the records it applied.
struct AppCacheReading {
  // Stretches that hold no record, records that do not fit their row, and a
  // missing row beside a record of a name no row has.
  i32 damaged;
  i32 unknown;  // whole records whose name no row has
};
// Applies a file's records; marks in rowLoaded the rows it provided. Past
// bytes that hold no record it goes on at the next record of a known row,
// and an array cut short by the file's end keeps its whole elements; after
// damage, arrays that share a count keep only the entries all of them hold.
AppCacheReading readAppCacheRecords(Application* application, const u8* data, i64 size,
                                    u8 rowLoaded[AppCacheEntryCount]);

struct AppCacheState {
  FileRequest* pendingRead;
  u32 loaded;
  u32 forceSave;
  u32 dirty;         // a kept byte changed since the last save
  u32 retryPending;  // the last save failed; try again after retryAfter
  i64 retryAfter;
  u64 watchValues[AppCacheEntryCount];
  u8 rowLoaded[AppCacheEntryCount];
  i64 scanRow;  // where the bounded comparison of the large arrays goes on
  i64 scanOffset;
  SaveResult saveResult;
  // A file that was damaged, too large or unreadable goes aside before the
  // first save; how much of it was read back is told once.
  u32 loadStatus;  // the read's status; 11 when the file was over its size
  u32 damaged;
  u32 rowsRead;
  KeptAside kept;
  u32 noticeSeen;  // the Main Screen told the pilot
};
AppCacheState* appCacheState();
void resetAppCacheState();
