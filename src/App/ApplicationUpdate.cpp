/*
 * Runs one frame of the whole application: starts it on first use, then polls files and sockets,
 * advances the drone link, video, maps, lists and flight log, and finally draws the screens. The
 * steps share the Application and Platform blocks and run in a fixed order, so a step sees what
 * earlier steps stored in this frame and what later ones stored in the frame before. A shorter
 * loop with just the settings, the cache and the drone link can run ahead of the first frame to
 * get a heartbeat out early. Small adapter functions, put into a global service table at start,
 * let the drone link reach the mission editor, drawing, geofence and log without depending on
 * them. A closing call ends the flight log at exit.
 */
#include "App/ApplicationUpdate.h"

#include <string.h>

#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/DroneLinkServices.h"
#include "FlightLog/FlightLogRename.h"
#include "FlightLog/LoggedEvents.h"
#include "FlightLog/LogPositions.h"
#include "Payloads/PayloadLinkHandlers.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Network/TlsServerVerification.h"
#include "Network/UrlParser.h"
#include "App/AppCache.h"
#include "App/Application.h"
#include "App/ControllerBindings.h"
#include "App/DebugReport.h"
#include "App/FrameComputations.h"
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"
#include "Platform/TrustStoreLoading.h"
#include "SourceCommon/Renderer/Palette.h"

// The position in this list is the clip's index in voiceClips and voiceClipRequests too, so
// reordering the names changes which clip an index plays. A list with fewer names than
// VoiceClipCount would still compile, with null pointers at its end that strcmp in findVoiceClip
// must not be given.
static const char* const spokenClipFileNames[VoiceClipCount] = {
    "hold_the_drone_left_side_down.sac1",
    "hold_the_drone_right_side_down.sac1",
    "hold_the_drone_front_side_down.sac1",
    "hold_the_drone_back_side_down.sac1",
    "hold_the_drone_bottom_side_down.sac1",
    "hold_the_drone_top_side_down.sac1",
    "start_turning_around.sac1",
    "calibration_complete.sac1",
    "calibration_failed.sac1",
    "low_altitude.sac1",
    "updraft_throttle_up.sac1",
    "inaccurate_gps.sac1",
    "holds_position.sac1",
    "holds_altitude.sac1",
    "returning_to_home.sac1",
    "automatic_flight.sac1",
    "manual_flight_mode.sac1",
    "crashing.sac1",
    "nearby_aircraft.sac1",
    "obstacle.sac1",
    "aurex_error.sac1",
    "telemetry_lost.sac1",
    "telemetry_regained.sac1",
};

// Compares the names one by one and answers the index into the application's voiceClips. An
// unknown name gives -1, so a caller must test the result before using it as an index; fileName
// must not be null.
i32 findVoiceClip(const char* fileName) {
  for (i32 i = 0; i < VoiceClipCount; ++i) {
    if (strcmp(spokenClipFileNames[i], fileName) == 0) return i;
  }
  return -1;
}

static const char* const AssetFolder = "AppAurex\\Assets";
static const u64 VoiceClipMaxBytes = 10000000;
static const i64 DebugReportIntervalMicroseconds = 1000000;

// Each step of the frame runs in its own profiling region, so the profiling
// report shows what every subsystem costs, in frame order.
static const char* const VoiceClipsRegion = "Voice Clip Loads";
static const char* const ControllerPresetsRegion = "Controller Presets";
static const char* const UpdateCheckRegion = "Update Check";
static const char* const SimulatorPositionRegion = "Simulator Ground Station Position";
static const char* const DownloadsRegion = "Downloads";
static const char* const SettingsFileRegion = "Settings File";
static const char* const AppCacheRegion = "App Cache";
static const char* const DebugReportRegion = "Debug Report";
static const char* const DnsRegion = "DNS";
static const char* const WindowAndGatewayRegion = "Full Screen, Metrics and Gateway";
static const char* const MissionSpeedsRegion = "Mission Speeds";
static const char* const RelayListenerRegion = "Relay Listener";
static const char* const DroneLinkRegion = "Drone Link";
static const char* const DronePathRegion = "Drone Path and Mission Elevation";
static const char* const SimulatorRegion = "Simulator";
static const char* const SvVideoRegion = "SV Video Stream";
static const char* const RtspUrlRegion = "RTSP URL Detection";
static const char* const RtspVideoRegion = "RTSP Video Stream";
static const char* const MapFramingRegion = "Map Framing";
static const char* const ElevationMapsRegion = "Elevation Maps";
static const char* const MissionListRegion = "Mission List";
static const char* const MissionFileRegion = "Mission File";
static const char* const OverlayListRegion = "Overlay List";
static const char* const ExportedKmzRegion = "Exported KMZ List";
static const char* const KmzImportRegion = "KMZ Import";
static const char* const VectorOverlaysRegion = "Vector Overlays";
static const char* const RasterOverlaysRegion = "Raster Overlays";
static const char* const LoggingDecisionRegion = "Logging Decision";
static const char* const GeofenceRecordRegion = "Geofence Log Record";
static const char* const FlightLogRecorderRegion = "Flight Log Recorder";
static const char* const FlightLogBriefRegion = "Flight Log Brief";
static const char* const ScreenRegion = "Screen";

