#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/DateTime.h"
#include "App/DebugReport.h"

struct DebugReportTest : AppFixture {
  RendererInterface* renderer = nullptr;
  void SetUp() override {
    AppFixture::SetUp();
    renderer = (RendererInterface*)osAllocatePages(sizeof(RendererInterface));
    ASSERT_NE(renderer, nullptr);
  }
  void TearDown() override {
    osFreePages(renderer);
    AppFixture::TearDown();
  }
  std::string report() {
    ByteWriter counter = makeCountingWriter();
    writeDebugReport(app, platform, renderer, &counter);
    std::string text((size_t)counter.position + 64, '\0');
    ByteWriter w = makeByteWriter(text.data(), (i64)text.size());
    writeDebugReport(app, platform, renderer, &w);
    text.resize((size_t)w.position);
    return text;
  }
};

static std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

static std::string lineStartingWith(const std::string& text, const std::string& start) {
  for (const std::string& line : linesOf(text)) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "";
}

TEST_F(DebugReportTest, SectionsInOrderWithAlignedMemoryLines) {
  platform->stateBlockSize = 551846360;
  renderer->imageMemorySize = 123456789012;  // 12 digits
  renderer->imageMemoryUsedBytes = 4096;
  static u8 status[] = "Debug gl context created\n\xff trailing";  // a malformed byte ends it
  renderer->statusWriter = makeByteWriter(status, sizeof status - 1);
  renderer->statusWriter.position = sizeof status - 1;
  std::string text = report();
  EXPECT_EQ(text.rfind("Sorvane Flight 3.8.1\nGenerated ", 0), 0u);
  EXPECT_NE(text.find(" UTC, "), std::string::npos);
  EXPECT_NE(text.find(" Local Time\n\n--- Memory Usage ---\nGlobal Variables\n"), std::string::npos);
  size_t order[] = {text.find("--- Memory Usage ---"), text.find("Asset Files:"), text.find("Filesystem Files:"),
                    text.find("--- Socket Status ---"), text.find("--- Drone Link ---"),
                    text.find("--- Renderer Status ---"), text.find("--- Profiling Report ---")};
  for (size_t i = 0; i < 7; ++i) ASSERT_NE(order[i], std::string::npos) << i;
  for (size_t i = 1; i < 7; ++i) EXPECT_LT(order[i - 1], order[i]);

  std::string block = lineStartingWith(text, "Static Allocation: ");
  EXPECT_EQ(block.size(), 60u + strlen(" bytes"));
  EXPECT_EQ(block.substr(51), "551846360 bytes");
  std::string image = lineStartingWith(text, "      Image Memory Buffer: ");
  EXPECT_EQ(image.substr(48), "123456789012 bytes (4096 bytes used)");
  std::string drops = lineStartingWith(text, "         AurexDropLocations: ");
  EXPECT_EQ(drops, "         AurexDropLocations: " +
                       std::string(31 - std::to_string(sizeof(AurexDropLocations)).size(), ' ') +
                       std::to_string(sizeof(AurexDropLocations)) + " bytes");

  // No finished requests: one heading follows the other.
  EXPECT_NE(text.find("Asset Files:\nFilesystem Files:\n\n--- Socket Status ---\n"), std::string::npos);
  EXPECT_NE(text.find("--- Renderer Status ---\nDebug gl context created\n\n"), std::string::npos);
  EXPECT_EQ(text.find("trailing"), std::string::npos);
}

// Bytes a flight log never got to its file are told with the file service's
// text.
TEST_F(DebugReportTest, FlightLogLinesTellTheDroppedBytes) {
  EXPECT_NE(report().find("\n--- Flight Log ---\nOpen log: none\nDropped bytes: 0\n\n"), std::string::npos);
  app->flightLogger.path = makeString("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3");
  app->flightLogger.droppedBytes = 524287;
  app->flightLogger.lastFileServiceText = makeString("Write failed");
  EXPECT_NE(report().find("Open log: Flight Logs/flight_log_2026_3_14_9_05_07.svlog3\n"
                          "Dropped bytes: 524287 (Write failed)\n"),
            std::string::npos);
}

