// The relay against an independent peer (tests/Relay/relay_peer.py on
// python3-cryptography) over loopback sockets: it plays a listener against
// our relaying side, and a relaying side against our listener.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "Network/PeerProcess.h"
#include "Network/SocketTestSupport.h"
#include "Relay/RelayTestSupport.h"

namespace {

// Runs the relay code over real loopback sockets against a separately written Python script, once
// in each role. The helper starts the script and talks to it through two temporary files: one in
// which it reports its port, and one in which it leaves its results as JSON text. Each test then
// loops over the same steps: read the real clock, let the relay code queue its datagrams, service
// the socket and open what arrived. The assertions compare both sides' accounts once the script
// has finished.
struct PythonRelayPeer {
  PeerProcess process;
  std::string ready, result;

  // Starts the script; answers its bound port, or 0.
  int start(const std::vector<std::string>& arguments) {
    // mkstemp is used only to pick unique names. The files are closed and removed at once, so
    // whatever is later read under these names was written by the script.
    char r[] = "/tmp/sorvane-relay-ready-XXXXXX", o[] = "/tmp/sorvane-relay-result-XXXXXX";
    int a = mkstemp(r), b = mkstemp(o);
    if (a < 0 || b < 0) return 0;
    close(a);
    close(b);
    unlink(r);
    unlink(o);
    ready = r;
    result = o;
    std::vector<std::string> all = {pythonProgram(), "-u", std::string(SORVANE_SOURCE_DIR) + "/tests/Relay/relay_peer.py",
                                    ready, result};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!process.start(all)) return 0;
    for (int i = 0; i < 3000; i++) {  // up to 30 s on a loaded machine
      std::string port = readWholeFile(ready);
      if (!port.empty()) return atoi(port.c_str());
      // A script that exits before reporting a port ends the wait early. The port is read first,
      // so one written just before an exit still counts.
      if (!process.running()) return 0;
      usleep(10000);
    }
    return 0;
  }
  bool finished() { return !readWholeFile(result).empty() || !process.running(); }
  std::string results() { return readWholeFile(result); }
  // The process is stopped before the files are removed, otherwise it could write them again
  // afterwards.
  ~PythonRelayPeer() {
    process.stop();
    unlink(ready.c_str());
    unlink(result.c_str());
  }
};

// The steady clock keeps the 60-second limit independent of changes to the system time.
bool pastDeadline(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start > std::chrono::seconds(60);
}

}  // namespace

TEST_F(RelayPair, PythonListenerTakesOurRelayedPacketsAndIsGrantedControl) {
  SocketBox socket;
  ServiceArgs args;
  args.interfaceName = makeString("127.0.0.1");
  // The script needs our port as an argument, so the socket is serviced, at most 100 times, until
  // it has reached the serving stage.
  for (int i = 0; i < 100 && socket->stage < SocketStageServe; i++) serviceOnce(socket.s, args);
  ASSERT_NE(socket->actualLocalPort, 0);
  PythonRelayPeer python;
  ASSERT_GT(python.start({"listener", std::to_string(socket->actualLocalPort)}), 0);

  int forwarded = 0;
  std::vector<Bytes> fromPython;
  auto start = std::chrono::steady_clock::now();
  // Until the python peer's answer has come, or it ended without one.
  while (fromPython.empty() && python.results().find("\"sentBack\": false") == std::string::npos) {
    ASSERT_FALSE(pastDeadline(start)) << python.results();
    // The fixture's fixed time is replaced by the real clock on each pass, because the script runs
    // in real time and the relay's intervals are measured against this value.
    now = osMonotonicMicroseconds();
    updateRelayPeerStatistics(relay.get(), socket.s, 0, preferences.get(), now);
    sendRelayIdAndStatus(relay.get(), socket.s, &pad, &keys, preferences.get(), now);
    ReceivedPacket packet = serviceOnce(socket.s, args);
    if (packet.received) {
      RelayPeerPacket opened;
      openRelayPeerPacket(&opened, &packet, 0, relay.get(), preferences.get(), now);
      if (opened.payload) fromPython.push_back(Bytes(opened.payload, opened.payload + opened.payloadLength));
      // The sharing screen grants the new listener control and telemetry.
      if (opened.peer && !relay->controllingPeer) {
        // Control is set by hand here. grantRelayControl would also replace relay->password.
        relay->controllingPeer = opened.peer;
        relay->controllingListener = opened.peer->address;
        for (u32& share : opened.peer->share) share = 1;
      }
    }
    // A nonzero round count means the hello has given this peer its send keys. From then on one
    // payload goes out per pass, numbered relay-1 to relay-5.
    if (relay->peerCount && relay->peers[0].keys.send.cipher.roundCount && forwarded < 5) {
      std::string text = "relay-" + std::to_string(++forwarded);
      u8 bytes[32];
      ByteWriter w = makeByteWriter(bytes, sizeof bytes);
      writeBytes(text.data(), (i64)text.size(), &w);
      forwardToRelayPeers(relay.get(), socket.s, 0, preferences.get(), &w);
    }
    usleep(1000);
  }
  // The loop above can end before the script has written its results, so allow it up to 30 more
  // seconds (3000 waits of 10 ms).
  for (int i = 0; i < 3000 && !python.finished(); i++) usleep(10000);
  std::string results = python.results();
  EXPECT_NE(results.find("\"payloads\": [\"relay-1\", \"relay-2\", \"relay-3\", \"relay-4\", \"relay-5\"]"),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("\"password\": " + std::to_string(relay->password)), std::string::npos) << results;
  ASSERT_EQ(relay->peerCount, 1);
  EXPECT_EQ(relay->peers[0].passwordEcho, relay->password) << "its hello echoed the password";
  EXPECT_EQ(std::string((char*)relay->peers[0].name.text, relay->peers[0].name.length), "python listener");
  ASSERT_EQ(fromPython.size(), 1u);
  // The literal is split because a hex escape takes every hex digit that follows it: joined up,
  // the f of "from" would become part of the escape.
  EXPECT_EQ(std::string(fromPython[0].begin(), fromPython[0].end()), "\xFD" "from python");
  EXPECT_GE(relay->peers[0].rejected, 1u) << "the tampered copy";
}

