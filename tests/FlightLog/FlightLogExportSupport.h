#pragma once
// Support for the log list and export tests: a fixture log whose datagrams
// node-mavlink encodes and the python writer frames, and a rig that runs the
// log list frame by frame over a temporary app folder, its file service
// passes and its job ring.
#include <chrono>
#include <filesystem>
#include <thread>

#include "DroneLink/NodePeer.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/FlightLogList.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "Platform/FileService.h"
#include "Platform/JobRing.h"
#include "OsLayer/OsLayer.h"
#include "SourceCommon/Renderer/Renderer.h"

// Frames encoded by node-mavlink, one datagram per call.
struct MavlinkEncoder {
  NodePeer node;
  size_t cursor = 0;
  bool ready = false;
  MavlinkEncoder() { ready = startMavlinkPeer(&node, {"--udp"}, &cursor) != 0; }
  // frames: the JSON array of frame specs ({"msg","fields","sysid","compid"}).
  std::vector<u8> datagram(const std::string& frames) {
    node.command("{\"op\":\"encode\",\"frames\":" + frames + "}");
    std::optional<Json> encoded = node.next("encoded", &cursor);
    EXPECT_TRUE(encoded) << frames;
    return encoded ? fromHex((*encoded)["hex"].str()) : std::vector<u8>{};
  }
};

// A test suite whose tests share one node-mavlink encoder, started once.
template <typename Suite>
class SharedMavlinkEncoderSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { encoder = new MavlinkEncoder(); }
  static void TearDownTestSuite() {
    delete encoder;
    encoder = nullptr;
  }
  static inline MavlinkEncoder* encoder = nullptr;
  std::vector<u8> encode(const std::string& frames) { return encoder->datagram("[" + frames + "]"); }
};

inline std::string frameSpec(const std::string& msg, const std::string& fields, int sysid = 1, int compid = 1) {
  return "{\"msg\":\"" + msg + "\",\"fields\":" + fields + ",\"sysid\":" + std::to_string(sysid) +
         ",\"compid\":" + std::to_string(compid) + ",\"version\":2}";
}

inline std::vector<u8> leBytes(const void* data, size_t n) {
  return std::vector<u8>((const u8*)data, (const u8*)data + n);
}

// An Augmented Position payload: latitude, longitude, then the altitudes
// above takeoff, of the ground, above ground, from the map, from the pilot.
inline std::vector<u8> positionPayload(f64 latitude, f64 longitude, f32 agl, f32 map, f32 pilot) {
  std::vector<u8> p;
  auto put = [&](const void* d, size_t n) { p.insert(p.end(), (const u8*)d, (const u8*)d + n); };
  put(&latitude, 8);
  put(&longitude, 8);
  f32 relative = 50, ground = 100;
  put(&relative, 4);
  put(&ground, 4);
  put(&agl, 4);
  put(&map, 4);
  put(&pilot, 4);
  return p;
}

// A Header entry: shift (i16 minutes... as the logger writes it) and version,
// then the app version and name.
inline std::vector<u8> headerPayload(const std::string& appVersion, const std::string& appName) {
  std::vector<u8> p = {0, 0, 3, 0};
  p.push_back((u8)appVersion.size());
  p.insert(p.end(), appVersion.begin(), appVersion.end());
  p.push_back((u8)appName.size());
  p.insert(p.end(), appName.begin(), appName.end());
  return p;
}

// A text setting entry.
inline std::vector<u8> textSetting(const std::string& key, const std::string& value) {
  std::vector<u8> p = {1, (u8)key.size()};
  p.insert(p.end(), key.begin(), key.end());
  p.push_back((u8)value.size());
  p.insert(p.end(), value.begin(), value.end());
  return p;
}

// The ADS-B traffic of the fixture, as node-mavlink is handed it.
struct AdsbSpec {
  u32 icao;
  i32 lat, lon, altitude;
  u16 heading, horVelocity;
  i16 verVelocity;
  u16 flags, squawk;
  u8 altitudeType;
  std::string callsignJson;  // a JSON string
  u8 emitterType, tslc;
};

