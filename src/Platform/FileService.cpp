/*
 * Requests travel as records in a fixed table: the window thread fills one, sets its occupancy bit
 * and rings a bell, and the file thread does the blocking work and answers through the record's
 * status. That status also decides ownership: the file thread may write the record until it stores
 * a result of 2 or more, after which the requester reads it and gives it back with
 * releaseFileRequest. A pass serves assets, documents, saves and PDF pages in that order, and the
 * thread rests only after a pass that served nothing.
 */
#include "Platform/FileService.h"

#include <stddef.h>
#include <string.h>

#include "Foundation/BitSet.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Platform/EmbeddedAssets.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/RunningFlag.h"
#include "Platform/StateBlock.h"

// Indexed by the numeric status, so the order must follow FileStatus: 0 is "Not yet processed", 2
// is "Success". A new status needs its text at the same position.
static const char* const fileStatusTexts[] = {
    "Not yet processed",
    "Processing",
    "Success",
    "Documents directory doesn't exist",
    "Cant access app folder",
    "Too many open files",
    "File path is empty",
    "File could not be opened: Unknown Error",
    "File could not be opened: Access Denied",
    "File not found",
    "File path syntax is incorrect",
    "File is larger than allowed",
    "Read failed",
    "Write failed",
    "Could not get file size",
    "Could not get last modified time",
    "Memory allocation failed",
    "Could not create app directory",
    "Could not create sub directory",
    "Could not create file",
    "File picker cancelled",
    "Failed to get result from file picker",
    "Error while building string",
    "File already exists",
};

String fileResultToString(u32 status) {
  // A status past the table still gets a text: 24 becomes "Code 24".
  if (status < ARRAY_COUNT(fileStatusTexts)) return makeString(fileStatusTexts[status]);
  String text;
  formatInt(&text, "Code @", status);
  return text;
}

// Returns 1 for a zero result and leaves the message alone; otherwise it returns 0 and fills the
// message. For the operation "Open", 0x80004005 gives "Open returned E_FAIL", and a code outside
// the table is shown as eight hex digits.
i32 hresultToString(i32 result, const char* operation, String* message) {
  if (result == 0) return 1;
  struct Named {
    u32 code;
    const char* name;
  };
  static const Named names[] = {
      {0x80004001u, "E_NOTIMPL"},   {0x80004002u, "E_NOINTERFACE"}, {0x80004003u, "E_POINTER"},
      {0x80004004u, "E_ABORT"},     {0x80004005u, "E_FAIL"},        {0x8000FFFFu, "E_UNEXPECTED"},
      {0x80070005u, "E_ACCESSDENIED"}, {0x80070006u, "E_HANDLE"},   {0x8007000Eu, "E_OUTOFMEMORY"},
      {0x80070057u, "E_INVALIDARG"},
  };
  for (const Named& n : names) {
    if ((u32)result == n.code) {
      formatCStrCStr(message, "@ returned @", operation, n.name);
      return 0;
    }
  }
  formatCStrHex(message, "@ returned unrecognized error code 0x@", operation, (u32)result, 8);
  return 0;
}

// ---- Record hand-over between the window thread and the file thread --------

void storeStatus(u32* status, u32 value) { __atomic_store_n(status, value, __ATOMIC_RELEASE); }

u32 fileRequestStatus(const FileRequest* request) { return __atomic_load_n(&request->status, __ATOMIC_ACQUIRE); }

// Index 70 is bit 6 of word 1. When the bit is clear the result is false and statusOut stays
// unwritten, so the caller must not read it then.
bool claimStableRecord(const u64* occupied, u64 index, const u32* status, u32* statusOut) {
  // The status is read first: when it shows a fresh 0, the requester's
  // release of the old record is visible, so a set bit seen afterwards is
  // the new request's, and every field written before it can be read.
  u32 s = __atomic_load_n(status, __ATOMIC_ACQUIRE);
  u64 word = __atomic_load_n(&occupied[index / 64], __ATOMIC_ACQUIRE);
  if (!((word >> (index % 64)) & 1)) return false;
  *statusOut = s;
  return true;
}

