#pragma once
// Records of higher subsystems that the settings block holds: the basemap
// settings of the maps and the controller input names of the settings screens.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

// One web-tile basemap (maps subsystem); the settings keep two of them whole.
struct BasemapRecord {
  u32 saveAs;  // 0 png, 1 jpg
  u8 maxZoom;
  u8 minZoom;
  u32 minZoomFallback;  // index into the fallback basemap names
  String url;
  String subfolder;
  String attribution;
  String extraHeader;
};

enum { BuiltInBasemapCount = 6 };
extern const BasemapRecord builtInBasemaps[BuiltInBasemapCount];

// Controller inputs that settings bind to actions, by name: 57 inputs, then
// the same 57 inverted.
enum { ControllerInputBaseCount = 57, ControllerInputCount = 114 };
// An id into controllerInputNames; an inverted input is its plain id + 57.
typedef i32 ControllerInput;
extern const char* const controllerInputNames[ControllerInputCount];
