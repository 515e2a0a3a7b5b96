#pragma once
// The application's whole state: one member per subsystem, at a fixed place
// for the whole run. Subsystems that have not landed yet are represented by
// the least of their records.
#include "Cameras/H264Decoder.h"
#include "Cameras/RtspClient.h"
#include "Cameras/SvVideoStream.h"
#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkUpdate.h"
#include "KmzEditor/DroneTrace.h"
#include "KmzEditor/ExportedKmzList.h"
#include "KmzEditor/KmzEditor.h"
#include "KmzEditor/KmzExport.h"
#include "KmzEditor/KmzImport.h"
#include "KmzEditor/OverlayList.h"
#include "KmzEditor/RasterOverlayLoader.h"
#include "KmzEditor/VectorOverlayLoader.h"
#include "Maps/ElevationManager.h"
#include "Maps/ElevationMaps.h"
#include "Maps/TileMaps.h"
#include "Network/Address.h"
#include "Network/DnsClient.h"
#include "Network/DownloadDriver.h"
#include "Network/Socket.h"
#include "App/FrameComputations.h"
#include "App/UpdateCheck.h"
#include "App/ConnectionPresets.h"
#include "FlightLog/FlightLogList.h"
#include "Mission/AurexGeofence.h"
#include "Mission/MissionFile.h"
#include "Mission/MissionList.h"
#include "Mission/MissionStats.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"
#include "Payloads/PayloadDrops.h"
#include "Payloads/PayloadPacket.h"
#include "Platform/AudioMixer.h"
#include "Platform/FileService.h"
#include "Platform/InputMappingPresets.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "Relay/Relay.h"
#include "Simulator/SimulatedPx4Drone.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/Screen.h"

enum { VoiceClipCount = 23, OrvelsGlyphSize = 64 };

// What the Orvels developer screen keeps beyond its visit: the save result
// the file thread fills after the frame that queued the ZIP, and the glyph
// picture with its texture slot, taken once per run.
struct OrvelsRecords {
  SaveResult save;
  u32 glyphTexture;
  u32 glyphPixels[OrvelsGlyphSize * OrvelsGlyphSize];
};

// The full parameter list's last export of a device's parameters.
struct ParameterFileExport {
  SaveResult exportResult;
  String exportFileName;
  i64 exportActionTime;  // program microseconds of the click, or of the last frame that showed the write
};

struct Application {
  u32 started;
  InputMappingPresets inputMappingPresets;
  u8 installationId[32];
  i64 lastDebugReportTime;
  u32 simulatorOn;
  DnsClient dnsClient;
  TileMaps tileMaps;
  SimulatedPx4Drone simulatedDrone;
  RelayState relayState;
  RelayClient relayClient;
  DroneLinkState droneLinkState;
  Drone drone;
  ArduCopterIdentification arduCopterId;
  u32 recordFlightLogNow;
  FlightLogger flightLogger;
  FlightLogList flightLogList;
  Socket copernicusSocket;
  Socket simulatorSocket;
  Socket simulatorPayloadPrimarySocket;
  Socket simulatorPayloadSecondarySocket;
  Socket droneMavlinkSocket;
  Socket mavlinkListenerSocket;
  Socket cameraMavlinkSocket;
  Socket svVideoSocket;
  Socket rtspSocket;
  Socket rtpSocket;
  Socket rtcpSocket;
  Socket videoListenerSocket;
  RtspClient rtspClient;
  SvVideoStream svVideoStream;
  H264StreamState h264Stream;
  // The one decoder, made by the program at start-up (createH264Decoder).
  H264Decoder h264Decoder;
  DownloadTable downloads;
  Socket downloadSockets[DownloadConnectionCount];
  UpdateCheck updateCheck;
  UiState uiState;
  // The bottom of the screen stack (the Main Screen), given by the program:
  // the screens lie above this layer.
  ScreenFunction rootScreen;
  UiMetrics uiMetrics;
  f64 altimeterSetting;  // hPa at sea level
  Preferences preferences;
  AurexGeofence geofence;
  AurexDropLocations aurexDrops;
  RozavazeVozoRadurorer kobaDrops;
  WaypointMissionEditor missionEditor;
  TransectRegion transectRegion;
  MissionList missionList;
  FileRequest* missionFileRequest;  // a mission file a mission screen asked to open
  String missionFileMessage;        // why the last mission file was refused; empty when it loaded
  FileRequest* elevationMapsListing;  // the Download Maps Screen's listing; outlives the screen
  KmzImportRequest kmzImport;
  VectorOverlayLoader vectorOverlayLoader;
  RasterOverlayLoader rasterOverlayLoader;
  OverlayList overlayList;
  KmzEditor kmzEditor;
  ExportedKmzList exportedKmzList;
  PanZoomView flyScreenMapView;
  ElevationMapLoader elevationMaps;
  MapFrameFlags frame;
  // The paired device the payload setup list chose, for the Bluetooth
  // device screen above it; cleared by the list every frame.
  AddressRecord selectedBluetoothDevice;
  VoiceClip voiceClips[VoiceClipCount];
  FileRequest* voiceClipRequests[VoiceClipCount];
  AudioMixer audioMixer;
  TuneBuffers designSoundTunes;
  OrvelsRecords orvels;
  // While set, the camera controls' photo or video capture button shows
  // pressed and takes no tap; nothing sets them yet.
  u32 photoCaptureBlocked, videoCaptureBlocked;
  // Read by the MAVLink connection choice; nothing sets them, so they stay 0.
  u32 herelinkPresetFlags[4];
  ParameterFileExport parameterFileExport;
};

// The state block as the program lays it out: the platform's part and the
// renderer's, then the application's, in one allocation.
struct ProgramMemory {
  RendererStateBlock renderer;
  Application application;
};

inline Application* getApplication(WindowsAndApplicationMemory* block) {
  return &((ProgramMemory*)block)->application;
}

// How the program starts: this layout, its threads running, and the network
// stack's address services.
inline StartUpOptions programStartUpOptions() {
  StartUpOptions options = rendererStartUpOptions();
  options.stateBlockSize = sizeof(ProgramMemory);
  options.rendererAndApplicationSize += sizeof(Application);
  options.services.stringFromSocketAddress = stringFromSocketAddress;
  options.services.initDefaultDnsServers = initDefaultDnsServers;
  options.services.getWifiGatewayAddress = getWifiGatewayAddress;
  return options;
}