static FileRequest* claimRecord(FileRequestTable* table) {
  // Only this thread changes the occupancy words, so it may read them plainly.
  i32 index = findFirstClearBit(table->occupied, FileRequestWords);
  // With no free record the caller gets the table's one shared failure record, which has no
  // occupancy bit. A later failure reuses it, and releaseFileRequest ignores it.
  if (index < 0) {
    FileRequest* failure = &table->sharedFailure;
    failure->status = FileStatusTooManyOpenFiles;
    failure->bytesRead = 0;
    failure->fileSize = 0;
    failure->lastWriteTime = 0;
    failure->data = nullptr;
    return nullptr;
  }
  FileRequest* record = &table->records[index];
  // Everything but the status is cleared here; the status changes only
  // through atomic stores because the file thread may still be looking at
  // this record's previous life.
  memset(record, 0, offsetof(FileRequest, status));
  // The two memsets cover the fields before and after the status. This relies on command being the
  // field that follows it.
  memset(&record->command, 0, sizeof(FileRequest) - offsetof(FileRequest, command));
  return record;
}

// The order matters. The status becomes 0 first, then the bit is set with release, so a file
// thread that sees the bit also sees the fields filled before it. The bell comes last: rung
// earlier, it could wake the thread before there is anything to find. The requester must not
// change the record after this call.
static FileRequest* publishRecord(FileRequestTable* table, FileRequest* record) {
  u64 index = (u64)(record - table->records);
  storeStatus(&record->status, FileStatusNotYetProcessed);
  __atomic_fetch_or(&table->occupied[index / 64], (u64)1 << (index % 64), __ATOMIC_RELEASE);
  osRingBell(&fileThreadBell);
  return record;
}

// The file thread allocates the buffer: reserve free bytes, then the file. Since ownsBuffer is
// set, releaseFileRequest frees it, and data must not be used after that.
FileRequest* requestFile(String path, u64 maxBytes, u32 reserve, FileRequestTable* table) {
  FileRequest* record = claimRecord(table);
  if (!record) return &table->sharedFailure;
  record->baseName = getBaseName(path);
  record->path = path;
  record->command = FileCommandRead;
  record->maxBytes = maxBytes;
  record->reserve = reserve;
  record->ownsBuffer = 1;
  return publishRecord(table, record);
}

// ownsBuffer stays 0 from the clearing, which makes data the destination and keeps
// releaseFileRequest from freeing it. The caller's buffer must hold maxBytes and stay valid until
// the request has finished. The reserve stays 0 as well, so the file starts at the first byte.
FileRequest* requestFileInto(String path, u8* buffer, u64 maxBytes, FileRequestTable* table) {
  FileRequest* record = claimRecord(table);
  if (!record) return &table->sharedFailure;
  record->baseName = getBaseName(path);
  record->path = path;
  record->data = buffer;
  record->maxBytes = maxBytes;
  record->command = FileCommandRead;
  return publishRecord(table, record);
}

FileRequest* requestFilePrefix(String path, u64 maxBytes, FileRequestTable* table) {
  FileRequest* record = claimRecord(table);
  if (!record) return &table->sharedFailure;
  record->baseName = getBaseName(path);
  record->path = path;
  record->command = FileCommandRead;
  record->maxBytes = maxBytes;
  record->ownsBuffer = 1;
  // Makes a file longer than maxBytes succeed with its first maxBytes instead of failing as too
  // large.
  record->takesPrefix = 1;
  return publishRecord(table, record);
}

FileRequest* requestSystemFile(String absolutePath, u64 maxBytes, u32 reserve, FileRequestTable* table) {
  FileRequest* record = claimRecord(table);
  if (!record) return &table->sharedFailure;
  record->baseName = getBaseName(absolutePath);
  record->path = absolutePath;
  record->command = FileCommandRead;
  // Read like a picked file: the absolute path is taken as it is.
  record->pickedFlag = 1;
  record->maxBytes = maxBytes;
  record->reserve = reserve;
  record->ownsBuffer = 1;
  return publishRecord(table, record);
}

// The answer is an array of DirectoryEntry in data, owned by the record and freed on release; the
// number of entries is bytesRead divided by DirectoryEntrySize.
FileRequest* requestDirectoryListing(String folder, FileRequestTable* table) {
  FileRequest* record = claimRecord(table);
  if (!record) return &table->sharedFailure;
  record->path = folder;
  record->command = FileCommandListDirectory;
  record->ownsBuffer = 1;
  return publishRecord(table, record);
}

FileRequest* requestFilePicker(String path, u64 maxBytes, u32 reserve, FileRequestTable* table) {
  FileRequest* record = claimRecord(table);
  if (!record) return &table->sharedFailure;
  record->path = path;
  record->command = FileCommandPickFile;
  // Lets the absolute path that the picker returns through buildRequestPath unchanged.
  record->pickedFlag = 1;
  record->maxBytes = maxBytes;
  record->reserve = reserve;
  record->ownsBuffer = 1;
  return publishRecord(table, record);
}

