/*
 * Exchanges real loopback traffic with a Socket and checks what it delivers, drops and counts. The
 * tests drive it by calling serviceOnce or serviceUntilReceived, and a first call has to open it
 * before actualLocalPort is usable. Data to send is queued in a ring between readIndex and
 * writeIndex and leaves on a later service call. The other end is either a Python script that
 * publishes its port back or a plain socket in the test itself. Where a timeout matters, a
 * MovableClock is advanced instead of waiting.
 */
#include "Network/SocketIo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "Network/PeerProcess.h"
#include "Network/SocketTestSupport.h"

namespace {

// Binding to port 0 lets the kernel pick a free port, which publish hands to the test. The
// 65536-byte read holds the largest UDP datagram, so an echo is never cut short.
const char* UdpEchoScript =
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('127.0.0.1', 0))\n"
    "publish(s.getsockname()[1])\n"
    "while True:\n"
    "    data, peer = s.recvfrom(65536)\n"
    "    s.sendto(data, peer)\n";

// Echoes one connection after a pause, so the sender's buffers fill first.
const char* SlowTcpEchoScript =
    "srv = socket.socket()\n"
    "srv.bind(('127.0.0.1', 0))\n"
    "srv.listen(1)\n"
    "publish(srv.getsockname()[1])\n"
    "c, _ = srv.accept()\n"
    "time.sleep(0.5)\n"
    "while True:\n"
    "    d = c.recv(65536)\n"
    "    if not d: break\n"
    "    c.sendall(d)\n";

// Says "bye" to each connection and ends it: with a FIN (argument "fin") or
// a reset ("reset").
const char* ByeScript =
    "srv = socket.socket()\n"
    "srv.bind(('127.0.0.1', 0))\n"
    "srv.listen(8)\n"
    "publish(srv.getsockname()[1])\n"
    "while True:\n"
    "    c, _ = srv.accept()\n"
    "    c.sendall(b'bye')\n"
    "    time.sleep(0.05)\n"
    "    if sys.argv[2] == 'reset':\n"
    "        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
    "    else:\n"
    "        c.shutdown(socket.SHUT_RDWR)\n"
    "    c.close()\n";

// The bodies use publish, socket, time, struct and sys without importing them, so the prelude has
// to come first.
std::string script(const char* body) { return std::string(PythonPeerPrelude) + body; }

// A plain UDP socket of the test, standing in for a remote sender.
struct TestUdp {
  // Owned by the object and closed by its destructor, so a copy would close the same descriptor
  // twice.
  int fd;
  // Binds with port 0 right away, so the kernel's choice can be read through port() and stays the
  // same for each datagram sent.
  TestUdp() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    bind(fd, (sockaddr*)&a, sizeof a);
  }
  ~TestUdp() { close(fd); }
  void sendTo(u16 port, const void* data, size_t length) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7F000001);
    sendto(fd, data, length, 0, (sockaddr*)&a, sizeof a);
  }
  u16 port() {
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
  }
};

// Returns a descriptor the caller must close, or -1. The kernel completes the connection from the
// listen queue, so success does not mean the Socket has accepted it yet; callers go on servicing
// until its clientMask bit appears.
int connectTcp(u16 port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7F000001);
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(SocketIo, TenQueuedDatagramsLeaveInOrderInOneCall) {
  PeerProcess peer;
  int port = startPythonPeer(&peer, script(UdpEchoScript));
  ASSERT_GT(port, 0);
  SocketBox box;
  ServiceArgs args;
  serviceOnce(box.s, args);
  for (int i = 0; i < 10; i++) queueText(box.s, loopback((u16)port), "datagram " + std::to_string(i));
  ReceivedPacket first = serviceOnce(box.s, args);  // the echo may already be back
  EXPECT_EQ(box->readIndex, box->writeIndex);
  for (int i = 0; i < 10; i++) {
    // If the first echo came back in the very call that sent the datagrams, it is already in
    // first. Waiting for another would lose it and shift each later comparison by one.
    ReceivedPacket p = i == 0 && first.received ? first : serviceUntilReceived(box.s, args);
    ASSERT_EQ(p.received, 1u);
    EXPECT_EQ(packetText(p), "datagram " + std::to_string(i));
  }
  EXPECT_EQ(box->udp.peers[0].packetsReceived, 10);
}

