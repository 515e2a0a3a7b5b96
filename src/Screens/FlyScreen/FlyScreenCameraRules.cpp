// The decisions of the camera panels: typed intervals, readouts, the storage
// line, the stream to switch to and the FPV mounting options.
#include "Screens/FlyScreen/FlyScreenCameraRules.h"

#include <cmath>
#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Cameras/MavlinkCamera.h"
#include "Platform/RtspUrl.h"

// Turns typed text, camera reports and stored stream addresses into the values and lines the
// camera panels show or act on, drawing nothing and keeping no state between calls. Typed
// intervals pass through two stages: unreadable or non-finite text becomes 0 here, and the limits
// below hand 0 on as no interval. Byte sizes go through wholeUnitsOfBytes before they are compared
// or printed. The recognised cameras hold pointers into the Drone, so that result must not outlive
// it.
f64 readTypedNumber(const String* text) {
  f64 x = parseStringAsDouble(*text, 0);
  return std::isfinite(x) ? x : 0;
}

f64 raiseIntervalToFloor(f64 seconds, f64 floor) {
  // Written as a negation because NaN fails every comparison: seconds <= 0 would let it through.
  if (!(seconds > 0)) return 0;
  return seconds < floor ? floor : seconds;
}

f64 nextVisionTypedInterval(f64 x) {
  if (!(x > 0)) return 0;
  if (x <= 0.5) return 0.5;
  return x <= 10 ? x : 10;
}

f64 workswellTypedInterval(f64 x) {
  // Compared before any integer conversion: a huge typed value must not
  // reach a cast it does not fit.
  if (!(x >= 1)) return 0;
  if (x > 60) return 60;
  // Cuts, does not round: 12.9 gives 12, and 75 has already become 60.
  return std::trunc(x);
}

String recordingTimeText(u32 milliseconds) {
  // Minutes do not roll over into hours: 125400 ms gives 2 and 125 - 120 = 5, so "2:05", and an
  // hour reads "60:00".
  u32 minutes = milliseconds / 60000;
  u32 seconds = milliseconds / 1000 - 60 * minutes;
  String text;
  formatIntInt(&text, seconds < 10 ? "@:0@" : "@:@", minutes, seconds);
  return text;
}

i64 wholeUnitsOfBytes(f64 bytes, f64 unit) {
  if (!(bytes > 0) || !(unit > 0)) return 0;
  f64 units = std::trunc(bytes) / unit;
  // Beyond any real card; keeps the conversion defined.
  if (!(units < 1e15)) return 1000000000000000;
  return (i64)units;
}

String zoomLevelText(f32 zoom) {
  String text = emptyString();
  f64 tenths = std::trunc((f64)zoom * 10);
  // The limit keeps the cast to i64 defined. The number is carried in tenths: 2.57 becomes 25.7,
  // then 25, shown as "2.5x".
  if (!std::isfinite(tenths) || std::fabs(tenths) > 1e15) return text;
  formatDec(&text, "@x", (i64)tenths, 1);
  return text;
}

namespace {

String megabytesText(f32 bytes, const char* pattern) {
  String text;
  formatInt(&text, pattern, wholeUnitsOfBytes(bytes, 1000000));
  return text;
}

}  // namespace

String cameraStorageLine(const CameraStorage* s, const ParameterRecord* destination) {
  if (!destination) {
    if (s->usbPresent) return megabytesText(s->usbFreeBytes, "@ MB USB");
    if (s->sdPresent) return megabytesText(s->sdFreeBytes, "@ MB SD");
    return makeString("No SD or USB");
  }
  f64 v = destination->currentValue;
  // A 0 with no receive time is not taken as the SD choice; it falls through to the lines for both
  // stores.
  if (v == 0 && destination->receiveTime != 0) {
    return s->sdPresent ? megabytesText(s->sdFreeBytes, "@ MB SD") : makeString("No SD");
  }
  if (v == 1) return s->usbPresent ? megabytesText(s->usbFreeBytes, "@ MB USB") : makeString("No USB");
  if (!s->sdPresent) return makeString(s->usbPresent ? "No SD" : "No SD or USB");
  if (!s->usbPresent) return makeString("No USB");
  // With both in use the smaller free space is shown, USB on a tie: 32 GB on SD and 8 GB on USB
  // give "8000 MB USB".
  if (wholeUnitsOfBytes(s->usbFreeBytes, 1) <= wholeUnitsOfBytes(s->sdFreeBytes, 1)) {
    return megabytesText(s->usbFreeBytes, "@ MB USB");
  }
  return megabytesText(s->sdFreeBytes, "@ MB SD");
}