// Does nothing for a record outside the table or one not yet finished, so a caller that gives up
// early has to call again once the status is 2 or more, or the record stays occupied.
void releaseFileRequest(FileRequest* request, FileRequestTable* table) {
  if (request < table->records || request >= table->records + FileRequestCount) return;
  u64 index = (u64)(request - table->records);
  u32 status = fileRequestStatus(request);
  // A record still being served is not given back: the file thread would
  // write its results into the next request's record.
  if (status < FileStatusSuccess) return;
  // Requests that failed left no pages behind, and a buffer given by the caller stays the
  // caller's.
  if (status == FileStatusSuccess && request->ownsBuffer && request->data) {
    freePages(request->data);
    request->data = nullptr;
  }
  // Cleared last, after the pages are freed: from here on claimRecord may hand the record to a new
  // request, so the old pointer must no longer be used.
  __atomic_fetch_and(&table->occupied[index / 64], ~((u64)1 << (index % 64)), __ATOMIC_RELEASE);
}

// ---- Paths ------------------------------------------------------------------

FileStatus statusFromOsError(OsFileError error) {
  // Errors without a status of their own become the unknown open error.
  switch (error) {
    case OsFileOk: return FileStatusSuccess;
    case OsFileNotFound: return FileStatusNotFound;
    case OsFileAccessDenied: return FileStatusAccessDenied;
    case OsFileBadPath: return FileStatusBadPathSyntax;
    case OsFileWriteFailed: return FileStatusWriteFailed;
    case OsFileExists: return FileStatusAlreadyExists;
    default: return FileStatusUnknownOpenError;
  }
}

// Documents folder + "/Sorvane"; false when it does not fit.
static bool buildAppFolderPath(const String* documentsPath, String* out) {
  *out = *documentsPath;
  appendCString(out, "/Sorvane");
  return !out->truncated;
}

// The full path of a request: the app folder and the relative path, or a
// path the file picker returned, unchanged. Status 2 when it could be built.
static FileStatus buildRequestPath(FileService* service, FileRequest* request, String* full) {
  String path = toSystemPath(request->path);
  // The flag alone is not enough: a path that does not start with "/" is handled as relative to
  // the app folder, even in a picked request.
  if (request->pickedFlag && path.length > 0 && path.text[0] == '/') {
    // A zero byte inside the path would end the C string early, and a different file would be
    // opened.
    if (memchr(path.text, 0, path.length)) return FileStatusBadPathSyntax;
    *full = path;
    return FileStatusSuccess;
  }
  if (service->documentsPath.length == 0) return FileStatusNoDocumentsDirectory;
  if (!isSafeRelativePath(path)) return FileStatusBadPathSyntax;
  if (!buildAppFolderPath(&service->documentsPath, full)) return FileStatusBadPathSyntax;
  appendCString(full, "/");
  appendString(full, path);
  // A path cut to the String's capacity could name another file, so it is refused rather than
  // opened.
  return full->truncated ? FileStatusBadPathSyntax : FileStatusSuccess;
}

// The message goes in before the status, whose release store makes it visible to the requester.
// After this call the record is the requester's, which is why callers return at once.
static void finishWithStatus(FileRequest* request, FileStatus status) {
  request->message = fileResultToString(status);
  storeStatus(&request->status, status);
}