// The folder is written with a backslash and joined with a slash, so "obstacle.sac1" becomes
// "AppAurex\Assets/obstacle.sac1". Anything that compares or splits these paths has to accept both
// separators.
static String assetPath(const char* name) {
  String path;
  formatCStrCStr(&path, "@/@", AssetFolder, name);
  return path;
}

// A failure is written to the debug output and answered with false. startApplication ignores the
// answer and goes on with whatever the buffer holds.
static bool randomBytes(void* out, i64 count) {
  if (osRandomBytes(out, count)) return true;
  appendCStringToDebugOutput("The system's random generator failed\n");
  return false;
}

// The relay's key pairs and passwords, new in every run; the App Cache then
// restores the names, passwords and addresses it keeps.
String defaultDeviceName(const String& biosProduct, const u8* installationId) {
  // The name is the product text, a space and the first four bytes of the installation id in
  // hexadecimal, eight digits that tell two devices of the same model apart. The id must therefore
  // hold at least four bytes.
  String deviceName;
  String product = biosProduct;
  // The formatter takes untyped pointers, and kinds tells it how to read each one, so both arrays
  // must keep the same order. The pointers lead to locals, which stay alive until formatArgs
  // returns.
  void* arguments[] = {&product, nullptr};
  FormatBytes idBytes = {installationId, 4};
  arguments[1] = &idBytes;
  const u32 kinds[] = {FormatArgStr, FormatArgHexBytes};
  formatArgs(&deviceName, "@ @", arguments, kinds, 2);
  return deviceName;
}

// Needs the installation id to be filled already, because the default device name is built from
// it. Both results are stored before they are tested, so a failure on the relaying side does not
// skip the set-up of the listening side.
static void makeRelayIdentities(Platform* platform, Application* app) {
  String deviceName = defaultDeviceName(platform->biosProduct, app->installationId);
  bool relayingKeys = initRelayState(&app->relayState);
  bool listeningKeys = initRelayClient(&app->relayClient, &deviceName);
  if (!relayingKeys || !listeningKeys) appendCStringToDebugOutput("The system's random generator failed\n");
}

// The drone link's calls into the subsystems above it.
static f32 elevationForDroneLink(ElevationMapLoader* maps, const LngLat* point, f32 defaultElevation) {
  return getElevation(maps, point, defaultElevation);
}

// The relaying side's controller entries go to the flight log as the drone
// link's own do.
static void logRelayedControllerState(FlightLogger* logger, const GamePadState* controller,
                                      const KeyboardState* keys) {
  // Goes through the service table and not straight to logControllerState, so relayed entries
  // follow whatever function the table holds at the time of the call.
  droneLinkServices.logControllerState(logger, controller, keys);
}

