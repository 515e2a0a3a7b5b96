// Connection records as a hand-edited settings file or any bytes leave them:
// enums out of range, texts that claim more than a String holds, any
// address. Both descriptions answer a String within its capacity.
#include <stdlib.h>

#include "FuzzInput.h"
#include "App/ConnectionPresets.h"

static void checkText(const String& s) {
  if (s.length > StringCapacity) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  FuzzByteSource in = {data, size, 0};
  MavlinkConnectionSettings mavlink;
  VideoStreamConnectionSettings video;
  AddressRecord gateway;
  in.take(&mavlink, sizeof mavlink);
  in.take(&video, sizeof video);
  in.take(&gateway, sizeof gateway);
  checkText(describeMavlinkConnection(mavlink, gateway));
  checkText(describeVideoStreamConnection(video, gateway));
  return 0;
}
