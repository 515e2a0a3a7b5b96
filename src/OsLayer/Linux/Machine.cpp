#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Foundation/Formatter.h"
#include "Foundation/String.h"
#include "OsLayer/OsLayer.h"

// Reads a small text file whole into buffer (NUL-terminated); -1 on failure.
static i64 readSmallFile(const char* path, char* buffer, i64 capacity) {
  FILE* file = fopen(path, "re");
  if (!file) return -1;
  size_t n = fread(buffer, 1, (size_t)capacity - 1, file);
  fclose(file);
  buffer[n] = 0;
  return (i64)n;
}

static const char* homeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0]) return home;
  passwd* user = getpwuid(getuid());
  return user ? user->pw_dir : nullptr;
}

// The documents entry of the user's XDG folder list: a line
// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs.
static bool readXdgDocumentsFolder(const char* home, String* folder) {
  char path[4096];
  const char* config = getenv("XDG_CONFIG_HOME");
  int n = config && config[0] ? snprintf(path, sizeof path, "%s/user-dirs.dirs", config)
                              : snprintf(path, sizeof path, "%s/.config/user-dirs.dirs", home);
  if (n < 0 || (size_t)n >= sizeof path) return false;
  static char text[16384];
  if (readSmallFile(path, text, sizeof text) < 0) return false;
  const char* key = "XDG_DOCUMENTS_DIR=\"";
  for (char* line = text; line && *line;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    while (*line == ' ' || *line == '\t') ++line;
    if (strncmp(line, key, strlen(key)) == 0) {
      const char* value = line + strlen(key);
      const char* close = strrchr(value, '"');
      if (!close) return false;
      i64 length = close - value;
      String result = emptyString();
      if (strncmp(value, "$HOME", 5) == 0) {
        appendCString(&result, home);
        value += 5;
        length -= 5;
      } else if (value[0] != '/') {
        return false;
      }
      appendString(&result, stringFromBytes(value, length));
      // A list that names the home folder itself means the user has no
      // documents folder of their own; ~/Documents is used then.
      while (result.length > 1 && result.text[result.length - 1] == '/') result.text[--result.length] = 0;
      if (result.truncated || result.length == 0 || stringEqualsCString(result, home)) return false;
      *folder = result;
      return true;
    }
    line = end ? end + 1 : nullptr;
  }
  return false;
}

bool osGetDocumentsFolder(String* folder) {
  const char* home = homeFolder();
  if (!home || !home[0]) {
    *folder = emptyString();
    errno = ENOENT;
    return false;
  }
  String result;
  if (!readXdgDocumentsFolder(home, &result)) {
    result = stringFromCString(home);
    while (result.length > 1 && result.text[result.length - 1] == '/') result.text[--result.length] = 0;
    appendCString(&result, "/Documents");
    if (result.truncated) {
      *folder = stringFromCString(home);
      errno = ENAMETOOLONG;
      return false;
    }
  }
  *folder = result;
  // Many systems have no documents folder until something makes one; the
  // app folder inside it could not be created otherwise.
  struct stat info;
  if (stat(cString(result), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  return mkdir(cString(result), 0700) == 0;
}

bool osGetUserName(String* name) {
  passwd* user = getpwuid(getuid());
  if (!user || !user->pw_name) return false;
  *name = stringFromCString(user->pw_name);
  return true;
}

bool osGetComputerName(String* name) {
  char host[256];
  if (gethostname(host, sizeof host) != 0) return false;
  host[sizeof host - 1] = 0;
  *name = stringFromCString(host);
  return true;
}

// One line of firmware text from the kernel's DMI table, trailing line end
// cut; false when the table cannot be read.
static bool readDmiValue(const char* path, String* out) {
  char text[512];
  if (readSmallFile(path, text, sizeof text) < 0) return false;
  size_t length = strcspn(text, "\n");
  *out = stringFromUtf8Bytes((const u8*)text, (i64)length);
  return true;
}

void osGetBiosStrings(String* maker, String* product) {
  static const char* const makerPath = "/sys/class/dmi/id/sys_vendor";
  if (!readDmiValue(makerPath, maker)) formatCStr(maker, "Could not read @", makerPath);
  // The product names this device to relay peers, so a machine without a
  // readable DMI table (virtual machines, many ARM boards) is named by its
  // host name rather than by an error text.
  if (!readDmiValue("/sys/class/dmi/id/product_name", product) || product->length == 0) {
    *product = emptyString();
    osGetComputerName(product);
  }
}

// The value of KEY=value or KEY="value" in an os-release text.
static bool findOsReleaseValue(const char* text, const char* key, String* out) {
  size_t keyLength = strlen(key);
  for (const char* line = text; *line;) {
    const char* end = strchr(line, '\n');
    size_t length = end ? (size_t)(end - line) : strlen(line);
    if (length > keyLength && strncmp(line, key, keyLength) == 0 && line[keyLength] == '=') {
      const char* value = line + keyLength + 1;
      size_t valueLength = length - keyLength - 1;
      if (valueLength >= 2 && (value[0] == '"' || value[0] == '\'') && value[valueLength - 1] == value[0]) {
        ++value;
        valueLength -= 2;
      }
      *out = stringFromUtf8Bytes((const u8*)value, (i64)valueLength);
      return true;
    }
    if (!end) break;
    line = end + 1;
  }
  return false;
}

void osGetOsVersion(String* releaseId, String* version) {
  static char text[8192];
  if (readSmallFile("/etc/os-release", text, sizeof text) < 0 &&
      readSmallFile("/usr/lib/os-release", text, sizeof text) < 0) {
    *releaseId = makeString("Could not read /etc/os-release");
  } else if (!findOsReleaseValue(text, "PRETTY_NAME", releaseId) && !findOsReleaseValue(text, "NAME", releaseId)) {
    *releaseId = makeString("No PRETTY_NAME in /etc/os-release");
  }
  utsname names;
  if (uname(&names) != 0) {
    *version = makeString("uname() failed");
    return;
  }
  formatCStrCStr(version, "@ @", names.sysname, names.release);
}

i32 osGetDnsServerTexts(String* servers, i32 capacity) {
  static char text[16384];
  if (readSmallFile("/etc/resolv.conf", text, sizeof text) < 0) return 0;
  i32 count = 0;
  for (char* line = text; line && *line && count < capacity;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    while (*line == ' ' || *line == '\t') ++line;
    if (strncmp(line, "nameserver", 10) == 0 && (line[10] == ' ' || line[10] == '\t')) {
      char* value = line + 10;
      while (*value == ' ' || *value == '\t') ++value;
      size_t length = strcspn(value, " \t\r#;");
      // Only IPv4 servers: the record the start-up fills holds dotted texts.
      bool ipv4 = length > 0 && length < 16 && memchr(value, ':', length) == nullptr;
      if (ipv4) servers[count++] = stringFromBytes(value, (i64)length);
    }
    line = end ? end + 1 : nullptr;
  }
  return count;
}