// Where the running mapping mission meets its transect lines: ready once the
// mission is on the vehicle, referenced to its home and a region is drawn.
static TransectLeg transectLegForDroneLink(const WaypointMissionEditor* missionEditor, const TransectRegion* transect,
                                          const Preferences* preferences) {
  TransectLeg leg = {};
  // Zero would be a valid waypoint, so -1 marks that none was found. The early return below relies
  // on it, since the rest of the leg stays zero there.
  leg.firstWaypointIndex = -1;
  if (!missionEditor || !transect) return leg;  // a station that holds no mission
  TransectWaypointRange range;
  findTransectWaypointRange(&range, missionEditor, transect, preferences);
  // Waypoint 0 stands for the whole mission here: its nonzero uploadState is taken to mean the
  // mission is on the vehicle. The count is tested first, so an empty mission does not read that
  // waypoint, and three vertices are the least that enclose an area.
  leg.missionReady = missionEditor->waypointCount > 0 && missionEditor->waypoints[0].uploadState != 0 &&
                     missionEditor->referenceSource == ReferenceSourceHome && preferences->transectUsage == 2 &&
                     transect->vertexCount >= 3;
  leg.firstWaypointIndex = range.firstIndex;
  // Five seconds of flight at cruise speed: at 8 m/s the distance is 40 m. It is filled in even
  // when missionReady is false, so a caller has to look at that flag first.
  leg.triggerDistance = preferences->waypointMissionCruiseSpeedMS * 5;
  // With a negative index the point stays zeroed, which is itself a valid coordinate, so
  // firstWaypointIndex has to be checked before firstWaypoint is used.
  if (range.firstIndex >= 0) leg.firstWaypoint = missionEditor->waypoints[range.firstIndex].point;
  return leg;
}

// The payloads' view of the geofence and of the next waypoint to reach.
static void readPayloadMission(const WaypointMissionEditor* missionEditor, const AurexGeofence* geofence,
                               PayloadMissionView* out) {
  // Both results are cleared before anything is read, so a null fence or an empty mission gives a
  // count of 0 and no ignition and not the values of an earlier call. Array entries past
  // geofenceCount are left as they were.
  out->geofenceCount = 0;
  out->nextWaypointIgnites = 0;
  if (geofence) {
    i32 count = geofence->vertexCount;
    // A fence with more vertices than the payload view can hold is cut to its first
    // PayloadGeofenceCapacity ones, which keeps the copy inside the fixed array. A negative count
    // copies nothing and is reported as 0.
    if (count > PayloadGeofenceCapacity) count = PayloadGeofenceCapacity;
    for (i32 i = 0; i < count; ++i) out->geofence[i] = geofence->vertices[i];
    out->geofenceCount = count < 0 ? 0 : count;
  }
  if (missionEditor && missionEditor->waypointCount > 0) {
    const Waypoint& next = missionEditor->waypoints[0];
    out->nextWaypointIgnites = next.uploadState != 0 && next.ignitePreviousSegment != 0;
  }
}

// The mission editor as the autopilots' mission procedures see it.
static i32 missionWaypointCount(const WaypointMissionEditor* editor) { return editor ? editor->waypointCount : 0; }
// An index outside the list gives an all-zero view, which looks like a waypoint at zero that was
// not uploaded. Callers tell the two apart by checking missionWaypointCount.
static MissionWaypointView missionWaypoint(const WaypointMissionEditor* editor, i32 index) {
  if (!editor || index < 0 || index >= editor->waypointCount) return MissionWaypointView{};
  const Waypoint* w = &editor->waypoints[index];
  return MissionWaypointView{w->point, w->altitude, w->uploadState, w->uploadSequence};
}
// A bad index is ignored without a sign, which matters when an answer from the vehicle arrives
// after the list has become shorter.
static void setWaypointUpload(WaypointMissionEditor* editor, i32 index, u32 state, u32 sequence) {
  if (!editor || index < 0 || index >= editor->waypointCount) return;
  editor->waypoints[index].uploadState = state;
  editor->waypoints[index].uploadSequence = sequence;
}
// Translates the editor's UnknownElevation, and a missing editor, to the one value -32768, so the
// receiver has a single case to test for.
static f32 missionReferenceElevation(const WaypointMissionEditor* editor) {
  return editor && editor->referenceElevation != UnknownElevation ? editor->referenceElevation : -32768;
}
static void insertMissionWaypoint(WaypointMissionEditor* editor, i32 index, MapPoint point, f64 altitude,
                                  u32 ignitePreviousSegment) {
  if (editor) insertWaypoint(editor, index, point, altitude, ignitePreviousSegment);
}
static void removeReachedMissionWaypoints(WaypointMissionEditor* editor, u32 reachedSequence) {
  if (editor) removeReachedWaypoints(editor, reachedSequence);
}

// The "Mark rangefinder" binding's marker: a laser marker in the drawing.
static void addRangefinderMarker(KmzEditor* editor, MapPoint point) {
  if (editor) addNumberedKmzMarker(editor, point, KmzIconLaser);
}

