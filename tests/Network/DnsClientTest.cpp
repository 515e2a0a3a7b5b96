/*
 * Drives the DNS client through two calls: startDnsQuery aims a lookup slot at a host, and
 * checkDnsQueries, called over and over, sends what is due and takes in answers. The tests then
 * read the outcome from the slot's own fields. The servers are silent loopback ports, a dnsmasq
 * process or a Python script that forges answers. A movable clock carries the client past its
 * one-second repeat interval without waiting, while short real sleeps give packets time to arrive.
 */
#include "Network/DnsClient.h"

#include <gtest/gtest.h>

#include <set>

#include "Network/PeerProcess.h"
#include "Network/SocketTestSupport.h"

namespace {

// The client starts from all-zero memory, with no constructor run. Its two sockets have to be
// closed before the memory that holds them is freed.
struct ClientBox {
  DnsClient* c;
  ClientBox() { c = (DnsClient*)calloc(1, sizeof(DnsClient)); }
  ~ClientBox() {
    closeSocket(&c->ipv4Socket);
    closeSocket(&c->ipv6Socket);
    free(c);
  }
  DnsClient* operator->() { return c; }
};

// Takes the length from the slot because an encoded name contains zero bytes; reading it as a C
// string would stop at the first one.
std::string queryNameBytes(const DnsLookup& l) { return std::string((const char*)l.queryName.text, l.queryName.length); }

TEST(DnsClient, AimingEncodesOrRefusesTheHost) {
  DnsLookup lookup = {};
  // A host written as an IPv4 address is settled inside startDnsQuery, with port 0, so the slot
  // never waits for a server.
  startDnsQuery(stringFromCString("192.168.0.10"), &lookup);
  EXPECT_EQ(text(lookup.status), "Already resolved");
  EXPECT_EQ(text(stringFromSocketAddress(lookup.resolved)), "192.168.0.10:0");
  EXPECT_FALSE(isDnsLookupWaiting(lookup));

  startDnsQuery(stringFromCString("Tile.Example-1.org"), &lookup);
  EXPECT_EQ(text(lookup.status), "Pending");
  EXPECT_EQ(lookup.resolved.family, 0);
  // Each label follows its length: 1+4, 1+9 and 1+3 bytes plus the closing zero make 20. The
  // explicit size keeps that zero, and the literal is split after \x09 because the E would
  // otherwise be read as another hex digit.
  EXPECT_EQ(queryNameBytes(lookup), std::string("\x04Tile\x09" "Example-1\x03org\x00", 20));
  EXPECT_TRUE(isDnsLookupWaiting(lookup));

  startDnsQuery(stringFromCString("a.b."), &lookup);
  EXPECT_EQ(queryNameBytes(lookup), std::string("\x01" "a\x01" "b\x00\x00", 6));
  startDnsQuery(stringFromCString("a..b"), &lookup);
  EXPECT_EQ(queryNameBytes(lookup), std::string("\x01" "a\x00\x01" "b\x00", 6));

  startDnsQuery(stringFromCString((std::string(64, 'x') + ".com").c_str()), &lookup);
  EXPECT_EQ(lookup.invalid, 1u);
  EXPECT_EQ(text(lookup.status), "Label can't be longer than 63 characters");
  // 63 is the longest label DNS can encode, as the top two bits of a length byte are reserved.
  // Aiming the refused slot at a good name also clears its invalid mark.
  startDnsQuery(stringFromCString((std::string(63, 'x') + ".com").c_str()), &lookup);
  EXPECT_EQ(lookup.invalid, 0u);

  startDnsQuery(stringFromCString("my_host.com"), &lookup);
  EXPECT_EQ(lookup.invalid, 1u);
  EXPECT_EQ(text(lookup.status), "Unsupported codepoint 95");
  EXPECT_FALSE(isDnsLookupWaiting(lookup));

  // Every label is far below 63 bytes, so only the total can be refused: 25 labels of 1+9 bytes,
  // one of 1+3 and the closing zero give 255.
  std::string longName;
  for (int i = 0; i < 25; i++) longName += "abcdefghi.";
  longName += "abc";  // 253 bytes of text: 255 encoded
  startDnsQuery(stringFromCString(longName.c_str()), &lookup);
  EXPECT_EQ(text(lookup.status), "Address is too long");
  EXPECT_EQ(lookup.invalid, 1u);

  // Aiming at the same host again does not restart the slot.
  startDnsQuery(stringFromCString("x.org"), &lookup);
  // Marks set by hand, which no server produced: they survive the next call only if it leaves the
  // slot untouched.
  lookup.noSuchName = 1;
  lookup.attempts = 7;
  startDnsQuery(stringFromCString("x.org"), &lookup);
  EXPECT_EQ(lookup.noSuchName, 1u);
  EXPECT_EQ(lookup.attempts, 7);
}

// Servers that never answer: UDP ports on loopback with nobody behind them.
DnsServerList silentServers(int count) {
  // Ports run upwards from 9, so a server's index is its port minus 9; the test below relies on
  // this to tell which server was asked.
  DnsServerList list = {};
  list.count = count;
  for (int i = 0; i < count; i++) list.servers[i] = loopback((u16)(9 + i));  // discard and friends: closed here
  return list;
}

TEST(DnsClient, EveryServerIsAskedTwiceInTurn) {
  MovableClock clock;
  ClientBox client;
  DnsServerList servers = silentServers(8);
  // Slot 2 is used so that slots 0 and 1 stay zeroed and can show that an unused slot sends
  // nothing.
  startDnsQuery(stringFromCString("nobody.invalid"), &client->lookups[2]);
  std::vector<int> asked;
  std::set<u16> ids;
  for (int q = 0; q < 17; q++) {
    checkDnsQueries(client.c, &servers);
    checkDnsQueries(client.c, &servers);  // within the second: no new query
    ASSERT_EQ(client->lookups[2].attempts, q + 1);
    asked.push_back(client->lookups[2].server.port - 9);
    ids.insert(client->lookups[2].transactionId);
    // One microsecond past the second, so the next round's first check sends a new query.
    clock.advance(1000001);
  }
  // The index is q / 2 modulo 8: q = 5 asks server 2, and q = 16 wraps round to server 0.
  std::vector<int> expected = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0};
  EXPECT_EQ(asked, expected);
  EXPECT_GT(ids.size(), 12u);  // random ids, not a counter from 0
  EXPECT_EQ(text(client->lookups[2].status), "Asking 127.0.0.1:9 for the address of nobody.invalid");
  EXPECT_EQ(client->lookups[0].attempts, 0);  // slots not in use stay quiet
  // A missing list and an empty one must both be accepted; returning from these calls is the whole
  // check.
  checkDnsQueries(client.c, nullptr);
  DnsServerList none = {};
  checkDnsQueries(client.c, &none);
}

