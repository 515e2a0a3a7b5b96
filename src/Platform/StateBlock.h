#pragma once
// The whole program state lives in one block, allocated zeroed in one piece
// at start-up and never freed; every thread reaches it through gStateBlock.
// This record is its platform part; the layers above lay out their own
// records behind it in the same block (the renderer's in
// SourceCommon/Renderer/RendererStateBlock.h, then the application's).
#include "Foundation/AddressRecord.h"
#include "Foundation/Quaternion.h"
#include "Foundation/String.h"
#include "Network/Socket.h"
#include "Platform/FileService.h"
#include "Platform/JobRing.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"

enum { PlatformScratchSize = 20000000 };

enum SensorPresenceBit : u32 { SensorAmbientTemperature = 1, SensorAirPressure = 2 };

// Services of the network stack that this layer calls, given with the
// start-up options (programStartUpOptions gives the network's own; the tests
// give stand-ins they can watch).
struct NeighbourServices {
  String (*stringFromSocketAddress)(const AddressRecord& address);
  void (*initDefaultDnsServers)(DnsServerList* servers);
  // A job body that refreshes the WifiGatewayRecord it is given.
  void (*getWifiGatewayAddress)(void* gateway);
};

// The services and input that the window thread shares with the other threads.
struct Platform {
  u32 windowMode;
  u32 requestedWindowMode;
  u32 cursorMode;
  u32 requestedCursorMode;
  // Set by the frame before each update: the window is hidden or minimised
  // (the update runs, nothing is drawn); its content was lost or uncovered
  // and is drawn again even when nothing changed.
  u32 windowHidden;
  u32 windowContentLost;
  FileService fileService;
  JobRing jobRing;
  String userName;
  String computerName;
  String osReleaseId;
  String osVersion;
  String biosMaker;
  String biosProduct;
  u32 permissionGranted[2];
  i64 groundStationFixTime;
  f64 groundStationLatitude;
  f64 groundStationLongitude;
  // The first Wi-Fi adapter's IPv4 gateway, published whole by the refresh
  // job; family 0 until one has been found.
  WifiGatewayRecord wifiGateway;
  // Readings of the device's own sensors; no Linux machine gives them, so
  // they stay zero and the screens show them as unknown.
  u32 sensorPresence;  // SensorPresenceBit
  f64 airPressureHpa;
  f32 ambientTemperature;  // degrees Celsius
  i32 screenOrientation;   // quarter turns
  Quaternion deviceOrientation;  // east-north-up
  // Why the system runs without sound. Empty on Linux: the sound thread
  // opens its device after start-up, and a missing device only ends it.
  String soundSystemError;
  DnsServerList dnsServers;
  String appFolder;  // ends in "/"
  u32 stateBlockSize;
  u32 rendererAndApplicationSize;
  NeighbourServices services;
  PlatformInput input;
  // The newest paired-device list, taken over by the frame each frame.
  const BluetoothDeviceList* bluetoothDevices;
  // The direct Bluetooth link to a payload: only the Bluetooth device screen
  // opens it, and the payload setup list closes it.
  Socket payloadBluetoothSocket;
  // Threads started and not yet returned; lets a shut-down (and the tests)
  // see the workers go without joining them.
  u32 liveThreadCount;
  // Records are laid over the scratch block (a TLS client, decode areas), so
  // it starts on the widest alignment they need.
  alignas(16) u8 scratch[PlatformScratchSize];
};

struct WindowsAndApplicationMemory {
  u32 runningFlag;  // first word: every thread polls it
  void* windowHandle;
  i32 savedWindowLeft;
  i32 savedWindowTop;
  i32 savedWindowWidth;
  i32 savedWindowHeight;
  i32 clientHeight;
  u32 openGlReady;
  WindowFrameState window;
  Platform platform;
};

extern WindowsAndApplicationMemory* gStateBlock;

void setSystemRunning(WindowsAndApplicationMemory* block, bool running);

struct StartUpOptions {
  // At least the size of WindowsAndApplicationMemory; the layers above ask
  // for more to keep their own records in the same block, behind this one.
  u64 stateBlockSize;
  // The renderer's and the application's records among them, for the debug
  // report.
  u64 rendererAndApplicationSize;
  u32 startThreads;    // 0 leaves the threads to the caller (tests)
  NeighbourServices services;
};

// The system's name-server texts as port-53 records (at most eight), or the
// built-in list when the system gave none.
void fillDnsServers(DnsServerList* record, const String* texts, i32 count, const NeighbourServices* services);

// The start-up in its fixed order. -1 when the state block cannot be had;
// 1 when the system is up and the running flag is set.
i32 startUp(const StartUpOptions* options);
// Starts a thread of the system, counted in liveThreadCount until it calls
// threadReturned as its last act; false when the system would not start it.
bool startThread(Platform* platform, OsThreadProcedure procedure, void* argument);
void threadReturned(Platform* platform);
// Clears the running flag and waits up to timeoutMs for the threads to return;
// true when they all did.
bool stopThreads(WindowsAndApplicationMemory* block, u32 timeoutMs);