inline std::string adsbFields(const AdsbSpec& a) {
  char text[512];
  snprintf(text, sizeof text,
           "{\"ICAO_address\":%u,\"lat\":%d,\"lon\":%d,\"altitude\":%d,"
           "\"heading\":%u,\"hor_velocity\":%u,"
           "\"ver_velocity\":%d,\"flags\":%u,\"squawk\":%u,\"altitude_type\":%"
           "u,\"callsign\":%s,"
           "\"emitter_type\":%u,\"tslc\":%u}",
           a.icao, a.lat, a.lon, a.altitude, a.heading, a.horVelocity, a.verVelocity, a.flags, a.squawk, a.altitudeType,
           a.callsignJson.c_str(), a.emitterType, a.tslc);
  return text;
}

inline const std::vector<AdsbSpec>& fixtureAdsb() {
  static const std::vector<AdsbSpec> traffic = {
      {0xABC123, 429389020, -1221459840, 1524000, 9000, 250, -120, 0x81C3, 7000, 1, "\"UAL123\"", 3, 1},
      {0x1FFFFFF, -1, 1, -1000, 35999, 65535, 32767, 0xFFFF, 1200, 0, "\"ABCDEFGHI\"", 14, 255},
      {0x00000A, 0, 0, 0, 0, 0, -32768, 0, 0, 0, "\"A\\\"B\\\\C\\u0001\"", 0, 0},
      {0x00000B, 5, 6, 7, 8, 9, 10, 1, 2, 1, "\"a'\\\\\\u007f\\u0002xyz!\"", 1, 2},
  };
  return traffic;
}

const i64 FixtureStart = T0;  // the Header's time

