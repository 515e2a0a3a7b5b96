#pragma once
// The update check: the maker's downloads page is fetched at start, then a
// day after a success and a minute after a failure; the version of the last
// installer it links to is what the Main Screen compares with its own.
#include "Network/DownloadTable.h"

enum : i64 {
  UpdateCheckSuccessIntervalMicroseconds = 86400000000,
  UpdateCheckFailureIntervalMicroseconds = 60000000,
  UpdateCheckMaxPageBytes = 10000000,
  UpdateCheckLinkCapacity = 1000,
};

struct UpdateCheck {
  i64 nextUpdateCheckTime;  // program microseconds; 0 checks in the first frame
  DownloadSlot* pendingDownload;
  String latestVersion;  // empty until an installer link is found
};

// Every frame. makerWebServer is the setting: while it is empty no check runs.
void runUpdateCheck(UpdateCheck* check, DownloadTable* downloads, const String& makerWebServer, i64 now);

// The host part of the setting (it may carry a port), for the DNS lookup that
// keeps the server's address.
String makerWebServerHost(const String& makerWebServer);

// Every attribute value that begins with "http" is a link; a link whose file
// name is the product name, "_", a version and ".exe" sets latestVersion to
// that version, so the last such link wins. Left as it was when none counts.
void readLatestVersion(const u8* page, i64 size, String* latestVersion);
