/*
 * Takes a Socket through its whole life: opening, binding, connecting or listening, serving, and
 * being rebuilt when its settings change. Each test changes ServiceArgs or the world outside,
 * calls serviceOnce, and then compares the stage, the handle, the reset flag and the status text.
 * A reset tells the owner that a socket it had is gone, so tests check that it is raised once and
 * not on failed attempts. Peers run as Python scripts in a PeerProcess, and timeouts are reached
 * by advancing a MovableClock.
 */
#include "Network/SocketService.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <set>
#include <vector>

#include "Foundation/DebugOutput.h"
#include "Network/PeerProcess.h"
#include "Network/SocketIo.h"
#include "Network/SocketTestSupport.h"

namespace {

const char* UdpServiceEchoScript =
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('127.0.0.1', 0))\n"
    "publish(s.getsockname()[1])\n"
    "while True:\n"
    "    data, peer = s.recvfrom(65536)\n"
    "    s.sendto(data, peer)\n";

// A listener on a free loopback port, published for the test.
const std::string TcpListenerScript =
    "srv = socket.socket()\n"
    "srv.bind(('127.0.0.1', 0))\n"
    "srv.listen(8)\n"
    "publish(srv.getsockname()[1])\n";

// Built from TcpListenerScript when the program starts, so that string must be defined above this
// one in the same file. Each connection is echoed by its own daemon thread, so one idle connection
// does not block the next and none keeps the process alive.
const std::string TcpEchoScript =
    "import threading\n" + TcpListenerScript +
    "def serve(c):\n"
    "    while True:\n"
    "        d = c.recv(65536)\n"
    "        if not d: break\n"
    "        c.sendall(d)\n"
    "while True:\n"
    "    c, _ = srv.accept()\n"
    "    threading.Thread(target=serve, args=(c,), daemon=True).start()\n";

std::string peerScript(const std::string& body) { return PythonPeerPrelude + body; }

// Leaves the local port at its default, as only the remote end matters to a client.
ServiceArgs tcpClientTo(int port) {
  ServiceArgs args;
  args.mode = SocketModeTcpClient;
  args.remote = loopback((u16)port);
  return args;
}

TEST(SocketService, DisabledUntilAFamilyIsGiven) {
  SocketBox box;
  ServiceArgs args;
  args.family = 0;
  ReceivedPacket p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 0u);
  EXPECT_EQ(box->handle, -1);
  EXPECT_EQ(text(box->status), "Socket disabled");
  p = serviceOnce(box.s, args);
  EXPECT_EQ(box->handle, -1);

  args.family = 4;
  p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 0u);  // it had no family before
  EXPECT_NE(box->handle, -1);
  EXPECT_EQ(box->stage, (u32)SocketStageServe);
  // No local port was asked for, so this is the kernel's choice, read back by the Socket.
  EXPECT_NE(box->actualLocalPort, 0);
  EXPECT_EQ(text(box->candidateStatus), "Listening for incoming packets on port " + std::to_string(box->actualLocalPort));

  // Back to family 0: closed once (reset 1), then disabled.
  args.family = 0;
  p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 1u);
  EXPECT_EQ(box->handle, -1);
  p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 0u);
  EXPECT_EQ(text(box->candidateStatus), "Socket disabled");
}

TEST(SocketService, UdpEchoPeerIsLearnedAndForgotten) {
  MovableClock clock;
  PeerProcess peer;
  int port = startPythonPeer(&peer, peerScript(UdpServiceEchoScript));
  ASSERT_GT(port, 0);
  SocketBox box;
  ServiceArgs args;
  // Opens the socket before anything is queued.
  serviceOnce(box.s, args);
  queueText(box.s, loopback((u16)port), "hello");
  ReceivedPacket p = serviceUntilReceived(box.s, args);
  ASSERT_EQ(p.received, 1u);
  EXPECT_EQ(packetText(p), "hello");
  EXPECT_EQ(p.peerIndex, 0);
  EXPECT_TRUE(isSameAddress(p.source, loopback((u16)port)));
  EXPECT_EQ(box->udp.peers[0].packetsReceived, 1);
  serviceOnce(box.s, args);
  EXPECT_EQ(text(box->candidateStatus), "Connected to 127.0.0.1:" + std::to_string(port));

  // A peer can be addressed by its index; the send is counted against it.
  queueText(box.s, loopback((u16)port), "x");
  ASSERT_NE(allocSendSlotToPeer(0, box.s), nullptr);
  p = serviceUntilReceived(box.s, args);
  EXPECT_EQ(box->udp.peers[0].packetsSent, 2);

  // Advances 3.1 seconds without traffic, which is enough for the peer to be forgotten.
  clock.advance(3100000);
  serviceOnce(box.s, args);
  EXPECT_EQ(box->udp.peerMask, 0);
  EXPECT_EQ(text(box->candidateStatus), "Listening for incoming packets on port " + std::to_string(box->actualLocalPort));
  // Once its peer is forgotten an index gives null and not a slot, so callers have to check before
  // writing.
  EXPECT_EQ(allocSendSlotToPeer(0, box.s), nullptr);
}

