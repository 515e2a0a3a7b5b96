// The SV video stream against a python3 SV video server on loopback: ffmpeg's
// RTP packets of a stream re-wrapped as kind-219 payloads, the server's status
// texts and URLs, all as plain relay-layer datagrams. The stream asks once a
// second, decodes the pictures, writes its statistics and URL records, and
// passes every payload on to a listening station on its relay channel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspClient.h"
#include "Cameras/SvVideoStream.h"
#include "DroneLink/DroneLinkServices.h"
#include "Network/Address.h"
#include "Network/PeerProcess.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Relay/Relay.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// argv: ready file, stream file, log file, the stream's relay video port.
const char* SvServerScript = R"PY(
import subprocess, threading
stream, logpath, relay_port = sys.argv[2], sys.argv[3], int(sys.argv[4])
log = open(logpath, 'a', buffering=1)
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(('127.0.0.1', 0))
publish(server.getsockname()[1])
# Each request logged as it comes, from the start.
client = None
def requests():
    global client
    while True:
        data, source = server.recvfrom(6000)
        log.write('REQ %.3f %s\n' % (time.monotonic(), data.hex()))
        client = source
threading.Thread(target=requests, daemon=True).start()

# ffmpeg's RTP packets of the stream; its sender reports come to the same
# port and are left out.
rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rtp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
rtp.bind(('127.0.0.1', 0))
rtp_port = rtp.getsockname()[1]
subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', stream, '-c', 'copy', '-f', 'rtp',
                'rtp://127.0.0.1:%d?rtcpport=%d&pkt_size=1200' % (rtp_port, rtp_port)],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
rtp.setblocking(False)
payloads = []
while True:
    try:
        data = rtp.recv(65536)
    except BlockingIOError:
        break
    if len(data) > 12 and 200 <= data[1] <= 204:
        continue
    start = 12 + 4 * (data[0] & 15)
    payloads.append(data[start:])
log.write('PACKETS %d\n' % len(payloads))

# A listening station on the stream's relay video port.
station = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
station.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
station.bind(('127.0.0.1', 0))
def listen():
    while True:
        data = station.recv(65536)
        if data[0] == 219:
            log.write('FWD 219 %d\n' % (data[1] << 8 | data[2]))
        else:
            log.write('FWD %d\n' % data[0])
threading.Thread(target=listen, daemon=True).start()
def knock():
    while True:
        station.sendto(b'\xdc', ('127.0.0.1', relay_port))
        time.sleep(0.3)
threading.Thread(target=knock, daemon=True).start()

while client is None:
    time.sleep(0.01)
def send(b):
    server.sendto(b, client)

send(b'\xdcrtsp://192.168.144.25:8554/main')
send(b'\xb7Streaming')
time.sleep(0.1)
send(b'\xdcrtsp://192.168.144.25:8554/main')
# Without loss for 2.5 s at least, the stream from the start again and again.
sequence = 60000
sent = 0
began = time.monotonic()
while sent < len(payloads) or time.monotonic() - began < 2.5:
    send(bytes([219, sequence >> 8, sequence & 255]) + payloads[sent % len(payloads)])
    sequence = (sequence + 1) & 65535
    sent += 1
    time.sleep(0.01)
log.write('CLEAN %d\n' % sent)
time.sleep(1.2)
# 100 more, every tenth lost on the way.
for i in range(100):
    if i % 10 != 4:
        send(bytes([219, sequence >> 8, sequence & 255]) + payloads[i % len(payloads)])
    sequence = (sequence + 1) & 65535
    time.sleep(0.005)
log.write('LOSSY 90 10\n')
send(b'\xdcrtsp://192.168.144.26:8554/main')
while True:
    send(b'\xb7Battery 87%')
    time.sleep(0.1)
)PY";

// One captured flight log record. It owns a copy of the bytes, so it can be examined long after
// the call that wrote it.
struct PeerLoggedEntry {
  u32 type;
  std::vector<u8> data;
};
// Filled by capturePeerEntry during the frames and read by the test between them. It outlives a
// test, so the test clears it before its first frame.
std::vector<PeerLoggedEntry> entries;
// Takes the place of the flight log writer in droneLinkServices. The logger and the time are
// ignored, and records are kept in the order written.
void capturePeerEntry(FlightLogger*, i64, u32 type, const u8* data, i64 length) {
  entries.push_back({type, std::vector<u8>(data, data + length)});
}
// Only a non-null value to pass as the logger. It points at a vector, not a FlightLogger, so it
// must never reach the default log writer.
FlightLogger* const PeerLogger = (FlightLogger*)&entries;

