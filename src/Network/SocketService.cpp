/*
 * Drives a Socket through its stages, from creation and options over the bind to serving, with the
 * owner passing the wanted settings on each call. A call closes the Socket if those settings
 * differ from the stored ones, goes as far through the stages as it can, tends the peers of the
 * mode, and then lets the input and output half send and receive. A step that cannot finish ends
 * the call, and the stored stage tells the next call where to go on. Steps leave their text in
 * candidateStatus, which finishCall offers as the visible status. A Bluetooth client also needs a
 * channel, which a job finds and hands back through an atomic status.
 */
#include "Network/SocketService.h"

#include <string.h>

#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Network/Address.h"
#include "Network/SocketIo.h"
#include "OsLayer/OsLayer.h"
#include "Foundation/Profiler.h"

// The codes follow the Windows numbering, for example 10061 for a refused connection. A code
// outside the table is shown as its number, so an unexpected error can still be looked up.
String socketErrorText(i32 errorCode) {
  const char* text = nullptr;
  switch (errorCode) {
    case 6: text = "Handle is invalid"; break;
    case 8: text = "Not enough memory"; break;
    case 87: text = "Invalid parameter"; break;
    case 995: text = "Overlapped operation aborted"; break;
    case 10013: text = "Permission denied. Try running in adminstrator mode."; break;
    case 10014: text = "Bad memory address or buffer too small"; break;
    case 10022: text = "Invalid argument"; break;
    case 10035: text = "In progress"; break;
    case 10037: text = "In progress"; break;
    case 10038: text = "Handle is not a socket"; break;
    case 10042: text = "Option is invalid for this protocol"; break;
    case 10047: text = "Address family not supported by this system"; break;
    case 10048: text = "Port already in use"; break;
    case 10049: text = "Binding address not available."; break;
    case 10051: text = "Network is unreachable."; break;
    case 10053: text = "Connection aborted by this program"; break;
    case 10054: text = "Connection closed by remote host"; break;
    case 10056: text = "Already connected"; break;
    case 10061: text = "Connection refused"; break;
    case 10065: text = "No route to host."; break;
    case 10093: text = "WSAStartup not called"; break;
    case 10108: text = "Service not found on the device"; break;
    default: break;
  }
  String s = emptyString();
  if (text) return stringFromCString(text);
  formatInt(&s, "Unrecognized error code (@)", errorCode);
  return s;
}

static void setErrorCandidate(Socket* socket, const char* pattern, i32 error) {
  formatStr(&socket->candidateStatus, pattern, socketErrorText(error));
}

static void finishCall(Socket* socket) { setSocketStatus(socket, &socket->candidateStatus); }

// Returns 1 if the Socket had been configured and 0 if its family is still 0; callers hand this on
// as the packet's reset. The area to clear is chosen by the stored mode, so this must run before a
// new mode is written. Queued slots are lost, since both ring indices go back to 0.
u32 closeSocket(Socket* socket) {
  socket->stage = SocketStageCreate;
  // Lets the next configuration bind at once instead of sitting out the pause of the old one.
  socket->bindRetryTime = 0;
  if (socket->handle != -1) {
    osSocketClose(socket->handle);
    socket->handle = -1;
  }
  if (socket->family == 0) return 0;
  switch (socket->mode) {
    case SocketModeTcpServer:
      for (i32 i = 0; i < SocketPeerCapacity; i++) {
        TcpClientSlot* client = &socket->server.clients[i];
        if (socket->server.clientMask & (1u << i)) {
          if (client->handle != -1) osSocketClose(client->handle);
        }
        client->handle = -1;
        setReceiveIdle(&client->receive, socket->server.buffers[i]);
      }
      socket->server.clientMask = 0;
      break;
    case SocketModeTcpClient:
    case SocketModeBluetoothClient:
      socket->client.lastConnectError = 0;
      // The channel is forgotten, so a reconnect asks for it again. The lookup record is left
      // alone, because a job may still be writing to it.
      socket->client.channel = 0;
      setReceiveIdle(&socket->client.receive, socket->client.buffer);
      break;
    default:
      socket->udp.peerMask = 0;
      setReceiveIdle(&socket->udp.receive, socket->udp.buffer);
      break;
  }
  socket->writeIndex = 0;
  socket->readIndex = 0;
  socket->pendingSendHandle = -1;
  socket->pendingSendOffset = 0;
  return 1;
}

