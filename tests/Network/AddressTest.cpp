/*
 * Checks how address records are built, printed, compared and parsed, and how interfaces, local
 * addresses, DNS servers and the wireless gateway are looked up. Results are mostly compared as
 * text, so a failure in the printing code can show up in tests of other functions. Family 0 stands
 * for "no address" throughout. The tests share no records, but those for interfaces, local
 * addresses and the gateway ask the running machine, so their outcome also depends on the host.
 */
#include "Network/Address.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

#include "Network/AddressText.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

namespace {

// Builds a Bluetooth record by hand. The device address fills the record's first six bytes, which
// include the port field, so such a record has no separate port; the service class takes all 16
// address bytes.
AddressRecord bluetooth(const u8 device[6], const u8 service[16]) {
  AddressRecord r = {};
  memcpy(&r, device, 6);
  r.family = 177;
  memcpy(r.address, service, 16);
  return r;
}

const u8 SerialPortClass[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// The input bytes are 1 to 16, so a stray copy shows: address[4] would be 5 if the IPv4 case
// copied one byte too many. An unknown family such as 9 copies no address bytes but still keeps
// the port.
TEST(Address, MakeCopiesOnlyTheFamilysBytes) {
  u8 bytes[16];
  for (int i = 0; i < 16; i++) bytes[i] = (u8)(i + 1);
  AddressRecord v4 = makeAddressRecord(4, bytes, 14550);
  EXPECT_EQ(v4.port, 14550);
  EXPECT_EQ(v4.family, 4);
  EXPECT_EQ(v4.address[3], 4);
  EXPECT_EQ(v4.address[4], 0);
  AddressRecord v6 = makeAddressRecord(6, bytes, 1);
  EXPECT_EQ(memcmp(v6.address, bytes, 16), 0);
  AddressRecord other = makeAddressRecord(9, bytes, 7);
  for (u8 b : other.address) EXPECT_EQ(b, 0);
  EXPECT_EQ(other.port, 7);
}

// IPv6 is printed with every group at full width, in capitals, and in brackets even without a
// port. A port of 0 is still written in the socket form, and an empty record prints as an empty
// string in both forms.
TEST(Address, PrintedForms) {
  const u8 v4[4] = {192, 168, 0, 10};
  const u8 v6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x02, 0xFF, 0xFE, 0x03, 0x04, 0x05};
  const u8 device[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct {
    AddressRecord address;
    const char* ip;
    const char* socket;
  } cases[] = {
      {makeAddressRecord(4, v4, 14550), "192.168.0.10", "192.168.0.10:14550"},
      {makeAddressRecord(4, v4, 0), "192.168.0.10", "192.168.0.10:0"},
      {makeAddressRecord(6, v6, 443), "[FE80:0000:0000:0000:0201:02FF:FE03:0405]",
       "[FE80:0000:0000:0000:0201:02FF:FE03:0405]:443"},
      {bluetooth(device, SerialPortClass), "00:11:22:33:44:55",
       "00:11:22:33:44:55{00001101-0000-1000-8000-00805F9B34FB}"},
      {AddressRecord{}, "", ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(text(stringFromIpAddress(c.address)), c.ip);
    EXPECT_EQ(text(stringFromSocketAddress(c.address)), c.socket);
  }
}

TEST(Address, SameAddressRules) {
  const u8 a[4] = {10, 0, 0, 1};
  AddressRecord x = makeAddressRecord(4, a, 5);
  AddressRecord y = x;
  y.address[12] = 99;  // beyond an IPv4 address
  y.reserved0[1] = 3;
  EXPECT_TRUE(isSameAddress(x, y));
  y.port = 6;
  EXPECT_FALSE(isSameAddress(x, y));
  // The first four bytes equal the IPv4 address and the port is the same, so only the family is
  // left to tell the two records apart.
  const u8 a16[16] = {10, 0, 0, 1};
  AddressRecord v6 = makeAddressRecord(6, a16, 5);
  EXPECT_FALSE(isSameAddress(x, v6));

  const u8 device[6] = {1, 2, 3, 4, 5, 6};
  AddressRecord b1 = bluetooth(device, SerialPortClass);
  AddressRecord b2 = b1;
  b2.reserved1 = 1;
  EXPECT_TRUE(isSameAddress(b1, b2));
  b2.address[15] ^= 1;
  EXPECT_FALSE(isSameAddress(b1, b2));
  b2 = b1;
  b2.port ^= 0x100;  // part of the device address
  EXPECT_FALSE(isSameAddress(b1, b2));
}

// Family 0 is the answer for text that is not a numeric address. The whole text has to match:
// "1.2.3.4.nip.io" starts with a complete IPv4 address and is still refused. The Bluetooth port of
// 0x1100 is the device bytes 00 11 read as a little-endian number.
TEST(Address, ParsedTexts) {
  struct {
    const char* text;
    u8 family;
    u16 port;
  } cases[] = {
      {"192.168.0.10", 4, 0},        {"127.0.0.1:14550", 4, 14550}, {"[0000:0000:0000:0000:0000:0000:0000:0001]:53", 6, 53},
      {"00:11:22:33:44:55", 177, 0x1100}, {"example.com", 0, 0},       {"", 0, 0},
      {"1.2.3", 0, 0},               {"256.1.1.1", 0, 0},           {"1.2.3.4.nip.io", 0, 0},
      {"eth0", 0, 0},                {"00:11:22:33:44:55{00001101-0000-1000-8000-00805F9B34FB}", 177, 0x1100},
  };
  for (auto& c : cases) {
    AddressRecord r = parseAddressText((const u8*)c.text, (i64)strlen(c.text));
    EXPECT_EQ(r.family, c.family) << c.text;
    EXPECT_EQ(r.port, c.port) << c.text;
    if ((c.family == 4 && c.port) || (c.family == 177 && strchr(c.text, '{'))) {
      EXPECT_EQ(text(stringFromSocketAddress(r)), c.text);
    }
  }
}

TEST(Address, FindNetworkInterface) {
  String error = emptyString();
  // An empty name is not an error: the result has family 0 and the message stays empty, so callers
  // must look at both.
  AddressRecord r = findNetworkInterface(emptyString(), 4, &error);
  EXPECT_EQ(r.family, 0);
  EXPECT_EQ(error.length, 0);

  r = findNetworkInterface(stringFromCString("10.1.2.3"), 6, &error);
  EXPECT_EQ(r.family, 0);
  EXPECT_EQ(text(error), "10.1.2.3 is an IPv4 address, but the socket requires v6");

  // The previous call left a message here, so it is cleared before a call that is expected to
  // leave it empty.
  error = emptyString();
  r = findNetworkInterface(stringFromCString("10.1.2.3"), 4, &error);
  EXPECT_EQ(r.family, 4);
  EXPECT_EQ(error.length, 0);

  r = findNetworkInterface(stringFromCString("no-such-if"), 4, &error);
  EXPECT_EQ(r.family, 0);
  EXPECT_EQ(text(error), "Couldn't find a network interface called \"no-such-if\"");

  // The loopback interface exists on every Linux machine; letter case matters.
  error = emptyString();
  r = findNetworkInterface(stringFromCString("lo"), 4, &error);
  EXPECT_EQ(error.length, 0);
  EXPECT_EQ(text(stringFromIpAddress(r)), "127.0.0.1");
  r = findNetworkInterface(stringFromCString("LO"), 4, &error);
  EXPECT_EQ(r.family, 0);
}

// Family 0 asks for all families. The maximum caps the returned count, so asking for one entry
// gives exactly 1 once the first call has shown that at least one exists, and a maximum of 0 gives
// 0.
TEST(Address, ListLocalAddressesFiltersAndStopsAtMax) {
  AddressRecord addresses[20];
  String names[20];
  i32 all = listLocalAddresses(addresses, names, 20, 0);
  ASSERT_GE(all, 1);
  i32 v4 = listLocalAddresses(addresses, names, 20, 4);
  ASSERT_GE(v4, 1);
  for (i32 i = 0; i < v4; i++) EXPECT_EQ(addresses[i].family, 4);
  EXPECT_LE(v4, all);
  EXPECT_EQ(listLocalAddresses(addresses, names, 1, 0), 1);
  EXPECT_EQ(listLocalAddresses(addresses, names, 0, 0), 0);
}

TEST(Address, DefaultDnsServers) {
  DnsServerList list;
  initDefaultDnsServers(&list);
  // Stops the test on a wrong count, because the loop below reads eight entries.
  ASSERT_EQ(list.count, 8u);
  // The order matters: the first four entries belong to four different operators, and the last
  // four repeat those operators in the same order.
  const char* expected[] = {"8.8.4.4:53", "1.0.0.1:53", "208.67.220.220:53", "9.9.9.9:53",
                            "8.8.8.8:53", "1.1.1.1:53", "208.67.222.222:53", "149.112.112.112:53"};
  for (int i = 0; i < 8; i++) EXPECT_EQ(text(stringFromSocketAddress(list.servers[i])), expected[i]);
}

TEST(Address, GatewayRefreshWithoutWirelessKeepsPrevious) {
  WifiGatewayRecord record = {};
  const u8 old[4] = {192, 168, 4, 1};
  publishWifiGateway(&record, makeAddressRecord(4, old, 0));
  getWifiGatewayAddress(&record);  // no wireless interface in the test machine
  AddressRecord now = readWifiGateway(&record);
  if (!osReadWifiGateway(&now)) {
    EXPECT_EQ(text(stringFromIpAddress(readWifiGateway(&record))), "192.168.4.1");
  }
}

TEST(Address, GatewayIsPublishedWhole) {
  WifiGatewayRecord record = {};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    u8 bytes[4];
    for (u32 i = 0; !stop.load(); i++) {
      memset(bytes, (int)(i & 0xFF), 4);
      publishWifiGateway(&record, makeAddressRecord(4, bytes, (u16)(i & 0xFF)));
    }
  });
  for (int i = 0; i < 200000; i++) {
    AddressRecord r = readWifiGateway(&record);
    // The record starts out zeroed, so reads made before the first publication have family 0 and
    // hold nothing to compare.
    if (r.family == 0) continue;
    ASSERT_EQ(r.address[0], r.address[3]);
    ASSERT_EQ(r.address[0], (u8)r.port);
  }
  // Must come before the join, since the writer loops until it sees this flag.
  stop = true;
  writer.join();
}

}  // namespace
