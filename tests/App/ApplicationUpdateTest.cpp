#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Profiler.h"
#include "Network/X25519.h"
#include "App/ApplicationUpdate.h"
#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadLinkHandlers.h"

// The profiler measures the stack that opened its first region, from there
// down; opening one before any test makes every test's frames count. It is
// opened from the test program's set-up, not from a static initialiser: when
// several test files are compiled as one unit, their initialisers share one
// function whose frame (large under AddressSanitizer) can put the anchor
// below the tests' own frames, and then no frame of theirs would count.
namespace {
struct ProfilerAnchor : ::testing::Environment {
  void SetUp() override {
    static const char* const Anchor = "Test Program";
    beginProfilingRegionWithStackCheck(Anchor);
    endProfilingRegion(Anchor);
  }
};
// GoogleTest owns and deletes the environment.
::testing::Environment* const profilerAnchor = ::testing::AddGlobalTestEnvironment(new ProfilerAnchor);
}  // namespace

// The program gives the application its Main Screen; here a stand-in that
// counts its frames.
namespace {
i32 rootScreenFrames = 0;
void rootScreen(Platform*, UiState*, RendererInterface*, Application*, NavigationRequest*, TextInputState*,
                OnScreenKeyboard*, ScreenChrome*, u8*) {
  rootScreenFrames += 1;
}
}  // namespace

struct ApplicationUpdateTest : AppFixture {
  RendererInterface* renderer = nullptr;
  void SetUp() override {
    AppFixture::SetUp();
    renderer = (RendererInterface*)osAllocatePages(sizeof(RendererInterface));
    ASSERT_NE(renderer, nullptr);
    renderer->windowRect = DrawRect{0, 1280, 0, 720};
    platform->biosProduct = makeString("Tablet7");
    app->rootScreen = rootScreen;
    for (FileRequest*& r : kmzDotIconRequests) r = nullptr;
  }
  void TearDown() override {
    osFreePages(renderer);
    AppFixture::TearDown();
  }
  // One frame, then the file thread's turn.
  void frame() {
    updateApplication(platform, renderer, app);
    runPass();
  }
  // The steps of one frame as the profiler saw them open, in order.
  std::vector<std::string> profiledFrame() {
    static const char* const TestFrame = "Test Frame";
    memset(getProfilingRegions(), 0, sizeof(ProfilingRegions));
    beginProfilingRegionWithStackCheck(TestFrame);
    updateApplication(platform, renderer, app);
    endProfilingRegion(TestFrame);
    runPass();
    std::vector<std::string> steps;
    const ProfilingRegions* regions = getProfilingRegions();
    for (i32 r = 0; r < regions->rootCount; ++r) {
      const ProfilingRegion& root = regions->roots[r];
      if (root.name != TestFrame) continue;
      for (i32 c = 0; c < root.childCount; ++c) steps.push_back(regions->children[root.children[c]].name);
    }
    return steps;
  }
};

TEST_F(ApplicationUpdateTest, EveryStepRunsOnceInFrameOrder) {
  frame();
  // Free ports the system picks: a running program's simulator keeps its own.
  for (u16& port : simulatorPorts) port = 0;
  app->simulatorOn = 1;
  app->preferences.videoStream.autodetectRtspUrl = 1;
  app->missionFileRequest = requestFile(makeString("Missions/none.csv"), 1000, 0, &platform->fileService.documentsTable);
  runPass();
  app->lastDebugReportTime = getMicrosecondsSinceStart() - 2000000;
  std::vector<std::string> expected = {
      "Voice Clip Loads",
      "Controller Presets",
      "Update Check",
      "Simulator Ground Station Position",
      "Downloads",
      "Settings File",
      "App Cache",
      "Debug Report",
      "DNS",
      "Full Screen, Metrics and Gateway",
      "Mission Speeds",
      "Relay Listener",
      "Drone Link",
      "Drone Path and Mission Elevation",
      "Simulator",
      "SV Video Stream",
      "RTSP URL Detection",
      "RTSP Video Stream",
      "Map Framing",
      "Elevation Maps",
      "Mission List",
      "Mission File",
      "Overlay List",
      "Exported KMZ List",
      "KMZ Import",
      "Vector Overlays",
      "Raster Overlays",
      "Logging Decision",
      "Geofence Log Record",
      "Flight Log Recorder",
      "Flight Log Brief",
      "Screen",
  };
  EXPECT_EQ(profiledFrame(), expected);
  const ProfilingRegions* regions = getProfilingRegions();
  for (i32 i = 0; i < regions->childNodesUsed; ++i) {
    // A step services each of its sockets, until it has read them dry: the
    // video streams hold several.
    if (std::string(regions->children[i].name) == "Socket") continue;
    EXPECT_LE(regions->children[i].count, 1) << regions->children[i].name;
  }
  // The frame's own computations took effect.
  EXPECT_EQ(app->drone.vehicle.missionTimingFigures[2], 6.0);
  EXPECT_FLOAT_EQ(app->uiMetrics.textSize, 22.0f);
  EXPECT_EQ(platform->groundStationLatitude, app->preferences.simulatorTakeoffLatitude);
}