// dnsmasq on its own loopback port, answering only from its command line.
struct Dnsmasq {
  PeerProcess process;
  u16 port = 0;
  // A process that is still running after 300 ms counts as started. One that has exited, for
  // instance because its port was taken, is retried on another random port, up to five times; a
  // failed launch gives up at once, since a new port would not help.
  bool start() {
    for (int tries = 0; tries < 5; tries++) {
      port = randomHighPort();
      // The machine's own resolver settings, hosts file and configuration are shut out, so answers
      // depend on these arguments alone. The --local option keeps names under test from being
      // forwarded, which makes an unknown one a definite "no such name".
      std::vector<std::string> args = {
          "dnsmasq", "--no-daemon", "--port=" + std::to_string(port), "--listen-address=127.0.0.1",
          "--bind-interfaces", "--no-resolv", "--no-hosts", "--conf-file=/dev/null", "--pid-file=",
          "--user=root", "--local=/test/",
          "--address=/plain.test/1.2.3.4",
          "--host-record=target.test,5.6.7.8",
          "--cname=alias.test,target.test",
          "--cname=alias2.test,alias.test"};
      if (!process.start(args)) return false;
      usleep(300000);
      if (process.running()) return true;
      process.stop();
    }
    return false;
  }
};

// True means only that the slot stopped waiting, which a missing name also causes, so callers must
// still check the outcome. Each check serves the whole client, so other slots advance too. The
// limit counts sleeps of 1 ms, and the real time can be longer.
bool resolveWithin(DnsClient* client, const DnsServerList* servers, int slot, int milliseconds) {
  for (int i = 0; i < milliseconds; i++) {
    checkDnsQueries(client, servers);
    const DnsLookup& l = client->lookups[slot];
    if (!isDnsLookupWaiting(l)) return true;
    usleep(1000);
  }
  return false;
}

