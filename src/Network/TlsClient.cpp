#include "Network/TlsClient.h"

#include "Foundation/DateTime.h"
#include "Network/UrlParser.h"

#include <stddef.h>
#include <string.h>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/ConstantTime.h"
#include "Network/SocketService.h"
#include "Network/TlsInternal.h"
#include "Network/UrlParser.h"
#include "OsLayer/OsLayer.h"

// The self-test transcripts' client CBC IVs: one for the Finished record, one
// for every application-data record.
const u8 TlsFixedFinishedIv[16] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                   0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
const u8 TlsFixedApplicationIv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

void resetTlsClient(TlsClient* tls) {
  ProfilingScope scope("Reset Tls Client");
  memset(tls, 0, offsetof(TlsClient, receiveCount) + sizeof tls->receiveCount);
  tls->status = stringFromCString("Reset");
  tls->state = TlsStateReset;
  tls->resetTime = programClock();
  if (!osRandomBytes(tls->clientRandom, 32) || !osRandomBytes(tls->sessionId, 32)) tls->randomFailed = 1;
  makeTlsKeyPairs(tls);
  tls->keyPairsJustMade = 1;
  sha256Init(&tls->transcript256);
  sha384Init(&tls->transcript384);
  startTls13KeySchedule(tls);
}

void endTlsSession(TlsClient* tls, String text, u8 level, u8 description) {
  resetTlsClient(tls);
  tls->status = text;
  tls->state = TlsStateFailed;
  tls->statusTime = programClock();
  tls->alertLevel = level;
  tls->alertDescription = description;
}

i32 tlsFail(TlsClient* tls, const String& text, u8 description) {
  endTlsSession(tls, text, 2, description);
  return 1;
}

i32 tlsFailText(TlsClient* tls, const char* text, u8 description) {
  return tlsFail(tls, stringFromCString(text), description);
}

TlsSendBlock* tlsRecordBuffer(TlsSendQueue* queue) {
  if (queue->count == 0) return nullptr;
  return &queue->blocks[queue->readIndex % TlsSendQueueBlockCount];
}

ByteWriter* takeTlsSendBlock(TlsSendQueue* queue) {
  if (queue->count >= TlsSendQueueBlockCount) return nullptr;
  TlsSendBlock* block = &queue->blocks[queue->writeIndex % TlsSendQueueBlockCount];
  block->writer = makeByteWriter(block->data, TlsSendBlockCapacity);
  queue->writeIndex = (u8)((queue->writeIndex + 1) % TlsSendQueueBlockCount);
  queue->count++;
  return &block->writer;
}

static void popSendBlock(TlsSendQueue* queue) {
  queue->readIndex = (u8)((queue->readIndex + 1) % TlsSendQueueBlockCount);
  queue->count--;
}

static bool sameServerAddress(const AddressRecord& a, const AddressRecord& b) {
  if (a.family != b.family) return false;
  if (a.family == AddressFamilyBluetooth)
    return memcmp(a.address, b.address, 16) == 0 && memcmp(&a, &b, 6) == 0;
  return isSameAddress(a, b);
}

// The request line as it may be logged: no query string (API keys travel
// there) and no control bytes.
static String withoutVersion(const TlsSendBlock* block) {
  i64 length = block->writer.position;
  if (length < 0) length = 0;
  if (length > TlsSendBlockCapacity) length = TlsSendBlockCapacity;
  const char* marker = " HTTP/1.1";
  i64 markerLength = 9;
  for (i64 i = 0; i + markerLength <= length; i++) {
    if (memcmp(block->data + i, marker, (size_t)markerLength) == 0) return stringFromUrlForLog(block->data, i);
  }
  return stringFromUrlForLog(block->data, length > 7 ? length - 7 : 0);
}