// Decides whether the remote address counts as a setting. For any other pair of family and mode a
// changed remote is ignored and does not restart the Socket.
static bool isClientWithRemote(u8 family, u32 mode) {
  return (mode == SocketModeTcpClient && (family == 4 || family == 6)) ||
         (mode == SocketModeBluetoothClient && family == AddressFamilyBluetooth);
}

// Stage 3's settings, also taken by a Bluetooth socket straight after stage 2.
static void enterServeStage(Socket* socket) {
  socket->stage = SocketStageServe;
  socket->pendingSendHandle = -1;
  socket->pendingSendOffset = 0;
  if (socket->mode == SocketModeTcpClient || socket->mode == SocketModeBluetoothClient) {
    setReceiveIdle(&socket->client.receive, socket->client.buffer);
  } else if (socket->mode == SocketModeTcpServer) {
    socket->server.clientMask = 0;
  } else {
    socket->udp.peerMask = 0;
    setReceiveIdle(&socket->udp.receive, socket->udp.buffer);
  }
}

// Stages 0 to 3, chained while each succeeds. False ends the call.
static bool setUpSocket(Socket* socket, u8 family, u32 mode, u16 localPort, const String* interfaceName, i64 now) {
  if (socket->stage == SocketStageCreate) {
    if (family != 4 && family != 6 && family != AddressFamilyBluetooth) {
      socket->candidateStatus = stringFromCString("Socket disabled");
      return false;
    }
    i32 handle = -1;
    i32 error = osSocketCreate(family, mode, &handle);
    if (error) {
      if (family == AddressFamilyBluetooth && error == OsSocketFamilyNotSupported)
        socket->candidateStatus = stringFromCString("Error creating socket: Bluetooth is not available on this system");
      else
        setErrorCandidate(socket, "Error creating socket: @", error);
      return false;
    }
    socket->handle = handle;
    socket->stage = SocketStageOptions;
  }
  if (socket->stage == SocketStageOptions) {
    // Unlike the options after it, this one must succeed before the stage moves on: a blocking
    // socket would stall the window thread in its first receive.
    i32 error = osSocketSetNonBlocking(socket->handle);
    if (error) {
      setErrorCandidate(socket, "Error setting socket to nonblocking: @", error);
      return false;
    }
    // Options that fail are not tried again: the next call goes on with the bind.
    socket->stage = SocketStageBind;
    // Asks for 131072 bytes, over 21 times ReceiveBufferSize, because datagrams pile up in the
    // system between two service calls.
    error = osSocketSetReceiveBuffer(socket->handle, 0x20000);
    if (error) {
      setErrorCandidate(socket, "Error setting socket receive buffer size: @", error);
      return false;
    }
    if (mode == SocketModeRawUdp) {
      error = osSocketSetHeaderIncluded(socket->handle, family);
      if (error) {
        setErrorCandidate(socket,
                          family == 4 ? "Error setting socket to transmit custom IP4 headers: @"
                                      : "Error setting socket to transmit custom IP6 headers: @",
                          error);
        return false;
      }
    }
    // Request-answer protocols (TLS handshakes above all) write several small
    // records in a row; Nagle's algorithm would hold all but the first for the
    // peer's delayed ACK. A failure only costs latency.
    if (mode == SocketModeTcpClient) osSocketSetNoDelay(socket->handle);
    if (mode == SocketModeUdp || mode == SocketModeRawUdp) {
      error = osSocketSetBroadcast(socket->handle);
      if (error) {
        setErrorCandidate(socket, "Error setting socket to be able to send broadcasts: @", error);
        return false;
      }
    }
  }
  if (socket->stage == SocketStageBind) {
    if (mode == SocketModeBluetoothClient) {
      // A Bluetooth client binds no address and asks for no local port, so actualLocalPort is not
      // updated.
      enterServeStage(socket);
      return true;
    }
    // A port another program holds stays taken for a while: asking again
    // every frame would only burn the frame. The last failure stays shown.
    if (socket->bindRetryTime && now < socket->bindRetryTime) return false;
    String error = emptyString();
    String name = interfaceName ? *interfaceName : emptyString();
    AddressRecord local = findNetworkInterface(name, family, &error);
    // This failure sets no retry time, so the interface is looked up again on the next call.
    if (error.length) {
      socket->candidateStatus = error;
      return false;
    }
    local.family = family;
    local.port = localPort;
    i32 code = osSocketBind(socket->handle, family, &local);
    if (code) {
      formatIntStr(&socket->candidateStatus, "Error binding socket to port @: @", localPort, socketErrorText(code));
      // After a failure at 5000000 the next bind runs at 6000000 or later; calls in between leave
      // at the check above.
      socket->bindRetryTime = now + SocketBindRetryMicroseconds;
      // Neither closeSocket nor a successful bind clears takenPortReported, so the same port is
      // reported again only after a different taken port has been.
      if (code == OsSocketAddressInUse && socket->takenPortReported != localPort) {
        socket->takenPortReported = localPort;
        String line;
        formatInt(&line, "Port @ is taken by another program; trying it again every second\n", localPort);
        appendStringToDebugOutput(&line);
      }
      return false;
    }
    socket->bindRetryTime = 0;
    // Receive-all on an interface has no Linux counterpart: a raw UDP socket
    // already sees every UDP datagram the machine receives.
    socket->stage = SocketStageLocalPort;
  }
  if (socket->stage == SocketStageLocalPort) {
    // With localPort 0 the system picks a free port, so the real number has to be asked for.
    i32 error = osSocketLocalPort(socket->handle, &socket->actualLocalPort);
    if (error) {
      setErrorCandidate(socket, "Error getting actual port of socket: @", error);
      return false;
    }
    enterServeStage(socket);
  }
  return true;
}