// The fixture flight: a PX4 vehicle (vendor 12677) with its position, GPS,
// attitude, battery, a status text with a comma and a line feed, ADS-B
// traffic, parameters of the autopilot (1.1) and of a gimbal (1.154), and
// Augmented Position entries, one without an elevation-map altitude.
inline std::vector<PlannedEntry> fixtureFlight(MavlinkEncoder* e, bool withMapGap = true) {
  std::vector<PlannedEntry> s;
  s.push_back(entry(FlightLogPreference, T0, textSetting("Maker web server", "maker.example&co")));
  s.push_back(entry(FlightLogHeader, T0, headerPayload("1.2.3", "Sorvane Flight")));
  s.push_back(entry(FlightLogIncomingMavlink, T0 + 100,
                    e->datagram("[" +
                                frameSpec("HEARTBEAT",
                                          "{\"type\":2,\"autopilot\":12,\"base_mode\":129,"
                                          "\"custom_mode\":0,\"system_status\":4}") +
                                "," +
                                frameSpec("AUTOPILOT_VERSION",
                                          "{\"capabilities\":\"0\",\"flight_sw_version\":17629951,"
                                          "\"uid\":\"1311768467463790320\",\"vendor_id\":12677,"
                                          "\"product_id\":7,"
                                          "\"uid2\":[0,0,0,0,0,0,0,0,0,0,0,0,0,1,2,3,250,255]}") +
                                "]")));
  for (int i = 0; i < 3; ++i) {
    i64 t = T0 + 1000 + 1000 * i;
    std::string gpi = "{\"time_boot_ms\":" + std::to_string(5000 + 1000 * i) +
                      ",\"lat\":" + std::to_string(429389020 + 1000 * i) +
                      ",\"lon\":" + std::to_string(-1221459840 - 500 * i) +
                      ",\"alt\":1234567,\"relative_alt\":" + std::to_string(50000 + i) +
                      ",\"vx\":120,\"vy\":-340,\"vz\":-50,\"hdg\":9000}";
    std::string gps =
        "{\"time_usec\":\"1\",\"lat\":0,\"lon\":0,\"alt\":1250000,\"eph\":85,"
        "\"epv\":100,"
        "\"vel\":0,\"cog\":0,\"fix_type\":3,\"satellites_visible\":12}";
    std::string att = "{\"time_boot_ms\":" + std::to_string(5000 + 1000 * i) +
                      ",\"roll\":0.1,\"pitch\":-0.2,\"yaw\":1.5,\"rollspeed\":"
                      "0.01,\"pitchspeed\":0.02,"
                      "\"yawspeed\":0.03}";
    std::string sys =
        "{\"onboard_control_sensors_present\":33,\"onboard_"
        "control_sensors_enabled\":33,"
        "\"onboard_control_sensors_health\":1,\"load\":0,"
        "\"voltage_battery\":22200,"
        "\"current_battery\":1530,\"battery_remaining\":-1}";
    s.push_back(entry(FlightLogIncomingMavlink, t,
                      e->datagram("[" + frameSpec("GLOBAL_POSITION_INT", gpi) + "," + frameSpec("GPS_RAW_INT", gps) +
                                  "," + frameSpec("ATTITUDE", att) + "," + frameSpec("SYS_STATUS", sys) + "]")));
    f32 map = withMapGap && i == 1 ? NAN : 1300.5f + i;
    s.push_back(entry(FlightLogAugmentedPosition, t,
                      positionPayload(42.938902 + 0.0001 * i, -122.145984 - 0.00005 * i, 49.5f, map, NAN)));
  }
  s.push_back(
      entry(FlightLogIncomingMavlink, T0 + 1500,
            e->datagram("[" + frameSpec("STATUSTEXT", "{\"severity\":4,\"text\":\"Hello, pilot\\nbye\"}") + "]")));
  std::string traffic = "[";
  for (size_t i = 0; i < fixtureAdsb().size(); ++i) {
    if (i) traffic += ",";
    traffic += frameSpec("ADSB_VEHICLE", adsbFields(fixtureAdsb()[i]));
  }
  traffic += "]";
  s.push_back(entry(FlightLogIncomingMavlink, T0 + 2500, e->datagram(traffic)));
  // A WIRIS Pro camera, whose Pixy U gimbal reports parameters.
  auto bytes32 = [](const std::string& t) {
    std::string a = "[";
    for (size_t i = 0; i < 32; ++i) a += (i ? "," : "") + std::to_string(i < t.size() ? (u8)t[i] : 0);
    return a + "]";
  };
  s.push_back(entry(FlightLogIncomingMavlink, T0 + 3400,
                    e->datagram("[" +
                                frameSpec("CAMERA_INFORMATION",
                                          "{\"vendor_name\":" + bytes32("WORKSWELL") + ",\"model_name\":" +
                                              bytes32("WIRIS-Pro") + ",\"cam_definition_uri\":\"\"}",
                                          1, 100) +
                                "]")));
  // Parameters: PX4 sends its values bytewise (INT32 5 is the float whose
  // bytes are 5), the gimbal casts them to float.
  s.push_back(entry(FlightLogIncomingMavlink, T0 + 3500,
                    e->datagram("[" +
                                frameSpec("PARAM_VALUE",
                                          "{\"param_id\":\"MPC_XY_CRUISE\",\"param_value\":0.1,"
                                          "\"param_type\":9,\"param_count\":900,"
                                          "\"param_index\":3}") +
                                "," +
                                frameSpec("PARAM_VALUE",
                                          "{\"param_id\":\"COM_LOW_BAT_ACT\",\"param_value\":7."
                                          "006492321624085e-45,\"param_type\":6,"
                                          "\"param_count\":900,\"param_index\":4}") +
                                "," +
                                frameSpec("PARAM_VALUE",
                                          "{\"param_id\":\"SDLOG_MODE_EXACT\",\"param_value\":1."
                                          "401298464324817e-45,\"param_type\":6,"
                                          "\"param_count\":900,\"param_index\":5}") +
                                "," + frameSpec("HEARTBEAT", "{\"type\":26,\"autopilot\":8}", 1, 154) + "," +
                                frameSpec("PARAM_VALUE",
                                          "{\"param_id\":\"STATUS_RATE\",\"param_value\":-3,\"param_"
                                          "type\":6,\"param_count\":9,"
                                          "\"param_index\":4}",
                                          1, 154) +
                                "]")));
  return s;
}

