#pragma once
// PLACEHOLDER for HTTP(S) downloads and the update check's frame step until
// they land: the download table and the update check's members of the
// application, and their per-frame calls doing nothing. The download work
// replaces this file with its own headers.
#include "Foundation/String.h"
#include "Network/DnsClient.h"

struct Preferences;

struct DownloadRecord;

enum { DownloadConnectionCount = 3 };

struct DownloadTable {
  u64 occupied;
};

struct UpdateCheck {
  i64 nextUpdateCheckTime;  // program microseconds
  DownloadRecord* pendingDownload;
  String latestVersion;
};

inline void downloadFiles(DownloadTable*, DnsLookup*, Socket*, i32) {}
inline void runUpdateCheck(UpdateCheck*, DownloadTable*, const Preferences*, i64) {}
