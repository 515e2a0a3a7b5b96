// Datagrams through the send ring and the service call on loopback, beside a
// plain sendto/recvfrom loop over the same sockets API in the same run. One
// iteration is one frame pass: 63 queued datagrams sent, then every arrival
// received.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Network/Address.h"
#include "Network/SocketService.h"

// One pass carries 63 * 200 = 12,600 payload bytes, all sent before the first read, so the
// receiver's socket buffer must hold a whole pass.
static const int DatagramsPerFrame = 63;
static const int DatagramSize = 200;

static AddressRecord loopbackPort(u16 port) {
  const u8 bytes[4] = {127, 0, 0, 1};
  return makeAddressRecord(4, bytes, port);
}

// Both sockets start zeroed, and each gets one service call before the loop because the receiver's
// actualLocalPort is read right after as the destination.
static void BM_UdpFramePass_Ours(benchmark::State& state) {
  Socket* sender = (Socket*)calloc(1, sizeof(Socket));
  Socket* receiver = (Socket*)calloc(1, sizeof(Socket));
  String any = emptyString();
  ReceivedPacket packet;
  serviceSocket(&packet, sender, 4, SocketModeUdp, 0, &any, nullptr);
  serviceSocket(&packet, receiver, 4, SocketModeUdp, 0, &any, nullptr);
  AddressRecord to = loopbackPort(receiver->actualLocalPort);
  u8 payload[DatagramSize] = {1, 2, 3};
  i64 lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < DatagramsPerFrame; i++) {
      ByteWriter* w = allocSendSlot(to, sender);
      writeBytes(payload, sizeof payload, w);
    }
    // One call serves all 63 filled slots, where the plain loop makes one sendto per datagram.
    serviceSocket(&packet, sender, 4, SocketModeUdp, 0, &any, nullptr);
    int received = 0;
    // A call counts for at most one datagram, so a pass needs at least 63 calls. The spin limit
    // ends a pass whose datagrams never arrive: with 60 received, the loop stops at 100,000 spins
    // and adds 3 to lost.
    for (int spins = 0; received < DatagramsPerFrame && spins < 100000; spins++) {
      serviceSocket(&packet, receiver, 4, SocketModeUdp, 0, &any, nullptr);
      if (packet.received) received++;
    }
    lost += DatagramsPerFrame - received;
  }
  // The rate counts datagrams queued, lost ones included, so read it together with the lost
  // counter.
  state.SetItemsProcessed(state.iterations() * DatagramsPerFrame);
  state.counters["lost"] = (double)lost;
  closeSocket(sender);
  closeSocket(receiver);
  free(sender);
  free(receiver);
}
BENCHMARK(BM_UdpFramePass_Ours);

static int boundUdp(u16* port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  int size = 0x20000;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // The port in the address is still zero, so the system picks a free one and getsockname has to
  // read it back.
  bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, (sockaddr*)&a, &length);
  *port = ntohs(a.sin_port);
  return fd;
}

static void BM_UdpFramePass_Recvfrom(benchmark::State& state) {
  u16 senderPort, receiverPort;
  int sender = boundUdp(&senderPort);
  int receiver = boundUdp(&receiverPort);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(receiverPort);
  to.sin_addr.s_addr = htonl(0x7F000001);
  u8 payload[DatagramSize] = {1, 2, 3};
  u8 buffer[6000];
  i64 lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < DatagramsPerFrame; i++)
      sendto(sender, payload, sizeof payload, MSG_NOSIGNAL, (sockaddr*)&to, sizeof to);
    int received = 0;
    // An empty non-blocking read returns -1 and uses up a spin without counting, the same limit as
    // in the pass above.
    for (int spins = 0; received < DatagramsPerFrame && spins < 100000; spins++) {
      sockaddr_storage from;
      socklen_t length = sizeof from;
      ssize_t n = recvfrom(receiver, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr*)&from, &length);
      if (n >= 0) received++;
    }
    lost += DatagramsPerFrame - received;
  }
  state.SetItemsProcessed(state.iterations() * DatagramsPerFrame);
  state.counters["lost"] = (double)lost;
  close(sender);
  close(receiver);
}
BENCHMARK(BM_UdpFramePass_Recvfrom);
