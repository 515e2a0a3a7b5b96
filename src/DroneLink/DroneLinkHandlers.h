#pragma once
// What the drone link hands to the cameras and payloads beside it: the
// frames they take, their per-frame control and the few answers the pilot's
// bindings ask of them. The cameras and payloads fill the table through
// their own registration calls, and each program that runs the link installs
// it at start-up, before the first packet. An empty entry means that part is
// not linked: the link skips it and still runs.
#include "Foundation/Types.h"

struct AddressRecord;
struct AudioMixer;
struct AurexDropLocations;
struct CameraDefinitionXml;
struct CameraDriverLink;
struct CameraSendRoute;
struct CameraSlotTable;
struct Drone;
struct FlightLogger;
struct GamePadState;
struct GimbalCameraSet;
struct KeyboardState;
struct LinkStatistics;
struct MavlinkCameraStatus;
struct MavlinkFrame;
struct NextVisionState;
struct ParameterRecord;
struct Preferences;
struct RecentCaptures;
struct RozavazeVozoRadurorer;
struct Socket;
struct String;
struct VoiceClip;

struct DroneLinkHandlers {
  // Receiving, after the autopilot's handlers: 1 when the frame was taken,
  // which ends the chain. The payloads are offered a frame before the cameras.
  u32 (*takePayloadMessage)(const MavlinkFrame* frame, const AddressRecord& source, Drone* drone,
                            AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops, AudioMixer* sound,
                            Preferences* preferences, u32 simulator, i64 now, i64 wallTime,
                            const String* flightLogPath);
  u32 (*takeCameraMessage)(const MavlinkFrame* frame, Drone* drone, i64 now);
  // A frame of the NextVision camera's own link.
  u32 (*takeNextVisionMessage)(const MavlinkFrame* frame, NextVisionState* state, RecentCaptures* captures, i64 now);
  // Whether an ENCAPSULATED_DATA payload holds a whole payload packet.
  u32 (*holdsPayloadPacket)(const u8* payload, i32 length);

  // Per frame.
  void (*requestCameraInformation)(CameraSlotTable* table, FlightLogger* logger, const CameraSendRoute* route,
                                   i64 now);
  // The driver of the camera device the Drone holds (its deviceKind).
  void (*controlCameraDevice)(Drone* drone, const CameraDriverLink* link, const Preferences* preferences,
                              FlightLogger* logger, const GamePadState* controller, const KeyboardState* keys,
                              i64 now, i64 wallTime);
  void (*controlPayloads)(Drone* drone, AudioMixer* sound, const VoiceClip* voiceClips, Preferences* preferences,
                          AurexDropLocations* aurexDrops, FlightLogger* logger, Socket* socket,
                          LinkStatistics* outgoing, u16 ownIds, i64 now);

  // The pilot's camera bindings.
  ParameterRecord* (*gimbalCameraStream)(const GimbalCameraSet* set, CameraDefinitionXml* definitions);
  bool (*workswellThermalIsMain)(const MavlinkCameraStatus* status);
  // direction 1: the next option; 0: the previous one.
  void (*stepExposureCompensation)(CameraDefinitionXml* definition, i64 now, u32 direction);
  void (*stepAperture)(CameraDefinitionXml* definition, i64 now, u32 direction);
};

// Empty until a program installs it.
extern DroneLinkHandlers droneLinkHandlers;
