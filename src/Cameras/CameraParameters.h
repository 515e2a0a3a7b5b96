#pragma once
// The parameters of a loaded camera definition: their values from the
// camera's PARAM_EXT_VALUE, the options they offer now (exclusions and
// ranges), their display text, the exposure and aperture steps of the bound
// inputs, the per-frame reads and writes, and the settings rows.
#include "Cameras/CameraDefinition.h"
#include "DroneLink/MavlinkDevice.h"

struct MavlinkFrame;
struct UiState;
struct RendererInterface;
struct TextInputState;
struct PanZoomView;

enum { CameraPanelOptionLimit = 80 };

// What the settings rows draw with, and the edits in progress.
struct CameraPanelState {
  UiState* ui;
  RendererInterface* renderer;
  TextInputState* input;
  PanZoomView* view;  // the scroll menu the rows go in
  String entry;       // the number being typed
  i32 selected;       // the option being chosen
  String names[CameraPanelOptionLimit];
};

// "PARAM_" and the index with at least four digits, zero-filled to 16 bytes.
void makeIndexedParamId(i32 index, u8 out[ParameterNameLength]);
// A PARAM_EXT_VALUE into the definition's own record when it lists the name,
// else into the store; device keys the store's entries.
void routeParamExtValue(CameraDefinitionXml* d, ParameterStore* store, const MavlinkFrame* frame, i64 now,
                        const MavlinkDevice* device);
// The options that apply now; all zero when the parameter is hidden.
ParameterOptions getCameraParameterOption(CameraDefinitionXml* d, i32 parameter, i64 now);
struct CameraParameterValueText {
  String text;
  i32 position;  // within the given options, -1 when none
};
CameraParameterValueText getCameraParameterValueText(CameraDefinitionXml* d, i32 parameter,
                                                     const ParameterOptions* options, i64 now);
// The option text of the first parameter whose description is exactly this text.
String findCameraParameterDisplayValue(CameraDefinitionXml* d, const char* description, i64 now);
// direction 1: the next option; 0: the previous one.
void stepExposureCompensation(CameraDefinitionXml* d, i64 now, u32 direction);
void stepAperture(CameraDefinitionXml* d, i64 now, u32 direction);
// An option's name from the pool, decoded code point by code point (a
// malformed sequence ends it).
String cameraOptionText(const CameraDefinitionXml* d, i32 option);
// A typed number for a parameter without options: the default when it is no
// number, clamped to the range.
f64 cameraParameterEntryValue(const String* typed, const ParameterOptions* options);
// Once per frame per loaded definition.
void refreshCameraParameters(CameraDefinitionXml* d, const MavlinkDevice* link, ParameterStore* store, i64 now);
// The picker's item width for these names: the widest in font units over the line height.
f32 cameraPickerItemWidth(const RendererInterface* renderer, const String* names, i32 count);