void readDocumentFile(FileService* service, FileRequest* request) {
  storeStatus(&request->status, FileStatusProcessing);
  request->message = makeString("Processing");
  request->baseName = getBaseName(toSystemPath(request->path));
  // Saved before data is cleared below. A failed read thus leaves data null, even when the caller
  // gave a buffer.
  u8* givenBuffer = request->ownsBuffer ? nullptr : request->data;
  request->bytesRead = 0;
  request->fileSize = 0;
  request->lastWriteTime = 0;
  request->data = nullptr;

  String full;
  FileStatus pathStatus = buildRequestPath(service, request, &full);
  if (pathStatus != FileStatusSuccess) return finishWithStatus(request, pathStatus);
  i32 handle = -1;
  OsFileError openError = osOpenFileForReading(cString(full), &handle);
  if (openError != OsFileOk) return finishWithStatus(request, statusFromOsError(openError));
  u64 size = 0;
  u64 time = 0;
  FileStatus status = FileStatusSuccess;
  if (!osGetFileSize(handle, &size)) status = FileStatusNoFileSize;
  else if (!osGetFileWriteTime(handle, &time)) status = FileStatusNoModifiedTime;
  if (status == FileStatusSuccess) {
    request->fileSize = size;
    request->lastWriteTime = time;
    // For a file of 10000 bytes and a limit of 4096, a prefix request reads 4096 bytes while
    // fileSize still says 10000; another request fails, also with fileSize filled in.
    if (size > request->maxBytes) {
      if (request->takesPrefix) size = request->maxBytes;
      else status = FileStatusTooLarge;
    }
  }
  u8* buffer = givenBuffer;
  bool allocatedHere = false;
  // An empty file with no reserve succeeds with null data; with a reserve of 16 it gets a buffer
  // of 16 bytes. The limit on the total is there because allocatePages takes an i32.
  if (status == FileStatusSuccess && !buffer && size + request->reserve > 0) {
    u64 total = size + request->reserve;
    buffer = total <= 0x7FFFFFFF ? (u8*)allocatePages((i32)total) : nullptr;
    if (!buffer) status = FileStatusAllocationFailed;
    allocatedHere = buffer != nullptr;
  }
  if (status == FileStatusSuccess && size > 0) {
    i64 n = osReadFile(handle, buffer + request->reserve, size);
    // A short read counts as a failure, so success means that the full size arrived. The negative
    // case is tested first because the cast would turn it into a huge number.
    if (n < 0 || (u64)n < size) {
      // A buffer the caller gave is left alone here.
      if (allocatedHere) freePages(buffer);
      buffer = nullptr;
      status = FileStatusReadFailed;
    } else {
      request->bytesRead = (u64)n;
    }
  }
  osCloseFile(handle);
  if (status != FileStatusSuccess) return finishWithStatus(request, status);
  request->data = buffer;
  // The PDF is loaded as part of the read, from the bytes after the reserve. Its outcome shows in
  // pdfDocumentId and the message, not in the status: a file that was read but gave no document
  // still ends in success with an id of 0.
  if (endsWithIgnoringCase(request->path, ".pdf")) {
    u32 id = loadPdfDocument(&service->pdf, buffer ? buffer + request->reserve : nullptr, request->bytesRead,
                             &request->message);
    if (id != 0) request->pdfDocumentId = id;
  } else {
    formatStr(&request->message, "@ does not end with .pdf", request->baseName);
  }
  storeStatus(&request->status, FileStatusSuccess);
}

// Results are not checked here: a folder may exist already, and the caller learns of a real
// failure when it opens the full path.
static void createFolders(const String* appFolder, String relative) {
  osCreateDirectory(cString(*appFolder));
  String path = *appFolder;
  String rest = toSystemPath(relative);
  while (rest.length > 0) {
    String part = splitFirstPathComponent(&rest);
    // For "logs/old" the first split gives "logs" and leaves "old"; the next gives nothing and
    // there is no slash left, so "old" itself is the last part.
    if (part.length == 0 && rest.length > 0 && !memchr(rest.text, '/', rest.length)) {
      // splitFirstPathComponent gives nothing for the last component.
      part = rest;
      rest = emptyString();
    }
    if (part.length == 0) continue;
    // The path grows by one part a round, so a parent is created before its child.
    appendCString(&path, "/");
    appendString(&path, part);
    osCreateDirectory(cString(path));
  }
}

