/*
 * Declines payload frames and does no payload control, but can tell by a trial parse whether bytes
 * hold a whole payload packet.
 */
#include "Drone/SorvanePayloads/PayloadState.h"

u32 handlePayloadEncapsulatedData(const MavlinkFrame*, const AddressRecord&, AurexDropLocations*,
                                  RozavazeVozoRadurorer*, VehicleState*, AudioMixer*, PayloadState*,
                                  SharedCameraRecord*, u32*, u32, i64, i64, FlightLogger*) {
  return 0;
}

void controlPayloads(PayloadState*, VehicleState*, Socket*, u8*, u16, LinkStatistics*, i64) {}

u32 holdsPayloadPacket(const u8* payload, i32 length) {
  PayloadPacketParser parser = {};
  // Parsing stops at the first complete packet, so bytes behind it do not matter.
  parsePayloadPackets(&parser, payload, 0, length);
  return parser.ready;
}