TEST(DnsClient, AgainstDnsmasq) {
  Dnsmasq dnsmasq;
  ASSERT_TRUE(dnsmasq.start());
  ClientBox client;
  DnsServerList servers = {};
  servers.count = 1;
  servers.servers[0] = loopback(dnsmasq.port);

  startDnsQuery(stringFromCString("plain.test"), &client->lookups[0]);
  startDnsQuery(stringFromCString("alias2.test"), &client->lookups[1]);
  startDnsQuery(stringFromCString("missing.test"), &client->lookups[2]);
  // dnsmasq may still be starting: unanswered queries are repeated each second.
  for (int slot = 0; slot < 3; slot++) ASSERT_TRUE(resolveWithin(client.c, &servers, slot, 8000)) << slot;

  EXPECT_EQ(text(client->lookups[0].status), "plain.test resolved to 1.2.3.4:0");
  EXPECT_EQ(text(stringFromIpAddress(client->lookups[1].resolved)), "5.6.7.8");  // through two CNAMEs
  // A missing name ends the wait as an address does, but leaves the address family at 0.
  EXPECT_EQ(client->lookups[2].noSuchName, 1u);
  EXPECT_EQ(client->lookups[2].resolved.family, 0);
}

TEST(DnsClient, TimeOutMovesToTheNextServer) {
  MovableClock clock;
  Dnsmasq dnsmasq;
  ASSERT_TRUE(dnsmasq.start());
  ClientBox client;
  DnsServerList servers = silentServers(2);
  // Server 0 stays silent on port 9; only server 1 can answer.
  servers.servers[1] = loopback(dnsmasq.port);
  startDnsQuery(stringFromCString("plain.test"), &client->lookups[0]);
  checkDnsQueries(client.c, &servers);
  clock.advance(1000001);
  checkDnsQueries(client.c, &servers);
  EXPECT_EQ(client->lookups[0].attempts, 2);
  EXPECT_EQ(client->lookups[0].server.port, 9);
  // Server 0 has now had both of its queries, so the next check sends the third one to server 1.
  clock.advance(1000001);
  bool resolved = false;
  for (int i = 0; i < 8000 && !resolved; i++) {
    checkDnsQueries(client.c, &servers);
    resolved = client->lookups[0].resolved.family != 0;
    // Each step makes another query due. Should dnsmasq miss its two, the turn passes to the
    // silent server and comes round again.
    if (i % 1000 == 999) clock.advance(1000001);  // dnsmasq may have been starting
    usleep(1000);
  }
  EXPECT_TRUE(resolved);
  EXPECT_TRUE(isSameAddress(client->lookups[0].server, loopback(dnsmasq.port)));
  EXPECT_EQ(text(stringFromIpAddress(client->lookups[0].resolved)), "1.2.3.4");
}

