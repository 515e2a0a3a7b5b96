/*
 * Ties the name of each setting to a place in Preferences, and holds the start values, controller
 * profiles and numeric limits that go with those places. A member's byte offset is the key that
 * joins the parts: a descriptor row carries it, and findPreferenceRange looks a limit up by the
 * same offset. Settings with a fixed set of choices are stored as an index into a list of names,
 * so the order of names here, the numbers in setDefaultSettings and the cases of profile must
 * change together. A new number goes through applyPreferenceRange, which keeps it, moves it to a
 * limit or refuses it.
 */
#include <stddef.h>

#include "Foundation/DisplayUnits.h"
#include "Platform/Preferences.h"

// The settings' key table, in file order. Generated from the settings table;
// a row's position is the line's position in Preferences.txt.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static const char* const valueNames0[] = {"Off", "Black", "White"};
// Shared by the yes/no rows, so the stored 0 reads "False" and 1 reads "True". As with the other
// lists here, the position of a name is the stored value: a name put in the middle shifts the
// meaning of the values after it, and the count written by hand in the rows that use the list has
// to grow with it.
static const char* const falseTrueNames[] = {"False", "True"};
static const char* const valueNames2[] = {"Just Flying", "Ignition", "Mapping"};
static const char* const valueNames3[] = {"Above Ground Level", "Above Takeoff Location", "Above Ground Level & Above Takeoff Location"};
static const char* const valueNames4[] = {"System default", "Zig zag heading plus 0", "Zig zag heading plus 90", "Zig zag heading plus 180", "Zig zag heading plus 270", "Custom"};
static const char* const valueNames5[] = {"Safe", "Straight"};
// Serves two rows, "Most recent payload type" and "Simulated payload", so a payload added here
// must raise the count from 4 to 5 in both of them.
static const char* const valueNames6[] = {"None", "Aurex", "Talvik", "Nimbril Dropper"};
static const char* const valueNames7[] = {"Unknown", "Px4", "Arducopter"};
static const char* const valueNames8[] = {"Quadcopter", "Tricopter", "Hexacopter"};
static const char* const valueNames9[] = {"None", "Body", "Camera", "Body and Camera"};
// Used by both the basemap row and the custom basemap row for the saved format. The zoom fallback
// list below is shared by the same pair, so the two kinds of basemap number their choices alike.
static const char* const valueNames10[] = {"png", "jpg"};
static const char* const valueNames11[] = {"OpenStreetMap Carto", "National Agriculture Imagery Program", "Alaska High Resolution Imagery", "Alaska SPOT5 Imagery"};
// Shared by the drone connection and the custom drone connection, as is the transport list below.
// Index 0 is "N/A", so a zeroed connection has no kind chosen, whereas a zeroed transport already
// reads "UDP".
static const char* const valueNames12[] = {"N/A", "IP"};
static const char* const valueNames13[] = {"UDP", "TCP"};
static const char* const valueNames14[] = {"N/A", "SV", "RTSP"};
static const char* const valueNames15[] = {"Red", "Yellow"};
// There is no list 16 or 17: the "Units" and "Lat/Lng format" rows, which stand between the users
// of lists 15 and 18, take DisplayUnitsNames and LatLngFormatNames instead. The corners run
// clockwise from "Left", with "Center" last, and setDefaultSettings relies on index 5 being
// "Bottom Right".
static const char* const valueNames18[] = {"Left", "Top Left", "Top", "Top Right", "Right", "Bottom Right", "Bottom", "Bottom Left", "Center"};
static const char* const valueNames19[] = {"Flight Time", "Local Time", "UTC Time", "Posix Time"};
// The index is also the argument of profile and the position in bindingProfiles: 3, the visual
// observer, is case 3 there. Moving a name without moving its case would give the user the buttons
// of another profile.
static const char* const valueNames20[] = {"Custom", "Standard AUREX (RQ Blue Controller)", "Standard AUREX (Pilot Pro)", "Standard AUREX (Pilot Pro) Visual Observer", "Downward Videography (Pilot Pro Astro)", "Turbo Photography (Pilot Pro Astro)"};

