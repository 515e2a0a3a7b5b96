#pragma once
// KMZ files saved from the drawing come back into a KmzEditor as one undoable
// step per KML entry: "Load" replaces the drawing, "Merge" adds to it. The
// reader understands what the KMZ export writes: colour and icon styles by
// styleUrl, and the coordinates of Point, LineString and LinearRing.
#include "KmzEditor/KmzEditor.h"

struct FileRequest;
struct FileRequestTable;

enum : u64 { KmzEntryMaxBytes = 100000000 };

// The pick of a KMZ file to load into a drawing (an application member).
struct KmzImportRequest {
  FileRequest* request;  // null when idle
  u32 target;            // 1 the live drawing, 2 the flight-log replay's; else released unread
  u32 mergeFlag;         // non-zero: Merge, 0: Load
  String error;          // written on failure
};

// Entry names that climb out of the archive (a ".." segment) or start at a
// root are never read.
bool isSafeZipEntryName(const String& name);

// Imports every ".kml" entry of the archive; error is written only on failure,
// which stops the import before the next entry.
void importKmzIntoEditor(const u8* bytes, u64 size, KmzEditor* editor, String* error, u32 mergeFlag);
// Once the request's read has finished: imports it into the editor (none:
// released unread), then releases the request.
void pollKmzImportRequest(KmzImportRequest* import, KmzEditor* editor, FileRequestTable* table);
