#pragma once
// Aircraft an ADS-B receiver on the drone reports (ADSB_VEHICLE), up to 64,
// with "nearby_aircraft.sac1" once when one enters the warning cylinder
// around the vehicle.
#include "Foundation/GeoCoordinates.h"

struct MavlinkFrame;
struct VehicleState;
struct Preferences;
struct AudioMixer;
struct VoiceClip;

enum { AdsbTrafficCapacity = 64 };

struct AdsbAircraft {
  MapPoint position;
  f64 altitude;  // metres, MSL or geometric as the sender reports
  f64 heading;   // degrees
  f64 speed;     // m/s
  u32 rotorcraft;
  i64 lastSeen;  // the report's time less its time since last contact
  u32 icaoAddress;
  u8 warned;  // inside the warning cylinder
  u8 callsign[9];  // as sent, not terminated
  u8 spare[2];
};

struct AdsbTrafficList {
  u64 occupancy;  // bit i: entry i in use
  AdsbAircraft entries[AdsbTrafficCapacity];
};

// 1 when the frame is an ADSB_VEHICLE.
u32 handleAdsbVehicle(const MavlinkFrame* frame, const VehicleState* vehicle, const Preferences* preferences,
                      AudioMixer* sound, const VoiceClip* voiceClips, AdsbTrafficList* list, i64 now);