// A stored connect error stays in the text while later attempts run, so the reason does not vanish
// behind a plain connecting message.
static void setConnectingCandidate(Socket* socket, const String& remoteText) {
  ClientSocketArea* area = &socket->client;
  if (area->lastConnectError)
    formatStrStr(&socket->candidateStatus, "Error connecting socket to @: @, retrying", remoteText,
                 socketErrorText(area->lastConnectError));
  else
    formatStr(&socket->candidateStatus, "Connecting to @", remoteText);
}

// Runs off the window thread and touches nothing but the lookup record. The release store comes
// last, so a reader that sees a final status through its acquire load also sees the channel and
// error that belong to it.
static void lookUpBluetoothChannelJob(void* argument) {
  BluetoothChannelLookup* lookup = (BluetoothChannelLookup*)argument;
  u8 channel = 0;
  i32 error = osLookupRfcommChannel(lookup->device, lookup->serviceClass, &channel);
  lookup->channel = channel;
  lookup->error = error;
  __atomic_store_n(&lookup->status, error ? (u32)BluetoothLookupFailed : (u32)BluetoothLookupFound, __ATOMIC_RELEASE);
}

// Compares the same bytes that findBluetoothChannel copies into a new request: the first six of
// the record and 16 of its address field. The two places must stay in step, or each answer would
// look like one for another server.
static bool lookupIsFor(const BluetoothChannelLookup* lookup, const AddressRecord& remote) {
  return memcmp(lookup->device, &remote, 6) == 0 && memcmp(lookup->serviceClass, remote.address, 16) == 0;
}