TEST_F(DebugReportTest, FinishedFilesAndSocketLines) {
  FileRequest* read = requestFile(makeString("Missions/a.csv"), 1000, 0, &platform->fileService.documentsTable);
  writeWholeFile(appPath("Missions/a.csv"), "12345");
  requestFile(makeString("Missions/missing.csv"), 1000, 0, &platform->fileService.documentsTable);
  runPass();
  ASSERT_EQ(fileRequestStatus(read), 2u);

  Socket* drone = &app->droneMavlinkSocket;
  drone->actualLocalPort = 14550;
  drone->status = makeString("Listening");
  drone->mode = SocketModeUdp;
  AddressRecord peer = {};
  peer.family = AddressFamilyIpv4;
  peer.port = 14555;
  peer.address[0] = 192, peer.address[1] = 168, peer.address[3] = 7;
  drone->udp.peerMask = 0b101;
  drone->udp.peers[0].address = peer;
  drone->udp.peers[1].address = peer;  // not in the mask
  drone->udp.peers[2].address = peer;
  drone->udp.peers[2].address.port = 14556;
  app->drone.linkAddress = peer;
  app->mavlinkListenerSocket.writeIndex = 5;
  app->mavlinkListenerSocket.readIndex = 2;
  app->downloadSockets[2].actualLocalPort = 40000;
  std::string text = report();
  EXPECT_NE(text.find("Filesystem Files:\n\tMissions/a.csv: 5 bytes\n\n"), std::string::npos);
  EXPECT_NE(text.find("Drone MAVLink: 14550, Listening\n   192.168.0.7:14555 <-- Drone\n   192.168.0.7:14556\n"
                      "Camera MAVLink: 0, \n"),
            std::string::npos);
  EXPECT_NE(text.find("MAVLink Listener: port 0, , 3 packets in queue\n"), std::string::npos);
  EXPECT_NE(text.find("Generic File Download Socket 3: 40000, \n"), std::string::npos);
  const char* order[] = {"DNS Queries over IPv4: ", "DNS Queries over IPv6: ", "Generic File Download Socket 1: ",
                         "Copernicus Downloads: ", "Drone MAVLink: ", "Camera MAVLink: ", "SV Video Stream: ",
                         "MAVLink Listener: ", "Video Listener: ", "RTSP: ", "RTP: ", "RTCP: ", "Simulator: ",
                         "Simulator QLM Primary: ", "Simulator QLM Secondary: "};
  size_t at = 0;
  for (const char* line : order) {
    size_t found = text.find(std::string("\n") + line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + 1;
  }

  // A drone socket in TCP mode lists no peers.
  drone->mode = SocketModeTcpClient;
  EXPECT_NE(report().find("Drone MAVLink: 14550, Listening\nCamera MAVLink: "), std::string::npos);
}

// The drone link's counts where a person can see them: what the framer
// threw away, and per sender the messages, the losses and the rates.
TEST_F(DebugReportTest, DroneLinkStatistics) {
  // A datagram of a frame with a bad checksum, garbage, a frame of an
  // unknown message, then HEARTBEATs from 1/1 with sequence numbers 10, 11,
  // 13 (a datagram must open with a start byte to be read at all).
  std::vector<u8> bytes;
  auto heartbeat = [&](u8 sequence, u32 id, bool spoil) {
    u8 frame[6 + 9 + 2] = {0xFE, 9, sequence, 1, 1, (u8)id, 0, 0, 0, 0, 2, 3, 81, 3, 3};
    u16 crc = mavlinkCrc(frame, 1, 15, 50);
    frame[15] = (u8)(crc ^ (spoil ? 1 : 0));
    frame[16] = (u8)(crc >> 8);
    bytes.insert(bytes.end(), frame, frame + sizeof frame);
  };
  heartbeat(9, 0, true);
  bytes.insert(bytes.end(), {0x01, 0x02, 0x03});
  heartbeat(9, 3, false);
  // 13 never comes, 12 comes late and 14 twice.
  for (u8 sequence : {10, 11, 14, 12, 14}) heartbeat(sequence, 0, false);
  AddressRecord source = {};
  LinkStatistics* in = &app->droneLinkState.statistics[StatsDroneIn];
  processDroneLinkBytes(source, bytes.data(), (i32)bytes.size(), 0, &app->droneMavlinkSocket,
                        &app->droneLinkState.statistics[StatsDroneOut], in, nullptr, nullptr,
                        &app->droneLinkState.takeoffLocation, &app->drone, nullptr, &app->preferences, nullptr,
                        nullptr, nullptr, getMicrosecondsSinceStart(), getUtcTimeMs(), nullptr, nullptr);
  app->droneMavlinkSocket.sendDrops = 2;
  in->entries[0].receivedPercentage = 75;
  in->entries[0].bytesPerSecond = 51;
  std::string text = report();
  EXPECT_NE(text.find("--- Drone Link ---\nDrone MAVLink socket: 0 datagrams too long dropped, 2 sends dropped\n"
                      "Relay Client Out: 0 senders, 0 bytes skipped, 0 bad checksums, 0 unknown messages\n"
                      "Drone In: 1 senders, "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", 1 bad checksums, 1 unknown messages\n   1/1: 5 messages, 1 lost, 1 duplicated, 1 late, "
                      "75% in the last second, 51 bytes/s\nCamera In: "),
            std::string::npos)
      << text;
  // Every byte before the first good frame went: the garbage and both
  // spoilt frames.
  EXPECT_EQ(in->skippedBytes, 3u + 17u + 17u);
  EXPECT_NE(text.find("Camera To Relay Out: 0 senders"), std::string::npos);
}

TEST_F(DebugReportTest, SavedThroughTheSaveQueue) {
  saveDebugReport(app, platform, renderer);
  runPass();
  std::string saved = readWholeFile(appPath("Debug/DebugReport.txt"));
  EXPECT_EQ(saved.rfind("Sorvane Flight 3.8.1\n", 0), 0u);
  EXPECT_NE(saved.find("--- Profiling Report ---"), std::string::npos);
}