TEST(SocketService, InterfaceChangeRebuildsInTheSameCall) {
  SocketBox box;
  ServiceArgs args;
  serviceOnce(box.s, args);
  ASSERT_EQ(box->stage, (u32)SocketStageServe);
  for (int i = 0; i < 3; i++) queueText(box.s, loopback(9), "queued");
  // Set by hand, without any traffic, so that the rebuild has something to clear.
  box->udp.peerMask = 1;
  args.interfaceName = stringFromCString("127.0.0.1");
  // Closing, creating and binding again all happen within this call: it reports the reset and yet
  // ends in the serving stage.
  ReceivedPacket p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 1u);
  EXPECT_EQ(box->writeIndex, box->readIndex);  // queued datagrams are lost
  EXPECT_EQ(box->udp.peerMask, 0);
  EXPECT_EQ(box->stage, (u32)SocketStageServe);
  // The settings are unchanged since the last call, so the reset is not reported again.
  p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 0u);

  args.interfaceName = stringFromCString("no-such-interface");
  p = serviceOnce(box.s, args);
  // The working socket was closed before the new name was looked up, so the owner is told of the
  // loss even though no replacement could be made.
  EXPECT_EQ(p.reset, 1u);
  EXPECT_EQ(text(box->candidateStatus), "Couldn't find a network interface called \"no-such-interface\"");
}

// A port another program holds: the socket is kept, the bind is tried again
// once a second (not every frame), the debug output is told once which port
// is taken, and the port is taken up within a second of its being free.
TEST(SocketService, BindToPortInUseIsTriedOnceASecond) {
  MovableClock clock;
  PeerProcess peer;
  int port = startPythonPeer(&peer, peerScript(UdpServiceEchoScript));
  ASSERT_GT(port, 0);
  // Empties the debug ring, so that text from earlier tests cannot be taken for this one's
  // message.
  getDebugOutput()->writeIndex = 0;
  getDebugOutput()->wrapped = 0;
  SocketBox box;
  ServiceArgs args;
  args.localPort = (u16)port;
  ReceivedPacket p = serviceOnce(box.s, args);
  EXPECT_EQ(p.reset, 0u);
  std::string expected = "Error binding socket to port " + std::to_string(port) + ": Port already in use";
  EXPECT_EQ(text(box->status), expected);
  // Kept to show that each retry binds the same socket. A new one for every try would change the
  // handle.
  i32 handle = box->handle;
  for (int i = 0; i < 3; i++) {
    clock.advance(SocketBindRetryMicroseconds);
    p = serviceOnce(box.s, args);
    EXPECT_EQ(p.reset, 0u);
    EXPECT_EQ(box->handle, handle) << "the same socket";
    EXPECT_EQ(text(box->candidateStatus), expected);
  }
  std::string told(DebugOutputSize, '\0');
  // The string is first made large enough for the whole ring, then cut to the number of bytes
  // actually read.
  told.resize((size_t)readDebugRing(getDebugOutput(), (u8*)told.data(), DebugOutputSize));
  std::string line = "Port " + std::to_string(port) + " is taken by another program; trying it again every second\n";
  size_t at = told.find(line);
  EXPECT_NE(at, std::string::npos) << told;
  // Searching from one past the first match finds only a second copy: after the first failure and
  // three retries there must still be just one message.
  EXPECT_EQ(told.find(line, at + 1), std::string::npos) << "told once";

  // Free now, but not asked for again within the second after the last try.
  peer.stop();
  // Three quarter steps bring the clock to 0.75 of the interval since the last try, so the Socket
  // must still wait although the port is free. The fourth step below completes the interval and
  // the bind succeeds.
  for (int i = 0; i < 3; i++) {
    clock.advance(SocketBindRetryMicroseconds / 4);
    serviceOnce(box.s, args);
    EXPECT_EQ(box->stage, (u32)SocketStageBind);
  }
  clock.advance(SocketBindRetryMicroseconds / 4);
  serviceOnce(box.s, args);
  EXPECT_EQ(box->stage, (u32)SocketStageServe);
  EXPECT_EQ(box->actualLocalPort, port);
}