// True once the channel is known. Until then each call waits for a running job, collects a
// finished one or starts a new one. A running job is left to finish even if the server has changed
// meanwhile; its answer is then thrown away before the new question is asked.
bool findBluetoothChannel(Socket* socket, i64 now) {
  ClientSocketArea* area = &socket->client;
  if (area->channel) return true;
  const AddressRecord& remote = area->server.address;
  String remoteText = stringFromSocketAddress(remote);
  BluetoothChannelLookup* lookup = &area->lookup;
  u32 status = __atomic_load_n(&lookup->status, __ATOMIC_ACQUIRE);
  // While the job runs the record belongs to it, so nothing but the status may be read or written
  // here.
  if (status == BluetoothLookupRunning) {
    setConnectingCandidate(socket, remoteText);
    return false;
  }
  if (status != BluetoothLookupIdle) {
    // Final: take the record back, and its answer when it is for this server.
    __atomic_store_n(&lookup->status, (u32)BluetoothLookupIdle, __ATOMIC_RELEASE);
    // An answer for another server falls through, and the lookup for the present one can start in
    // this same call.
    if (lookupIsFor(lookup, remote)) {
      if (status == BluetoothLookupFound) {
        area->channel = lookup->channel;
        return true;
      }
      area->lastConnectError = lookup->error;
      area->lookupFailedTime = now;
      formatStrStr(&socket->candidateStatus, "Error connecting socket to @: @", remoteText,
                   socketErrorText(lookup->error));
      return false;
    }
  }
  // After a failure at 10000000 the next lookup starts at 13000000 or later.
  if (area->lookupFailedTime && now - area->lookupFailedTime < BluetoothLookupRetryMicroseconds) {
    setConnectingCandidate(socket, remoteText);
    return false;
  }
  memcpy(lookup->device, &remote, 6);
  memcpy(lookup->serviceClass, remote.address, 16);
  lookup->channel = 0;
  lookup->error = 0;
  // Must be set before the push: the job may finish before pushNetworkJob returns, and a later
  // store would overwrite its final status.
  __atomic_store_n(&lookup->status, (u32)BluetoothLookupRunning, __ATOMIC_RELEASE);
  if (!pushNetworkJob(lookUpBluetoothChannelJob, lookup)) {
    // No job holds the record now. Left at running, it would make the following calls wait for an
    // answer that cannot come.
    __atomic_store_n(&lookup->status, (u32)BluetoothLookupIdle, __ATOMIC_RELEASE);
    socket->candidateStatus = stringFromCString("Waiting for job queue to free up");
    return false;
  }
  setConnectingCandidate(socket, remoteText);
  return false;
}

// Modes 1 and 3 at stage 4: one connect attempt per call. False ends the call.
static bool connectToServer(Socket* socket, const AddressRecord& remote, i64 now) {
  ClientSocketArea* area = &socket->client;
  if (socket->mode == SocketModeBluetoothClient && !findBluetoothChannel(socket, now)) return false;
  i32 error = socket->mode == SocketModeBluetoothClient ? osSocketConnectRfcomm(socket->handle, &remote, area->channel)
                                                         : osSocketConnect(socket->handle, &remote);
  String remoteText = stringFromSocketAddress(remote);
  // A non-blocking connect usually reports progress at first and an existing connection on a later
  // call, so both results mean success.
  if (error == 0 || error == OsSocketAlreadyConnected) {
    // The service call passes this record's own address as remote, which is why resetSocketPeer
    // copies the address before it clears the record.
    resetSocketPeer(&area->server, remote);
    area->peerClosed = SocketPeerOpen;
    socket->stage = SocketStageConnected;
    return true;
  }
  if (error == OsSocketWouldBlock || error == OsSocketAlreadyInProgress || error == OsSocketInProgress) {
    setConnectingCandidate(socket, remoteText);
    return false;
  }
  // Stage and handle stay as they are, so the next call tries to connect again and the stored
  // error shows up in its text.
  area->lastConnectError = error;
  formatStrStr(&socket->candidateStatus, "Error connecting socket to @: @", remoteText, socketErrorText(error));
  return false;
}

// single is read only for a count of exactly 1; it may be null for 0, and for more it is merely
// the last peer found.
static void setPeerCountCandidate(Socket* socket, i32 count, const AddressRecord* single) {
  if (count == 0)
    formatInt(&socket->candidateStatus,
              socket->mode == SocketModeTcpServer ? "Listening for connections on port @"
                                                  : "Listening for incoming packets on port @",
              socket->actualLocalPort);
  else if (count == 1)
    formatStr(&socket->candidateStatus, "Connected to @", stringFromSocketAddress(*single));
  else
    formatInt(&socket->candidateStatus, "Connected to @ clients", count);
}

