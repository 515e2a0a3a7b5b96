#pragma once
// The update check's reading of the maker's downloads page: the version of
// the last installer the page links to.
#include "Foundation/String.h"

enum : i64 {
  UpdateCheckSuccessIntervalMicroseconds = 86400000000,
  UpdateCheckFailureIntervalMicroseconds = 60000000,
  UpdateCheckMaxPageBytes = 10000000,
  UpdateCheckLinkCapacity = 1000,
};

// Every attribute value that begins with "http" is a link; a link whose file
// name is the product name, "_", a version and ".exe" sets latestVersion to
// that version, so the last such link wins. Left as it was when none counts.
void readLatestVersion(const u8* page, i64 size, String* latestVersion);
