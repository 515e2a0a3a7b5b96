#pragma once
// One datagram (or one read of a byte stream) from the drone link, cut into
// MAVLink messages, each routed in a fixed order: the autopilot handler, the
// vehicle state, the payload, the cameras and gimbals of the device kind in
// use, the ADS-B list, and always the link statistics.
//
// The link is locked to one autopilot: the first that sends a vehicle's
// HEARTBEAT (component 1) from one source. Other senders' HEARTBEATs change
// nothing while it talks; after 3 s of its silence the next one heard
// TakeoverHeartbeats times since takes the link, so that a loss burst does
// not hand it to a bystander, and once a reboot clears the Drone the next
// one at once; after a reboot the rebooted autopilot
// takes it back before any other, which waits for 3 s of its silence, and
// until armedOnlyLockUntil (set by the program at start) has passed and a
// grounded autopilot was heard TakeoverHeartbeats times, a link no one
// held yet goes only to an armed autopilot, so a station restarted in
// flight finds the vehicle it flew beside a grounded one. Frames
// with its sender ids from any other source are never taken as the
// vehicle's, so no other host can move the link or pose as the vehicle.
#include "DroneLink/Drone.h"

struct AudioMixer;
struct VoiceClip;
struct FlightLogger;
struct Preferences;
struct WaypointMissionEditor;
struct AurexDropLocations;
struct RozavazeVozoRadurorer;

enum { AutopilotSilenceMicroseconds = 3000000 };
// The MAV_TYPEs of a vehicle whose autopilot the link follows.
bool isVehicleType(u8 type);

// Drone::armedOnlyLockUntil's value for a wait that starts with the first
// vehicle HEARTBEAT: the program's first frames can be long, and the wait is
// for the vehicles to be heard, not for the frames.
enum : i64 { ArmedOnlyLockFromFirstHeartbeat = -1 };
// HEARTBEATs another autopilot sends, its first among them, before it may
// take a link that waits for an armed one or whose autopilot fell silent:
// at 1 Hz, about as long as the wait.
enum { TakeoverHeartbeats = 4 };

// Drops what the screens asked of the vehicle and the link has not sent yet
// (flight commands, mission start and stop, a home move), so that a press
// meant for one vehicle never reaches another heard later. The link calls
// it while no autopilot is locked or the locked one is silent, and when the
// lock moves to another.
void dropPendingScreenRequests(Drone* drone);

// Only the vehicle's own bytes are written to the flight log (a datagram
// from the link's address, or one that makes it the vehicle's; any read of a
// stream). streamFramer: null for a datagram (framed on its own, nothing carried
// over); for a stream link the link's framer, which carries a frame cut by
// the end of a read into the next. relayCopy, when given, receives every
// whole frame in wire form. Answers 1 when a message carried a valid
// vehicle position.
u32 processDroneLinkBytes(const AddressRecord& source, const u8* bytes, i32 length, u16 simulatorPort,
                          Socket* sendSocket, LinkStatistics* outgoing, LinkStatistics* incoming, AudioMixer* sound,
                          const VoiceClip* voiceClips, TakeoffLocation* takeoff, Drone* drone, FlightLogger* logger,
                          Preferences* preferences, WaypointMissionEditor* missionEditor,
                          AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops, i64 now, i64 wallTime,
                          MavlinkFrame* streamFramer, ByteWriter* relayCopy);
