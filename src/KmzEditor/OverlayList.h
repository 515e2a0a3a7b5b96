#pragma once
// The "Overlays" folder as the Overlays Screen lists it: one entry per cache
// file with its display text, times and preview texture. The folder is
// listed about once a second (at once after a file operation of the screen),
// new files are read one at a time, entries whose file went are dropped and
// failed reads are retried after 2 s.
#include "Foundation/String.h"
#include "Platform/SaveQueue.h"

struct ExportedKmzList;
struct FileRequest;
struct FileRequestTable;
struct MapLayerLists;
struct TextureUploadTable;

enum : u32 {
  OverlayListCapacity = 128,
  OverlayListPreviewBytes = 262144,
};
enum : u64 { OverlayListFileMaxBytes = 100000000 };
enum : i64 {
  OverlayListNever = 0x7FFFFFFFFFFFFFFF,
  OverlayListRetryMicroseconds = 2000000,
  OverlayListListingMicroseconds = 1000000,
  OverlayListRenewListing = -10000000,
};

enum OverlayEntryKind : u32 {
  OverlayEntryOther = 0,  // a file that cannot be viewed
  OverlayEntryPdfPage = 1,
  OverlayEntryVector = 2,
  // A kml, kmz or pdf copied into the folder by hand (where no file chooser
  // answers): imported when asked, as a picked file is.
  OverlayEntryImportable = 3,
};

struct OverlayListEntry {
  u32 number;
  u32 kind;
  u64 sourceTime;  // the imported file's last-write time (vector caches)
  u64 fileTime;    // the cache file's last-write time, milliseconds since 1601
  i64 retryTime;   // program microseconds after which the file is read again
  String sourceName;
  String fileName;
  String text;
  u32 texture;
  u32 channels;
  u32 width;
  u32 height;
  u8 preview[OverlayListPreviewBytes];
};

struct OverlayList {
  u32 entryCounter;
  i64 listingTime;
  FileRequest* listing;
  FileRequest* read;
  // The Overlays Screen's file pick, kept while the screen is left, and a
  // picked file of an unsupported type, given back once the file service
  // has finished with it.
  FileRequest* pickerRequest;
  FileRequest* discardedPick;
  // The file operations of the Overlays Screen report here; a status of 2
  // or more asks for a new listing at once.
  SaveResult saveResult;
  // Set once the first listing of the folder has finished: until then an
  // empty list is not yet known to be empty.
  u32 listed;
  u64 occupied[OverlayListCapacity / 64];
  OverlayListEntry entries[OverlayListCapacity];
};

void updateOverlayList(OverlayList* list, FileRequestTable* documents, TextureUploadTable* uploads, u8* scratch,
                       i64 scratchSize);
bool isOverlayListEntryUsed(const OverlayList* list, u32 index);
// Drops an entry (its texture released).
void dropOverlayListEntry(OverlayList* list, u32 index, TextureUploadTable* uploads);

// The map layers menu's lists: the vector overlays (kind 2) and PDF pages
// (kind 1) of the list, and the saved drawings, in index order.
void collectMapLayerLists(const OverlayList* overlays, const ExportedKmzList* drawings, MapLayerLists* lists);