// Answers each first query with forged or broken answers for 6.6.6.6, then
// each second query with two good A records.
const char* CraftedResponder =
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('127.0.0.1', 0))\n"
    "other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "other.bind(('127.0.0.1', 0))\n"
    "publish(s.getsockname()[1])\n"
    "def answer(qid, name, flags=0x8180, qtype=1, records=(b'\\x06\\x06\\x06\\x06',), cut=0, rcode=0):\n"
    "    p = struct.pack('>HHHHHH', qid, flags | rcode, 1, len(records), 0, 0) + name + struct.pack('>HH', qtype, 1)\n"
    "    for r in records: p += b'\\xc0\\x0c' + struct.pack('>HHIH', 1, 1, 60, len(r)) + r\n"
    "    return p[:len(p) - cut]\n"
    "seen = {}\n"
    "while True:\n"
    "    q, peer = s.recvfrom(512)\n"
    "    qid = struct.unpack('>H', q[:2])[0]\n"
    "    name = q[12:-4]\n"
    "    n = seen.get(name, 0)\n"
    "    seen[name] = n + 1\n"
    "    if name.startswith(b'\\x02nx'):\n"
    "        s.sendto(answer(qid, name, records=(), rcode=3), peer)\n"
    "    elif n == 0:\n"
    "        s.sendto(answer(qid ^ 1, name), peer)\n"
    "        s.sendto(answer(qid, name, flags=0x0180), peer)\n"
    "        s.sendto(answer(qid, name, cut=2), peer)\n"
    "        s.sendto(answer(qid, name, qtype=28), peer)\n"
    "        s.sendto(answer(qid, name[:1] + name[1:2].upper() + name[2:]), peer)\n"
    "        other.sendto(answer(qid, name), peer)\n"
    "        s.sendto(q, peer)\n"
    "    else:\n"
    "        s.sendto(answer(qid, name, records=(b'\\x01\\x01\\x01\\x01', b'\\x01\\x02\\x03\\x04')), peer)\n";

// The first query for the victim draws seven bad packets: a wrong id, a missing response flag, a
// record cut short, a question of type 28, a name with one letter's case changed, a sender on
// another port, and the query itself sent back. None may settle the slot. The other name gets a
// genuine "no such name" straight away, which shows that valid answers are still taken meanwhile.
TEST(DnsClient, ForgedAndBrokenAnswersAreIgnored) {
  MovableClock clock;
  PeerProcess responder;
  int port = startPythonPeer(&responder, std::string(PythonPeerPrelude) + CraftedResponder);
  ASSERT_GT(port, 0);
  ClientBox client;
  DnsServerList servers = {};
  servers.count = 1;
  servers.servers[0] = loopback((u16)port);
  startDnsQuery(stringFromCString("victim.example"), &client->lookups[0]);
  startDnsQuery(stringFromCString("nx.example"), &client->lookups[1]);
  // A later packet can overwrite the status, so every text seen between checks is collected.
  std::set<std::string> statuses;
  // Until the forged answers are in, well within the one second after which
  // the query would be repeated.
  i64 start = osMonotonicMicroseconds();
  i64 rejectedAt = 0;
  // Measured on the system's clock, since the movable one does not show how long the packets have
  // had to arrive.
  while (osMonotonicMicroseconds() - start < 900000) {
    checkDnsQueries(client.c, &servers);
    std::string status = text(client->lookups[0].status);
    statuses.insert(status);
    if (!rejectedAt && status.rfind("Rejecting packet from", 0) == 0) rejectedAt = osMonotonicMicroseconds();
    // After the first rejection, another 100 ms lets the remaining bad packets come in before the
    // slot is judged.
    if (rejectedAt && osMonotonicMicroseconds() - rejectedAt > 100000) break;
    usleep(1000);
  }
  EXPECT_EQ(client->lookups[0].resolved.family, 0) << text(client->lookups[0].status);
  // Still one attempt: the bad packets neither settled the lookup nor triggered an early repeat.
  EXPECT_EQ(client->lookups[0].attempts, 1);
  EXPECT_EQ(client->lookups[1].noSuchName, 1u);
  bool rejectedSource = false;
  // The stray packet shares the server's IP address and differs only in its port, so the port has
  // to be part of the source check.
  for (const std::string& s : statuses) rejectedSource = rejectedSource || s.rfind("Rejecting packet from 127.0.0.1:", 0) == 0;
  EXPECT_TRUE(rejectedSource);

  clock.advance(1000001);
  ASSERT_TRUE(resolveWithin(client.c, &servers, 0, 5000));
  EXPECT_EQ(client->lookups[0].attempts, 2);
  EXPECT_EQ(text(client->lookups[0].status), "victim.example resolved to 1.2.3.4:0");  // the last A wins
}

}  // namespace