// Goes through the folder twice, once to count the entries and once to fill an array of that size.
// An empty path lists the app folder itself.
static void listDirectory(FileService* service, FileRequest* request) {
  storeStatus(&request->status, FileStatusProcessing);
  request->bytesRead = 0;
  request->fileSize = 0;
  request->data = nullptr;
  if (service->documentsPath.length == 0) return finishWithStatus(request, FileStatusNoDocumentsDirectory);
  String relative = toSystemPath(request->path);
  String appFolder;
  if (!buildAppFolderPath(&service->documentsPath, &appFolder)) return finishWithStatus(request, FileStatusBadPathSyntax);
  if (relative.length > 0 && !isSafeRelativePath(relative)) return finishWithStatus(request, FileStatusBadPathSyntax);
  String folder = appFolder;
  if (relative.length > 0) {
    appendCString(&folder, "/");
    appendString(&folder, relative);
  }
  if (folder.truncated) return finishWithStatus(request, FileStatusBadPathSyntax);

  void* directory = nullptr;
  OsFileError error = osOpenDirectory(cString(folder), &directory);
  // A missing folder is created and opened again, so the first listing of a new folder succeeds
  // with no entries instead of failing.
  if (error == OsFileNotFound) {
    OsFileError appError = osCreateDirectory(cString(appFolder));
    if (appError != OsFileOk && appError != OsFileExists) {
      return finishWithStatus(request, FileStatusCantCreateAppFolder);
    }
    createFolders(&appFolder, relative);
    error = osOpenDirectory(cString(folder), &directory);
    if (error != OsFileOk) {
      return finishWithStatus(request, error == OsFileNotFound ? FileStatusNotFound : FileStatusUnknownOpenError);
    }
  } else if (error != OsFileOk) {
    return finishWithStatus(request, FileStatusUnknownOpenError);
  }
  OsDirectoryEntry entry;
  u64 count = 0;
  while (osReadDirectory(directory, &entry)) ++count;
  osCloseDirectory(directory);
  u64 bytes = count * DirectoryEntrySize;
  DirectoryEntry* entries = bytes > 0 && bytes <= 0x7FFFFFFF ? (DirectoryEntry*)allocatePages((i32)bytes) : nullptr;
  if (bytes > 0 && !entries) return finishWithStatus(request, FileStatusAllocationFailed);
  // Opened again so that the second pass starts at the first entry.
  if (osOpenDirectory(cString(folder), &directory) != OsFileOk) {
    freePages(entries);
    return finishWithStatus(request, FileStatusNotFound);
  }
  u64 found = 0;
  // The folder can change between the passes. The count bounds the loop, so entries that were
  // added since cannot run past the array.
  while (found < count && osReadDirectory(directory, &entry)) {
    DirectoryEntry* e = &entries[found++];
    e->size = entry.size;
    e->lastWriteTime = entry.lastWriteTime;
    e->isDirectory = entry.isDirectory;
    e->isFile = entry.isFile;
    e->name = stringFromBytes(entry.name, (i64)strlen(entry.name));
  }
  osCloseDirectory(directory);
  // If entries vanished, say 3 found of 5 counted, the 3 are copied to pages of their own size.
  // With none left, data is null and the listing still succeeds.
  if (found < count) {
    DirectoryEntry* exact = found > 0 ? (DirectoryEntry*)allocatePages((i32)(found * DirectoryEntrySize)) : nullptr;
    if (found > 0 && !exact) {
      freePages(entries);
      return finishWithStatus(request, FileStatusAllocationFailed);
    }
    if (found > 0) memcpy(exact, entries, found * DirectoryEntrySize);
    freePages(entries);
    entries = exact;
  }
  request->bytesRead = found * DirectoryEntrySize;
  request->fileSize = request->bytesRead;
  request->data = (u8*)entries;
  storeStatus(&request->status, FileStatusSuccess);
}

static void pickFile(FileService* service, FileRequest* request) {
  storeStatus(&request->status, FileStatusProcessing);
  String picked = emptyString();
  // The chooser runs inside this call, so other requests, saves and PDF pages wait until it
  // answers.
  OsFilePickerResult result = osPickFile(&picked);
  switch (result) {
    case OsFilePicked:
      // The record turns into an ordinary read of the chosen path, and readDocumentFile then
      // stores the final status.
      request->path = picked;
      request->command = FileCommandRead;
      return readDocumentFile(service, request);
    case OsFilePickerCancelled: return finishWithStatus(request, FileStatusPickerCancelled);
    case OsFilePickerUnavailable:
      // Shares the status of a cancelled picker; the message alone tells the two apart, so
      // finishWithStatus, which would overwrite it, is not used.
      request->message = makeString("No file chooser answered on this desktop");
      storeStatus(&request->status, FileStatusPickerCancelled);
      return;
    default: return finishWithStatus(request, FileStatusPickerNoResult);
  }
}

void serviceFileRequest(FileService* service, FileRequest* request) {
  switch (request->command) {
    case FileCommandRead: readDocumentFile(service, request); break;
    case FileCommandPickFile: pickFile(service, request); break;
    case FileCommandListDirectory: listDirectory(service, request); break;
    // An unknown command must still finish, or its requester would wait for ever and could not
    // release the record.
    default: finishWithStatus(request, FileStatusUnknownOpenError); break;
  }
}

typedef void (*ServeRecord)(FileService* service, FileRequest* request);

