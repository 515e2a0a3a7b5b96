// The file service and page calls that the settings file, the App Cache and
// the flight logger make around their readers and writers. Their fuzz targets
// drive only the readers, writers and the replay, so nothing here is ever
// asked to read or save a file.
#include <stdlib.h>

#include "Platform/FileService.h"
#include "Platform/KeptAside.h"
#include "OsLayer/OsLayer.h"
#include "Platform/SaveQueue.h"
#include "Platform/StateBlock.h"


FileRequest* requestFile(String, u64, u32, FileRequestTable* table) { return &table->sharedFailure; }
FileRequest* requestFilePrefix(String, u64, FileRequestTable* table) { return &table->sharedFailure; }
KeptAsideProgress keepFileAside(KeptAside*, String, SaveQueue*) { return KeptAsideStuck; }
u32 fileRequestStatus(const FileRequest* request) { return request->status; }
void releaseFileRequest(FileRequest*, FileRequestTable*) {}
String fileResultToString(u32) { return emptyString(); }
void storeStatus(u32* status, u32 value) { *status = value; }
u32 queueFileSave(String*, const char*, u8*, u32, u32, u32, u32, SaveQueue*, SaveResult* callerResult) {
  if (callerResult) callerResult->status = FileStatusTooManyOpenFiles;
  return 0;
}
void expectFinalSaveJobs(SaveQueue*, u32) {}
u32 saveResultStatus(const SaveResult* result) { return result->status; }
void osWriteStandardError(const char*, i64) {}
void osFileErrorText(i32, String* text) { *text = emptyString(); }