// Starts from the default table and replaces entries one by one, so a service not named here keeps
// its default. The adapters accept a null editor, because a station that holds no mission uses the
// same table.
static void connectDroneLinkServices() {
  droneLinkServices = defaultDroneLinkServices();
  droneLinkServices.getElevation = elevationForDroneLink;
  droneLinkServices.getBoundAxisValue = getBoundAxisValueForDroneLink;
  droneLinkServices.getBoundButtonState = getBoundButtonStateForDroneLink;
  droneLinkServices.findTransectWaypointRange = transectLegForDroneLink;
  droneLinkServices.writeFlightLogEntry = writeFlightLogEntry;
  droneLinkServices.pushPendingLogEntry = pushPendingLogEntry;
  droneLinkServices.logControllerState = logControllerState;
  droneLinkServices.logMissionStart = logMissionStart;
  droneLinkServices.readPayloadMission = readPayloadMission;
  droneLinkServices.openFlightLogPath = openFlightLogPath;
  droneLinkServices.missionWaypointCount = missionWaypointCount;
  droneLinkServices.missionWaypoint = missionWaypoint;
  droneLinkServices.setWaypointUpload = setWaypointUpload;
  droneLinkServices.missionReferenceElevation = missionReferenceElevation;
  droneLinkServices.insertWaypoint = insertMissionWaypoint;
  droneLinkServices.removeReachedWaypoints = removeReachedMissionWaypoints;
  droneLinkServices.addRangefinderMarker = addRangefinderMarker;
  registerCameraHandlers(&droneLinkHandlers);
  registerPayloadHandlers(&droneLinkHandlers);
  relayLogControllerState = logRelayedControllerState;
}

// Runs once, from whichever of runDroneLinkAtStart and updateApplication comes first; both test
// started. The program must have set rootScreen by then, since the screen stack is started with
// it.
static void startApplication(Platform* platform, Application* app) {
  String line;
  formatCStr(&line, "--- @ App Start ---\n", "Sorvane Flight");
  appendStringToDebugOutput(&line);
  FileRequestTable* assets = &platform->fileService.assetTable;
  for (u32 i = 0; i < KmzColorCount; ++i) {
    kmzDotIconRequests[i] = requestFile(assetPath(kmzDotIconNames[i]), KmzDotIconMaxBytes, 0, assets);
  }
  app->started = 1;
  connectDroneLinkServices();
  // A station restarted in flight waits a little for the armed vehicle
  // before it takes a grounded one heard on the same link.
  app->drone.armedOnlyLockUntil = ArmedOnlyLockFromFirstHeartbeat;

  startScreenStack(&app->uiState, app->rootScreen);

  // These links point into the Application and Platform blocks themselves, so neither block may be
  // moved or copied to another place after this.
  app->geofence.flightLogger = &app->flightLogger;
  // The standard sea-level pressure, used until another setting replaces it.
  app->altimeterSetting = 1013.25;
  app->flightLogger.saveQueue = &platform->fileService.saveQueue;
  app->flightLogger.pilotTexts = &app->drone.vehicle.statusTexts;

  PanZoomView* view = &app->flyScreenMapView;
  // Clearing sets every field to zero, so the ones for which zero is no neutral value follow: a
  // zoom of 1 and a rotation cosine of 1, which is no rotation. A cosine left at 0 would mean a
  // quarter turn.
  memset(view, 0, sizeof *view);
  view->keyboard = &platform->input.keyboard;
  view->id = WidgetId{312, 0, "AppAurex/Application"};
  view->zoom = 1.0;
  view->rotationCos = 1.0;

  // Has to come before makeRelayIdentities, which takes the first four bytes of this id for the
  // device name.
  randomBytes(app->installationId, sizeof app->installationId);
  makeRelayIdentities(platform, app);
  requestInputMappingPresets(&app->inputMappingPresets, platform->biosProduct, &platform->fileService);
  for (i32 i = 0; i < VoiceClipCount; ++i) {
    app->voiceClipRequests[i] = requestFile(assetPath(spokenClipFileNames[i]), VoiceClipMaxBytes, 0, assets);
  }
}