// One pass with a wrap: the first usable address is taken, and meeting the current one makes the
// next usable address replace it. With A, B, C and B current, A is taken first and C replaces it;
// with C current, A stays.
CameraSwitchTarget chooseCameraSwitchTarget(const CameraSlotTable* slots, u16 cameraIds, u32 modelCode,
                                            const u8* current, i64 currentLength) {
  CameraSwitchTarget t = {};
  bool takeNext = true;
  for (u32 i = 0; i < CameraSlotCount; ++i) {
    const CameraSlot* slot = &slots->slots[i];
    const u8* address = cameraSlotStreamUri(slot);
    u32 length = slot->streamUriLength;
    if (!address || length == 0 || slot->streamUriOffset + length > (u32)StoredMessageCapacity) continue;
    if (!isAcceptableRtspUrl(address, length)) continue;
    bool onCamera = slot->senderIds == cameraIds && modelCode != 0;
    if (takeNext) {
      memcpy(t.address, address, length);
      t.length = length;
      t.targetOnCamera = onCamera;
      t.found = 1;
      takeNext = false;
    }
    if ((i64)length == currentLength && currentLength > 0 && memcmp(address, current, length) == 0) {
      t.currentOnCamera = onCamera;
      takeNext = true;
    }
  }
  // The current stream can have picked itself, as when it is the sole usable one. currentOnCamera
  // is kept, since it describes the current stream.
  if (t.found && (i64)t.length == currentLength && memcmp(t.address, current, t.length) == 0) {
    t.found = 0;
    t.length = 0;
    t.targetOnCamera = 0;
  }
  return t;
}

u32 fpvOrientationOption(f64 v) {
  if (v > -90.001 && v < -89.999) return 0;
  if (v > -0.001 && v < 0.001) return 1;
  if (v > 613840.909 && v < 613841.001) return 2;
  return 3;
}

f64 fpvOrientationValue(u32 chosen, u32 previous) {
  switch (chosen) {
    case 0: return -90;
    case 1: return 0;
    case 2: return 613841;
    // Just outside the strict bounds in fpvOrientationOption, so this value reads back as option 3
    // while the mounting hardly moves.
    default: return previous == 0 ? -90.001 : 0.001;
  }
}

GremsyNoticeKind gremsyVersionNotice(u16 camera, u16 carried, const String* latest) {
  if (camera == carried) return GremsyNoticeNone;
  if (camera < carried) return GremsyNoticeOlder;
  if (latest->length == 0) return GremsyNoticeNewerUnknown;
  return stringEqualsCString(*latest, "3.8.1") ? GremsyNoticeNewerCurrent : GremsyNoticeNewerRelease;
}

RecognisedCameras recognisedCamerasOfDrone(Drone* drone) {
  RecognisedCameras c = {};
  const GimbalCameraSet* set = &drone->mavlinkGimbal;
  for (i32 i = 0; i < set->cameraCount && i < GimbalCameraCapacity && c.count < RecognisedCameraCapacity; ++i) {
    const GimbalCameraEntry* e = &set->entries[i];
    if (e->kind < MavlinkCameraSonyA7r4 || e->kind > MavlinkCameraArducam) continue;
    // Numbered from 1: 1 means cameraDefinitions[0]. 0 or a number past the array gives a null
    // definition, but the camera is still listed.
    u32 d = e->definitionNumber;
    c.modelCodes[c.count] = (u32)e->kind;
    c.definitions[c.count] = d >= 1 && d <= CameraDefinitionsPerDrone ? &drone->cameraDefinitions[d - 1] : nullptr;
    c.count += 1;
  }
  c.cameraMode = set->cameraMode;
  return c;
}