// Mode 2: expire silent clients, listen, accept one. False ends the call.
static bool serveTcpClients(Socket* socket, i64 now) {
  ServerSocketArea* area = &socket->server;
  i32 freeSlot = -1;
  // Walking down from the top leaves freeSlot at the lowest free index: with clients 0 and 2 in
  // use the loop meets 3, then 1, and ends with 1. A client that expires here frees its slot for
  // this same call.
  for (i32 i = SocketPeerCapacity - 1; i >= 0; i--) {
    if (!(area->clientMask & (1u << i))) {
      freeSlot = i;
      continue;
    }
    if (now - area->clients[i].peer.lastHeard > socket->peerTimeout) {
      closeTcpClient(socket, i);
      freeSlot = i;
    } else {
      updateSocketRates(&area->clients[i].peer);
    }
  }
  // The stage keeps listen from being repeated on each call; closing the Socket sets it back.
  if (socket->stage < SocketStageListening) {
    i32 error = osSocketListen(socket->handle, 4);
    if (error) {
      setErrorCandidate(socket, "Error when configuring connection buffer size: @", error);
      return false;
    }
    socket->stage = SocketStageListening;
  }
  // With all four slots in use nothing is accepted, and new connections wait in the system's queue
  // until a client leaves.
  if (freeSlot != -1) {
    i32 clientHandle = -1;
    AddressRecord source = {};
    i32 error = osSocketAccept(socket->handle, socket->family, &clientHandle, &source);
    // Any accept error, such as no connection waiting, is passed over without a status text.
    if (error == 0) {
      error = osSocketSetNonBlocking(clientHandle);
      if (error) {
        // The handle is in no slot yet, so nothing else would close it.
        osSocketClose(clientHandle);
        setErrorCandidate(socket, "Error setting client socket to nonblocking: @", error);
        return false;
      }
      TcpClientSlot* client = &area->clients[freeSlot];
      resetSocketPeer(&client->peer, makeAddressRecord(socket->family, source.address, source.port));
      client->handle = clientHandle;
      setReceiveIdle(&client->receive, area->buffers[freeSlot]);
      // The mask bit is what makes the slot a client for the loops here and in the input and
      // output half, so it is set only once peer, handle and receive operation are filled in.
      area->clientMask |= (u8)(1u << freeSlot);
    }
  }
  i32 count = 0;
  const AddressRecord* single = nullptr;
  for (i32 i = 0; i < SocketPeerCapacity; i++) {
    if (area->clientMask & (1u << i)) {
      count++;
      single = &area->clients[i].peer.address;
    }
  }
  setPeerCountCandidate(socket, count, single);
  return true;
}

// A UDP peer is only a remembered address, so expiring one clears its bit and closes nothing. Its
// next datagram can enter it again with fresh counters.
static void serveUdpPeers(Socket* socket, i64 now) {
  UdpSocketArea* area = &socket->udp;
  for (i32 i = SocketPeerCapacity - 1; i >= 0; i--) {
    if (!(area->peerMask & (1u << i))) continue;
    if (now - area->peers[i].lastHeard > socket->peerTimeout)
      area->peerMask &= (u8)~(1u << i);
    else
      updateSocketRates(&area->peers[i]);
  }
  i32 count = 0;
  const AddressRecord* single = nullptr;
  for (i32 i = 0; i < SocketPeerCapacity; i++) {
    if (area->peerMask & (1u << i)) {
      count++;
      single = &area->peers[i].address;
    }
  }
  setPeerCountCandidate(socket, count, single);
}

void serviceSocket(ReceivedPacket* packet, Socket* socket, u8 family, u32 mode, u16 localPort,
                   const String* interfaceName, const AddressRecord* remote) {
  serviceSocketInto(packet, socket, family, mode, localPort, interfaceName, remote, nullptr, 0);
}