TEST(SocketIo, FiveSendersKeepFourPeers) {
  MovableClock clock;
  SocketBox box;
  ServiceArgs args;
  serviceOnce(box.s, args);
  TestUdp senders[5];
  for (int i = 0; i < 5; i++) {
    senders[i].sendTo(box->actualLocalPort, "s", 1);
    ReceivedPacket p = serviceUntilReceived(box.s, args);
    ASSERT_EQ(p.received, 1u);
    // The fifth sender finds the table full. Its datagram is still delivered with its source
    // address, but with peer index -1.
    EXPECT_EQ(p.peerIndex, i < 4 ? i : -1);
    EXPECT_EQ(p.source.port, senders[i].port());
  }
  serviceOnce(box.s, args);
  EXPECT_EQ(text(box->candidateStatus), "Connected to 4 clients");
  // 3.1 seconds of silence is enough for the four peers to expire, so the fifth sender now takes
  // slot 0 and the mask is 1.
  clock.advance(3100000);
  senders[4].sendTo(box->actualLocalPort, "s", 1);
  ReceivedPacket p = serviceUntilReceived(box.s, args);
  EXPECT_EQ(p.peerIndex, 0);
  EXPECT_EQ(box->udp.peerMask, 1);
}

TEST(SocketIo, OversizedDatagramIsDroppedAndCounted) {
  SocketBox box;
  ServiceArgs args;
  serviceOnce(box.s, args);
  TestUdp sender;
  sender.sendTo(box->actualLocalPort, "first", 5);
  ASSERT_EQ(serviceUntilReceived(box.s, args).received, 1u);
  i32 handle = box->handle;
  for (int i = 0; i < 3; i++) queueText(box.s, loopback(9), "kept");
  // More than the Socket accepts in one datagram: it has to be dropped whole and counted, not
  // delivered cut off.
  std::vector<u8> big(7000, 0xAB);
  sender.sendTo(box->actualLocalPort, big.data(), big.size());
  sender.sendTo(box->actualLocalPort, "", 0);  // empty datagrams deliver nothing
  sender.sendTo(box->actualLocalPort, "after", 5);
  ReceivedPacket p = {};
  bool reset = false;
  for (int i = 0; i < 5000 && !p.received; i++) {
    p = serviceOnce(box.s, args);
    // p is overwritten by each call, so a reset in any earlier one has to be remembered here.
    reset = reset || p.reset;
    usleep(1000);
  }
  ASSERT_EQ(p.received, 1u);
  EXPECT_EQ(packetText(p), "after");
  EXPECT_FALSE(reset);
  EXPECT_EQ(box->handle, handle);
  EXPECT_EQ(box->oversizeReceiveDrops, 1);
  EXPECT_EQ(box->udp.peerMask, 1);
  // Only "first" and "after" count; the oversized and the empty datagram do not.
  EXPECT_EQ(box->udp.peers[0].packetsReceived, 2);
}

