/*
 * Carries file writes from the window thread to the file thread through a fixed table of job
 * slots. Queueing fills a free slot, publishes its occupancy bit and rings the file thread, whose
 * service pass sorts the waiting jobs by sequence and runs them one by one. A job's status goes
 * from 0 (waiting) to 1 (running) to a final value of 2 or more. Only the window thread sets or
 * clears occupancy bits, and it reclaims finished slots on its next queueing call.
 */
#include "Platform/SaveQueue.h"

#include <stdlib.h>
#include <string.h>

#include "Foundation/BitSet.h"
#include "Foundation/DateTime.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "OsLayer/PageAllocation.h"

String toSystemPath(String path) {
  for (i64 i = 0; i < path.length; ++i) {
    if (path.text[i] == '\\') path.text[i] = '/';
  }
  return path;
}

// The length test comes first because the byte tests below read the name. Only the exact names "."
// and ".." are refused; "..." and ".profile" pass.
bool isSafeFileName(const u8* name, i64 length) {
  if (length <= 0) return false;
  if (memchr(name, 0, (size_t)length) || memchr(name, '/', (size_t)length) || memchr(name, '\\', (size_t)length)) {
    return false;
  }
  if (length == 1 && name[0] == '.') return false;
  if (length == 2 && name[0] == '.' && name[1] == '.') return false;
  return true;
}