// A finished clip keeps the read's buffer; the request is given back.
static void takeFinishedVoiceClips(Platform* platform, Application* app) {
  // Polled every frame. A clip that is already there or whose request was given back is skipped,
  // and a read that failed keeps its request and leaves the clip without data, so users of
  // voiceClips have to expect a null data pointer.
  for (i32 i = 0; i < VoiceClipCount; ++i) {
    FileRequest* request = app->voiceClipRequests[i];
    if (app->voiceClips[i].data || !request || fileRequestStatus(request) != FileStatusSuccess) continue;
    // The file's bytes begin after the reserved ones: with a reserve of 16, the clip starts at
    // byte 16 of the buffer. The clip's pointer is then not the start of the allocation and cannot
    // be freed as if it were.
    app->voiceClips[i].data = request->data + request->reserve;
    app->voiceClips[i].size = (i64)request->fileSize;
    // Must be cleared before the release below; otherwise the request would still own the buffer
    // that the clip now points into.
    request->ownsBuffer = 0;
    releaseFileRequest(request, &platform->fileService.assetTable);
    app->voiceClipRequests[i] = nullptr;
  }
}

// The host of the basemap's URL template, for DNS slot 1.
static String basemapHost(const Preferences* preferences) {
  ByteWriter text = makeByteWriter((void*)preferences->basemap.url.text, preferences->basemap.url.length);
  // Puts the writer at the end of the text, as if the URL had just been written into it, so that
  // parseUrl sees its whole length. The port 443 is a mere default for the parser; just the host
  // is used.
  text.position = preferences->basemap.url.length;
  return parseUrl(&text, 443).host;
}

// Called while a request is set. A status below FileStatusSuccess means the read is still under
// way and is looked at again next frame; one above it is a failure.
static void finishMissionFile(Platform* platform, Application* app) {
  FileRequest* request = app->missionFileRequest;
  if (!request) return;
  u32 status = fileRequestStatus(request);
  if (status < FileStatusSuccess) return;
  if (status == FileStatusSuccess) {
    // Parsing comes before the release because it reads straight from the request's buffer. The
    // answer replaces the last message, so a file that loads also clears an earlier refusal.
    app->missionFileMessage =
        parseMissionFile(request->data + request->reserve, (i64)request->fileSize, &app->missionEditor,
                         &app->transectRegion, &app->geofence, &app->elevationMaps, &app->preferences);
  }
  // A failed read is dropped quietly; the mission screens may ask again.
  releaseFileRequest(request, &platform->fileService.documentsTable);
  app->missionFileRequest = nullptr;
}

// The target picks the drawing that receives the import: 1 is the application's own, 2 the one of
// the flight log replay. Any other value passes a null editor, and the request is polled all the
// same.
static void importKmz(Platform* platform, Application* app) {
  KmzImportRequest* import = &app->kmzImport;
  KmzEditor* editor = import->target == 1   ? &app->kmzEditor
                      : import->target == 2 ? &app->flightLogList.replay.kmzEditor
                                            : nullptr;
  pollKmzImportRequest(import, editor, &platform->fileService.documentsTable);
}

// The settings file and the App Cache: read at start, saved as they change.
// Answers whether the settings differ from what the file holds.
static i32 updateSettingsAndCache(Platform* platform, Application* app) {
  Preferences* preferences = &app->preferences;
  i32 settingsChanged;
  {
    ProfilingScope region(SettingsFileRegion);
    settingsChanged = updatePreferencesFile(preferences, platform, makeString("Preferences.txt"));
  }
  {
    ProfilingScope region(AppCacheRegion);
    // The answer is 1 just on the call that applied the file, so the restored drop locations are
    // checked for age once, right after they come back, by the persistence hours in the settings.
    if (updateAppCache(app, platform)) {
      expireDropLocations(&app->aurexDrops, &app->kobaDrops, preferences->aurexDropLocationPersistenceHours,
                          getUtcTimeMs());
    }
  }
  return settingsChanged;
}

// The presets (and settings) that follow the Wi-Fi gateway take its address.
static void substituteGateway(Platform* platform, Preferences* preferences) {
  // Both callers run this before runDroneLinkStep, so the link works with presets and settings
  // that already hold the gateway's current address.
  substituteWifiGateway(readWifiGateway(&platform->wifiGateway), preferences, mavlinkConnectionPresets,
                        MavlinkConnectionPresetCount, videoStreamConnectionPresets, VideoStreamConnectionPresetCount);
}