TEST(SocketIo, TcpServerDeliversOneClientPerCall) {
  SocketBox box;
  ServiceArgs args;
  args.mode = SocketModeTcpServer;
  serviceOnce(box.s, args);
  int fds[3];
  for (int i = 0; i < 3; i++) {
    fds[i] = connectTcp(box->actualLocalPort);
    ASSERT_GE(fds[i], 0);
    // Waiting for each client's bit before connecting the next ties fds[i] to slot i, which the
    // index checks below depend on.
    for (int k = 0; k < 1000 && !(box->server.clientMask & (1 << i)); k++) {
      serviceOnce(box.s, args);
      usleep(1000);
    }
  }
  ASSERT_EQ(box->server.clientMask, 7);
  EXPECT_EQ(text(box->candidateStatus), "Connected to 3 clients");
  ASSERT_EQ(send(fds[1], "one", 3, 0), 3);
  ASSERT_EQ(send(fds[2], "two", 3, 0), 3);
  // Gives both messages time to arrive, so that the next call really has two clients to choose
  // from and must leave one for later.
  usleep(50000);
  ReceivedPacket p = serviceOnce(box.s, args);
  ASSERT_EQ(p.received, 1u);
  EXPECT_EQ(p.peerIndex, 1);
  EXPECT_EQ(packetText(p), "one");
  EXPECT_EQ(p.source.family, 4);
  p = serviceOnce(box.s, args);
  ASSERT_EQ(p.received, 1u);
  EXPECT_EQ(p.peerIndex, 2);
  EXPECT_EQ(packetText(p), "two");

  // A datagram for an address that is no client is dropped; the next leaves.
  queueText(box.s, loopback(1), "nobody");
  ByteWriter* w = allocSendSlotToPeer(2, box.s);
  ASSERT_NE(w, nullptr);
  writeBytes("to two", 6, w);
  serviceOnce(box.s, args);
  // One call emptied the ring: the first entry was dropped for want of a matching client and did
  // not hold up the one behind it.
  EXPECT_EQ(box->readIndex, box->writeIndex);
  EXPECT_EQ(box->sendDrops, 1);
  char buffer[16] = {};
  // Six bytes arrive without a terminator; the zeroed buffer provides it for the string
  // comparison.
  EXPECT_EQ(recv(fds[2], buffer, sizeof buffer, 0), 6);
  EXPECT_STREQ(buffer, "to two");
  EXPECT_EQ(box->server.clients[2].peer.packetsSent, 1);

  // A client that resets its connection takes only its own slot down.
  linger hard = {1, 0};
  // Linger switched on with a time of zero makes close send a reset instead of an orderly end.
  setsockopt(fds[0], SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fds[0]);
  usleep(50000);
  bool reset = false;
  // The call stands before the || so that the Socket is still serviced after a reset has been
  // seen.
  for (int i = 0; i < 20; i++) reset = serviceOnce(box.s, args).reset || reset;
  EXPECT_FALSE(reset);
  // 6 is binary 110: only bit 0 is cleared, and the other two clients keep their slots.
  EXPECT_EQ(box->server.clientMask, 6);
  close(fds[1]);
  close(fds[2]);
}

TEST(SocketIo, AServerEndingTheConnectionReachesTheOwnerAtOnce) {
  // An @ in the status stands for the peer's port, known only at run time and filled in before the
  // comparison.
  struct Case {
    const char* how;
    u32 peerClosed;
    const char* status;
  } cases[] = {
      {"fin", SocketPeerClosed, "Connection closed by 127.0.0.1:@"},
      {"reset", SocketPeerReset, "Error reading packet: Connection closed by remote host"},
  };
  for (const Case& c : cases) {
    PeerProcess peer;
    // The script finds this extra argument in sys.argv[2].
    int port = startPythonPeer(&peer, script(ByeScript), {c.how});
    ASSERT_GT(port, 0);
    MovableClock clock;  // so the status may change at every step
    SocketBox box;
    ServiceArgs args;
    args.mode = SocketModeTcpClient;
    args.remote = loopback((u16)port);
    ReceivedPacket p = serviceUntilReceived(box.s, args);
    ASSERT_EQ(p.received, 1u) << c.how;
    EXPECT_EQ(packetText(p), "bye");
    EXPECT_EQ(p.closed, 0u);
    // The end comes in a call of its own, with no packet.
    for (int i = 0; i < 5000 && !p.closed; i++) {
      // Steps past the limit on how often the status may change, so that status has caught up with
      // the latest event when it is compared.
      clock.advance(StatusChangeIntervalMicroseconds + 1);
      p = serviceOnce(box.s, args);
      if (!p.closed) usleep(1000);
    }
    ASSERT_EQ(p.closed, 1u) << c.how;
    // A client has just this one connection, so its end is reported as a reset too, unlike a
    // server losing one of several clients.
    EXPECT_EQ(p.reset, 1u);
    EXPECT_EQ(p.received, 0u);
    EXPECT_EQ(box->client.peerClosed, c.peerClosed) << c.how;
    EXPECT_EQ(box->client.peerCloseCount, 1u);
    std::string status = c.status;
    size_t at = status.find('@');
    if (at != std::string::npos) status.replace(at, 1, std::to_string(port));
    EXPECT_EQ(text(box->status), status) << c.how;
    // The state stays while the Socket connects again, and clears once it has.
    EXPECT_EQ(box->stage, (u32)SocketStageCreate);
    // The script greets each new connection, so a second "bye" proves the reconnection. peerClosed
    // is then cleared, while the count of closes remains.
    p = serviceUntilReceived(box.s, args);
    EXPECT_EQ(p.received, 1u) << c.how;
    EXPECT_EQ(box->client.peerClosed, (u32)SocketPeerOpen);
    EXPECT_EQ(box->client.peerCloseCount, 1u);
  }
}

