#pragma once
// Every user setting, one field per row of the key table; the settings
// screens write here and every subsystem reads from here. Generated from the
// key table; keep the two in step.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"
#include "Platform/ConnectionSettings.h"
#include "Platform/KeptAside.h"
#include "Platform/NeighbourRecords.h"
#include "Platform/SaveQueue.h"

struct PlotAxisText {
  i64 length;
  u8 text[2000];
};

struct AppBindings {
  f64 sticksScalar;
  ControllerInput pitchGimbal;
  ControllerInput yawGimbal;
  ControllerInput zoomCamera;
  i32 unnamed;
  f64 recenterPositionPitch;
  f64 secondaryPositionYaw;
  f64 secondaryPositionPitch;
  ControllerInput recenterGimbal;
  ControllerInput goToSecondaryGimbalPosition;
  ControllerInput togglePitchYawOrRecenter;
  ControllerInput togglePitchZoomOrRecenter;
  ControllerInput shootPhotoOrStartIntervalPhoto;
  ControllerInput stopIntervalPhoto;
  ControllerInput startRecordingVideo;
  ControllerInput stopRecordingVideo;
  ControllerInput minimizeMaximizeMap;
  ControllerInput enableChaseMode;
  ControllerInput switchVideoFeedOrRecord;
  ControllerInput increaseExposureCompensation;
  ControllerInput decreaseExposureCompensation;
  ControllerInput increaseAperture;
  ControllerInput decreaseAperture;
  ControllerInput markRangefinder;
  ControllerInput dropOnePayload;
  ControllerInput setOffboardFlightmode;
};

struct Preferences {
  String customElevationDataFile;
  u32 topographicOverlay;
  u32 showLowAltitudeOverlay;
  u32 showHillSlopeOverlay;
  u32 showProjectedVideoFeed;
  f64 lowAltitudeWarningM;
  f64 airspaceIndicatorAltitudeM;
  f64 rangefinderObstacleWarningM;
  String vectorOverlayFile;
  String rasterOverlayFile;
  u32 transectUsage;
  f64 transectZigZagHeadingDegrees;
  f64 transectSpacingMeters;
  f64 transectOvershootDistanceMeters;
  u32 waypointSnapAltitudeMode;
  f64 waypointSnapAltitudeAboveGroundLevelM;
  f64 waypointSnapAltitudeAboveTakeoffLocationM;
  f64 waypointMissionCruiseSpeedMS;
  u32 waypointMissionDroneHeadingMode;
  f64 waypointMissionCustomDroneHeadingDegreesFromNorth;
  f64 waypointCurveRangeM;
  u32 verticalFlightPathToFirstWaypoint;
  u16 maxNumberOfWaypointsToUpload;
  f64 mappingCameraPitchDegreesAboveHorizon;
  u32 mostRecentPayloadType;
  u32 mostRecentFlightControllerFirmwareType;
  u32 mostRecentMultirotorConfiguration;
  u32 mostRecentRangefinderEquipment;
  u32 automaticallyChainHomeToGCSPosition;
  BasemapRecord basemap;
  BasemapRecord customBasemap;
  String copernicusConfigId;
  // Credentials of the tile provider and the elevation server, and the
  // maker's web server that the update check asks (empty: no check).
  String basemapApiKey;
  String elevationServerUserName;
  String elevationServerPassword;
  String elevationServerHost;  // host[:port]; empty: nothing is downloaded
  String makerWebServer;
  // The NextVision camera's web-interface login, shown on the drone setup
  // screen beside the camera's page.
  String nextVisionUserName;
  String nextVisionPassword;
  u8 appSystemId;
  u8 appComponentId;
  MavlinkConnectionSettings mavlinkConnection;
  MavlinkConnectionSettings customMavlinkConnection;
  VideoStreamConnectionSettings videoStream;
  VideoStreamConnectionSettings customVideoStream;
  u16 relayModePort;
  String relayNetworkInterface;
  u32 relayModeDisableEncryption;
  u32 droneColor;
  u32 units;
  u32 latLngFormat;
  u32 showHorizontalGroundSpeed;
  u32 showVerticalSpeed;
  u32 showLatLng;
  u32 showDistanceFromHome;
  u32 showAltMSLFromElevationMap;
  u32 showAltMSLFromInputtedTakeoffElevation;
  u32 showMotorPercentage;
  f64 inputtedTakeoffElevationM;
  f64 adsbAudibleWarningCylinderAltitudeMMSL;
  f64 adsbAudibleWarningCylinderRadiusM;
  u32 alwaysShowHUD;
  u32 alwaysShowCameraControlSidebar;
  u32 hideMinimap;
  u32 showBatteryVoltage;
  u32 minimapMinivideoCorner;
  u32 developerMode;
  u32 dontUseLagToDetectNewDrone;
  u32 flightLogEntryDisplayTimeFormat;
  PlotAxisText logPlotXAxis;
  PlotAxisText logPlotYAxis;
  PlotAxisText logPlotZAxis;
  f64 simulatorTakeoffLatitude;
  f64 simulatorTakeoffLongitude;
  u32 simulatedPayload;
  u32 simulateStrobe;
  u32 simulateRangefinders;
  u32 logSimulatedFlights;
  u32 dontConnectThisAppToTheSimulator;
  f64 aurexDropSpacingM;
  f64 aurexMaxDropPeriodS;
  f64 aurexGroundDropTimingS;
  f64 aurexDropLocationPersistenceHours;
  f64 kobaFuseTimeS;
  u8 nimbrilDropperNumberOfConesLoaded;
  f64 photoIntervalS0ForSingle;
  f64 wirisThermalHorizontalFieldOfViewDegrees;
  String mappingMissionPlanningCamera;
  f64 mappingMissionPlanningHorizontalFOVDegrees;
  f64 mappingMissionPlanningVerticalFOVDegrees;
  f64 mappingMissionPlanningMinPhotoIntervalS;
  String recentRecordableCamera1;
  f64 recentRecordableCamera1HorizontalFOVDegrees;
  f64 recentRecordableCamera1VerticalFOVDegrees;
  f64 recentRecordableCamera1MinPhotoIntervalS;
  String recentRecordableCamera2;
  f64 recentRecordableCamera2HorizontalFOVDegrees;
  f64 recentRecordableCamera2VerticalFOVDegrees;
  f64 recentRecordableCamera2MinPhotoIntervalS;
  String recentRecordableCamera3;
  f64 recentRecordableCamera3HorizontalFOVDegrees;
  f64 recentRecordableCamera3VerticalFOVDegrees;
  f64 recentRecordableCamera3MinPhotoIntervalS;
  String recentRecordableCamera4;
  f64 recentRecordableCamera4HorizontalFOVDegrees;
  f64 recentRecordableCamera4VerticalFOVDegrees;
  f64 recentRecordableCamera4MinPhotoIntervalS;
  String recentRecordableCamera5;
  f64 recentRecordableCamera5HorizontalFOVDegrees;
  f64 recentRecordableCamera5VerticalFOVDegrees;
  f64 recentRecordableCamera5MinPhotoIntervalS;
  u32 bindingsProfile;
  AppBindings bindings;
  i32 toggleVisIRCamera;
  u32 enableCorningShark410;
  f64 fpvCameraOrientation;
  u32 enableRTKForwarding;
};