// Step 9: each queued block leaves as one record; a block larger than a send
// slot leaves as several.
static void sendApplicationData(TlsClient* tls, Socket* socket, TlsSendQueue* queue) {
  for (;;) {
    TlsSendBlock* block = tlsRecordBuffer(queue);
    if (!block) return;
    i64 length = block->writer.position;
    if (length < 0) length = 0;
    if (length > TlsSendBlockCapacity) length = TlsSendBlockCapacity;
    ByteWriter* w = allocSendSlotToPeer(0, socket);
    if (!w) return;
    if (tls->sendOffset == 0) {
      String line = emptyString();
      formatIntStr(&line, "Port @: Sending @\n", socket->actualLocalPort, withoutVersion(block));
      appendStringToDebugOutput(&line);
    }
    i64 piece = length - tls->sendOffset;
    if (piece > TlsMaxPlaintextPerSlot) piece = TlsMaxPlaintextPerSlot;
    writeProtectedRecord(tls, w, TlsContentApplicationData, block->data + tls->sendOffset, piece,
                         tls->fixedIvs ? TlsFixedApplicationIv : nullptr);
    tls->sendOffset += piece;
    if (tls->sendOffset >= length) {
      tls->sendOffset = 0;
      popSendBlock(queue);
    }
  }
}

static String stateText(const TlsClient* tls, const Socket* socket, const AddressRecord* address) {
  String s = emptyString();
  switch (tls->state) {
    case TlsStateReset: return stringFromCString("Reset");
    case TlsStateIdle:
      return stringFromCString(address->family != 4 && address->family != 6 ? "Waiting for server address"
                                                                            : "Waiting for data to send");
    case TlsStateFailed:
    case TlsStateClosed: return tls->status;
    case TlsStateClientHelloPending:
      return socket->stage == SocketStageConnected ? stringFromCString("Waiting to send Client Hello") : socket->status;
    case TlsStateServerFlight:
      return socket->stage == SocketStageConnected ? stringFromCString("Waiting to hear all of Server Handshake")
                                                   : socket->status;
    case TlsStateChangeCipherSpecPending: return stringFromCString("Sending Change cipher spec");
    case TlsStateFinishedPending: return stringFromCString("Sending Client handshake finished");
    case TlsStateEstablished: return stringFromCString("TLS Connection established");
    default: formatInt(&s, "Unknown State @", tls->state); return s;
  }
}

static bool hasTlsFamily(const AddressRecord* address) { return address->family == 4 || address->family == 6; }

