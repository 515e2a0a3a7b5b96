// The video address a camera reports: whatever the bytes, the check answers,
// and what it takes is an rtsp URL of printable ASCII that fits the setting.
#include <stdlib.h>
#include <string.h>

#include "Foundation/String.h"
#include "Platform/RtspUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!isAcceptableRtspUrl(data, (i64)size)) return 0;
  if (size <= 7 || size > StringCapacity || strncasecmp((const char*)data, "rtsp://", 7) != 0) abort();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] <= 0x20 || data[i] >= 0x7F) abort();
  }
  return 0;
}