TEST(SocketIo, ATcpServerClientThatClosesIsDroppedAtOnce) {
  SocketBox box;
  ServiceArgs args;
  args.mode = SocketModeTcpServer;
  serviceOnce(box.s, args);
  int fd = connectTcp(box->actualLocalPort);
  ASSERT_GE(fd, 0);
  for (int k = 0; k < 1000 && !(box->server.clientMask & 1); k++) {
    serviceOnce(box.s, args);
    usleep(1000);
  }
  ASSERT_EQ(box->server.clientMask, 1);
  sockaddr_in local = {};
  socklen_t length = sizeof local;
  getsockname(fd, (sockaddr*)&local, &length);
  // Ends only the sending direction, so the Socket sees the end of the stream while the test still
  // holds its descriptor.
  shutdown(fd, SHUT_WR);
  ReceivedPacket p = {};
  for (int i = 0; i < 5000 && !p.closed; i++) {
    p = serviceOnce(box.s, args);
    if (!p.closed) usleep(1000);
  }
  EXPECT_EQ(p.closed, 1u);
  EXPECT_EQ(p.reset, 0u) << "the others' sessions go on";
  EXPECT_EQ(p.peerIndex, 0);
  EXPECT_EQ(p.source.port, ntohs(local.sin_port));
  EXPECT_EQ(box->server.clientMask, 0);
  close(fd);
}

TEST(SocketIo, StreamLargerThanTheBuffersArrivesWholeAndInOrder) {
  PeerProcess peer;
  int port = startPythonPeer(&peer, script(SlowTcpEchoScript));
  ASSERT_GT(port, 0);
  SocketBox box;
  ServiceArgs args;
  args.mode = SocketModeTcpClient;
  args.remote = loopback((u16)port);
  for (int i = 0; i < 2000 && box->stage != SocketStageConnected; i++) {
    serviceOnce(box.s, args);
    usleep(1000);
  }
  ASSERT_EQ(box->stage, (u32)SocketStageConnected);
  const i64 total = 63 * 6000;
  // No service call runs in this loop, so nothing leaves and the 63 slots fill the ring.
  for (int i = 0; i < 63; i++) {
    ByteWriter* w = allocSendSlotToPeer(0, box.s);
    ASSERT_NE(w, nullptr);
    // Each byte is its stream position modulo 251. Since 6000 % 251 is 227, slot 1 starts with 227
    // and not 0, so swapped or repeated slots would show.
    for (int k = 0; k < 6000; k++) writeByte((u8)((i * 6000 + k) % 251), w);
  }
  EXPECT_EQ(allocSendSlotToPeer(0, box.s), nullptr);  // the ring is full
  i64 received = 0;
  bool partial = false;
  for (int i = 0; i < 200000 && received < total; i++) {
    ReceivedPacket p = serviceOnce(box.s, args);
    ASSERT_EQ(p.reset, 0u);
    // Notes whether a slot was ever sent in part. This depends on the kernel's buffer sizes, so it
    // is reported at the end and not required.
    partial = partial || box->pendingSendHandle != -1;
    for (u32 k = 0; k < p.length; k++) ASSERT_EQ(p.data[k], (u8)((received + k) % 251)) << received + k;
    received += p.length;
    if (!p.received) usleep(200);
  }
  EXPECT_EQ(received, total);
  // Counts slots, not send calls: a slot that leaves in several pieces still adds one.
  EXPECT_EQ(box->client.server.packetsSent, 63);
  EXPECT_EQ(box->client.server.bytesSent, total);
  if (!partial) fprintf(stderr, "note: the kernel took every slot whole\n");
}

}  // namespace