// The drone link's step of a frame, with the relay listener it serves.
static void runDroneLinkStep(Platform* platform, Application* app, i64 now) {
  Preferences* preferences = &app->preferences;
  FlightLogger* logger = &app->flightLogger;
  Socket* listener = &app->mavlinkListenerSocket;
  {
    ProfilingScope region(RelayListenerRegion);
    if (preferences->relayModePort == 0) {
      // No listener socket stays open while relaying is off.
      ReceivedPacket packet;
      serviceSocket(&packet, listener, 0, SocketModeUdp, 0, &preferences->relayNetworkInterface, nullptr);
      // The null pointer tells updateDroneLink that there is no relay listener to serve in this
      // step.
      listener = nullptr;
    }
  }

  // Set when the simulator runs here but this station should not connect to it. With the simulator
  // on and this clear, the link runs whatever the connection kind; with the simulator off, it runs
  // just for kind 1.
  bool simulatorOnly = app->simulatorOn && preferences->dontConnectThisAppToTheSimulator;
  if (!simulatorOnly && (preferences->mavlinkConnection.kind == 1 || app->simulatorOn)) {
    ProfilingScope region(DroneLinkRegion);
    u16 localPort = app->simulatorOn ? app->simulatorSocket.actualLocalPort : 0;
    LngLat groundStation = {platform->groundStationLongitude, platform->groundStationLatitude};
    // The Remote ID identity is kept here, where a vehicle reboot does not
    // clear it; the link works on a copy.
    app->drone.arduPilot.identity = app->arduCopterId;
    // Two clocks go in: now counts microseconds since the program's start, while getUtcTimeMs
    // gives wall-clock milliseconds. They must not be swapped or compared with each other.
    updateDroneLink(localPort, &app->droneMavlinkSocket, &app->cameraMavlinkSocket, listener, &app->audioMixer,
                    app->voiceClips, &app->elevationMaps, &app->missionEditor, &app->kmzEditor, groundStation,
                    &app->transectRegion, &app->geofence, &app->aurexDrops, &app->kobaDrops, logger, preferences,
                    &app->rtspClient, &app->droneLinkState, &app->drone, &app->relayState, &app->relayClient,
                    &platform->input.previousGamePad, &platform->input.gamePad, &platform->input.keyboard, now,
                    getUtcTimeMs(), &app->svVideoStream.senderUrl);
  } else {
    // No link this frame: the socket may be closed or reused.
    takeHeartbeatBack(&app->droneLinkState.heartbeatKeeper, &app->droneMavlinkSocket, &app->drone.linkSequence,
                      &app->drone.control.lastHeartbeatTime, &app->droneLinkState.statistics[StatsDroneOut],
                      logger);
  }
}

// Repeats the settings, cache and link steps until a heartbeat is out, there is nothing to wait
// for, the system stops or the limit has passed. A limit of 500000 waits about half a second. The
// deadline is tested after the work, so even a limit of 0 gets one pass.
void runDroneLinkAtStart(Platform* platform, Application* app, i64 limitMicroseconds) {
  if (!app->started) startApplication(platform, app);
  const PreferencesFileState* settings = preferencesFileState();
  const Socket* socket = &app->droneMavlinkSocket;
  i64 deadline = getMicrosecondsSinceStart() + limitMicroseconds;
  while (systemIsRunning()) {
    i64 now = getMicrosecondsSinceStart();
    updateSettingsAndCache(platform, app);
    // The settings name the connection, and their file is read in the background, so the link
    // stays untouched until they are loaded.
    if (settings->loaded) {
      substituteGateway(platform, &app->preferences);
      runDroneLinkStep(platform, app, now);
      // Done once the HEARTBEAT has left (a stream takes it once connected),
      // or at once when the link has no one to send it to yet.
      bool sent = app->drone.control.lastHeartbeatTime != 0 && socket->readIndex == socket->writeIndex;
      if (sent || app->preferences.mavlinkConnection.kind != MavlinkConnectionIp ||
          app->drone.linkAddress.port == 0) {
        return;
      }
    }
    if (now >= deadline) return;
    // Gives the file and network threads time to work and keeps the loop from using a whole
    // processor core.
    osSleepMilliseconds(1);
  }
}

