#pragma once
// Building, comparing and printing AddressRecords, and the machine's own
// network state: local addresses by interface, the Wi-Fi gateway and the DNS
// servers.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

AddressRecord makeAddressRecord(u8 family, const void* addressBytes, u16 port);
bool isSameAddress(const AddressRecord& a, const AddressRecord& b);
// 127.0.0.0/8 or ::1: a sender on this machine's loopback interface.
bool isLoopbackAddress(const AddressRecord& a);

void writeIpAddress(const AddressRecord& address, ByteWriter* w);
void writeSocketAddress(const AddressRecord& address, ByteWriter* w);
String stringFromSocketAddress(const AddressRecord& address);
String stringFromIpAddress(const AddressRecord& address);

// The local address a socket of this family (4 or 6) binds to for the named
// interface (an interface name or an address text); zero for "any". Fills
// error and answers zero when the name fits nothing.
AddressRecord findNetworkInterface(const String& name, u32 family, String* error);
// Local addresses with their interface names; filter 0 lists all families.
i32 listLocalAddresses(AddressRecord* addresses, String* names, i32 max, u32 familyFilter);

// Job body: refreshes the gateway record from the first wireless interface;
// keeps the previous value when there is none. The argument is the record.
void getWifiGatewayAddress(void* gatewayRecord);
void publishWifiGateway(WifiGatewayRecord* record, const AddressRecord& address);
AddressRecord readWifiGateway(const WifiGatewayRecord* record);

// Eight public resolvers on port 53, for a system that names none.
void initDefaultDnsServers(DnsServerList* servers);
