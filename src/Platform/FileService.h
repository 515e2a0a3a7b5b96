#pragma once
// No file is opened on the window thread. Reads, directory listings, the file
// picker and every write go to the file thread through fixed tables of
// request records: the requester fills a record, polls its status once per
// frame, uses the result and releases the record.
#include "Foundation/String.h"
#include "OsLayer/OsLayer.h"
#include "Platform/PdfPages.h"
#include "Platform/SaveQueue.h"

enum FileStatus : u32 {
  FileStatusNotYetProcessed = 0,
  FileStatusProcessing = 1,
  FileStatusSuccess = 2,
  FileStatusNoDocumentsDirectory = 3,
  FileStatusCantAccessAppFolder = 4,
  FileStatusTooManyOpenFiles = 5,
  FileStatusPathEmpty = 6,
  FileStatusUnknownOpenError = 7,
  FileStatusAccessDenied = 8,
  FileStatusNotFound = 9,
  FileStatusBadPathSyntax = 10,
  FileStatusTooLarge = 11,
  FileStatusReadFailed = 12,
  FileStatusWriteFailed = 13,
  FileStatusNoFileSize = 14,
  FileStatusNoModifiedTime = 15,
  FileStatusAllocationFailed = 16,
  FileStatusCantCreateAppFolder = 17,
  FileStatusCantCreateSubFolder = 18,
  FileStatusCantCreateFile = 19,
  FileStatusPickerCancelled = 20,
  FileStatusPickerNoResult = 21,
  FileStatusStringBuildError = 22,
  // A move that never replaces a file found its new name taken.
  FileStatusAlreadyExists = 23,
};

enum FileCommand : u32 {
  FileCommandRead = 0,
  FileCommandPickFile = 1,
  FileCommandListDirectory = 2,
};

struct FileRequest {
  String baseName;
  String path;  // relative to the app folder; the picked path after a pick
  u64 bytesRead;
  u64 fileSize;
  u64 lastWriteTime;  // milliseconds since 1601-01-01 UTC
  u8* data;           // the file's bytes start at data + reserve
  u32 pdfDocumentId;
  String message;
  u32 status;  // written last by the file thread
  u32 command;
  u32 pickedFlag;
  u64 maxBytes;
  u32 reserve;
  u32 ownsBuffer;
  u32 takesPrefix;  // a larger file gives its first maxBytes bytes, not status 11
};

enum { FileRequestCount = 1024, FileRequestWords = FileRequestCount / 64, DirectoryEntrySize = 280 };

struct FileRequestTable {
  u64 occupied[FileRequestWords];
  FileRequest records[FileRequestCount];
  FileRequest sharedFailure;  // handed out when all records are in use
};

struct DirectoryEntry {
  u64 size;
  u64 lastWriteTime;
  u32 isDirectory;
  u32 isFile;
  String name;
};
static_assert(sizeof(DirectoryEntry) == DirectoryEntrySize);

struct FileService {
  FileRequestTable assetTable;
  FileRequestTable documentsTable;
  SaveQueue saveQueue;
  // The current PDF document and the page slots served from it.
  PdfService pdf;
  // The documents folder as the file thread found it; empty until then.
  String documentsPath;
};

struct Platform;

// Window thread: each returns the claimed record, or the table's shared
// failure record (status 5) when all 1,024 are in use.
FileRequest* requestFile(String path, u64 maxBytes, u32 reserve, FileRequestTable* table);
FileRequest* requestFileInto(String path, u8* buffer, u64 maxBytes, FileRequestTable* table);
// As requestFile, but a file larger than maxBytes gives its first maxBytes
// bytes (fileSize still tells its whole size).
FileRequest* requestFilePrefix(String path, u64 maxBytes, FileRequestTable* table);
FileRequest* requestDirectoryListing(String folder, FileRequestTable* table);
// A file outside the app folder, by its absolute path (the system's CA bundle).
FileRequest* requestSystemFile(String absolutePath, u64 maxBytes, u32 reserve, FileRequestTable* table);
FileRequest* requestFilePicker(String path, u64 maxBytes, u32 reserve, FileRequestTable* table);
void releaseFileRequest(FileRequest* request, FileRequestTable* table);
// The status a requester polls; results are valid once it is 2 or more.
u32 fileRequestStatus(const FileRequest* request);

String fileResultToString(u32 status);
// The status of a failed open, write, delete or move (reads and saves alike).
FileStatus statusFromOsError(OsFileError error);
i32 hresultToString(i32 result, const char* operation, String* message);

// File thread.
i32 fileThread(Platform* platform);
// Tells, once per run (reported is the flag; null tells nothing), on standard
// error and in the debug output that files cannot be written at path, with
// the status text and the system's reason for the call that just failed.
// The program goes on without those files.
void reportUnwritableFolder(u32* reported, const String& path, u32 status);
// The file thread sleeps on its bell (Platform/ServiceBells.h) while a pass
// served nothing, and wakes when a request, save or page is published: an
// idle program does not wake it at all. The longest sleep only bounds what a
// missed ring could cost.
enum : u32 { FileThreadRestMilliseconds = 1000 };
// Serves every waiting record of the tables, the save queue and the PDF
// pages; answers how many it served. Rings the window thread's bell when it
// finished something the window thread reads back.
u32 runFileServicePass(FileService* service);
void serviceFileRequest(FileService* service, FileRequest* request);
void readDocumentFile(FileService* service, FileRequest* request);

// Shared by the request tables and the save queue: a record may be read by
// the file thread only after its occupancy bit was seen set after its status.
bool claimStableRecord(const u64* occupied, u64 index, const u32* status, u32* statusOut);
void storeStatus(u32* status, u32 value);