// The owner passes the complete settings on each call, since any difference from the stored ones
// closes the Socket and starts it over. Set-up, peer upkeep, sending and receiving can all happen
// in one call if no step has to wait.
void serviceSocketInto(ReceivedPacket* packet, Socket* socket, u8 family, u32 mode, u16 localPort,
                       const String* interfaceName, const AddressRecord* remote, u8* destination, u32 room) {
  ProfilingScope profilingScope("Socket");
  memset(packet, 0, sizeof *packet);
  if (socket->testMode) {
    socket->status = stringFromCString("Socket is in test mode");
    return;
  }
  i64 now = programClock();
  if (!socket->initialised) {
    socket->initialised = 1;
    // An owner may choose its own timeout before the first call; only 0 is replaced.
    if (socket->peerTimeout == 0) socket->peerTimeout = DefaultPeerTimeoutMicroseconds;
    // Zero-filled memory would mean handle 0, which is a valid descriptor on Linux, so -1 has to
    // be in place before closeSocket below can run.
    socket->handle = -1;
    socket->pendingSendHandle = -1;
    for (i32 i = 0; i < SocketPeerCapacity; i++) socket->server.clients[i].handle = -1;
    setReceiveIdle(&socket->udp.receive, socket->udp.buffer);
    setReceiveIdle(&socket->client.receive, socket->client.buffer);
    socket->creationTime = now;
    socket->candidateStatus = stringFromCString("Socket not yet created");
  }

  String name = interfaceName ? *interfaceName : emptyString();
  AddressRecord remoteAddress = remote ? *remote : AddressRecord{};
  bool clientWithRemote = isClientWithRemote(family, mode);
  // On the first call with family 4 the stored family is 0, so this branch stores the settings;
  // closeSocket then returns 0, and the owner sees no reset. Later calls with equal settings skip
  // it and keep the connection.
  if (family != socket->family || localPort != socket->localPort || !stringsEqual(name, socket->interfaceName) ||
      mode != socket->mode || (clientWithRemote && !isSameAddress(remoteAddress, socket->client.server.address))) {
    // Comes before the new family and mode are stored, because closeSocket still needs the old
    // ones.
    packet->reset = closeSocket(socket);
    socket->family = family;
    // The port asked for, bound or not: a taken port is no change of setting
    // that would make a new socket every call.
    socket->localPort = localPort;
    socket->interfaceName = name;
    socket->mode = mode;
    socket->client.peerClosed = SocketPeerOpen;
    if (clientWithRemote) {
      resetSocketPeer(&socket->client.server, remoteAddress);
      // resetSocketPeer stamps the present time, but nothing has been heard from this server yet.
      socket->client.server.lastHeard = 0;
      socket->client.lastConnectError = 0;
      socket->client.channel = 0;
      // A new server must not sit out the pause that followed a failed lookup of the old one.
      socket->client.lookupFailedTime = 0;
    }
  }

  if (!setUpSocket(socket, family, mode, localPort, interfaceName, now)) {
    finishCall(socket);
    return;
  }

  switch (mode) {
    case SocketModeTcpClient:
    case SocketModeBluetoothClient:
      // A successful connect moves the stage on, and the same call continues with sending and
      // receiving.
      if (socket->stage == SocketStageServe && !connectToServer(socket, socket->client.server.address, now)) {
        finishCall(socket);
        return;
      }
      updateSocketRates(&socket->client.server);
      formatStr(&socket->candidateStatus, "Connected to @", stringFromSocketAddress(socket->client.server.address));
      break;
    case SocketModeTcpServer:
      if (!serveTcpClients(socket, now)) {
        finishCall(socket);
        return;
      }
      break;
    default:
      serveUdpPeers(socket, now);
      break;
  }

  // The owner's buffer serves this call's receive only; the Socket's own is
  // back for every later call (a receive completes in the call that starts it).
  ReceiveOperation* receive = &socket->client.receive;
  // A null destination, zero room or any other mode falls back to the Socket's own buffer. With
  // room 100000 a single receive may bring up to 100000 bytes instead of 6000.
  bool direct = destination && room > 0 && mode == SocketModeTcpClient;
  if (direct) {
    receive->buffer = destination;
    receive->bufferLength = room;
  }
  serviceSocketInputOutput(packet, socket);
  // packet->data still points into the owner's buffer; only the operation is put back. If the
  // Socket was closed during the call, closeSocket has already done the same, and repeating it
  // changes nothing.
  if (direct) setReceiveIdle(receive, socket->client.buffer);
  finishCall(socket);
}