TlsResult* tlsClient(TlsResult* result, TlsClient* tls, Socket* socket, const AddressRecord* serverAddress,
                     const String* serverName, TlsSendQueue* queue) {
  ProfilingScope scope("TLS Client");
  String noInterface = emptyString();

  // 1. Session check.
  if (constantTimeIsZero(tls->p256PrivateKey, 32) || !sameServerAddress(*serverAddress, tls->serverAddress)) {
    resetTlsClient(tls);
    tls->serverAddress = *serverAddress;
  }

  // 2. Idle states.
  if (tls->state == TlsStateReset || tls->state == TlsStateIdle) {
    if (socket->family != 0) {
      String line = emptyString();
      formatInt(&line, "Closing TLS socket on port @\n", socket->actualLocalPort);
      appendStringToDebugOutput(&line);
    }
    ReceivedPacket packet;
    serviceSocket(&packet, socket, 0, SocketModeTcpClient, 0, &noInterface, serverAddress);
    tls->state = TlsStateIdle;
    if (queue->count > 0 && hasTlsFamily(serverAddress)) tls->state = TlsStateClientHelloPending;
  }

  // 3. ClientHello, and the second one a HelloRetryRequest asks for.
  i64 now = programClock();
  if (tls->state == TlsStateClientHelloPending && now - tls->resetTime > 100000) {
    if (tls->randomFailed) {
      tlsFailText(tls, "The system's random number generator failed", TlsAlertInternalError);
    } else if (ByteWriter* w = allocSendSlotToPeer(0, socket)) {
      tls->state = TlsStateServerFlight;
      writeClientHello(tls, w, serverName);
    }
  }
  if (tls->state == TlsStateServerFlight && tls->helloRetry == 1) {
    if (ByteWriter* w = allocSendSlotToPeer(0, socket)) {
      writeClientHello(tls, w, serverName);
      tls->helloRetry = 2;
    }
  }

  // 4. ClientKeyExchange.
  if (tls->state == TlsStateKeyExchangePending) {
    if (ByteWriter* w = allocSendSlotToPeer(0, socket)) {
      writeClientKeyExchange(tls, w);
      tls->state = TlsStateChangeCipherSpecPending;
      deriveTls12Keys(tls);
    }
  }

  // 5. ChangeCipherSpec.
  if (tls->state == TlsStateChangeCipherSpecPending) {
    if (ByteWriter* w = allocSendSlotToPeer(0, socket)) {
      static const u8 changeCipherSpec[6] = {0x14, 0x03, 0x03, 0x00, 0x01, 0x01};
      writeBytes(changeCipherSpec, 6, w);
      tls->state = TlsStateFinishedPending;
    }
  }

  // 6. Client Finished.
  if (tls->state == TlsStateFinishedPending) {
    if (ByteWriter* w = allocSendSlotToPeer(0, socket)) {
      if (tls->tls13) {
        writeTls13ClientFinished(tls, w);
        tls->state = TlsStateEstablished;
      } else {
        writeTls12ClientFinished(tls, w);
        tls->state = TlsStateAwaitChangeCipherSpec;
      }
    }
  }

  // 7. Alert.
  if (tls->state == TlsStateFailed) {
    if (ByteWriter* w = allocSendSlotToPeer(0, socket)) {
      writeAlertRecord(tls, w);
      tls->state = TlsStateClosed;
    }
  }

  // 8. Hold.
  if ((tls->state == TlsStateFailed || tls->state == TlsStateClosed) && now - tls->statusTime > 2000000)
    resetTlsClient(tls);

  // 9. Application data out.
  if (tls->state == TlsStateEstablished) sendApplicationData(tls, socket, queue);

  // 10. Receive pass.
  result->closed = 0;
  result->received = 0;
  result->plaintext = makeByteWriter(tls->plaintext, TlsPlaintextBufferSize);
  // The key pairs and the connect (a loopback connect runs the server's side
  // of the TCP handshake in this thread too) each take a good part of a
  // frame: a client reset in this call or just before it connects in the
  // next. The ClientHello waits 100 ms after the reset anyway.
  bool connectNextCall = tls->keyPairsJustMade && (tls->state == TlsStateIdle || tls->state == TlsStateClientHelloPending);
  tls->keyPairsJustMade = 0;
  if (tls->state >= TlsStateFailed && !connectNextCall) {
    for (;;) {
      // The socket reads straight into the free end of the receive buffer:
      // one system call takes as many records as fit, with no copy between.
      // The buffer is never full here (a full one failed below), so the
      // read always has room and a read of 0 bytes means the server closed.
      ReceivedPacket packet;
      u8* into = tls->receiveBuffer + tls->receiveCount;
      u32 room = (u32)(TlsReceiveBufferSize - tls->receiveCount);
      serviceSocketInto(&packet, socket, serverAddress->family, SocketModeTcpClient, 0, &noInterface, serverAddress,
                        into, room);
      if (packet.reset) resetTlsClient(tls);
      if (packet.received && tls->state >= TlsStateServerFlight) {
        i64 take = (i64)packet.length < (i64)room ? (i64)packet.length : (i64)room;
        if (packet.data != into) memmove(into, packet.data, (size_t)take);
        tls->receiveCount += take;
      }
      // Records already buffered are taken even when nothing new came (the
      // self-tests feed the buffer directly).
      if (tls->state >= TlsStateServerFlight && processTlsRecords(tls, result)) {
        result->closed = 1;
        return result;
      }
      // Full with no whole record to take: the first record is longer than
      // the buffer and can never be reassembled.
      if (tls->receiveCount >= TlsReceiveBufferSize) {
        tlsFailText(tls, "Insufficient memory to reconstruct the TLS record", TlsAlertInternalError);
        result->closed = 1;
        return result;
      }
      if (result->received || !packet.received) break;
    }
  }

  // 11. Status text.
  tls->status = stateText(tls, socket, serverAddress);
  return result;
}