static u32 serveTable(FileService* service, FileRequestTable* table, ServeRecord serve) {
  u32 served = 0;
  for (u64 w = 0; w < FileRequestWords; ++w) {
    // Works on a copy of the word: a bit set after this load waits for the next pass, which the
    // ring from publishRecord brings about.
    u64 word = __atomic_load_n(&table->occupied[w], __ATOMIC_ACQUIRE);
    while (word) {
      u64 index = w * 64 + (u64)__builtin_ctzll(word);
      // Clears the lowest set bit: binary 10100 gives index 2, then leaves 10000 for index 4.
      word &= word - 1;
      FileRequest* record = &table->records[index];
      u32 status = 0;
      if (!claimStableRecord(table->occupied, index, &record->status, &status)) continue;
      // Finished records keep their bit until the requester releases them, so they turn up here
      // again and must be passed over.
      if (status != FileStatusNotYetProcessed) continue;
      serve(service, record);
      served += 1;
    }
  }
  return served;
}

static void serveAsset(FileService*, FileRequest* record) {
  storeStatus(&record->status, FileStatusProcessing);
  // A null buffer makes readAssetResource allocate one. It also stores the final status, so
  // nothing may touch the record afterwards.
  readAssetResource(record->path, record->ownsBuffer ? nullptr : record->data, record->maxBytes, record->reserve,
                    record);
}

// Reports once for each flag: the first call sets it and later ones return at once, so a folder
// that stays unwritable does not fill the log. A null flag means no report.
void reportUnwritableFolder(u32* reported, const String& path, u32 status) {
  if (!reported || *reported) return;
  *reported = 1;
  String reason;
  osLastFileErrorText(&reason);
  // Written by pieces: a path may take a whole String of its own. Standard
  // error gets the program's name in front, as other programs' lines there.
  u8 text[1024];
  ByteWriter w = makeByteWriter(text, sizeof text);
  writeCString("Sorvane Flight: ", &w);
  // Marks where the program's name ends, as the debug ring gets the line without it.
  i64 lineStart = w.position;
  writeCString("Could not write ", &w);
  if (path.length > 0) writeStringRef(&path, &w);
  else writeCString("in the home folder (none is set)", &w);
  writeCString(": ", &w);
  writeString(fileResultToString(status), &w);
  writeCString(" (", &w);
  writeStringRef(&reason, &w);
  writeCString(")\n", &w);
  appendBytesToDebugRing(getDebugOutput(), text + lineStart, w.position - lineStart);
  osWriteStandardError((const char*)text, w.position);
}

u32 runFileServicePass(FileService* service) {
  // While no documents folder is known, each pass asks again, so one that appears later is picked
  // up without a restart.
  if (service->documentsPath.length == 0) {
    String documents = emptyString();
    if (osGetDocumentsFolder(&documents)) {
      service->documentsPath = documents;
    } else {
      reportUnwritableFolder(&service->saveQueue.unwritableFolderReported, documents,
                             FileStatusNoDocumentsDirectory);
    }
  }
  // Kept to compare after the saves: a changed number means that a save with a waiting caller was
  // answered.
  u64 answeredBefore = service->saveQueue.answeredJobs;
  u32 requests = serveTable(service, &service->assetTable, serveAsset);
  requests += serveTable(service, &service->documentsTable, serviceFileRequest);
  u32 saved = serviceSaveQueue(&service->saveQueue, &service->documentsPath);
  u32 rendered = renderPdfPages(&service->pdf);
  u32 served = requests + saved + rendered;
  bool news = requests > 0 || rendered > 0;
  // The window thread is woken for what it reads back: requests, pages, and
  // saves whose caller waits on a result. A save nobody reads back (the
  // debug report, once a second) would wake it only to find nothing new.
  if (news || service->saveQueue.answeredJobs != answeredBefore) osRingBell(&windowThreadBell);
  // Saves count here even when they do not wake the window thread, so the file thread makes
  // another pass before it rests.
  return served;
}

OsBell fileThreadBell;

i32 fileThread(Platform* platform) {
  while (systemIsRunning()) {
    // Read before the pass: a request published during it rings a count
    // the wait no longer matches, and is served at once.
    u32 seen = osBellRings(&fileThreadBell);
    // A pass that did some work is followed by another without a wait; the thread sleeps only once
    // a pass finds nothing. The time limit on the wait brings a pass even without a ring.
    if (runFileServicePass(&platform->fileService)) continue;
    osWaitForBell(&fileThreadBell, seen, FileThreadRestMilliseconds);
  }
  // Runs after the loop, when no further pass can take up queued saves, and still on this thread,
  // so the queue keeps a single server.
  finishSaveQueueAtQuit(&platform->fileService.saveQueue, &platform->fileService.documentsPath);
  releasePdfDocument(&platform->fileService.pdf);
  return 0;
}