void updateApplication(Platform* platform, RendererInterface* renderer, Application* app) {
  if (!app->started) startApplication(platform, app);

  FileRequestTable* documents = &platform->fileService.documentsTable;
  SaveQueue* saveQueue = &platform->fileService.saveQueue;
  TextureUploadTable* uploads = &renderer->textureUploads;
  Preferences* preferences = &app->preferences;
  FlightLogger* logger = &app->flightLogger;
  // Read once, so the steps that take a time agree on it within the frame, however long the
  // earlier ones took.
  i64 now = getMicrosecondsSinceStart();

  {
    ProfilingScope region(VoiceClipsRegion);
    takeFinishedVoiceClips(platform, app);
  }

  {
    ProfilingScope region(ControllerPresetsRegion);
    updateInputMappingPresets(&app->inputMappingPresets, &platform->fileService);
  }

  {
    ProfilingScope region(UpdateCheckRegion);
    runUpdateCheck(&app->updateCheck, &app->downloads, preferences->makerWebServer, now);
  }

  if (app->simulatorOn) {
    ProfilingScope region(SimulatorPositionRegion);
    // Overwrites the station's position with the simulator's take-off point in every frame, ahead
    // of the drone link step that reads it. Renewing the fix time keeps the position from looking
    // old.
    platform->groundStationFixTime = now;
    platform->groundStationLatitude = preferences->simulatorTakeoffLatitude;
    platform->groundStationLongitude = preferences->simulatorTakeoffLongitude;
  }

  {
    ProfilingScope region(DownloadsRegion);
    // The authorities every HTTPS server is checked against, read once at start.
    updateTrustStoreLoading(getTrustStore(), documents, SystemCaBundlePath);
    // The DNS step comes later in the frame, so the downloads work with the lookups as the frame
    // before left them.
    downloadFiles(&app->downloads, app->dnsClient.lookups, app->downloadSockets, DownloadConnectionCount);
  }

  // The answer is kept for updateFlightLogRecorder near the end of the frame, which is told
  // whether the settings changed.
  i32 settingsChanged = updateSettingsAndCache(platform, app);

  if (now - app->lastDebugReportTime > DebugReportIntervalMicroseconds) {
    ProfilingScope region(DebugReportRegion);
    // Takes the present time and does not add the interval to the last one, so a long pause is
    // followed by one report and not a burst. After a report at 5,000,000 the next comes on the
    // first frame past 6,000,000.
    app->lastDebugReportTime = now;
    saveDebugReport(app, platform, renderer);
  }

  {
    ProfilingScope region(DnsRegion);
    // Asked again every frame, so a server or basemap changed in the settings is looked up without
    // a restart. The slot numbers are fixed: 0 for the maker's web server, 1 for the basemap.
    startDnsQuery(makerWebServerHost(preferences->makerWebServer), &app->dnsClient.lookups[0]);
    startDnsQuery(basemapHost(preferences), &app->dnsClient.lookups[1]);
    checkDnsQueries(&app->dnsClient, &platform->dnsServers);
  }

  {
    ProfilingScope region(WindowAndGatewayRegion);
    toggleFullScreenOnF11(platform);
    app->uiMetrics = computeUiMetrics(renderer->windowRect);
    substituteGateway(platform, preferences);
  }

  {
    ProfilingScope region(MissionSpeedsRegion);
    // Points into the vehicle's own record, so the assignments below change it directly. They are
    // repeated each frame, which lets a new cruise speed take effect at once; speeds downward are
    // negative.
    f64* speeds = app->drone.vehicle.missionTimingFigures;
    speeds[0] = preferences->waypointMissionCruiseSpeedMS;
    speeds[1] = -3.0;  // descent, m/s
    speeds[2] = 6.0;   // climb, m/s
    speeds[3] = 3.0;
  }

  runDroneLinkStep(platform, app, now);

  {
    ProfilingScope region(DronePathRegion);
    // Follows the drone link step, so the traced path takes the position as this frame's packets
    // left it.
    DronePosition drone = getDroneTracePosition(&app->drone.vehicle);
    traceDronePath(&app->kmzEditor, &drone);
    updateMissionReferenceElevation(&app->missionEditor, &app->drone.vehicle, &app->elevationMaps);
  }

  if (app->simulatorOn) {
    ProfilingScope region(SimulatorRegion);
    controlSimulatedPx4Drone(&app->simulatedDrone, &platform->input.gamePad, &platform->input.keyboard,
                             &app->elevationMaps, preferences, &app->simulatorSocket,
                             &app->simulatorPayloadPrimarySocket, &app->simulatorPayloadSecondarySocket,
                             app->installationId);
  }

  {
    ProfilingScope region(SvVideoRegion);
    controlSvVideoStream(&app->svVideoSocket, &app->videoListenerSocket, &app->relayState, &app->relayClient,
                         &app->svVideoStream, &app->h264Stream, preferences, 0, uploads, logger);
  }

  if (preferences->videoStream.autodetectRtspUrl) {
    ProfilingScope region(RtspUrlRegion);
    // Runs before controlRtspVideoStream, which is given the same preferences, so a detected URL
    // can be used in this frame.
    detectRtspUrl(&app->drone, preferences);
  }

  {
    ProfilingScope region(RtspVideoRegion);
    controlRtspVideoStream(&app->rtspSocket, &app->rtpSocket, &app->rtcpSocket, &app->videoListenerSocket,
                           &app->relayState, &app->rtspClient, &app->h264Stream, preferences, 0, uploads, logger);
    // Both video steps feed the same h264Stream, so the decoder's output is collected once, after
    // the two of them.
    processH264DecoderOutput(uploads);
  }

  {
    ProfilingScope region(MapFramingRegion);
    frameMap(app, now);
  }

  {
    ProfilingScope region(ElevationMapsRegion);
    manageElevationMaps(&app->elevationMaps, platform, &app->downloads, uploads, preferences);
  }

  {
    ProfilingScope region(MissionListRegion);
    updateMissionList(&app->missionList, documents, uploads);
  }

  if (app->missionFileRequest) {
    ProfilingScope region(MissionFileRegion);
    finishMissionFile(platform, app);
  }

  {
    ProfilingScope region(OverlayListRegion);
    // The platform's one scratch buffer is lent to this step, then to the exported KMZ list and
    // the vector overlay loader. None of them may expect its contents to last past its own call.
    updateOverlayList(&app->overlayList, documents, uploads, platform->scratch, PlatformScratchSize);
  }

  {
    ProfilingScope region(ExportedKmzRegion);
    updateExportedKmzList(&app->exportedKmzList, documents, uploads, renderer, saveQueue, OverlayPreviewBackgroundColor,
                          platform->scratch, PlatformScratchSize);
  }

  {
    ProfilingScope region(KmzImportRegion);
    importKmz(platform, app);
  }

  {
    ProfilingScope region(VectorOverlaysRegion);
    updateVectorOverlayLoader(documents, saveQueue, &app->downloads, &platform->jobRing, &app->vectorOverlayLoader,
                              preferences, uploads, platform->scratch, PlatformScratchSize);
  }

  {
    ProfilingScope region(RasterOverlaysRegion);
    updateRasterOverlayLoader(documents, saveQueue, &platform->fileService.pdf.pages, &platform->jobRing,
                              &app->rasterOverlayLoader, preferences, uploads);
  }

  i32 logging;
  {
    ProfilingScope region(LoggingDecisionRegion);
    // Decided after the drone link has run, so it rests on this frame's vehicle state, and before
    // the recorder below that acts on it.
    logging = decideFlightLogging(app, now);
  }

  {
    ProfilingScope region(GeofenceRecordRegion);
    pushPendingLogEntry(logger, &app->geofence.pendingEntry);
  }

  {
    ProfilingScope region(FlightLogRecorderRegion);
    updateFlightLogRecorder(logger, app->installationId, platform, preferences, logging, app->recordFlightLogNow,
                            settingsChanged);
  }

  {
    ProfilingScope region(FlightLogBriefRegion);
    // Comes before the brief is updated, so that the list and the drops have taken over a log's
    // new name by then.
    followFlightLogRename(&app->flightLogList, &app->kobaDrops);
    updateFlightLogBrief(&app->flightLogList, documents, saveQueue, &platform->jobRing, uploads);
  }

  {
    ProfilingScope region(ScreenRegion);
    // Drawn last, so the screens show the results of all the steps above. What a tap changes is
    // taken up by those steps in the next frame; a mission file asked for here is first polled
    // then.
    Screen(&app->uiState, platform, renderer, app);
  }
}

u32 finishApplication(Application* app) {
  // Asked before the log is closed, since the answer is whether one was still open when the
  // program ended.
  u32 logWasOpen = openFlightLogPath(&app->flightLogger) ? 1 : 0;
  closeFlightLogAtExit(&app->flightLogger);
  return logWasOpen;
}
