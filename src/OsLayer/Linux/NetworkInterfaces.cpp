// Local addresses from getifaddrs, the Wi-Fi gateway from the wireless
// interfaces' default routes, DNS servers from resolv.conf.
#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"
#include "OsLayer/OsLayer.h"

namespace {
enum { ReplacedAddressCapacity = 16 };
struct ReplacedAddresses {
  std::mutex lock;
  i32 count = -1;  // below 0: the machine's own list
  AddressRecord addresses[ReplacedAddressCapacity];
  String names[ReplacedAddressCapacity];
};
ReplacedAddresses replaced;
}  // namespace

// Puts a fixed list in place of the machine's own addresses for later osListLocalAddresses calls.
// A negative count goes back to the machine's list, while 0 stays in force as an empty list.
// Entries beyond the capacity of 16 are dropped.
void osReplaceLocalAddresses(const AddressRecord* addresses, const String* names, i32 count) {
  std::lock_guard<std::mutex> hold(replaced.lock);
  if (count > ReplacedAddressCapacity) count = ReplacedAddressCapacity;
  replaced.count = count < 0 ? -1 : count;
  for (i32 i = 0; i < count; i++) {
    replaced.addresses[i] = addresses[i];
    replaced.names[i] = names[i];
  }
}

// Answers -1 when no replacement is set, as distinct from 0 for a replacement in which nothing
// matches. The family is tested before an entry is counted, so max limits the matches and not the
// entries looked at.
static i32 listReplacedAddresses(AddressRecord* addresses, String* names, i32 max, u32 familyFilter) {
  std::lock_guard<std::mutex> hold(replaced.lock);
  if (replaced.count < 0) return -1;
  i32 count = 0;
  for (i32 i = 0; i < replaced.count && count < max; i++) {
    if (familyFilter != 0 && familyFilter != replaced.addresses[i].family) continue;
    addresses[count] = replaced.addresses[i];
    names[count] = replaced.names[i];
    count++;
  }
  return count;
}

// A replacement, even an empty one, is answered before the system is asked. familyFilter is 4 or
// 6, or 0 for both. A failed getifaddrs gives 0, the same as no addresses.
i32 osListLocalAddresses(AddressRecord* addresses, String* names, i32 max, u32 familyFilter) {
  i32 listed = listReplacedAddresses(addresses, names, max, familyFilter);
  if (listed >= 0) return listed;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  i32 count = 0;
  for (ifaddrs* entry = list; entry && count < max; entry = entry->ifa_next) {
    // getifaddrs leaves ifa_addr null for an interface without an address, so this must come
    // before sa_family is read.
    if (!entry->ifa_addr) continue;
    AddressRecord record = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      record.family = 4;
      memcpy(record.address, &((sockaddr_in*)entry->ifa_addr)->sin_addr, 4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      record.family = 6;
      memcpy(record.address, &((sockaddr_in6*)entry->ifa_addr)->sin6_addr, 16);
    } else {
      continue;  // link-layer entries carry no address a socket can bind to
    }
    if (familyFilter != 0 && familyFilter != record.family) continue;
    addresses[count] = record;
    names[count] = stringFromCString(entry->ifa_name ? entry->ifa_name : "");
    count++;
  }
  freeifaddrs(list);
  return count;
}

static bool isWirelessInterface(const char* name) {
  char path[128];
  // With at most 64 characters of name the path takes 15 + 64 + 9 characters and a NUL, 89 bytes,
  // which fits the 128 of path.
  if (strlen(name) > 64) return false;
  memcpy(path, "/sys/class/net/", 15);
  strcpy(path + 15, name);
  strcat(path, "/wireless");
  struct stat info;
  return stat(path, &info) == 0;
}

// /proc/net/route: "Iface Destination Gateway Flags ...", addresses as
// little-endian hexadecimal words.
static bool findDefaultGateway(const char* interfaceName, u32* gateway) {
  FILE* file = fopen("/proc/net/route", "re");
  if (!file) return false;
  char line[512];
  bool found = false;
  if (!fgets(line, sizeof line, file)) line[0] = 0;  // header
  while (!found && fgets(line, sizeof line, file)) {
    char name[64];
    unsigned destination, via, flags;
    // The width 63 leaves room for the NUL in name, and a line that lacks one of the four fields
    // is passed over.
    if (sscanf(line, "%63s %x %x %x", name, &destination, &via, &flags) != 4) continue;
    // RTF_UP | RTF_GATEWAY on the default route
    if (destination == 0 && (flags & 3) == 3 && strcmp(name, interfaceName) == 0) {
      *gateway = via;
      found = true;
    }
  }
  fclose(file);
  return found;
}

// Takes the first wireless interface, by name, that has a default route through a gateway; one
// without such a route is skipped. gateway is written only when the answer is true.
bool osReadWifiGateway(AddressRecord* gateway) {
  DIR* directory = opendir("/sys/class/net");
  if (!directory) return false;
  char names[32][64];
  i32 count = 0;
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.' || count == 32 || strlen(entry->d_name) >= sizeof names[0]) continue;
    strcpy(names[count], entry->d_name);
    count++;
  }
  closedir(directory);
  // readdir's order is arbitrary; take the interfaces by name so "first" is stable
  qsort(names, count, sizeof names[0], [](const void* a, const void* b) {
    return strcmp((const char*)a, (const char*)b);
  });
  for (i32 i = 0; i < count; i++) {
    u32 via = 0;
    if (!isWirelessInterface(names[i]) || !findDefaultGateway(names[i], &via)) continue;
    AddressRecord record = {};
    record.family = 4;
    memcpy(record.address, &via, 4);  // already in network order in memory
    *gateway = record;
    return true;
  }
  return false;
}
