// Payload-protocol bytes from any sender, fed to one parser in random
// pieces: the parser never reads or writes outside its window or the input,
// always moves on, and every packet it yields passes its check and rebuilds
// byte for byte through the writer pair.
#include <stdlib.h>
#include <string.h>

#include "Payloads/PayloadPacket.h"
#include "Foundation/ByteWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static PayloadPacketParser parser;
  memset(&parser, 0, sizeof parser);
  size_t at = 0;
  while (at < size) {
    // The first byte of each piece says how many bytes follow in it.
    size_t piece = data[at++] % 64 + 1;
    if (piece > size - at) piece = size - at;
    const u8* input = data + at;
    i64 position = 0;
    for (int rounds = 0;; ++rounds) {
      if (rounds > 300) abort();  // every call with a packet consumes input or window bytes
      i64 next = parsePayloadPackets(&parser, input, position, (i64)piece);
      if (next < position || next > (i64)piece) abort();
      if (parser.fill < 0 || parser.fill > PayloadWindowSize) abort();
      position = next;
      if (!parser.ready) break;
      if (parser.bodyLength > PayloadMaxBodyLength) abort();
      u8 bytes[256];
      ByteWriter w = makeByteWriter(bytes, sizeof bytes);
      u8 sequence = parser.sequence;
      LengthFieldMark mark = beginPayloadPacket(&w, &sequence, parser.type);
      writeBytes(parser.body, parser.bodyLength, &w);
      finishPayloadPacket(&mark, &w);
      if (w.overflow || w.position != parser.bodyLength + PayloadPacketOverhead) abort();
      if (computePayloadChecksum(bytes, 0, w.position - 2) != (u16)(bytes[w.position - 2] << 8 | bytes[w.position - 1]))
        abort();
      if (getPayloadMessageName(parser.type) == nullptr) abort();
    }
    if (position != (i64)piece) abort();
    at += piece;
  }
  return 0;
}