TEST_F(RelayPair, PythonRelayingSideFeedsOurListenerInOrder) {
  PythonRelayPeer python;
  int port = python.start({"relaying"});
  ASSERT_GT(port, 0);
  AddressRecord relaying = ipv4(127, 0, 0, 1, (u16)port);
  SocketBox socket;
  ServiceArgs args;
  args.interfaceName = makeString("127.0.0.3");
  std::vector<std::string> delivered;
  bool answered = false;
  auto start = std::chrono::steady_clock::now();
  i64 lastPlain = 0;
  while (!python.finished()) {
    ASSERT_FALSE(pastDeadline(start)) << python.results();
    now = osMonotonicMicroseconds();
    // Until a key exchange has set the send keys, a plain datagram goes out about every 100 ms so
    // that the relaying script can learn this listener's address. The length is given as 2 because
    // the second byte is zero.
    if (client->keys.send.cipher.roundCount == 0 && now - lastPlain > 100000) {
      ByteWriter* w = allocSendSlot(relaying, socket.s);
      if (w) writeBytes("\xFD\x00", 2, w);
      lastPlain = now;
    }
    sendRelayHello(client.get(), &relaying, socket.s, 0, now);
    // Held packets come before the socket is read again. Once a gap closes, its successors must be
    // delivered ahead of newer datagrams.
    RelayHeldPacket held = takeNextRelayPacket(client.get(), 0, nullptr, &pad, &keys, now);
    if (held.data) {
      delivered.push_back(std::string((char*)held.data, (size_t)held.length));
    } else {
      ReceivedPacket packet = serviceOnce(socket.s, args);
      if (packet.received && openRelayedPacket(&packet, client.get(), 0, &relaying, nullptr, &pad, &keys, now)) {
        delivered.push_back(std::string((char*)packet.data, packet.length));
      }
    }
    // The answer waits for all four expected payloads and the password, and the flag keeps it to a
    // single sending.
    if (delivered.size() == 4 && client->password && !answered) {
      ByteWriter* w = allocSendSlot(relaying, socket.s);
      ASSERT_NE(w, nullptr);
      writeBytes("\xFD" "from listener", 14, w);
      // The payload is queued as plain bytes and sealed in its slot, so this has to run before the
      // socket is serviced again.
      encryptQueuedRelayPackets(client.get(), socket.s, 0);
      answered = true;
    }
    // Unequal indexes mean slots are still queued. A pass that took a held packet skipped the
    // service call above, so they get their turn here.
    if (socket->readIndex != socket->writeIndex) serviceOnce(socket.s, args);
    usleep(1000);
  }
  std::string results = python.results();
  // p4 is missing from the expected list: p5 is still delivered, and the others keep their order.
  EXPECT_EQ(delivered, (std::vector<std::string>{"\xFD" "p1", "\xFD" "p2", "\xFD" "p3", "\xFD" "p5"}));
  EXPECT_EQ(client->password, 0x1122334455667788ull);
  EXPECT_NE(results.find("\"name\": \"Listener One\""), std::string::npos) << results;
  // The result is compared as JSON text, where byte 0xFD appears as the six characters of its
  // escape.
  EXPECT_NE(results.find("\"answer\": \"\\u00fdfrom listener\""), std::string::npos) << results;
}
