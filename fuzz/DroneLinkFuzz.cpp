// Datagrams from any sender into one Drone, as the drone link's receive
// routing takes them: from two sources, some as reads of a byte stream, with
// time moving on. Nothing is read or written outside the link's records, and
// every list and ring keeps its bounds: the ADS-B list, the status texts and
// their wire copies, the recent captures, the link statistics, the framer's
// window and the payload parser's.
//
// Input: records of {u8 flags, u8 length, length bytes}; flags bit 0 picks
// the source, bit 1 reads the bytes as a stream, bits 2-7 advance the clock.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadLinkHandlers.h"
#include "DroneLink/DroneLinkReceive.h"
#include "Network/Address.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "Payloads/PayloadState.h"

static Drone drone;
static LinkStatistics incoming, outgoing;
static Socket socket;
static AudioMixer mixer;
static Preferences preferences;
static TakeoffLocation takeoff;
static MavlinkFrame stream;
static u8 clipData[32];
static VoiceClip clips[23];

template <int Capacity>
static void checkCopy(const MavlinkWireCopy<Capacity>& c) {
  if (c.copy.writer.position < 0 || c.copy.writer.position > Capacity) abort();
}

static void checkStatistics(const LinkStatistics& s) {
  if (s.entryCount < 0 || s.entryCount > LinkStatsSenderCapacity) abort();
  for (i32 i = 0; i < s.entryCount; ++i) {
    if (s.entries[i].kindCount < 0 || s.entries[i].kindCount > LinkStatsKindCapacity) abort();
  }
}

static void checkBounds(const AddressRecord sources[2]) {
  const VehicleState& v = drone.vehicle;
  if (v.statusTextCopyHead >= StatusTextCopyCount || v.statusTextCopyTail >= StatusTextCopyCount) abort();
  for (const MavlinkWireCopy<66>& c : v.statusTextCopies) checkCopy(c);
  checkCopy(v.systemTimeCopy);
  checkCopy(v.homePositionCopy);
  checkCopy(v.globalPositionCopy);
  checkCopy(v.gpsRawCopy);
  checkCopy(v.autopilotVersionCopy);
  checkCopy(v.utmGlobalPositionCopy);
  checkCopy(drone.heartbeatCopy);
  for (u8 i = v.statusTexts.tail; i != v.statusTexts.head; ++i) {
    if (v.statusTexts.entries[i].length > StatusTextCapacity) abort();
  }
  if (drone.sharedCamera.captures.index >= RecentCaptureCount) abort();
  checkStatistics(incoming);
  checkStatistics(outgoing);
  if (stream.fillCount < 0 || stream.fillCount > MavlinkWindowSize) abort();
  const PayloadPacketParser& parser = drone.payload.packetParser;
  if (parser.fill < 0 || parser.fill > PayloadWindowSize) abort();
  // The link learns only a source it heard, and only from the locked autopilot.
  if (drone.linkAddress.family != 0 && !isSameAddress(drone.linkAddress, sources[0]) &&
      !isSameAddress(drone.linkAddress, sources[1])) {
    abort();
  }
  if (drone.vehicle.autopilotSenderIds == 0 && drone.autopilotSource.family != 0) abort();
}

// The drone link's camera and payload handlers, installed before the first datagram.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerCameraHandlers(&droneLinkHandlers);
  registerPayloadHandlers(&droneLinkHandlers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  memset(&drone, 0, sizeof drone);
  memset(&incoming, 0, sizeof incoming);
  memset(&outgoing, 0, sizeof outgoing);
  memset(&stream, 0, sizeof stream);
  memset(&mixer, 0, sizeof mixer);
  memset(&takeoff, 0, sizeof takeoff);
  memset(&preferences, 0, sizeof preferences);
  preferences.appSystemId = 183;
  preferences.adsbAudibleWarningCylinderRadiusM = 5000;
  preferences.adsbAudibleWarningCylinderAltitudeMMSL = 3000;
  socket.testMode = 1;
  socket.writeIndex = socket.readIndex = 0;
  for (int i = 0; i < 23; ++i) clips[i] = VoiceClip{&clipData[i], 1};
  const u8 vehicleBytes[4] = {192, 168, 4, 1};
  const u8 otherBytes[4] = {192, 168, 4, 2};
  const AddressRecord sources[2] = {makeAddressRecord(AddressFamilyIpv4, vehicleBytes, 14555),
                                    makeAddressRecord(AddressFamilyIpv4, otherBytes, 14555)};
  i64 now = 1000000;
  size_t at = 0;
  while (at + 2 <= size) {
    u8 flags = data[at];
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    // Each datagram in a buffer of exactly its size, as a socket hands it over.
    std::vector<u8> datagram(data + at, data + at + length);
    at += length;
    now += (i64)(flags >> 2) * 250000;
    processDroneLinkBytes(sources[flags & 1], datagram.data(), (i32)datagram.size(), 0, &socket, &outgoing, &incoming,
                          &mixer, clips, &takeoff, &drone, nullptr, &preferences, nullptr, nullptr, nullptr, now, 0,
                          (flags & 2) ? &stream : nullptr, nullptr);
    // The payload check of the link update, over the same bytes.
    holdsPayloadPacket(datagram.data(), (i32)datagram.size());
    i64 position = 0;
    for (int calls = 0;; ++calls) {
      if (calls > (int)length + PayloadWindowSize) abort();
      i64 next = parsePayloadPackets(&drone.payload.packetParser, datagram.data(), position, (i64)length);
      if (next < position || next > (i64)length) abort();
      if (!drone.payload.packetParser.ready) break;
      if (drone.payload.packetParser.bodyLength > PayloadMaxBodyLength) abort();
      position = next;
    }
    checkBounds(sources);
    updateLinkStatistics(&incoming, (u64)now);
  }
  return 0;
}
