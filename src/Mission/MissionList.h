#pragma once
// The mission library: the saved mission files of "Missions", followed once
// per frame. The folder is listed about once a second; new or changed files
// are read one at a time and parsed into scratch records for their counts and
// a 64 x 64 preview; entries go when their file goes or changes. A failed
// read or a refused file keeps an entry with its message and is read again
// after 2 s.
#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"
#include "Platform/Preferences.h"
#include "Platform/SaveQueue.h"

struct FileRequest;
struct FileRequestTable;
struct TextureUploadTable;

enum : u32 {
  MissionListCapacity = 256,
  MissionPreviewSize = 64,
};
enum : u64 { MissionFileMaxBytes = 1000000 };
enum : i64 {
  MissionListListingMicroseconds = 1000000,
  MissionListRetryMicroseconds = 2000000,
  MissionListRenewListing = -10000000,
  MissionListFinal = 0x7FFFFFFFFFFFFFFF,
};

struct MissionListEntry {
  u32 number;
  u64 lastWriteTime;  // milliseconds since 1601, as listed
  u32 waypointCount;
  u32 hasRegion;
  u32 hasGeofence;
  String fileName;
  String message;     // why the file could not be read or was refused; empty when it loaded
  i64 retryTime;      // program microseconds after which a failed file is read again
  u32 previewTexture;  // upload handle, 0 when none
  u8 preview[MissionPreviewSize * MissionPreviewSize * 4];  // RGBA, red in the low byte
};

struct MissionList {
  u32 nextEntryNumber;
  i64 listingTime;  // when the held listing was first seen finished; 0 while none
  FileRequest* listing;
  FileRequest* read;
  SaveResult saveResult;  // of the panel's mission saves: a finished save renews the listing
  MissionListEntry entries[MissionListCapacity];
  u64 occupied[MissionListCapacity / 64];
  WaypointMissionEditor scratchEditor;
  TransectRegion scratchRegion;
  AurexGeofence scratchGeofence;
  Preferences scratchPreferences;
};

void updateMissionList(MissionList* list, FileRequestTable* documents, TextureUploadTable* uploads);
void fillMissionListEntry(MissionListEntry* entry, u32 number, u64 lastWriteTime, const WaypointMissionEditor* editor,
                          const TransectRegion* region, const AurexGeofence* geofence, String fileName,
                          TextureUploadTable* uploads);