TEST_F(ApplicationUpdateTest, SimulatorFlagsDecideTheDroneLink) {
  frame();
  struct Case {
    u32 simulatorOn, dontConnect, connectionKind;
    bool linkRuns;
  };
  const Case cases[] = {
      {0, 0, 0, false},  // "Drone connection" N/A
      {0, 0, 1, true},   // IP
      {0, 1, 1, true},   // the simulator flag alone changes nothing
      {1, 0, 0, true},   // the simulator runs the link even with N/A
      {1, 1, 1, false},  // simulator that this app must not connect to
      {1, 1, 0, false},
  };
  for (const Case& c : cases) {
    app->simulatorOn = c.simulatorOn;
    app->preferences.dontConnectThisAppToTheSimulator = c.dontConnect;
    app->preferences.mavlinkConnection.kind = (i32)c.connectionKind;
    std::vector<std::string> steps = profiledFrame();
    bool ran = std::find(steps.begin(), steps.end(), "Drone Link") != steps.end();
    EXPECT_EQ(ran, c.linkRuns) << c.simulatorOn << c.dontConnect << c.connectionKind;
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "Simulator") != steps.end(), c.simulatorOn == 1);
  }
}

TEST_F(ApplicationUpdateTest, FirstFrameStartsTheApplication) {
  i32 rootFramesBefore = rootScreenFrames;
  frame();
  EXPECT_EQ(rootScreenFrames, rootFramesBefore + 1);
  EXPECT_EQ(app->started, 1u);
  EXPECT_EQ(app->uiState.depth, 1);
  EXPECT_EQ(app->uiState.stack[0], (ScreenFunction)rootScreen);
  EXPECT_EQ(app->altimeterSetting, 1013.25);
  EXPECT_EQ(app->geofence.flightLogger, &app->flightLogger);
  EXPECT_EQ(app->flightLogger.saveQueue, &platform->fileService.saveQueue);
  EXPECT_EQ(app->flyScreenMapView.keyboard, &platform->input.keyboard);
  EXPECT_EQ(app->flyScreenMapView.id.line, 312u);
  EXPECT_STREQ(app->flyScreenMapView.id.file, "AppAurex/Application");
  EXPECT_EQ(app->flyScreenMapView.zoom, 1.0);
  EXPECT_EQ(app->flyScreenMapView.rotationCos, 1.0);
  for (i32 i = 0; i < VoiceClipCount; ++i) ASSERT_NE(app->voiceClipRequests[i], nullptr);
  EXPECT_EQ(std::string(cString(app->voiceClipRequests[0]->path)), "AppAurex\\Assets/hold_the_drone_left_side_down.sac1");
  EXPECT_EQ(std::string(cString(app->voiceClipRequests[22]->path)), "AppAurex\\Assets/telemetry_regained.sac1");
  EXPECT_EQ(std::string(cString(kmzDotIconRequests[6]->path)), "AppAurex\\Assets/kmz_dot_white.png");
  static u8 ring[DebugOutputSize];
  std::string log((const char*)ring, (size_t)readDebugRing(getDebugOutput(), ring, sizeof ring));
  EXPECT_NE(log.find("--- Sorvane Flight App Start ---\n"), std::string::npos);
}

// The program's first frame installs the cameras' and payloads' handlers,
// every one of them, before its link reads a datagram.
TEST_F(ApplicationUpdateTest, FirstFrameInstallsTheLinkHandlers) {
  DroneLinkHandlers kept = droneLinkHandlers;
  droneLinkHandlers = DroneLinkHandlers{};
  frame();
  DroneLinkHandlers installed = droneLinkHandlers;
  droneLinkHandlers = kept;
  DroneLinkHandlers expected = {};
  registerCameraHandlers(&expected);
  registerPayloadHandlers(&expected);
  EXPECT_EQ(memcmp(&installed, &expected, sizeof expected), 0);
  // No entry is left for the link to skip.
  const u8 empty[sizeof(void (*)())] = {};
  static_assert(sizeof expected % sizeof empty == 0);
  for (size_t at = 0; at < sizeof expected; at += sizeof empty) {
    EXPECT_NE(memcmp((const u8*)&installed + at, empty, sizeof empty), 0) << "entry at byte " << at;
  }
}