bool isSafeRelativePath(const String& path) {
  if (path.length == 0 || path.truncated) return false;
  if (path.text[0] == '/' || path.text[0] == '\\') return false;
  if (memchr(path.text, 0, path.length)) return false;
  i64 start = 0;
  // Runs one step past the last byte so that the final component is checked too: in "a/.." the
  // ".." is seen at i = 4. Both separators count, and empty components pass, since the save skips
  // them.
  for (i64 i = 0; i <= path.length; ++i) {
    if (i == path.length || path.text[i] == '/' || path.text[i] == '\\') {
      i64 length = i - start;
      if (length == 2 && path.text[start] == '.' && path.text[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

// Clear this only after the last queueFileSave call: the release pairs with the acquire in
// finishSaveQueueAtQuit, which then makes its last pass.
void expectFinalSaveJobs(SaveQueue* queue, u32 expected) {
  __atomic_store_n(&queue->finalJobsExpected, expected ? 1u : 0u, __ATOMIC_RELEASE);
}

void finishSaveQueueAtQuit(SaveQueue* queue, const String* documentsPath) {
  // The clock counts microseconds, so 2000 ms becomes 2,000,000. The deadline is tested only
  // between passes, so a long write can run beyond it.
  i64 deadline = getMicrosecondsSinceStart() + (i64)SaveQueueQuitWaitMilliseconds * 1000;
  while (__atomic_load_n(&queue->finalJobsExpected, __ATOMIC_ACQUIRE) && getMicrosecondsSinceStart() < deadline) {
    serviceSaveQueue(queue, documentsPath);
    osSleepMilliseconds(1);
  }
  // The release above makes every job queued before it visible here.
  serviceSaveQueue(queue, documentsPath);
}

u32 saveResultStatus(const SaveResult* result) { return __atomic_load_n(&result->status, __ATOMIC_ACQUIRE); }

static void startResult(SaveResult* result, u32 size) {
  if (!result) return;
  result->size = size;
  result->written = 0;
  result->systemError = 0;
  storeStatus(&result->status, 0);
}

// Puts one job in the table without waiting for the disk. The path is copied into the slot but
// data is kept as a pointer, so the bytes must stay valid and unchanged until the job has
// finished.
u32 queueFileSave(String* path, const char* mimeType, u8* data, u32 size, u32 allocatedSize, u32 freeWhenDone,
                  u32 mode, SaveQueue* queue, SaveResult* callerResult) {
  // Finished jobs keep their results until this call gives their slots back.
  for (u64 w = 0; w < SaveJobCount / 64; ++w) {
    u64 word = __atomic_load_n(&queue->occupied[w], __ATOMIC_RELAXED);
    while (word) {
      u64 index = w * 64 + (u64)__builtin_ctzll(word);
      word &= word - 1;
      // Statuses 0 and 1 are jobs the file thread still needs, so their slots stay occupied.
      if (saveResultStatus(&queue->jobs[index].result) >= 2) {
        __atomic_fetch_and(&queue->occupied[w], ~((u64)1 << (index % 64)), __ATOMIC_RELEASE);
      }
    }
  }
  // Only this thread changes the occupancy words, so it may read them plainly.
  i32 free = findFirstClearBit(queue->occupied, SaveJobCount / 64);
  // With all slots in use nothing is queued and data is not touched. The caller's record gets a
  // final status at once, so a producer polling it does not wait for a job that will never run.
  if (free < 0) {
    if (callerResult) {
      callerResult->size = size;
      callerResult->written = 0;
      callerResult->systemError = 0;
      storeStatus(&callerResult->status, 5);
    }
    return 0;
  }
  SaveJob* job = &queue->jobs[free];
  job->path = *path;
  job->mimeType = mimeType;
  job->data = data;
  // Slot numbers do not show age: a job put in a freed slot 3 can be newer than the one in slot 7.
  // The sequence keeps the order.
  job->sequence = queue->nextSequence++;
  job->freeWhenDone = freeWhenDone;
  job->mode = mode;
  job->result.size = size;
  job->result.written = 0;
  job->callerResult = callerResult;
  job->allocatedSize = allocatedSize;
  // Both results are reset before the slot is published; done later, the reset could wipe out a
  // final status the file thread had already stored.
  startResult(callerResult, size);
  storeStatus(&job->result.status, 0);
  // The release makes the filled slot visible to the file thread's acquiring load of this word, so
  // it must follow every field above.
  __atomic_fetch_or(&queue->occupied[free / 64], (u64)1 << (free % 64), __ATOMIC_RELEASE);
  osRingBell(&fileThreadBell);
  return 1;
}

// Stores each status after the other fields of its record, so that a reader who sees a final
// status also sees the byte count and error. The job's own status goes last of all, because it
// lets the window thread reuse the slot.
static void finishResults(SaveResult* jobResult, SaveResult* callerResult, u32 status, u32 written,
                          i32 systemError = 0) {
  jobResult->written = written;
  jobResult->systemError = systemError;
  if (callerResult) {
    callerResult->written = written;
    callerResult->systemError = systemError;
    storeStatus(&callerResult->status, status);
  }
  storeStatus(&jobResult->status, status);
}

// One job. A folder that cannot be made, or a file that cannot be written
// into its folder, is told once per run through reported (null: not told).
static void saveOneJob(const String* documentsPath, String* path, u8* data, i32 size, u32 mode,
                       SaveResult* jobResult, SaveResult* callerResult, u32* reported) {
  jobResult->size = (u32)size;
  jobResult->written = 0;
  if (callerResult) {
    callerResult->size = (u32)size;
    callerResult->written = 0;
  }
  // Zero bytes delete only in overwrite mode; in the append and unflushed modes they remain a
  // write of nothing.
  bool isDelete = size == 0 && mode == SaveModeOverwrite;
  bool replaces = mode == SaveModeOverwrite || mode == SaveModeReplaceUnflushed;
  // Deletes and renames work on files that should already exist, so they make no folders on the
  // way.
  bool creates = !isDelete && mode != SaveModeRename;
  if (!documentsPath || documentsPath->length == 0) {
    return finishResults(jobResult, callerResult, FileStatusNoDocumentsDirectory, 0);
  }
  String relative = toSystemPath(*path);
  // Every save stays inside the app folder.
  if (!isSafeRelativePath(relative)) return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);

  String folder = *documentsPath;
  appendCString(&folder, "/Sorvane");
  if (folder.truncated) return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);
  if (creates) {
    OsFileError error = osCreateDirectory(cString(folder));
    if (error != OsFileOk && error != OsFileExists) {
      reportUnwritableFolder(reported, folder, FileStatusCantCreateAppFolder);
      return finishResults(jobResult, callerResult, FileStatusCantCreateAppFolder, 0);
    }
  }
  // Folder components, then the file name.
  i64 start = 0;
  // Builds the folder one component at a time, making each level before the next: "a/b/c.txt"
  // makes "a", then "a/b", and leaves start at 4, where the file name begins. An existing folder
  // is no error, and the empty part in "a//b" is skipped.
  for (i64 i = 0; i < relative.length; ++i) {
    if (relative.text[i] != '/') continue;
    if (i > start) {
      appendCString(&folder, "/");
      appendString(&folder, stringFromBytes(relative.text + start, i - start));
      if (folder.truncated) return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);
      if (creates) {
        OsFileError error = osCreateDirectory(cString(folder));
        if (error != OsFileOk && error != OsFileExists) {
          reportUnwritableFolder(reported, folder, FileStatusCantCreateSubFolder);
          return finishResults(jobResult, callerResult, FileStatusCantCreateSubFolder, 0);
        }
      }
    }
    start = i + 1;
  }
  // A path that ends in a separator, such as "logs/", leaves no file name.
  if (start >= relative.length) return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);
  String full = folder;
  appendCString(&full, "/");
  appendString(&full, stringFromBytes(relative.text + start, relative.length - start));
  if (full.truncated) return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);

  if (mode == SaveModeRename) {
    // The new name is one file name in the same folder, never a path.
    if (size < 0 || !data || !isSafeFileName(data, size)) {
      return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);
    }
    String target = folder;
    appendCString(&target, "/");
    appendString(&target, stringFromBytes(data, size));
    if (target.truncated) return finishResults(jobResult, callerResult, FileStatusBadPathSyntax, 0);
    // An existing file under the new name makes the rename fail instead of being overwritten.
    OsFileError error = osRenameFileNoReplace(cString(full), cString(target));
    return finishResults(jobResult, callerResult, statusFromOsError(error), 0);
  }
  if (isDelete) {
    return finishResults(jobResult, callerResult, statusFromOsError(osDeleteFile(cString(full))), 0);
  }
  u64 written = 0;
  OsFileError error = replaces ? osReplaceFile(cString(full), data, (u64)size, &written, mode == SaveModeOverwrite)
                               : osAppendToFile(cString(full), data, (u64)size, &written);
  FileStatus status = statusFromOsError(error);
  i32 systemError = error != OsFileOk ? osLastFileErrorCode() : 0;
  if (error != OsFileOk) reportUnwritableFolder(reported, full, status);
  finishResults(jobResult, callerResult, status, (u32)written, systemError);
}