TEST(SocketService, TcpClientConnectsAndEchoes) {
  PeerProcess peer;
  int port = startPythonPeer(&peer, peerScript(TcpEchoScript));
  ASSERT_GT(port, 0);
  SocketBox box;
  ServiceArgs args = tcpClientTo(port);
  std::string server = "127.0.0.1:" + std::to_string(port);
  ReceivedPacket p = serviceOnce(box.s, args);
  // A connection over loopback may or may not be complete after one call, so both outcomes are
  // allowed. Either way "early" is queued exactly once, and the rest of the test is the same.
  if (box->stage == SocketStageServe) {
    EXPECT_EQ(text(box->candidateStatus), "Connecting to " + server);
    // Nothing is sent while connecting.
    queueText(box.s, AddressRecord{}, "early");
    EXPECT_NE(box->writeIndex, box->readIndex);
  } else {
    // The address is left empty because a stream has only one destination.
    queueText(box.s, AddressRecord{}, "early");
  }
  p = serviceUntilReceived(box.s, args);
  ASSERT_EQ(p.received, 1u);
  EXPECT_EQ(box->stage, (u32)SocketStageConnected);
  EXPECT_EQ(text(box->candidateStatus), "Connected to " + server);
  EXPECT_EQ(packetText(p), "early");
  EXPECT_EQ(p.peerIndex, 0);
  EXPECT_EQ(p.source.family, 4);  // a stream reports no sender
  EXPECT_EQ(p.source.port, 0);
  EXPECT_EQ(box->client.server.packetsSent, 1);
  // The five bytes of "early", echoed back.
  EXPECT_EQ(box->client.server.bytesReceived, 5);
}

// Sends 40,000 bytes at once to each client once it has sent a byte, then
// 10,000 more after its next byte.
const std::string TcpBurstScript =
    TcpListenerScript +
    "while True:\n"
    "    c, _ = srv.accept()\n"
    "    c.recv(1)\n"
    "    c.sendall(bytes(i % 251 for i in range(40000)))\n"
    "    c.recv(1)\n"
    "    c.sendall(bytes(10000))\n";

// Until the kernel holds at least the given bytes for the Socket, or about
// five seconds pass.
bool waitForWaitingBytes(Socket* socket, int bytes) {
  for (int i = 0; i < 5000; i++) {
    int waiting = 0;
    // FIONREAD reports how much is unread without taking any of it, so the data is still there for
    // the call under test.
    if (ioctl(socket->handle, FIONREAD, &waiting) == 0 && waiting >= bytes) return true;
    usleep(1000);
  }
  return false;
}