TEST_F(ApplicationUpdateTest, IdentityOfTheFirstFrameStaysWithoutAnAppCache) {
  frame();
  u8 id[32];
  memcpy(id, app->installationId, 32);
  u8 zero[32] = {};
  EXPECT_NE(memcmp(id, zero, 32), 0);
  char expectedName[64];
  snprintf(expectedName, sizeof expectedName, "Tablet7 %02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  EXPECT_STREQ(cString(app->relayClient.deviceName), expectedName);
  u8 privateKey[32], publicKey[32];
  memcpy(privateKey, app->relayState.privateKey, 32);
  EXPECT_EQ(memcmp(x25519(publicKey, privateKey, X25519BasePoint), app->relayState.publicKey, 32), 0);
  memcpy(privateKey, app->relayClient.privateKey, 32);
  EXPECT_EQ(memcmp(x25519(publicKey, privateKey, X25519BasePoint), app->relayClient.publicKey, 32), 0);
  EXPECT_NE(memcmp(app->relayState.publicKey, app->relayClient.publicKey, 32), 0);
  EXPECT_EQ(app->relayClient.reorder.capacity, (i64)RelayReorderCapacity);
  EXPECT_EQ(app->relayClient.reorder.buffer, app->relayClient.reorderArea);
  EXPECT_NE(app->relayState.password, 0u);
  RelayState relay = app->relayState;
  String name = app->relayClient.deviceName;

  // The cache file is missing: the read fails and the first frame's identity
  // is kept and saved.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(appCacheState()->loaded, 1u);
  EXPECT_EQ(memcmp(app->installationId, id, 32), 0);
  EXPECT_EQ(memcmp(&app->relayState, &relay, sizeof relay), 0);
  EXPECT_TRUE(stringsEqual(app->relayClient.deviceName, name));
  std::string cache = readWholeFile(appPath(appCacheFileName));
  EXPECT_NE(cache.find(std::string((const char*)id, 32)), std::string::npos);
}

TEST_F(ApplicationUpdateTest, AppCacheReadReplacesIdentityAndExpiresOldDrops) {
  Application* stored = (Application*)osAllocatePages(sizeof(Application));
  for (int i = 0; i < 32; ++i) stored->installationId[i] = (u8)(0xA0 + i);
  stored->relayClient.deviceName = makeString("Kept Name");
  i64 now = getUtcTimeMs();
  stored->aurexDrops.realCount = 2;
  stored->aurexDrops.times[0] = now - 25 * 3600000ll;
  stored->aurexDrops.times[1] = now - 23 * 3600000ll;
  stored->aurexDrops.coordinates[1] = StoredMapPoint{(i32)(77), 0};
  ByteWriter counter = makeCountingWriter();
  writeAppCacheFile(stored, &counter);
  std::string bytes((size_t)counter.position, '\0');
  ByteWriter w = makeByteWriter(bytes.data(), counter.position);
  writeAppCacheFile(stored, &w);
  osFreePages(stored);
  writeWholeFile(appPath(appCacheFileName), bytes);

  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(app->installationId[0], 0xA0);
  EXPECT_STREQ(cString(app->relayClient.deviceName), "Kept Name");
  ASSERT_EQ(app->aurexDrops.realCount, 1);
  EXPECT_EQ(app->aurexDrops.coordinates[0].x, 77);
}

TEST_F(ApplicationUpdateTest, FinishedVoiceClipsKeepTheirBuffersAndGiveTheRequestsBack) {
  updateApplication(platform, renderer, app);
  FileRequestTable* assets = &platform->fileService.assetTable;
  // One clip's asset is missing.
  FileRequest* spoken = app->voiceClipRequests[9];
  releaseFileRequest(spoken, assets);  // not served yet: stays in use
  app->voiceClipRequests[9] = requestFile(makeString("AppAurex\\Assets/no_such_clip.sac1"), 10000000, 0, assets);
  FileRequest* first = app->voiceClipRequests[0];
  runPass();
  frame();
  for (i32 i = 0; i < VoiceClipCount; ++i) {
    if (i == 9) continue;
    EXPECT_NE(app->voiceClips[i].data, nullptr) << i;
    EXPECT_GT(app->voiceClips[i].size, 1000) << i;
    EXPECT_EQ(app->voiceClipRequests[i], nullptr) << i;
  }
  u64 index = (u64)(first - assets->records);
  EXPECT_EQ((assets->occupied[index / 64] >> (index % 64)) & 1, 0u);
  // The failed clip stays empty and its request is kept.
  EXPECT_EQ(app->voiceClips[9].data, nullptr);
  ASSERT_NE(app->voiceClipRequests[9], nullptr);
  EXPECT_GE(fileRequestStatus(app->voiceClipRequests[9]), 3u);
  releaseFileRequest(spoken, assets);
  for (i32 i = 0; i < VoiceClipCount; ++i) osFreePages(app->voiceClips[i].data);
}

TEST_F(ApplicationUpdateTest, FailedMissionFileIsDroppedQuietly) {
  frame();
  FileRequestTable* documents = &platform->fileService.documentsTable;
  FileRequest* missing = requestFile(makeString("Missions/gone.csv"), 100000, 0, documents);
  app->missionFileRequest = missing;
  frame();  // the read fails in the file thread's turn
  EXPECT_EQ(app->missionFileRequest, missing);
  static u8 ring[DebugOutputSize];
  i64 before = readDebugRing(getDebugOutput(), ring, sizeof ring);
  frame();
  EXPECT_EQ(app->missionFileRequest, nullptr);
  EXPECT_EQ(readDebugRing(getDebugOutput(), ring, sizeof ring), before);  // no message
  u64 index = (u64)(missing - documents->records);
  EXPECT_EQ((documents->occupied[index / 64] >> (index % 64)) & 1, 0u);

  // A new request can be made and a good file is released the same way.
  writeWholeFile(appPath("Missions/good.csv"), "lat,lng\n");
  app->missionFileRequest = requestFile(makeString("Missions/good.csv"), 100000, 0, documents);
  runPass();
  frame();
  EXPECT_EQ(app->missionFileRequest, nullptr);
}

TEST_F(ApplicationUpdateTest, GatewayAndRtspSettingsFollowTheFrame) {
  frame();
  Preferences* p = &app->preferences;
  p->mavlinkConnection.droneAddressIsWifiGateway = 1;
  p->mavlinkConnection.droneAddress.port = 14550;
  AddressRecord gateway = {};
  gateway.family = AddressFamilyIpv4;
  gateway.address[0] = 172, gateway.address[1] = 20, gateway.address[3] = 1;
  publishWifiGateway(&platform->wifiGateway, gateway);
  p->videoStream.autodetectRtspUrl = 1;
  static const char reported[] = "rtsp://172.20.0.9:8554/cam";
  CameraSlot* camera = &app->drone.cameraSlots.slots[1];
  camera->streamUriOffset = 10 + CameraStreamUriOffset;
  memcpy(camera->streamInformation.bytes + camera->streamUriOffset, reported, strlen(reported));
  camera->streamUriLength = (u8)strlen(reported);
  camera->streamInformation.copy.writer.position = camera->streamUriOffset + camera->streamUriLength + 2;
  camera->informationReceived = 1;
  frame();
  EXPECT_EQ(p->mavlinkConnection.droneAddress.family, AddressFamilyIpv4);
  EXPECT_EQ(p->mavlinkConnection.droneAddress.address[0], 172);
  EXPECT_EQ(p->mavlinkConnection.droneAddress.port, 14550);
  EXPECT_STREQ(cString(p->videoStream.rtspUrl), reported);
}

// The clips the application loaded play through its mixer exactly as they
// decode, one after the other.
TEST_F(ApplicationUpdateTest, LoadedVoiceClipsPlayThroughTheMixer) {
  frame();
  frame();
  const VoiceClip& first = app->voiceClips[9];
  const VoiceClip& second = app->voiceClips[21];
  ASSERT_NE(first.data, nullptr);
  ASSERT_NE(second.data, nullptr);
  queueVoiceClip(&app->audioMixer, &first);
  queueVoiceClip(&app->audioMixer, &second);
  std::vector<i16> expected(48000 * 4);
  i64 count = 0;
  for (const VoiceClip* clip : {&first, &second}) {
    VoiceClipDecoder decoder = startVoiceClipDecoder(clip->data, clip->size);
    decodeVoiceClip(&decoder, expected.data(), (i64)expected.size(), &count, 1);
  }
  std::vector<f32> mixed(((size_t)count / 960 + 2) * 960);
  for (size_t at = 0; at < mixed.size(); at += 960) mixAudio(&app->audioMixer, mixed.data() + at, 960);
  for (i64 i = 0; i < count; ++i) ASSERT_EQ(mixed[(size_t)i], expected[(size_t)i] / 32768.0f) << i;
  for (size_t i = (size_t)count; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0.0f) << i;
  for (const VoiceClip& clip : app->voiceClips) osFreePages(clip.data);
}