void performFileSave(const String* documentsPath, String* path, const char*, u8* data, i32 size, u32 mode,
                     SaveResult* jobResult, SaveResult* callerResult) {
  saveOneJob(documentsPath, path, data, size, mode, jobResult, callerResult, nullptr);
}

// Compares instead of subtracting, since a 64-bit difference may not fit the int that qsort
// expects.
static int compareBySequence(const void* a, const void* b) {
  u64 x = (*(SaveJob* const*)a)->sequence;
  u64 y = (*(SaveJob* const*)b)->sequence;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Runs the jobs found waiting at the start of the pass; those queued later wait for the next one.
// The answer counts failed jobs too.
u32 serviceSaveQueue(SaveQueue* queue, const String* documentsPath) {
  // Pending jobs in queue order: a job runs only after every earlier job of
  // its path has finished, and running them in sequence order gives exactly
  // that within one pass.
  SaveJob* pending[SaveJobCount];
  i32 count = 0;
  for (u64 w = 0; w < SaveJobCount / 64; ++w) {
    u64 word = __atomic_load_n(&queue->occupied[w], __ATOMIC_ACQUIRE);
    while (word) {
      u64 index = w * 64 + (u64)__builtin_ctzll(word);
      word &= word - 1;
      u32 status = 0;
      if (!claimStableRecord(queue->occupied, index, &queue->jobs[index].result.status, &status)) continue;
      if (status == 0) pending[count++] = &queue->jobs[index];
    }
  }
  if (count > 1) qsort(pending, (size_t)count, sizeof pending[0], compareBySequence);
  for (i32 i = 0; i < count; ++i) {
    SaveJob* job = pending[i];
    // Once the final status is out the window thread may reuse the slot, so
    // what the release needs is taken first.
    u8* data = job->data;
    u32 freeWhenDone = job->freeWhenDone;
    if (job->callerResult) queue->answeredJobs += 1;
    storeStatus(&job->result.status, 1);
    // The save takes a signed size, so anything above 0x7FFFFFFF becomes -1 here and is finished
    // as too large without touching the disk.
    i32 size = job->result.size > 0x7FFFFFFF ? -1 : (i32)job->result.size;
    if (size < 0) {
      finishResults(&job->result, job->callerResult, FileStatusTooLarge, 0);
    } else {
      saveOneJob(documentsPath, &job->path, job->data, size, job->mode, &job->result, job->callerResult,
                 &queue->unwritableFolderReported);
    }
    // Runs after failures as well, because ownership of the pages passed to the queue when the job
    // was accepted. It uses the copies taken above, as the slot may already hold another job.
    if (freeWhenDone) freePages(data);
  }
  return (u32)count;
}