TEST(SocketService, TcpClientReadsStraightIntoTheOwnersBuffer) {
  PeerProcess peer;
  int port = startPythonPeer(&peer, peerScript(TcpBurstScript));
  ASSERT_GT(port, 0);
  SocketBox box;
  ServiceArgs args = tcpClientTo(port);
  // Larger than the 40,000-byte burst, so the buffer's size cannot be what limits the read.
  std::vector<u8> owner(65536);
  for (int i = 0; i < 5000 && box->stage != SocketStageConnected; i++) {
    serviceOnce(box.s, args);
    usleep(1000);
  }
  ASSERT_EQ(box->stage, (u32)SocketStageConnected);
  // This single byte releases the script's first recv and with it the burst.
  queueText(box.s, AddressRecord{}, "g");
  // Sends without a full service call, which would also receive and could take the start of the
  // burst into the Socket's own buffer.
  EXPECT_FALSE(sendQueuedDatagrams(box.s));
  ASSERT_TRUE(waitForWaitingBytes(box.s, 40000));
  // The whole burst in one call, in the owner's buffer, far more than the
  // Socket's own buffer holds.
  ReceivedPacket p;
  // Family, mode, interface and remote are the same as in the calls before, since a changed
  // setting would rebuild the socket and lose the connection.
  serviceSocketInto(&p, box.s, args.family, args.mode, 0, &args.interfaceName, &args.remote, owner.data(),
                    (u32)owner.size());
  ASSERT_EQ(p.received, 1u);
  // The packet points at the owner's memory itself, so the bytes do not have to be copied again.
  EXPECT_EQ(p.data, owner.data());
  ASSERT_EQ(p.length, 40000u);
  bool intact = true;
  // The script sends i % 251 at position i, so a lost, repeated or misplaced piece would break the
  // pattern.
  for (int i = 0; i < 40000; i++) intact = intact && owner[(size_t)i] == (u8)(i % 251);
  EXPECT_TRUE(intact);
  EXPECT_EQ(box->client.server.bytesReceived, 40000);

  // A plain call afterwards receives into the Socket's own buffer again.
  queueText(box.s, AddressRecord{}, "x");
  EXPECT_FALSE(sendQueuedDatagrams(box.s));
  ASSERT_TRUE(waitForWaitingBytes(box.s, 10000));
  p = serviceOnce(box.s, args);
  ASSERT_EQ(p.received, 1u);
  EXPECT_EQ(p.data, box->client.buffer);
  // With 10,000 bytes waiting, more than the Socket's own buffer holds, one call returns exactly a
  // full buffer.
  EXPECT_EQ(p.length, (u32)ReceiveBufferSize);
}

TEST(SocketService, TcpClientRefusedThenRetrying) {
  // A port that was just free: nobody listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(bind(probe, (sockaddr*)&a, sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(probe, (sockaddr*)&a, &len);
  u16 port = ntohs(a.sin_port);
  close(probe);

  SocketBox box;
  ServiceArgs args;
  args.mode = SocketModeTcpClient;
  args.remote = loopback(port);
  std::string server = "127.0.0.1:" + std::to_string(port);
  std::set<std::string> seen;
  bool errorSeen = false;
  // Stops early if three different texts turn up; otherwise it runs through enough calls to cover
  // several attempts.
  for (int i = 0; i < 200 && seen.size() < 3; i++) {
    serviceOnce(box.s, args);
    std::string status = text(box->candidateStatus);
    // Once an attempt has failed, the error has to stay visible during the retries. Falling back
    // to "Connecting" would make the status flicker between the two.
    if (errorSeen) {
      EXPECT_NE(status, "Connecting to " + server);
    }
    // rfind with position 0 only matches at the start of the text.
    if (status.rfind("Error connecting", 0) == 0) errorSeen = true;
    seen.insert(status);
    usleep(1000);
  }
  EXPECT_TRUE(seen.count("Error connecting socket to " + server + ": Connection refused"));
  EXPECT_EQ(box->stage, (u32)SocketStageServe);
  // The error is kept under its Winsock number, the same one ErrorTexts maps to "Connection
  // refused".
  EXPECT_EQ(box->client.lastConnectError, 10061);
}