// The log list run frame by frame against a temporary app folder: the file
// service and the job run on this thread, or the job on a worker thread.
struct ListRig {
  TemporaryHome home;
  FileService* service = (FileService*)calloc(1, sizeof(FileService));
  HeapRecord<FlightLogList> list;
  HeapRecord<JobRing> jobs;
  HeapRecord<TextureUploadTable> uploads;
  std::string folder = home.appFolder + "/Flight Logs";
  bool workerThread = false;
  std::atomic<bool> stopWorker{false};
  std::thread worker;

  explicit ListRig(bool onWorker = false) : workerThread(onWorker) {
    service->documentsPath = stringFromCString(home.documents.c_str());
    std::filesystem::create_directories(folder);
    if (workerThread) {
      worker = std::thread([this] {
        while (!stopWorker.load()) {
          if (!runOneAsyncJob(jobs.get())) std::this_thread::yield();
        }
      });
    }
  }
  ~ListRig() {
    // Let a running job end before the list goes.
    runUntil([&] {
      u32 state = loadFlightLogJobState(list.get());
      return state != FlightLogJobBriefing && state != FlightLogJobExporting;
    });
    if (workerThread) {
      stopWorker = true;
      worker.join();
    }
    free(service);
  }
  void frame() {
    updateFlightLogBrief(list.get(), &service->documentsTable, &service->saveQueue, jobs.get(), uploads.get());
    if (!workerThread) runOneAsyncJob(jobs.get());
    runFileServicePass(service);
  }
  template <typename Test>
  bool runUntil(Test test, f64 seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<f64>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      frame();
      if (test()) return true;
      osSleepMilliseconds(1);
    }
    return false;
  }
  std::string write(const std::vector<PlannedEntry>& specs, const std::string& name) {
    std::string path = writeWithPython(home, specs, "fixture.svlog3");
    std::filesystem::rename(path, folder + "/" + name);
    return folder + "/" + name;
  }
  const BriefSlot* slot(const std::string& name) {
    for (u32 i = 0; i < BriefSlotCount; ++i) {
      const BriefSlot& s = list->briefSlots[i];
      if ((list->briefSlotsUsed >> i & 1) && std::string((const char*)s.logName.text, s.logName.length) == name) {
        return &s;
      }
    }
    return nullptr;
  }
  std::string brief(const std::string& name) {
    const BriefSlot* s = slot(name);
    return s ? std::string((const char*)s->briefText.text, s->briefText.length) : std::string();
  }
  // Waits for a brief that is no longer a progress text.
  // A file written since the last listing is listed at once: a finished
  // rename asks for a listing now.
  std::string finishedBrief(const std::string& name) {
    list->renameResult.status = FileStatusSuccess;
    list->briefRequestName = stringFromCString(name.c_str());
    runUntil([&] {
      std::string b = brief(name);
      return !b.empty() && b.rfind("Generating brief", 0) != 0 && b != "Exporting...";
    });
    return brief(name);
  }
  // Queues an export of the kinds and waits until the file thread wrote them.
  void exportLog(const std::string& name, u64 kinds) {
    list->exportKinds = kinds;
    ASSERT_EQ(queueFlightLogExport(list.get(), stringFromCString(name.c_str())), 1u);
    u8 target = list->exportQueueWrite;
    ASSERT_TRUE(runUntil([&] { return list->exportQueueRead == target; }));
    ASSERT_TRUE(runUntil([&] {
      for (i32 i = 0; i < list->exportFileCount; ++i) {
        if (saveResultStatus(&list->exportResults[i]) < FileStatusSuccess) return false;
      }
      return true;
    }));
  }
  std::string appFile(const std::string& relative) { return home.appFolder + "/" + relative; }
};
