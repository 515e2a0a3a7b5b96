#pragma once
// The application update's own computations between its calls into the
// subsystems: full screen on F11, the interface metrics, the Wi-Fi gateway in
// the connection addresses that follow it, the RTSP address the cameras
// report, the map framing, the decision to log, and the expiry of old drops.
#include "Foundation/AddressRecord.h"
#include "Foundation/GeoCoordinates.h"
#include "KmzEditor/DronePosition.h"

struct Application;
struct Platform;
struct Preferences;
struct Drone;
struct VehicleState;
struct DrawRect;
struct AurexDropLocations;
struct RozavazeVozoRadurorer;
struct MavlinkConnectionPreset;
struct VideoStreamConnectionPreset;

// Pixels; every screen and widget sizes itself from these.
struct UiMetrics {
  f32 textSize;
  f32 lineHeight;
  f32 margin;
  f32 rowHeight;
  f32 doubleRowHeight;
};

// What the map framing found; the three source flags stay set once a source
// has contributed.
struct MapFrameFlags {
  u32 frameValid;
  u32 droneInFrame;
  u32 waypointsInFrame;
  u32 transectInFrame;
  // The Fly Screen centred its map on the drone once this run.
  u32 flyScreenFramed;
};

void toggleFullScreenOnF11(Platform* platform);
UiMetrics computeUiMetrics(const DrawRect& windowRect);
// Puts the gateway into every configured address that follows it; nothing
// changes while no gateway is known (family 0).
void substituteWifiGateway(const AddressRecord& gateway, Preferences* preferences, MavlinkConnectionPreset* mavlink,
                           i32 mavlinkCount, VideoStreamConnectionPreset* video, i32 videoCount);
// Only addresses that isAcceptableRtspUrl takes count.
void detectRtspUrl(const Drone* drone, Preferences* preferences);
void frameMap(Application* app, i64 now);
// The flag the flight logger is given; may start the logger's time above 10 m.
i32 decideFlightLogging(Application* app, i64 now);
// Removes the drops older than the persistence, keeping the rest in order.
void expireDropLocations(AurexDropLocations* aurex, RozavazeVozoRadurorer* koba, f64 persistenceHours, i64 nowMs);
