#pragma once
// The rules the camera panels decide by: typed intervals, readouts, the
// storage line, the stream to switch to and the recognised cameras, kept as
// plain functions so the flight-log viewer's panels and the tests share them.
#include "DroneLink/Drone.h"
#include "Foundation/String.h"

// ---- Typed numbers and intervals ---------------------------------------------------

// A typed number, 0 when the text is no number or not finite ("nan", "1e999").
f64 readTypedNumber(const String* text);
// The photo interval a camera takes: an interval above 0 but below the floor
// is raised to it, anything else not above 0 (NaN too) is 0.
f64 raiseIntervalToFloor(f64 seconds, f64 floor);
// The typed photo intervals of the NextVision (0.5 s to 10 s) and the
// Workswell (whole seconds, 1 s to 60 s) cameras; x as readTypedNumber gives it.
f64 nextVisionTypedInterval(f64 x);
f64 workswellTypedInterval(f64 x);

// ---- Readouts ----------------------------------------------------------------------

// "m:ss" of a recording time in milliseconds.
String recordingTimeText(u32 milliseconds);
// An integer count of megabytes (or mebibytes) of free bytes; 0 for none,
// negative or not-finite sizes.
i64 wholeUnitsOfBytes(f64 bytes, f64 unit);
// "@x" of a zoom level, truncated to one decimal; empty when not finite.
String zoomLevelText(f32 zoom);

// The MAVLink camera's storage state.
struct CameraStorage {
  u32 sdPresent;
  f32 sdFreeBytes;
  u32 usbPresent;
  f32 usbFreeBytes;
};
// The storage line: by the image destination (null when the camera's
// definition has none; 0 SD, 1 USB, else both) and what is present.
String cameraStorageLine(const CameraStorage* storage, const ParameterRecord* imageDestination);

// ---- Feed switching ----------------------------------------------------------------

enum : u32 { CameraSwitchAddressCapacity = 256 };

// The stream to switch to: the address after the current one among the
// camera slots' streams, or the first; only addresses an RTSP client may
// open count (a slot's text comes unauthenticated from the drone's link).
struct CameraSwitchTarget {
  u32 found;            // an address other than the current one
  u32 targetOnCamera;   // the target is the driven camera's own stream
  u32 currentOnCamera;  // the current stream is the driven camera's own
  u32 length;
  u8 address[CameraSwitchAddressCapacity];
};
// cameraIds: the driven camera's sender ids; modelCode 0 owns no slot.
CameraSwitchTarget chooseCameraSwitchTarget(const CameraSlotTable* slots, u16 cameraIds, u32 modelCode,
                                            const u8* current, i64 currentLength);

// ---- Camera configuration dialog ---------------------------------------------------

enum : u32 { RecognisedCameraCapacity = CameraDefinitionsPerDrone };

// The cameras the MAVLink camera driver recognised, each with its model code
// (0 none, 1 "α7R IV", 2 "ILX-LR1", 3 "WIRIS Pro", 4 "Boson", 5 "Sonix",
// 6 "Arducam") and its definition, and the camera mode (CAMERA_SETTINGS
// mode + 1: 1 photo, 2 video).
struct RecognisedCameras {
  u32 count;
  u32 modelCodes[RecognisedCameraCapacity];
  CameraDefinitionXml* definitions[RecognisedCameraCapacity];
  u32 cameraMode;
};
// The cameras of the drone's MAVLink gimbal, with the definitions loaded for them.
RecognisedCameras recognisedCamerasOfDrone(Drone* drone);

// The FPV camera's mounting options: 0 "Belly", 1 "Nose", 2 "Gimbal", 3 "Custom".
u32 fpvOrientationOption(f64 degrees);
// The value a chosen option asks for; previous is the option marked before.
f64 fpvOrientationValue(u32 chosen, u32 previous);

// The version notice of a Gremsy panel: c the camera's definition version, s
// the one carried, latest the update check's version text.
enum GremsyNoticeKind : u32 {
  GremsyNoticeNone = 0,
  GremsyNoticeOlder = 1,          // a navigation row
  GremsyNoticeNewerUnknown = 2,   // a label row: no answer from the update check yet
  GremsyNoticeNewerRelease = 3,   // a navigation row to the latest release
  GremsyNoticeNewerCurrent = 4,   // a label row: this is the latest release
};
GremsyNoticeKind gremsyVersionNotice(u16 camera, u16 carried, const String* latestVersion);