// Returns what follows the prefix on each line that starts with it, in file order: with "CLEAN ",
// the line "CLEAN 250" gives "250". The file is read afresh on each call, so it can be polled
// while the server writes.
std::vector<std::string> logLines(const std::string& path, const char* prefix) {
  std::vector<std::string> lines;
  std::string all = readWholeFile(path);
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    // A last line without its newline may still be being written, so it is left for a later call.
    if (end == std::string::npos) break;
    std::string line = all.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(strlen(prefix)));
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Follows one run of the server script in its order: a URL, a text, the same URL again, the clean
// run, a 1.2 s pause, 100 sequence numbers of which 90 are sent, a new URL, then the battery text
// without end. The checks wait for that last text and then look back at the whole run through the
// log, the captured records and the stream's state.
TEST(SvVideoStreamPeer, PythonServerThroughStatisticsRecordsAndRelay) {
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"sv", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p -g 15", 30, 0}, path));
  std::string log = folder.path + "/server.log";
  // Stream 1: the relay video port 32424 and channel 2, apart from the RTSP
  // tests' stream 0.
  const i32 n = 1;
  PeerProcess peer;
  // The server publishes its port before it runs ffmpeg, so this can return well before the first
  // payload is ready. The last argument is where the script's station knocks every 0.3 s with one
  // byte.
  int port = startPythonPeer(&peer, std::string(PythonPeerPrelude) + SvServerScript,
                             {path, log, std::to_string(RelayVideoPortBase + n)});
  ASSERT_GT(port, 0);

  // Zeroed memory is the sockets' starting state. The first is the stream's own socket, the second
  // its relay video port.
  Socket* sockets = (Socket*)calloc(2, sizeof(Socket));
  auto relay = std::make_unique<RelayState>();
  auto listener = std::make_unique<RelayClient>();
  auto preferences = std::make_unique<Preferences>();
  auto sv = std::make_unique<SvVideoStream>();
  auto stream = std::make_unique<H264StreamState>();
  auto uploads = std::make_unique<TextureUploadTable>();
  auto decoder = std::make_unique<H264Decoder>();
  createH264Decoder(decoder.get());
  entries.clear();
  // Replaces a service shared by the whole program, so the end of the test has to put the default
  // back.
  droneLinkServices.writeFlightLogEntry = capturePeerEntry;
  const u8 loopback[4] = {127, 0, 0, 1};
  preferences->videoStream.protocol = VideoStreamSv;
  // Stream index 1 takes its server from the second address; serverAddress belongs to stream 0.
  preferences->videoStream.secondServerAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
  // Plain relaying, and the station on loopback may have everything.
  preferences->relayModeDisableEncryption = 1;
  // The port is 0 because the station binds to one the system picks, which the test isn't told.
  relay->controllingListener = makeAddressRecord(AddressFamilyIpv4, loopback, 0);

  u32 width = 0, height = 0;
  bool sawFullRate = false;
  auto frame = [&] {
    controlSvVideoStream(sockets, sockets + 1, relay.get(), listener.get(), sv.get(), stream.get(),
                         preferences.get(), n, uploads.get(), PeerLogger);
    processH264DecoderOutput(uploads.get());
    // No renderer runs here to free texture slots, so they are all released each frame; otherwise
    // they would stay occupied.
    for (u64& word : uploads->occupied) word = 0;
    decoder->textureSlot = 0;
    // Noted during the frames because later texts replace this status. The 32 is the length of the
    // compared prefix, including its last space.
    if (strncmp(cString(sv->status), "Receiving 100% of video packets ", 32) == 0) sawFullRate = true;
    // The last URL change clears the sizes again.
    if (stream->width) {
      width = stream->width;
      height = stream->height;
    }
  };
  // Runs a frame before each test of the condition, so the stream keeps working while the test
  // waits. It stops at the first success and returns false after the deadline.
  auto runUntil = [&](auto done, double seconds) {
    i64 end = osMonotonicMicroseconds() + (i64)(seconds * 1e6);
    while (osMonotonicMicroseconds() < end) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return false;
  };
  // Starts again from zero over all captured records, so calling it repeatedly counts nothing
  // twice.
  auto sums = [&](i64* packets, i64* lost) {
    *packets = *lost = 0;
    for (const PeerLoggedEntry& e : entries) {
      // The status record is 32 bytes, with the packets received at offset 16 and the packets lost
      // at 20, each counted for its own period. Adding the records up gives the run's totals.
      if (e.type != FlightLogVideoStreamStatus || e.data.size() != 32) continue;
      u32 p, l;
      memcpy(&p, e.data.data() + 16, 4);
      memcpy(&l, e.data.data() + 20, 4);
      *packets += p;
      *lost += l;
    }
  };

  // The server sends this text only after both runs and the second URL, so seeing it means that
  // the log's CLEAN line is written. The long limit also covers ffmpeg's run at the start.
  bool texts = runUntil([&] { return strcmp(cString(sv->status), "Relaying app says: Battery 87%") == 0; }, 90);
  EXPECT_TRUE(texts) << cString(sv->status);
  std::vector<std::string> clean = logLines(log, "CLEAN ");
  ASSERT_EQ(clean.size(), 1u);
  i64 cleanPackets = atoll(clean[0].c_str());
  // Every packet of the clean run and 90 of the last 100, the 10 missing
  // counted lost, in the once-a-second records.
  i64 packets = 0, lost = 0;
  // The last period's record can come after the text, so frames go on until the sums match. With
  // 300 clean packets they must reach exactly 390 received and 10 lost. The missing ones are i =
  // 4, 14 up to 94, each followed by a packet that is sent, so every gap shows in the sequence
  // numbers.
  bool counted = runUntil(
      [&] {
        sums(&packets, &lost);
        return packets == cleanPackets + 90 && lost == 10;
      },
      10);
  EXPECT_TRUE(counted) << packets << " packets, " << lost << " lost; " << cleanPackets << " sent clean";
  // The clean run is taken out first, which leaves 90 * 100 / (90 + 10) = 90.
  EXPECT_EQ((packets - cleanPackets) * 100 / (packets - cleanPackets + lost), 90);
  EXPECT_EQ(sv->statistics.packets, cleanPackets + 90);
  EXPECT_EQ(sv->statistics.lost, 10);
  EXPECT_TRUE(sawFullRate);

  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
  // No video follows the second URL, so the size it cleared stays 0; the two checks above use the
  // copies saved in frame.
  EXPECT_EQ(stream->width, 0u);
  EXPECT_GE(decoder->pictures, 30u);
  EXPECT_EQ(decoder->lastError.length, 0) << cString(decoder->lastError);

  // One URL record per URL change: the stream index, the byte count, the text.
  std::vector<std::string> urls;
  for (const PeerLoggedEntry& e : entries) {
    // Three URL messages were sent, but the second repeated the first, so two records are
    // expected.
    if (e.type == FlightLogRtspUrl) urls.emplace_back(e.data.begin(), e.data.end());
  }
  ASSERT_EQ(urls.size(), 2u);
  // \1 is the stream index and \x1F the text's length, 31 bytes. The hex escape ends there only
  // because "r" is not a hex digit.
  EXPECT_EQ(urls[0], std::string("\1\x1Frtsp://192.168.144.25:8554/main"));
  EXPECT_EQ(urls[1], std::string("\1\x1Frtsp://192.168.144.26:8554/main"));
  EXPECT_STREQ(cString(sv->senderUrl), "rtsp://192.168.144.26:8554/main");

  // The one-byte request, about once a second.
  std::vector<std::string> requests = logLines(log, "REQ ");
  ASSERT_GE(requests.size(), 3u);
  double previous = -1;
  // Each entry is a time, a space and the datagram in hex. atof stops at the space, and -1 marks
  // that there is no earlier request to compare with.
  for (const std::string& r : requests) {
    double at = atof(r.c_str());
    EXPECT_EQ(r.substr(r.find(' ') + 1), "dc");
    if (previous >= 0) {
      // The times are taken when python receives the request, so 0.8 s leaves room for delays on
      // the way.
      EXPECT_GE(at - previous, 0.8) << "requests closer than a second: " << readWholeFile(log);
    }
    previous = at;
  }

  // The station on the relay port got the payloads on the stream's channel.
  if (sockets[1].stage >= SocketStageServe) {
    // The station is a python program: on a loaded machine it logs what it
    // was sent a while after the relay sent it.
    size_t video = 0;
    runUntil(
        [&] {
          video = logLines(log, "FWD 219 ").size();
          // Half is enough, since the station may join late and datagrams can be dropped: of 390
          // packets, 195 must be logged.
          return video * 2 >= (size_t)sv->statistics.packets;
        },
        20);
    EXPECT_GE(video * 2, (size_t)sv->statistics.packets) << video << " video payloads passed on";
    // The station logs the kind byte in decimal: 183 is the 0xb7 of the status texts, 220 the 0xdc
    // of the URLs.
    EXPECT_FALSE(logLines(log, "FWD 183").empty());
    EXPECT_FALSE(logLines(log, "FWD 220").empty());
  } else {
    ADD_FAILURE() << "the relay video port " << RelayVideoPortBase + n << " could not be bound";
  }

  // One more frame with no protocol selected lets the stream see the change while its sockets and
  // decoder still exist.
  preferences->videoStream.protocol = VideoStreamNone;
  frame();
  peer.stop();
  ReceivedPacket packet;
  for (int i = 0; i < 2; ++i) serviceSocket(&packet, sockets + i, 0, SocketModeUdp, 0, nullptr, nullptr);
  free(sockets);
  // Later tests in this program would otherwise go on writing into entries.
  droneLinkServices = defaultDroneLinkServices();
  osDestroyH264Decoder(decoder->decoder);
  // The decoder record is freed when the test returns, so the global pointer must not keep its
  // address.
  gH264Decoder = nullptr;
}
