#pragma once
// Every file the system writes is written by the file thread from this queue.
// A producer hands over a path inside the app folder, its bytes and a mode;
// jobs that name the same path run in the order they were queued.
#include "Foundation/String.h"

struct SaveResult {
  u32 size;     // bytes to write
  u32 written;  // bytes written
  u32 status;   // a FileStatus; written last by the file thread
  i32 systemError;  // the system's code for a failed write (osFileErrorText), 0 otherwise
};

enum SaveMode : u32 {
  SaveModeOverwrite = 0,  // 0 bytes deletes the file
  SaveModeAppend = 1,
  SaveModeRename = 2,  // data holds the new file name
  // Diagnostics rewritten every second: replaced whole like an overwrite,
  // but not flushed to the disk first.
  SaveModeReplaceUnflushed = 3,
};

struct SaveJob {
  String path;
  const char* mimeType;
  u8* data;
  u64 sequence;
  u32 freeWhenDone;
  u32 mode;
  SaveResult result;
  SaveResult* callerResult;
  u32 allocatedSize;
};

enum { SaveJobCount = 1024 };

struct SaveQueue {
  u64 nextSequence;
  u64 occupied[SaveJobCount / 64];
  SaveJob jobs[SaveJobCount];
  // Set once a folder that cannot be written was told (file thread only).
  u32 unwritableFolderReported;
  // Set by the window thread while it holds bytes it will still queue at
  // quit (an open flight log): the file thread then waits for them.
  u32 finalJobsExpected;
  // Finished jobs whose caller waits on a result record (file thread only):
  // the window thread is woken for those, not for saves nobody reads back.
  u64 answeredJobs;
};

enum { SaveQueueQuitWaitMilliseconds = 2000 };

// Window thread. With freeWhenDone the file thread frees data (a page
// allocation) once the job has run; a full queue leaves it with the caller
// and reports "Too many open files" in callerResult. Answers 1 when the job
// was queued.
u32 queueFileSave(String* path, const char* mimeType, u8* data, u32 size, u32 allocatedSize, u32 freeWhenDone,
                  u32 mode, SaveQueue* queue, SaveResult* callerResult);
// Window thread: whether jobs will still come at quit; cleared once the last
// of them is queued.
void expectFinalSaveJobs(SaveQueue* queue, u32 expected);
// File thread, once the system stops running: waits (at most
// SaveQueueQuitWaitMilliseconds) for the jobs still expected and runs
// everything queued.
void finishSaveQueueAtQuit(SaveQueue* queue, const String* documentsPath);
// The status a producer polls (safe against the file thread's final write).
u32 saveResultStatus(const SaveResult* result);

// File thread: one job, and one pass over the queue.
void performFileSave(const String* documentsPath, String* path, const char* mimeType, u8* data, i32 size, u32 mode,
                     SaveResult* jobResult, SaveResult* callerResult);
// Answers how many jobs it ran.
u32 serviceSaveQueue(SaveQueue* queue, const String* documentsPath);

// The same path with every "\" turned into "/" (paths may be written either
// way by the system's producers).
String toSystemPath(String path);
// A path inside the app folder: relative, no "..", no empty text and no NUL.
bool isSafeRelativePath(const String& path);
// One file name: no separator, not "." or "..", not empty, no NUL.
bool isSafeFileName(const u8* name, i64 length);
