#pragma once
// The head-up display over the live video: compass labels on the horizon, a
// pitch ladder of rings every 20 degrees, the indicator of the vehicle's nose
// relative to the camera and the block of warning and hint text; touches and
// the wheel on the video become gimbal and zoom demands.
#include "Foundation/ByteWriter.h"
#include "Foundation/Quaternion.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/UiState.h"

struct Preferences;

// Kept by the caller between frames, zero at start.
struct HudState {
  u32 pinchActive;       // a pinch was handled in the last call
  f64 pinchStartTangent; // the view's vertical half-angle tangent when the pinch began
  i64 lastWheelTime;     // program microseconds of the last wheel zoom step
};
static_assert(sizeof(HudState) == 24);

// Where one camera's picture lies in the video and how wide it sees.
struct CameraView {
  f64 tanHalfHorizontal;
  f64 tanHalfVertical;
  f32 left, right, bottom, top;  // fractions of the video rectangle
  u8 attitudeIndex;              // the GimbalAttitude that orients it
  u8 viewId;
};
static_assert(sizeof(CameraView) == 40);

// A camera's orientation in east-north-up: it looks along its +y, +z is its up.
struct GimbalAttitude {
  Quaternion orientation;
  f64 yawFromNose;     // radians, camera relative to the vehicle's nose
  u32 manualControl;   // steered by hand this frame
};
static_assert(sizeof(GimbalAttitude) == 48);

enum : i32 { HudCameraViewCount = 3, HudGimbalAttitudeCount = 3 };

// The video's default view: 25.5 degrees each side, a 1440 x 960 picture in
// the middle of the frame, oriented by attitude 0.
CameraView makeDefaultCameraView();

// A point of the NextVision picture to track, in 1280 x 720 pixels from the
// top left.
struct TrackPointRequest {
  u32 pending;
  f32 x, y;
};

// What the HUD reads of the drone, and the demands it writes back for the
// drone's per-frame control (which clears them after use).
struct HudDroneState {
  CameraView views[HudCameraViewCount];
  GimbalAttitude attitudes[HudGimbalAttitudeCount];
  u32 cameraDeviceKind;  // 2: the NextVision gimbal camera
  f32 vehicleYaw;        // radians, ATTITUDE
  u32 positionRequest;   // a gimbal recentre or stored position is pending
  // Demands, read and written.
  f32 pitchRateDemand;
  f32 yawRateDemand;
  u32 zoomRequestActive;
  f64 zoomDemand;  // the wanted tangent of half the vertical field of view
  TrackPointRequest trackPoint;
};

// One placed label of the compass or the ladder.
struct HudLabel {
  const char* text;
  DrawPoint point;
  Anchor anchor;  // centred on the point, or on its top, bottom, right or left edge
};

// The picture's geometry in the video rectangle and the camera's frame.
struct HudGeometry {
  u32 valid;  // 0: tangents not finite and positive, or no usable attitude
  f64 tanH, tanV;
  DrawRect labelRect;
  f64 centreX, centreY;
  f64 focal;  // pixels per unit of tangent
  f64 worldToCamera[9];  // column-major, as the rotation matrix of the conjugate attitude
  Vector3 forward;       // the camera's forward in east-north-up
  Vector3 up;
};

// The geometry of a view in the video rectangle with an attitude; not valid
// for tangents that are not finite and positive, or a quaternion of zero or
// non-finite length.
HudGeometry makeHudGeometry(const CameraView* view, const GimbalAttitude* attitude, DrawRect videoRect);
// The 16 labels' places; returns how many have a place (those come first, in
// table order).
i32 placeHudLabels(const HudGeometry* geometry, HudLabel labels[16]);

enum : i32 { HudRingSegmentLimit = 200, HudIndicatorSegmentLimit = 24 };

struct HudSegment {
  f32 x0, y0, x1, y1;
};
// The visible ring segments, at most 200, in ring order.
i32 collectHudRingSegments(const HudGeometry* geometry, HudSegment out[HudRingSegmentLimit]);
// The nose indicator, none when the camera looks within the margin of the nose.
i32 collectHudIndicatorSegments(const HudGeometry* geometry, const GimbalAttitude* attitude, f32 vehicleYaw,
                                HudSegment out[HudIndicatorSegmentLimit]);

// Draws the HUD into the user-interface batches at the depth, cut to the video
// rectangle. size is the frame's line height; wheelSteps the wheel notches of
// the frame (positive away from the user); text, when not null and not
// empty, is drawn bottom-centred first of all. Returns non-zero for a tap on
// the video that no track-point request took, unless a pinch ran last frame.
u32 drawHud(HudState* state, DrawRect videoRect, f32 depth, u8 viewId, f32 size, i64 wheelSteps,
            HudDroneState* drone, const ByteWriter* text, const Preferences* preferences, UiState* ui,
            RendererInterface* renderer, i64 now);

struct Drone;
// What the HUD reads of the drone as its drivers keep it today: the default
// view oriented by the gimbal's reported attitude (all zero while unknown,
// which draws the text alone), the stick rates and a pending gimbal request
// as the demands and the manual-control flag, the device kind and the
// vehicle's yaw. The zoom demand starts at the view's own tangent.
HudDroneState readHudDroneState(const Drone* drone);
// The demands the HUD wrote, back into the drone's gimbal requests: the
// rates and the zoom request. The wanted tangent and the track point stay in
// the HUD's record until the camera drivers take them.
void applyHudDemands(const HudDroneState* hud, Drone* drone);
