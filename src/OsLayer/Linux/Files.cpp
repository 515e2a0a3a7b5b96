/*
 * Wraps POSIX file calls for reading through descriptors, replacing, appending, deleting, renaming
 * and listing. System errors are reduced to an OsFileError, while the finer reason is read from
 * errno, so ask for it on the failing thread before another call overwrites it. Both file writers
 * go through writeAll: replacing fills a temporary file and renames it over the target, appending
 * works in place and tries to cut a partial write off again. A handle from either open call stays
 * the caller's until the matching close.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/String.h"
#include "OsLayer/OsLayer.h"

// 369 years with 89 leap days are 134774 days, times 86400 seconds.
static const i64 SecondsFrom1601To1970 = 11644473600;

// EISDIR counts as a refusal, in line with the explicit folder checks below. Anything unlisted,
// such as a full disk, becomes OsFileOtherError.
static OsFileError fileErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OsFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return OsFileAccessDenied;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
    case EILSEQ: return OsFileBadPath;
    case EEXIST:
    case ENOTEMPTY: return OsFileExists;
    default: return OsFileOtherError;
  }
}

// The offset is added while the seconds are still signed, so times between 1601 and 1970 stay
// positive. 0 s and 1500000 ns give 11644473600001; the rest of the millisecond is dropped.
static u64 millisecondsSince1601(const struct timespec& t) {
  return (u64)(((i64)t.tv_sec + SecondsFrom1601To1970) * 1000 + t.tv_nsec / 1000000);
}

OsFileError osOpenFileForReading(const char* path, i32* handle) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fileErrorFromErrno(errno);
  struct stat info;
  // Opening a folder succeeds on this system; treat it as the refusal it is.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return OsFileAccessDenied;
  }
  *handle = fd;
  return OsFileOk;
}

bool osGetFileSize(i32 handle, u64* size) {
  struct stat info;
  if (fstat(handle, &info) != 0) return false;
  *size = (u64)info.st_size;
  return true;
}

bool osGetFileWriteTime(i32 handle, u64* millisecondsSince1601Utc) {
  struct stat info;
  if (fstat(handle, &info) != 0) return false;
  *millisecondsSince1601Utc = millisecondsSince1601(info.st_mtim);
  return true;
}

// Repeats because read may return less than asked. A count below size means the end was reached:
// 100 bytes asked of a 60-byte file give 60. An error gives -1 even if earlier rounds already
// filled part of the buffer.
i64 osReadFile(i32 handle, void* buffer, u64 size) {
  u64 done = 0;
  while (done < size) {
    ssize_t n = read(handle, (u8*)buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += (u64)n;
  }
  return (i64)done;
}

void osCloseFile(i32 handle) { close(handle); }

OsFileError osCreateDirectory(const char* path) {
  if (mkdir(path, 0700) == 0) return OsFileOk;
  return fileErrorFromErrno(errno);
}

// Keeps *written current after each round, also when it fails, because osAppendToFile needs the
// partial count to undo its write.
static bool writeAll(int fd, const void* data, u64 size, u64* written) {
  *written = 0;
  while (*written < size) {
    ssize_t n = write(fd, (const u8*)data + *written, size - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    *written += (u64)n;
  }
  return true;
}

// Flushes the folder that holds path, so that a rename inside it survives a
// power loss as well as a crash.
static void syncParentFolder(const char* path) {
  char folder[PATH_MAX];
  size_t length = strlen(path);
  if (length >= sizeof folder) return;
  memcpy(folder, path, length + 1);
  char* slash = strrchr(folder, '/');
  if (!slash) return;
  // For "/name" the slash is the root folder itself and must stay; "/a/b" becomes "/a".
  if (slash == folder) slash[1] = 0;
  else *slash = 0;
  // Failures from here on are not reported: the rename has already happened.
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Until the rename, path keeps its old content, so a failed save loses nothing. The temporary name
// depends on path alone, so two calls for one path must not overlap. *written stays 0 unless the
// whole replacement succeeds.
OsFileError osReplaceFile(const char* path, const void* data, u64 size, u64* written, bool flushToDisk) {
  *written = 0;
  // The temporary file lies beside the target ("folder/.name.saving") so the
  // final rename never crosses file systems.
  char temporary[PATH_MAX];
  const char* slash = strrchr(path, '/');
  // The length includes the slash: "a/b.txt" gives 2 and "a/.b.txt.saving", a bare "b.txt" gives 0
  // and ".b.txt.saving".
  size_t folderLength = slash ? (size_t)(slash - path + 1) : 0;
  int n = snprintf(temporary, sizeof temporary, "%.*s.%s.saving", (int)folderLength, path, path + folderLength);
  if (n < 0 || (size_t)n >= sizeof temporary) {
    errno = ENAMETOOLONG;
    return OsFileBadPath;
  }
  struct stat target;
  // Refuses a folder before anything is written; errno is set by hand since stat succeeded.
  if (stat(path, &target) == 0 && S_ISDIR(target.st_mode)) {
    errno = EISDIR;
    return OsFileAccessDenied;
  }
  // O_TRUNC clears what an interrupted save left behind, and O_NOFOLLOW refuses a symbolic link at
  // the temporary name.
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fileErrorFromErrno(errno);
  u64 count = 0;
  // The data must reach the disk before the rename, or a power loss could leave the new name on
  // incomplete content.
  bool ok = writeAll(fd, data, size, &count) && (!flushToDisk || fsync(fd) == 0);
  // Some file systems report a delayed write error only at close.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    // The reason stays the write's, not the clean-up's.
    int reason = errno;
    unlink(temporary);
    errno = reason;
    return OsFileWriteFailed;
  }
  if (rename(temporary, path) != 0) {
    int reason = errno;
    unlink(temporary);
    errno = reason;
    return fileErrorFromErrno(reason);
  }
  if (flushToDisk) syncParentFolder(path);
  *written = count;
  return OsFileOk;
}

// If 300 of 500 bytes reach a 1000-byte file, it is cut back to 1000 and *written becomes 0. When
// the cut fails, *written stays 300, telling the caller what remains in the file.
OsFileError osAppendToFile(const char* path, const void* data, u64 size, u64* written) {
  *written = 0;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fileErrorFromErrno(errno);
  struct stat info;
  bool sized = fstat(fd, &info) == 0;
  if (sized && S_ISDIR(info.st_mode)) {
    close(fd);
    return OsFileAccessDenied;
  }
  bool ok = writeAll(fd, data, size, written);
  // Saved here because ftruncate and close may change errno.
  int reason = errno;
  // Only the file thread appends, so the file ended where this write began.
  if (!ok && *written > 0 && sized && ftruncate(fd, info.st_size) == 0) *written = 0;
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  errno = reason;
  return ok ? OsFileOk : OsFileWriteFailed;
}

i32 osLastFileErrorCode() { return errno; }

void osFileErrorText(i32 code, String* text) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be buffer.
  const char* reason = strerror_r(code, buffer, sizeof buffer);
  *text = stringFromCString(reason);
}

void osLastFileErrorText(String* text) { osFileErrorText(errno, text); }

// Best effort: an error other than an interruption drops the rest of the text.
void osWriteStandardError(const char* text, i64 length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, (size_t)length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= n;
  }
}

OsFileError osDeleteFile(const char* path) {
  if (unlink(path) == 0) return OsFileOk;
  return fileErrorFromErrno(errno);
}

// The kernel checks for newPath and renames in one step, so no file can appear in between; an
// existing one gives OsFileExists.
OsFileError osRenameFileNoReplace(const char* oldPath, const char* newPath) {
  if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return OsFileOk;
  return fileErrorFromErrno(errno);
}


OsFileError osOpenDirectory(const char* path, void** handle) {
  DIR* directory = opendir(path);
  if (!directory) return fileErrorFromErrno(errno);
  *handle = directory;
  return OsFileOk;
}

// False means the end or a read error alike. The entries "." and ".." are delivered too.
bool osReadDirectory(void* handle, OsDirectoryEntry* entry) {
  DIR* directory = (DIR*)handle;
  dirent* found = readdir(directory);
  if (!found) return false;
  // Zeroing ends the name, cut to leave the last byte free, and leaves size and time at 0 if the
  // lookup below fails.
  memset(entry, 0, sizeof *entry);
  size_t length = strlen(found->d_name);
  if (length > sizeof entry->name - 1) length = sizeof entry->name - 1;
  memcpy(entry->name, found->d_name, length);
  struct stat info;
  // Follows links, so a link to a folder counts as a folder. A dangling link fails here and is
  // listed as a file of size 0.
  if (fstatat(dirfd(directory), found->d_name, &info, 0) == 0) {
    entry->isDirectory = S_ISDIR(info.st_mode) ? 1 : 0;
    entry->size = entry->isDirectory ? 0 : (u64)info.st_size;
    entry->lastWriteTime = millisecondsSince1601(info.st_mtim);
  } else {
    entry->isDirectory = found->d_type == DT_DIR ? 1 : 0;
  }
  entry->isFile = entry->isDirectory ? 0 : 1;
  return true;
}

void osCloseDirectory(void* handle) { closedir((DIR*)handle); }