// A row gives the name, the member's offset and size in bytes, then the list of names and its
// length, or nullptr and 0 for free numbers and text. Two flags close the row. The size must match
// the member and can't be guessed from the list: the two "through a relay" rows use falseTrueNames
// with size 1, the other named rows have size 4. "Switch video feed" and "Toggle Vis/IR camera"
// point at the same member as the row before them and are the two rows with the last flag set, so
// an offset doesn't identify a single row.
const PreferenceDescriptor preferenceDescriptors[PreferenceCount] = {
    {"Custom elevation data file", offsetof(Preferences, customElevationDataFile), 256, nullptr, 0, 0, 0},
    {"Topographic overlay", offsetof(Preferences, topographicOverlay), 4, valueNames0, 3, 0, 0},
    {"Show low altitude overlay", offsetof(Preferences, showLowAltitudeOverlay), 4, falseTrueNames, 2, 0, 0},
    {"Show hill slope overlay", offsetof(Preferences, showHillSlopeOverlay), 4, falseTrueNames, 2, 0, 0},
    {"Show projected video feed", offsetof(Preferences, showProjectedVideoFeed), 4, falseTrueNames, 2, 0, 0},
    {"Low altitude warning (m)", offsetof(Preferences, lowAltitudeWarningM), 8, nullptr, 0, 0, 0},
    {"Airspace indicator altitude (m)", offsetof(Preferences, airspaceIndicatorAltitudeM), 8, nullptr, 0, 0, 0},
    {"Rangefinder obstacle warning (m)", offsetof(Preferences, rangefinderObstacleWarningM), 8, nullptr, 0, 0, 0},
    {"Vector overlay file", offsetof(Preferences, vectorOverlayFile), 256, nullptr, 0, 0, 0},
    {"Raster overlay file", offsetof(Preferences, rasterOverlayFile), 256, nullptr, 0, 0, 0},
    {"Transect Usage", offsetof(Preferences, transectUsage), 4, valueNames2, 3, 0, 0},
    {"Transect Zig-Zag Heading (degrees)", offsetof(Preferences, transectZigZagHeadingDegrees), 8, nullptr, 0, 0, 0},
    {"Transect Spacing (meters)", offsetof(Preferences, transectSpacingMeters), 8, nullptr, 0, 0, 0},
    {"Transect Overshoot Distance (meters)", offsetof(Preferences, transectOvershootDistanceMeters), 8, nullptr, 0, 0, 0},
    {"Waypoint snap altitude mode", offsetof(Preferences, waypointSnapAltitudeMode), 4, valueNames3, 3, 0, 0},
    {"Waypoint snap altitude above ground level (m)", offsetof(Preferences, waypointSnapAltitudeAboveGroundLevelM), 8, nullptr, 0, 0, 0},
    {"Waypoint snap altitude above takeoff location (m)", offsetof(Preferences, waypointSnapAltitudeAboveTakeoffLocationM), 8, nullptr, 0, 0, 0},
    {"Waypoint mission cruise Speed (m/s)", offsetof(Preferences, waypointMissionCruiseSpeedMS), 8, nullptr, 0, 0, 0},
    {"Waypoint mission drone heading mode", offsetof(Preferences, waypointMissionDroneHeadingMode), 4, valueNames4, 6, 0, 0},
    {"Waypoint mission custom drone heading (degrees from north)", offsetof(Preferences, waypointMissionCustomDroneHeadingDegreesFromNorth), 8, nullptr, 0, 0, 0},
    {"Waypoint curve range (m)", offsetof(Preferences, waypointCurveRangeM), 8, nullptr, 0, 0, 0},
    {"Vertical flight path to first waypoint", offsetof(Preferences, verticalFlightPathToFirstWaypoint), 4, valueNames5, 2, 0, 0},
    {"Max number of waypoints to upload", offsetof(Preferences, maxNumberOfWaypointsToUpload), 2, nullptr, 0, 0, 0},
    {"Mapping camera pitch (degrees above horizon)", offsetof(Preferences, mappingCameraPitchDegreesAboveHorizon), 8, nullptr, 0, 0, 0},
    {"Most recent payload type", offsetof(Preferences, mostRecentPayloadType), 4, valueNames6, 4, 0, 0},
    {"Most recent flight controller firmware type", offsetof(Preferences, mostRecentFlightControllerFirmwareType), 4, valueNames7, 3, 0, 0},
    {"Most recent multirotor configuration", offsetof(Preferences, mostRecentMultirotorConfiguration), 4, valueNames8, 3, 0, 0},
    {"Most recent rangefinder equipment", offsetof(Preferences, mostRecentRangefinderEquipment), 4, valueNames9, 4, 0, 0},
    {"Automatically chain home to GCS position", offsetof(Preferences, automaticallyChainHomeToGCSPosition), 4, falseTrueNames, 2, 0, 0},
    {"Basemap URL", offsetof(Preferences, basemap.url), 256, nullptr, 0, 1, 0},
    {"Basemap extra HTTP header", offsetof(Preferences, basemap.extraHeader), 256, nullptr, 0, 1, 0},
    {"Basemap save as", offsetof(Preferences, basemap.saveAs), 4, valueNames10, 2, 1, 0},
    {"Basemap subfolder", offsetof(Preferences, basemap.subfolder), 256, nullptr, 0, 1, 0},
    {"Basemap copyright", offsetof(Preferences, basemap.attribution), 256, nullptr, 0, 1, 0},
    {"Basemap max zoom", offsetof(Preferences, basemap.maxZoom), 1, nullptr, 0, 1, 0},
    {"Basemap min zoom", offsetof(Preferences, basemap.minZoom), 1, nullptr, 0, 1, 0},
    {"Basemap min zoom fallback", offsetof(Preferences, basemap.minZoomFallback), 4, valueNames11, 4, 1, 0},
    {"Custom basemap URL", offsetof(Preferences, customBasemap.url), 256, nullptr, 0, 1, 0},
    {"Custom basemap extra HTTP header", offsetof(Preferences, customBasemap.extraHeader), 256, nullptr, 0, 1, 0},
    {"Custom basemap save as", offsetof(Preferences, customBasemap.saveAs), 4, valueNames10, 2, 1, 0},
    {"Custom basemap subfolder", offsetof(Preferences, customBasemap.subfolder), 256, nullptr, 0, 1, 0},
    {"Custom basemap max zoom", offsetof(Preferences, customBasemap.maxZoom), 1, nullptr, 0, 1, 0},
    {"Custom basemap min zoom", offsetof(Preferences, customBasemap.minZoom), 1, nullptr, 0, 1, 0},
    {"Custom basemap min zoom fallback", offsetof(Preferences, customBasemap.minZoomFallback), 4, valueNames11, 4, 1, 0},
    {"Copernicus config Id", offsetof(Preferences, copernicusConfigId), 256, nullptr, 0, 1, 0},
    {"Basemap API key", offsetof(Preferences, basemapApiKey), 256, nullptr, 0, 1, 0},
    {"Elevation server user name", offsetof(Preferences, elevationServerUserName), 256, nullptr, 0, 1, 0},
    {"Elevation server password", offsetof(Preferences, elevationServerPassword), 256, nullptr, 0, 1, 0},
    {"Elevation server host", offsetof(Preferences, elevationServerHost), 256, nullptr, 0, 1, 0},
    {"Maker web server", offsetof(Preferences, makerWebServer), 256, nullptr, 0, 0, 0},
    {"NextVision user name", offsetof(Preferences, nextVisionUserName), 256, nullptr, 0, 1, 0},
    {"NextVision password", offsetof(Preferences, nextVisionPassword), 256, nullptr, 0, 1, 0},
    {"App System Id", offsetof(Preferences, appSystemId), 1, nullptr, 0, 0, 0},
    {"App Component Id", offsetof(Preferences, appComponentId), 1, nullptr, 0, 0, 0},
    {"Drone connection", offsetof(Preferences, mavlinkConnection.kind), 4, valueNames12, 2, 0, 0},
    {"Drone IP address and port", offsetof(Preferences, mavlinkConnection.droneAddress), 24, nullptr, 0, 0, 0},
    {"Drone IP address is WiFi gateway", offsetof(Preferences, mavlinkConnection.droneAddressIsWifiGateway), 4, falseTrueNames, 2, 0, 0},
    {"Drone transport protocol", offsetof(Preferences, mavlinkConnection.transport), 4, valueNames13, 2, 0, 0},
    {"Drone connection local port", offsetof(Preferences, mavlinkConnection.localPort), 2, nullptr, 0, 0, 0},
    {"Drone network interface", offsetof(Preferences, mavlinkConnection.networkInterface), 256, nullptr, 0, 0, 0},
    {"Drone connection is through a relay", offsetof(Preferences, mavlinkConnection.throughRelay), 1, falseTrueNames, 2, 0, 0},
    {"Custom drone connection", offsetof(Preferences, customMavlinkConnection.kind), 4, valueNames12, 2, 0, 0},
    {"Custom drone connection IP address and port", offsetof(Preferences, customMavlinkConnection.droneAddress), 24, nullptr, 0, 0, 0},
    {"Custom drone connection is to IP of WiFi gateway", offsetof(Preferences, customMavlinkConnection.droneAddressIsWifiGateway), 4, falseTrueNames, 2, 0, 0},
    {"Custom drone connection transport protocol", offsetof(Preferences, customMavlinkConnection.transport), 4, valueNames13, 2, 0, 0},
    {"Custom drone connection local port", offsetof(Preferences, customMavlinkConnection.localPort), 2, nullptr, 0, 0, 0},
    {"Custom drone network interface", offsetof(Preferences, customMavlinkConnection.networkInterface), 256, nullptr, 0, 0, 0},
    {"Custom drone connection is through a relay", offsetof(Preferences, customMavlinkConnection.throughRelay), 1, falseTrueNames, 2, 0, 0},
    {"Video stream protocol", offsetof(Preferences, videoStream.protocol), 4, valueNames14, 3, 0, 0},
    {"SV video server IP address and port", offsetof(Preferences, videoStream.serverAddress), 24, nullptr, 0, 0, 0},
    {"SV video server IP address is WiFi gateway", offsetof(Preferences, videoStream.serverAddressIsWifiGateway), 4, falseTrueNames, 2, 0, 0},
    {"Second stream SV video server IP address and port", offsetof(Preferences, videoStream.secondServerAddress), 24, nullptr, 0, 0, 0},
    {"Autodetect RTSP URL via MAVLink", offsetof(Preferences, videoStream.autodetectRtspUrl), 4, falseTrueNames, 2, 0, 0},
    {"RTSP URL", offsetof(Preferences, videoStream.rtspUrl), 256, nullptr, 0, 0, 0},
    {"Second stream RTSP URL", offsetof(Preferences, videoStream.secondRtspUrl), 256, nullptr, 0, 0, 0},
    {"Video network interface", offsetof(Preferences, videoStream.networkInterface), 256, nullptr, 0, 0, 0},
    {"Custom Video stream protocol", offsetof(Preferences, customVideoStream.protocol), 4, valueNames14, 3, 0, 0},
    {"Custom SV video server IP address and port", offsetof(Preferences, customVideoStream.serverAddress), 24, nullptr, 0, 0, 0},
    {"Custom SV video server IP address is WiFi gateway", offsetof(Preferences, customVideoStream.serverAddressIsWifiGateway), 4, falseTrueNames, 2, 0, 0},
    {"Custom second stream SV video server IP address and port", offsetof(Preferences, customVideoStream.secondServerAddress), 24, nullptr, 0, 0, 0},
    {"Custom Autodetect RTSP URL via MAVLink", offsetof(Preferences, customVideoStream.autodetectRtspUrl), 4, falseTrueNames, 2, 0, 0},
    {"Custom RTSP URL", offsetof(Preferences, customVideoStream.rtspUrl), 256, nullptr, 0, 0, 0},
    {"Custom second stream RTSP URL", offsetof(Preferences, customVideoStream.secondRtspUrl), 256, nullptr, 0, 0, 0},
    {"Custom video network interface", offsetof(Preferences, customVideoStream.networkInterface), 256, nullptr, 0, 0, 0},
    {"Relay mode port", offsetof(Preferences, relayModePort), 2, nullptr, 0, 0, 0},
    {"Relay network interface", offsetof(Preferences, relayNetworkInterface), 256, nullptr, 0, 0, 0},
    {"Relay mode disable encryption", offsetof(Preferences, relayModeDisableEncryption), 4, falseTrueNames, 2, 0, 0},
    {"Drone color", offsetof(Preferences, droneColor), 4, valueNames15, 2, 0, 0},
    {"Units", offsetof(Preferences, units), 4, DisplayUnitsNames, 5, 0, 0},
    {"Lat/Lng format", offsetof(Preferences, latLngFormat), 4, LatLngFormatNames, 3, 0, 0},
    {"Show Horizontal Ground Speed", offsetof(Preferences, showHorizontalGroundSpeed), 4, falseTrueNames, 2, 0, 0},
    {"Show Vertical Speed", offsetof(Preferences, showVerticalSpeed), 4, falseTrueNames, 2, 0, 0},
    {"Show Lat/Lng", offsetof(Preferences, showLatLng), 4, falseTrueNames, 2, 0, 0},
    {"Show Distance from Home", offsetof(Preferences, showDistanceFromHome), 4, falseTrueNames, 2, 0, 0},
    {"Show Alt MSL from Elevation Map", offsetof(Preferences, showAltMSLFromElevationMap), 4, falseTrueNames, 2, 0, 0},
    {"Show Alt MSL from inputted takeoff elevation", offsetof(Preferences, showAltMSLFromInputtedTakeoffElevation), 4, falseTrueNames, 2, 0, 0},
    {"Show motor percentage", offsetof(Preferences, showMotorPercentage), 4, falseTrueNames, 2, 0, 0},
    {"Inputted takeoff elevation (m)", offsetof(Preferences, inputtedTakeoffElevationM), 8, nullptr, 0, 0, 0},
    {"ADSB audible warning cylinder altitude (m MSL)", offsetof(Preferences, adsbAudibleWarningCylinderAltitudeMMSL), 8, nullptr, 0, 0, 0},
    {"ADSB audible warning cylinder radius (m)", offsetof(Preferences, adsbAudibleWarningCylinderRadiusM), 8, nullptr, 0, 0, 0},
    {"Always show HUD", offsetof(Preferences, alwaysShowHUD), 4, falseTrueNames, 2, 0, 0},
    {"Always show camera control sidebar", offsetof(Preferences, alwaysShowCameraControlSidebar), 4, falseTrueNames, 2, 0, 0},
    {"Hide minimap", offsetof(Preferences, hideMinimap), 4, falseTrueNames, 2, 0, 0},
    {"Show battery voltage", offsetof(Preferences, showBatteryVoltage), 4, falseTrueNames, 2, 0, 0},
    {"Minimap/Minivideo corner", offsetof(Preferences, minimapMinivideoCorner), 4, valueNames18, 9, 0, 0},
    {"Developer mode", offsetof(Preferences, developerMode), 4, falseTrueNames, 2, 0, 0},
    {"Dont use lag to detect new drone", offsetof(Preferences, dontUseLagToDetectNewDrone), 4, falseTrueNames, 2, 0, 0},
    {"Flight log entry display time format", offsetof(Preferences, flightLogEntryDisplayTimeFormat), 4, valueNames19, 4, 0, 0},
    {"Log plot x axis", offsetof(Preferences, logPlotXAxis), 2008, nullptr, 0, 0, 0},
    {"Log plot y axis", offsetof(Preferences, logPlotYAxis), 2008, nullptr, 0, 0, 0},
    {"Log plot z axis", offsetof(Preferences, logPlotZAxis), 2008, nullptr, 0, 0, 0},
    {"Simulator takeoff latitude", offsetof(Preferences, simulatorTakeoffLatitude), 8, nullptr, 0, 0, 0},
    {"Simulator takeoff longitude", offsetof(Preferences, simulatorTakeoffLongitude), 8, nullptr, 0, 0, 0},
    {"Simulated payload", offsetof(Preferences, simulatedPayload), 4, valueNames6, 4, 0, 0},
    {"Simulate Strobe", offsetof(Preferences, simulateStrobe), 4, falseTrueNames, 2, 0, 0},
    {"Simulate Rangefinders", offsetof(Preferences, simulateRangefinders), 4, falseTrueNames, 2, 0, 0},
    {"Log simulated flights", offsetof(Preferences, logSimulatedFlights), 4, falseTrueNames, 2, 0, 0},
    {"Dont connect this app to the simulator", offsetof(Preferences, dontConnectThisAppToTheSimulator), 4, falseTrueNames, 2, 0, 0},
    {"Aurex drop spacing (m)", offsetof(Preferences, aurexDropSpacingM), 8, nullptr, 0, 0, 0},
    {"Aurex max drop period (s)", offsetof(Preferences, aurexMaxDropPeriodS), 8, nullptr, 0, 0, 0},
    {"Aurex ground drop timing (s)", offsetof(Preferences, aurexGroundDropTimingS), 8, nullptr, 0, 0, 0},
    {"Aurex drop location persistence (hours)", offsetof(Preferences, aurexDropLocationPersistenceHours), 8, nullptr, 0, 0, 0},
    {"KOBA fuse time (s)", offsetof(Preferences, kobaFuseTimeS), 8, nullptr, 0, 0, 0},
    {"Nimbril dropper number of cones loaded", offsetof(Preferences, nimbrilDropperNumberOfConesLoaded), 1, nullptr, 0, 0, 0},
    {"Photo Interval (s, 0 for Single)", offsetof(Preferences, photoIntervalS0ForSingle), 8, nullptr, 0, 0, 0},
    {"Wiris thermal horizontal field of view (degrees)", offsetof(Preferences, wirisThermalHorizontalFieldOfViewDegrees), 8, nullptr, 0, 0, 0},
    {"Mapping mission planning camera", offsetof(Preferences, mappingMissionPlanningCamera), 256, nullptr, 0, 0, 0},
    {"Mapping mission planning Horizontal FOV (degrees)", offsetof(Preferences, mappingMissionPlanningHorizontalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Mapping mission planning Vertical FOV (degrees)", offsetof(Preferences, mappingMissionPlanningVerticalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Mapping mission planning min photo interval (s)", offsetof(Preferences, mappingMissionPlanningMinPhotoIntervalS), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 1", offsetof(Preferences, recentRecordableCamera1), 256, nullptr, 0, 0, 0},
    {"Recent recordable camera 1 Horizontal FOV (degrees)", offsetof(Preferences, recentRecordableCamera1HorizontalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 1 Vertical FOV (degrees)", offsetof(Preferences, recentRecordableCamera1VerticalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 1 min photo interval (s)", offsetof(Preferences, recentRecordableCamera1MinPhotoIntervalS), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 2", offsetof(Preferences, recentRecordableCamera2), 256, nullptr, 0, 0, 0},
    {"Recent recordable camera 2 Horizontal FOV (degrees)", offsetof(Preferences, recentRecordableCamera2HorizontalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 2 Vertical FOV (degrees)", offsetof(Preferences, recentRecordableCamera2VerticalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 2 min photo interval (s)", offsetof(Preferences, recentRecordableCamera2MinPhotoIntervalS), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 3", offsetof(Preferences, recentRecordableCamera3), 256, nullptr, 0, 0, 0},
    {"Recent recordable camera 3 Horizontal FOV (degrees)", offsetof(Preferences, recentRecordableCamera3HorizontalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 3 Vertical FOV (degrees)", offsetof(Preferences, recentRecordableCamera3VerticalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 3 min photo interval (s)", offsetof(Preferences, recentRecordableCamera3MinPhotoIntervalS), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 4", offsetof(Preferences, recentRecordableCamera4), 256, nullptr, 0, 0, 0},
    {"Recent recordable camera 4 Horizontal FOV (degrees)", offsetof(Preferences, recentRecordableCamera4HorizontalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 4 Vertical FOV (degrees)", offsetof(Preferences, recentRecordableCamera4VerticalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 4 min photo interval (s)", offsetof(Preferences, recentRecordableCamera4MinPhotoIntervalS), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 5", offsetof(Preferences, recentRecordableCamera5), 256, nullptr, 0, 0, 0},
    {"Recent recordable camera 5 Horizontal FOV (degrees)", offsetof(Preferences, recentRecordableCamera5HorizontalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 5 Vertical FOV (degrees)", offsetof(Preferences, recentRecordableCamera5VerticalFOVDegrees), 8, nullptr, 0, 0, 0},
    {"Recent recordable camera 5 min photo interval (s)", offsetof(Preferences, recentRecordableCamera5MinPhotoIntervalS), 8, nullptr, 0, 0, 0},
    {"Bindings profile", offsetof(Preferences, bindingsProfile), 4, valueNames20, 6, 0, 0},
    {"Pitch/yaw/zoom sticks scalar", offsetof(Preferences, bindings.sticksScalar), 8, nullptr, 0, 0, 0},
    {"Pitch gimbal", offsetof(Preferences, bindings.pitchGimbal), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Yaw gimbal", offsetof(Preferences, bindings.yawGimbal), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Zoom camera", offsetof(Preferences, bindings.zoomCamera), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Recenter gimbal", offsetof(Preferences, bindings.recenterGimbal), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Go to secondary gimbal position", offsetof(Preferences, bindings.goToSecondaryGimbalPosition), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Recenter position pitch", offsetof(Preferences, bindings.recenterPositionPitch), 8, nullptr, 0, 0, 0},
    {"Secondary position yaw", offsetof(Preferences, bindings.secondaryPositionYaw), 8, nullptr, 0, 0, 0},
    {"Secondary position pitch", offsetof(Preferences, bindings.secondaryPositionPitch), 8, nullptr, 0, 0, 0},
    {"Toggle pitch/yaw or recenter", offsetof(Preferences, bindings.togglePitchYawOrRecenter), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Toggle pitch/zoom or recenter", offsetof(Preferences, bindings.togglePitchZoomOrRecenter), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Increase exposure compensation", offsetof(Preferences, bindings.increaseExposureCompensation), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Decrease exposure compensation", offsetof(Preferences, bindings.decreaseExposureCompensation), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Increase aperture", offsetof(Preferences, bindings.increaseAperture), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Decrease aperture", offsetof(Preferences, bindings.decreaseAperture), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Switch video feed / record (hold)", offsetof(Preferences, bindings.switchVideoFeedOrRecord), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Switch video feed", offsetof(Preferences, bindings.switchVideoFeedOrRecord), 4, controllerInputNames, ControllerInputCount, 1, 1},
    {"Toggle Vis/IR camera", offsetof(Preferences, bindings.switchVideoFeedOrRecord), 4, controllerInputNames, ControllerInputCount, 1, 1},
    {"Shoot single photo / start interval photo", offsetof(Preferences, bindings.shootPhotoOrStartIntervalPhoto), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Stop interval photo", offsetof(Preferences, bindings.stopIntervalPhoto), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Start recording video", offsetof(Preferences, bindings.startRecordingVideo), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Stop recording video", offsetof(Preferences, bindings.stopRecordingVideo), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Minimize/maximize map", offsetof(Preferences, bindings.minimizeMaximizeMap), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Enable chase mode", offsetof(Preferences, bindings.enableChaseMode), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Mark rangefinder", offsetof(Preferences, bindings.markRangefinder), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Drop one payload", offsetof(Preferences, bindings.dropOnePayload), 4, controllerInputNames, ControllerInputCount, 0, 0},
    {"Enable Corning Shark 410", offsetof(Preferences, enableCorningShark410), 4, falseTrueNames, 2, 0, 0},
    {"FPV Camera orientation", offsetof(Preferences, fpvCameraOrientation), 8, nullptr, 0, 0, 0},
    {"Enable RTK Forwarding", offsetof(Preferences, enableRTKForwarding), 4, falseTrueNames, 2, 0, 0},
    {"Set Offboard Flightmode", offsetof(Preferences, bindings.setOffboardFlightmode), 4, controllerInputNames, ControllerInputCount, 0, 0},
};
#pragma GCC diagnostic pop

// Writes the defaults that differ from zero. A member without a line here keeps what *p held
// before, so the caller has to pass a zeroed Preferences if the rest are to start at 0, which is
// "Off", "False" or the first name of a list. The values don't pass through preferenceRanges, so a
// changed default must be compared with its limits by hand.
void setDefaultSettings(Preferences* p) {
  // Copies the whole basemap entry, so its members all come from entry 1 of the built-in list. A
  // line that sets a single basemap member has to come after this one, or it would be overwritten.
  p->basemap = builtInBasemaps[1];
  p->lowAltitudeWarningM = 20;
  p->airspaceIndicatorAltitudeM = 120;
  p->rangefinderObstacleWarningM = 30;
  p->waypointSnapAltitudeAboveGroundLevelM = 20;
  p->waypointSnapAltitudeAboveTakeoffLocationM = 20;
  p->waypointMissionCruiseSpeedMS = 10;
  p->waypointCurveRangeM = 1;
  p->maxNumberOfWaypointsToUpload = 50;
  // Negative because the setting counts degrees above the horizon: -90 looks straight down. It is
  // also the lower limit in preferenceRanges, so a smaller value typed later is moved back to -90.
  p->mappingCameraPitchDegreesAboveHorizon = -90;
  // The one custom basemap member with a default. Its URL, subfolder and minimum zoom are left as
  // they were in *p.
  p->customBasemap.maxZoom = 17;
  p->appSystemId = 183;
  p->nextVisionUserName = makeString("admin");
  p->nextVisionPassword = makeString("velpandr");
  // An index into DisplayUnitsNames, not a unit code of its own, so a change in the order of that
  // list changes what a new user sees.
  p->units = 3;  // Imperial (mph)
  p->showHorizontalGroundSpeed = 1;  // True
  p->showVerticalSpeed = 1;  // True
  p->showDistanceFromHome = 1;  // True
  // The altitude has no row in preferenceRanges, so a negative one is accepted, as suits a height
  // measured from sea level. The radius below does have a row and is held at 0 or more.
  p->adsbAudibleWarningCylinderAltitudeMMSL = 3000;
  p->adsbAudibleWarningCylinderRadiusM = 6000;
  p->minimapMinivideoCorner = 5;  // Bottom Right
  // Both coordinates lie inside limits that refuse instead of clamping. A default outside them
  // would still be stored here, yet the same number entered by the user would be turned down.
  p->simulatorTakeoffLatitude = 42.938902;
  p->simulatorTakeoffLongitude = -122.145984;
  p->aurexDropSpacingM = 10;
  p->aurexMaxDropPeriodS = 7;
  p->aurexDropLocationPersistenceHours = 24;
  p->kobaFuseTimeS = 90;
  // Equal to the upper limit in preferenceRanges. If a larger load is to be the default, raise the
  // limit as well, or entering that same number later would be cut back to 23.
  p->nimbrilDropperNumberOfConesLoaded = 23;
  p->wirisThermalHorizontalFieldOfViewDegrees = 32;
  // With the yaw of -180 on the next line, and zeros in the rest of the bindings, this equals
  // profile 0, "Custom", which is also what a zeroed bindingsProfile selects. Change these two
  // lines together with case 0 of profile.
  p->bindings.sticksScalar = 1;
  p->bindings.secondaryPositionYaw = -180;
}

// Builds the part the profiles have in common. The braces zero the whole struct first, so an
// action that profile doesn't assign afterwards holds input 0, the first entry of
// controllerInputNames. The scalar must be set explicitly, since it would otherwise be 0 and not
// 1. The angles are those of the secondary gimbal position, in degrees.
static AppBindings makeProfile(f64 secondaryYaw, f64 secondaryPitch) {
  AppBindings b = {};
  b.sticksScalar = 1;
  b.recenterPositionPitch = 0;
  b.secondaryPositionYaw = secondaryYaw;
  b.secondaryPositionPitch = secondaryPitch;
  return b;
}

// Turns an input's name into its index in controllerInputNames, so the profiles don't depend on
// the order of that table. The search is linear and the first match wins. The comparison is exact,
// including case and spaces.
static i32 inputNamed(const char* name) {
  for (i32 i = 0; i < ControllerInputCount; ++i) {
    // Both pointers advance while the characters agree and the table's name has not ended. They
    // start afresh for each entry, because the walk moves them.
    const char* a = controllerInputNames[i];
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    // Both names must have ended at the same place, or a prefix would count as a match. Looking
    // for "Pilot Pro S2 Up (inverted)", the entry "Pilot Pro S2 Up" stops with *a at its end but
    // *b at the space, so the search goes on.
    if (*a == 0 && *b == 0) return i;
  }
  // A name that isn't in the table gives 0, the same result as the first entry, with no error.
  // After renaming an input in controllerInputNames, check the strings in profile, because a stale
  // one would quietly bind its action to input 0.
  return 0;
}

// Builds the bindings for one index of valueNames20. In each case makeProfile comes first because
// it replaces the whole of b; an input assigned before it would be lost. Actions left out of a
// case stay at input 0.
static AppBindings profile(i32 index) {
  AppBindings b = {};
  switch (index) {
    // "Custom" starts with no inputs assigned, a secondary position at yaw -180 and pitch 0, and a
    // stick scalar of 1.
    case 0: b = makeProfile(-180, 0); break;
    case 1:
      b = makeProfile(-180, 0);
      b.pitchGimbal = inputNamed("Herelink Wheel");
      b.togglePitchYawOrRecenter = inputNamed("Herelink Trigger");
      b.switchVideoFeedOrRecord = inputNamed("Herelink D");
      break;
    // The pilot and the visual observer share one layout, with the secondary position turned to
    // yaw -180 and pitched to -50. They differ in a single button.
    case 2:
    case 3:
      b = makeProfile(-180, -50);
      b.pitchGimbal = inputNamed("Pilot Pro Left Rocker");
      b.zoomCamera = inputNamed("Pilot Pro Right Rocker");
      b.goToSecondaryGimbalPosition = inputNamed("Pilot Pro L2");
      b.togglePitchYawOrRecenter = inputNamed("Pilot Pro L1");
      // The observer's profile, index 3, leaves R2 without an action, so its minimizeMaximizeMap
      // stays 0.
      if (index == 2) b.minimizeMaximizeMap = inputNamed("Pilot Pro R2");
      b.switchVideoFeedOrRecord = inputNamed("Pilot Pro R1");
      break;
    // Here the secondary position is straight down with the yaw kept at 0, and L1 goes to it,
    // where profiles 2 and 3 use L2. L2 switches the video feed instead.
    case 4:
      b = makeProfile(0, -90);
      b.pitchGimbal = inputNamed("Pilot Pro Left Rocker");
      b.recenterGimbal = inputNamed("Pilot Pro S2 Up");
      b.goToSecondaryGimbalPosition = inputNamed("Pilot Pro L1");
      // One button carries the four photo and video actions. The name is looked up once and the
      // index is passed along the chain, so the four can't drift apart when the button is changed.
      b.shootPhotoOrStartIntervalPhoto = b.stopIntervalPhoto = b.startRecordingVideo = b.stopRecordingVideo =
          inputNamed("Pilot Pro R1");
      b.minimizeMaximizeMap = inputNamed("Pilot Pro R2");
      b.switchVideoFeedOrRecord = inputNamed("Pilot Pro L2");
      // The two directions of one rocker are separate inputs: the plain name opens one action and
      // the "(inverted)" name the opposite one. Both strings have to be changed if the aperture
      // moves to another control.
      b.increaseAperture = inputNamed("Pilot Pro Right Rocker");
      b.decreaseAperture = inputNamed("Pilot Pro Right Rocker (inverted)");
      break;
    // Same secondary position as profile 4, but the right rocker changes the exposure compensation
    // instead of the aperture, and R1 recenters the gimbal because S2 is taken by the camera.
    case 5:
      b = makeProfile(0, -90);
      b.pitchGimbal = inputNamed("Pilot Pro Left Rocker");
      b.recenterGimbal = inputNamed("Pilot Pro R1");
      b.goToSecondaryGimbalPosition = inputNamed("Pilot Pro L1");
      // Photo and video are split over the two sides of S2: up for photos, down for video. The
      // stop actions use the inverted form of the same input as their start action, so the members
      // of a pair must name the same side.
      b.shootPhotoOrStartIntervalPhoto = inputNamed("Pilot Pro S2 Up");
      b.stopIntervalPhoto = inputNamed("Pilot Pro S2 Up (inverted)");
      b.startRecordingVideo = inputNamed("Pilot Pro S2 Down");
      b.stopRecordingVideo = inputNamed("Pilot Pro S2 Down (inverted)");
      b.minimizeMaximizeMap = inputNamed("Pilot Pro R2");
      b.switchVideoFeedOrRecord = inputNamed("Pilot Pro L2");
      b.increaseExposureCompensation = inputNamed("Pilot Pro Right Rocker");
      b.decreaseExposureCompensation = inputNamed("Pilot Pro Right Rocker (inverted)");
      break;
  }
  // An index without a case comes back fully zeroed, with a stick scalar of 0, unlike "Custom",
  // which has 1. The table below asks for 0 to 5, which all have a case.
  return b;
}

// The position is the stored bindingsProfile value, so the calls must stay in the order of
// valueNames20. The entries come from ordinary function calls that may run at program start:
// controllerInputNames has to be filled by then, and start-up code of another source file can't
// count on finding this table ready.
const AppBindings bindingProfiles[BindingProfileCount] = {profile(0), profile(1), profile(2),
                                                          profile(3), profile(4), profile(5)};

// Beyond this latitude the Web-Mercator y of the map leaves its square.
static const f64 MapLatitudeLimit = 85.0511287798;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A row holds the member's offset, the lowest and highest value taken, both included, and whether
// a value outside is moved to the nearer limit (1) or refused (0). A pitch of -100 becomes -90,
// but a simulator latitude of 86 is refused. Infinity as the maximum means no upper limit.
// PreferenceRangeCount must equal the number of rows: a spare row would be zeroed and would limit
// the member at offset 0 to the range 0 to 0.
const PreferenceRange preferenceRanges[PreferenceRangeCount] = {
    {offsetof(Preferences, lowAltitudeWarningM), 0, __builtin_inf(), 1},
    {offsetof(Preferences, airspaceIndicatorAltitudeM), 0, __builtin_inf(), 1},
    {offsetof(Preferences, rangefinderObstacleWarningM), 0, __builtin_inf(), 1},
    {offsetof(Preferences, adsbAudibleWarningCylinderRadiusM), 0, __builtin_inf(), 1},
    {offsetof(Preferences, aurexDropLocationPersistenceHours), 0, __builtin_inf(), 1},
    // A negative spacing is refused: the dropper keeps its spacing.
    {offsetof(Preferences, aurexDropSpacingM), 0, __builtin_inf(), 0},
    {offsetof(Preferences, waypointMissionCruiseSpeedMS), 0, __builtin_inf(), 1},
    {offsetof(Preferences, mappingCameraPitchDegreesAboveHorizon), -90, 90, 1},
    {offsetof(Preferences, nimbrilDropperNumberOfConesLoaded), 0, 23, 1},
    {offsetof(Preferences, simulatorTakeoffLatitude), -MapLatitudeLimit, MapLatitudeLimit, 0},
    {offsetof(Preferences, simulatorTakeoffLongitude), -180, 180, 0},
};
#pragma GCC diagnostic pop

// Finds the limits by the member's offset in Preferences, the same number its descriptor row
// holds. Most settings have no row, so nullptr is a normal answer, and the two functions below
// accept it as "no limits".
const PreferenceRange* findPreferenceRange(u32 member) {
  for (const PreferenceRange& range : preferenceRanges) {
    if (range.member == member) return &range;
  }
  return nullptr;
}

// Tells whether a value can be stored unchanged. Without a range any finite number will do. Both
// ends belong to the range, so -90 and 90 are valid camera pitches.
bool preferenceRangeTakes(const PreferenceRange* range, f64 value) {
  // Tested before the range because the comparisons below wouldn't catch it: infinity satisfies a
  // maximum of infinity, and a null range would let NaN through.
  if (!__builtin_isfinite(value)) return false;
  return !range || (value >= range->minimum && value <= range->maximum);
}

// Makes *value fit to store and answers whether it may be stored. On true the value may have been
// changed, so the caller must use *value and not its own earlier copy. On false *value is as it
// came in, and the old setting should stay.
bool applyPreferenceRange(const PreferenceRange* range, f64* value) {
  // Not a mere repeat of the test in preferenceRangeTakes. Without it a NaN would fail the next
  // line and reach range->clamps, which reads through a null pointer when the setting has no
  // limits, and with a clamping range it would end up as the maximum, since NaN < minimum is
  // false.
  if (!__builtin_isfinite(*value)) return false;
  if (preferenceRangeTakes(range, *value)) return true;
  // From here range is not null, because a null range has already taken the finite value. The
  // value lies outside the limits, so one comparison is enough to choose the end: with 0 to 23
  // cones, -1 becomes 0 and 30 becomes 23. An infinite maximum can't be chosen, as no finite value
  // exceeds it.
  if (!range->clamps) return false;
  *value = *value < range->minimum ? range->minimum : range->maximum;
  return true;
}