// One row of the key table: where a setting lives, its type (the size code)
// and how it is named in the file.
struct PreferenceDescriptor {
  const char* key;
  u32 member;    // offset in Preferences
  u32 sizeCode;  // 1 u8 (a flag when it has value names), 2 u16, 4 enum, 8 f64, 24 address, 256 text, 2008 plot expression
  const char* const* valueNames;
  u64 valueNameCount;
  u32 notLogged;
  u32 notSaved;
};

enum { PreferenceCount = 181, BindingProfileCount = 6, PreferencesMaxFileBytes = 50000 };
extern const PreferenceDescriptor preferenceDescriptors[PreferenceCount];
extern const AppBindings bindingProfiles[BindingProfileCount];

// The values a number setting may hold, where some are plainly wrong (a
// negative height above ground, a latitude no map can place). The screens
// that edit the setting and the settings file treat a value outside alike:
// brought to the nearest end of the range, or refused so that the field keeps
// what it held.
struct PreferenceRange {
  u32 member;  // offset in Preferences of an f64 or u8 field
  f64 minimum;
  f64 maximum;
  u32 clamps;  // 1: brought into the range; 0: refused
};
enum { PreferenceRangeCount = 11 };
extern const PreferenceRange preferenceRanges[PreferenceRangeCount];
// Whether value is a finite value inside the range (any finite value without one).
bool preferenceRangeTakes(const PreferenceRange* range, f64 value);
// The value the setting takes for *value, left in *value; false when it is
// refused (not finite, or outside a range that refuses).
bool applyPreferenceRange(const PreferenceRange* range, f64* value);
// The range of the field at that offset; null when it takes any finite value.
const PreferenceRange* findPreferenceRange(u32 member);
// The same for one of the block's fields, by its address.
inline const PreferenceRange* findPreferenceRange(const Preferences* preferences, const void* field) {
  return findPreferenceRange((u32)((const u8*)field - (const u8*)preferences));
}

struct Platform;

void setDefaultSettings(Preferences* preferences);
// False when the text is no value of the setting (the field keeps what it held).
bool parsePreferenceValue(const PreferenceDescriptor* row, Preferences* preferences, const u8* text, i64 length);
// How much of a settings text could be read: its lines that hold anything
// but blanks, and those of them that named no setting or gave a value the
// setting refused.
struct PreferencesTextCounts {
  i32 lines;
  i32 refused;
};
// Parses a whole settings text into the block (defaults are not set here).
PreferencesTextCounts parsePreferencesText(Preferences* preferences, const u8* text, i64 length);
// The settings text; a null writer buffer counts. addressText writes address
// settings (the network stack's form).
typedef String (*AddressTextFunction)(const AddressRecord& address);
void writePreferencesText(const Preferences* preferences, AddressTextFunction addressText, ByteWriter* w);

// Once per frame on the window thread: loads the file once, then saves it
// whenever the block differs from what was last saved. Nonzero when it
// differed at the comparison.
i32 updatePreferencesFile(Preferences* preferences, Platform* platform, String path);

// What the settings screen shows from the file's side.
struct PreferencesFileState {
  u32 started;
  u32 loaded;
  struct FileRequest* pendingRead;
  u32 lastLoadStatus;
  KeptAside kept;  // a file that failed to load, on its way aside
  u32 noticeSeen;  // the Main Screen told the pilot where it went
  u32 retryPending;  // the last save failed; try again after retryAfter
  i64 retryAfter;    // program microseconds
  SaveResult saveResult;
  Preferences savedCopy;
};
PreferencesFileState* preferencesFileState();
void resetPreferencesFileState();