TEST(SocketService, TcpServerTakesFourClientsAndTheFifthWaits) {
  MovableClock clock;
  SocketBox box;
  ServiceArgs args;
  args.mode = SocketModeTcpServer;
  serviceOnce(box.s, args);
  ASSERT_EQ(box->stage, (u32)SocketStageListening);
  EXPECT_EQ(text(box->candidateStatus), "Listening for connections on port " + std::to_string(box->actualLocalPort));

  // All five connections succeed before the Socket accepts any, because the kernel holds them in
  // the listen queue; publish(1) is therefore a ready signal and not a port. The script then sends
  // for about 8 seconds, 400 rounds of 0.02, and the rest of the test has to fit into that time.
  // The semicolon marks where each message ends, as a stream may join several.
  const char* clients =
      "port = int(sys.argv[2])\n"
      "conns = []\n"
      "for i in range(5):\n"
      "    c = socket.create_connection(('127.0.0.1', port))\n"
      "    conns.append(c)\n"
      "    time.sleep(0.05)\n"
      "publish(1)\n"
      "for n in range(400):\n"
      "    for i, c in enumerate(conns):\n"
      "        try: c.send(b'client %d;' % i)\n"
      "        except OSError: pass\n"
      "    time.sleep(0.02)\n";
  PeerProcess peer;
  ASSERT_GT(startPythonPeer(&peer, peerScript(clients), {std::to_string(box->actualLocalPort)}), 0);

  // One accept per call: four calls at least to take four clients.
  std::set<std::string> from;
  // Ends once four different names have been seen, however many packets that takes.
  for (int i = 0; i < 3000 && from.size() < 4; i++) {
    ReceivedPacket p = serviceOnce(box.s, args);
    if (p.received) {
      EXPECT_GE(p.peerIndex, 0);
      EXPECT_LT(p.peerIndex, 4);
      std::string t = packetText(p);
      // One packet can hold several messages, such as "client 0;client 0;", so only the part
      // before the first semicolon is used as the name.
      from.insert(t.substr(0, t.find(';')));
    }
    usleep(1000);
  }
  // 0x0F has the low four bits set, one for each slot in use.
  EXPECT_EQ(box->server.clientMask, 0x0F);
  EXPECT_EQ(text(box->candidateStatus), "Connected to 4 clients");
  // The fifth connection is never read while four are served.
  for (int i = 0; i < 200; i++) {
    ReceivedPacket p = serviceOnce(box.s, args);
    if (p.received) {
      EXPECT_EQ(packetText(p).find("client 4"), std::string::npos);
    }
    usleep(1000);
  }
  EXPECT_EQ(from.count("client 4"), 0u);

  // Four silent clients are disconnected; the fifth then gets a slot.
  clock.advance(3100000);
  serviceOnce(box.s, args);
  std::set<std::string> later;
  // Clients are numbered from 0, so "client 4" is the fifth. The others are disconnected and
  // cannot supply this name.
  for (int i = 0; i < 3000 && !later.count("client 4"); i++) {
    ReceivedPacket p = serviceOnce(box.s, args);
    if (p.received) {
      std::string t = packetText(p);
      later.insert(t.substr(0, t.find(';')));
    }
    usleep(1000);
  }
  EXPECT_TRUE(later.count("client 4"));
}

TEST(SocketService, BluetoothFailsWithOneClearStatus) {
  // Asks the kernel directly for a Bluetooth socket. Where it grants one, the error expected below
  // cannot occur, so the test is skipped.
  int probe = socket(31, SOCK_STREAM, 3);
  if (probe >= 0) {
    close(probe);
    GTEST_SKIP() << "this kernel has Bluetooth";
  }
  SocketBox box;
  ServiceArgs args;
  args.family = AddressFamilyBluetooth;
  args.mode = SocketModeBluetoothClient;
  const u8 device[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The six address bytes go to the start of the record and the family is set separately.
  memcpy(&args.remote, device, 6);
  args.remote.family = AddressFamilyBluetooth;
  // Several calls, so that a failed creation is shown to settle on one status and leave no handle
  // behind on later attempts.
  for (int i = 0; i < 3; i++) {
    ReceivedPacket p = serviceOnce(box.s, args);
    EXPECT_EQ(p.received, 0u);
  }
  EXPECT_EQ(text(box->status), "Error creating socket: Bluetooth is not available on this system");
  EXPECT_EQ(box->handle, -1);
}

TEST(SocketService, RawUdpNeedsPrivilegeOrWorks) {
  SocketBox box;
  ServiceArgs args;
  args.mode = SocketModeRawUdp;
  serviceOnce(box.s, args);
  std::string status = text(box->candidateStatus);
  // Raw sockets need special rights, so the outcome depends on the account running the test.
  // Without them there must be no handle and a clear message, with them a serving socket.
  if (box->handle == -1) {
    EXPECT_EQ(status, "Error creating socket: Permission denied. Try running in adminstrator mode.");
  } else {
    EXPECT_EQ(box->stage, (u32)SocketStageServe);
  }
}

TEST(SocketService, ErrorTexts) {
  struct {
    // Winsock numbers, used whatever the platform. A code without a text of its own, even a
    // negative one, is reported with its number so that it can still be looked up.
    i32 code;
    const char* text;
  } rows[] = {
      {6, "Handle is invalid"},
      {10013, "Permission denied. Try running in adminstrator mode."},
      {10035, "In progress"},
      {10048, "Port already in use"},
      {10049, "Binding address not available."},
      {10061, "Connection refused"},
      {10093, "WSAStartup not called"},
      {10040, "Unrecognized error code (10040)"},
      {-3, "Unrecognized error code (-3)"},
  };
  for (auto& r : rows) EXPECT_EQ(text(socketErrorText(r.code)), r.text);
}

}  // namespace
