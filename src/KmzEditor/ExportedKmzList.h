#pragma once
// The saved drawings in "Drawn Kmzs", followed once per frame: a listing
// about once a second, new or changed files read one at a time and parsed
// into a private drawing for a 64 x 64 preview (uploaded as a texture and
// written as "Debug/<name>.png"), entries dropped when their file goes or
// changes, failed reads retried after 2 s.
#include "KmzEditor/KmzEditor.h"
#include "Platform/SaveQueue.h"

struct FileRequest;
struct FileRequestTable;
struct TextureUploadTable;
struct RendererInterface;

enum : u32 {
  ExportedKmzCapacity = 128,
  KmzPreviewSize = 64,
};
enum : u64 { ExportedKmzMaxBytes = 100000000 };
enum : i64 {
  ExportedKmzFinal = 0x7FFFFFFFFFFFFFFF,
  ExportedKmzRetryMicroseconds = 2000000,
  ExportedKmzListingMicroseconds = 1000000,
  ExportedKmzRenewListing = -10000000,
};

struct ExportedKmz {
  u32 id;
  u64 lastWriteTime;  // milliseconds since 1601-01-01 UTC
  i64 retryTime;      // program microseconds after which the file is read again
  String fileName;
  String text;  // local modification time "2024-5-3   14:07", or an error message
  u32 texture;  // preview upload handle, 0 = none
  u8 preview[KmzPreviewSize * KmzPreviewSize * 4];  // RGBA, top row first
};

struct ExportedKmzList {
  u32 nextId;
  i64 listingTime;  // when the pending listing was first seen finished; 0 while none
  FileRequest* listing;
  FileRequest* read;
  SaveResult saveResult;  // given to writeKmz: a finished save renews the listing
  u64 occupied[ExportedKmzCapacity / 64];
  ExportedKmz entries[ExportedKmzCapacity];
  SaveResult previewSave;  // the preview PNGs' queueing
  KmzEditor editor;        // each file is parsed into it for its preview
};

// The preview of a drawing, as the list makes it (the drawing's markers are
// reordered north first). scratch holds a dot icon's pixels while it is drawn.
void drawKmzPreview(KmzEditor* drawing, u8* pixels, u32 background, const RendererInterface* renderer, u8* scratch,
                    i64 scratchSize);

// Once per frame. The renderer gives the marker images; background is the
// preview's RGBA fill.
void updateExportedKmzList(ExportedKmzList* list, FileRequestTable* documents, TextureUploadTable* uploads,
                           const RendererInterface* renderer, SaveQueue* saveQueue, u32 background, u8* scratch,
                           i64 scratchSize);
