// Paired-device discovery against a stand-in BlueZ: a thread that owns
// org.bluez on a private bus started by the test and answers the object
// manager's GetManagedObjects from a table of devices. The layer reaches it
// through the system-bus address that D-Bus itself reads.
#include <signal.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/BluetoothDiscovery.h"
#include "PlatformTestSupport.h"

namespace {

struct StandInDevice {
  std::string name;
  std::string address;
  bool paired;
  std::vector<std::string> uuids;
};

// Shared between the test's thread and the bus thread. The devices are filled in before the thread
// starts and only read after that, so they need no lock; the flags and the call count change while
// both threads run, so they are atomic.
struct StandInBluez {
  std::vector<StandInDevice> devices;
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::atomic<int> calls{0};
};

// Writes one name-and-variant pair of a property dictionary. The caller must have an `a{sv}` array
// open on the message, and it is left open for the next pair.
void appendVariantString(sd_bus_message* m, const char* key, const char* value) {
  sd_bus_message_open_container(m, 'e', "sv");
  sd_bus_message_append(m, "s", key);
  sd_bus_message_append(m, "v", "s", value);
  sd_bus_message_close_container(m);
}

// Builds the whole answer by hand as nested dictionaries: object path, then interface name, then
// property name, then variant. Containers close in the reverse of the order they were opened, so
// each run of closes below has to match the opens before it exactly.
int getManagedObjects(sd_bus_message* call, void* userData, sd_bus_error*) {
  StandInBluez* bluez = (StandInBluez*)userData;
  bluez->calls++;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");
  // The adapter comes first, as BlueZ lists it; it must be passed over.
  sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
  sd_bus_message_append(reply, "o", "/org/bluez/hci0");
  sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
  sd_bus_message_open_container(reply, 'e', "sa{sv}");
  sd_bus_message_append(reply, "s", "org.bluez.Adapter1");
  sd_bus_message_open_container(reply, 'a', "{sv}");
  appendVariantString(reply, "Address", "00:1A:7D:DA:71:13");
  appendVariantString(reply, "Name", "ground station");
  // Four closes: the property array, the adapter's interface entry, the interface array and the
  // object's entry. The outer array of objects stays open for the devices.
  sd_bus_message_close_container(reply);
  sd_bus_message_close_container(reply);
  sd_bus_message_close_container(reply);
  sd_bus_message_close_container(reply);
  for (size_t i = 0; i < bluez->devices.size(); ++i) {
    const StandInDevice& d = bluez->devices[i];
    std::string path = "/org/bluez/hci0/dev_" + std::to_string(i);
    sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
    sd_bus_message_append(reply, "o", path.c_str());
    sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    // Another interface before the device's own, with a value the reader
    // has to skip.
    sd_bus_message_open_container(reply, 'e', "sa{sv}");
    sd_bus_message_append(reply, "s", "org.freedesktop.DBus.Introspectable");
    sd_bus_message_open_container(reply, 'a', "{sv}");
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_open_container(reply, 'e', "sa{sv}");
    sd_bus_message_append(reply, "s", "org.bluez.Device1");
    sd_bus_message_open_container(reply, 'a', "{sv}");
    appendVariantString(reply, "Address", d.address.c_str());
    // Comes before the name and holds a different text, so a reader that took the alias for the
    // name would fail the name comparisons.
    appendVariantString(reply, "Alias", "alias, not the name");
    // A signed 16-bit value, neither text nor flag: the reader has to step over a variant of a
    // type it does not use and still find the properties after it.
    sd_bus_message_open_container(reply, 'e', "sv");
    sd_bus_message_append(reply, "s", "RSSI");
    sd_bus_message_append(reply, "v", "n", (int16_t)-60);
    sd_bus_message_close_container(reply);
    appendVariantString(reply, "Name", d.name.c_str());
    sd_bus_message_open_container(reply, 'e', "sv");
    sd_bus_message_append(reply, "s", "Paired");
    // The `b` type is read from the variable arguments as an int, hence the cast from bool.
    sd_bus_message_append(reply, "v", "b", (int)d.paired);
    sd_bus_message_close_container(reply);
    sd_bus_message_open_container(reply, 'e', "sv");
    sd_bus_message_append(reply, "s", "UUIDs");
    // A variant that holds an array of strings is more than appendVariantString can write, so the
    // variant and the array inside it are opened separately.
    sd_bus_message_open_container(reply, 'v', "as");
    sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& uuid : d.uuids) sd_bus_message_append(reply, "s", uuid.c_str());
    // Seven closes, from the inside out: the string array, its variant, the UUIDs entry, the
    // property array, the device's interface entry, the interface array and the object's entry.
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
  }
  sd_bus_message_close_container(reply);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  // A positive result tells sd-bus that the call has been dealt with; zero would pass it on to
  // further handlers.
  return r < 0 ? r : 1;
}

// sd-bus keeps the object-manager interface for itself, so the call is taken
// by a plain handler for the root object.
int rootObject(sd_bus_message* call, void* userData, sd_bus_error* error) {
  // Zero leaves any other message to sd-bus's own handling.
  if (!sd_bus_message_is_method_call(call, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")) return 0;
  return getManagedObjects(call, userData, error);
}

// Body of the bus thread: connects, takes the name, then answers calls until told to stop. The
// address is passed by value, so the thread has its own copy. If connecting or taking the name
// fails, `ready` stays false and scanWith reports it once its wait runs out.
void runBluez(StandInBluez* bluez, std::string address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return;
  sd_bus_set_address(bus, address.c_str());
  // Makes the connection greet the bus daemon when it starts; without that greeting the daemon
  // gives it no unique name and accepts no name request.
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return;
  }
  sd_bus_slot* slot = nullptr;
  sd_bus_add_object(bus, &slot, "/", rootObject, bluez);
  // The object is registered before the name is taken and `ready` is set, so a caller that has
  // seen `ready` finds the handler in place.
  if (sd_bus_request_name(bus, "org.bluez", 0) >= 0) bluez->ready = true;
  while (!bluez->stop) {
    int r = sd_bus_process(bus, nullptr);
    // Something was processed and more may be queued, so waiting is put off until the queue is
    // empty.
    if (r > 0) continue;
    // The limit is in microseconds: the wait ends after 20 ms even on a silent bus, so that `stop`
    // is noticed.
    sd_bus_wait(bus, 20000);
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
}

// Prints the sixteen bytes in the order they are stored, so an identifier kept in another byte
// order than its text would not compare equal. The result is 36 characters and the terminator,
// which fits the 40.
std::string uuidText(const u8* bytes) {
  char text[40];
  snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
           bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
           bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Reads the first six bytes of the record itself, not its `address` member: for a Bluetooth entry
// that member holds the service identifier. The digits are upper case, and 17 characters and the
// terminator fit the 20.
std::string addressText(const AddressRecord& a) {
  const u8* bytes = (const u8*)&a;
  char text[20];
  snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
           bytes[5]);
  return text;
}

// The first two identifiers differ from each other in a single byte, while the third has a
// different value throughout, so a reader that kept only part of an identifier would be noticed.
const char* const serialPort = "00001101-0000-1000-8000-00805f9b34fb";
const char* const dialUp = "00001103-0000-1000-8000-00805f9b34fb";
const char* const vendorService = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";

// Gives each test its own bus daemon, with its socket in the temporary home, and a zeroed memory
// block for the layer to work in. The system-bus variable belongs to the whole process, so its
// earlier state is kept and put back afterwards.
struct BluetoothDiscoveryTest : ::testing::Test {
  TemporaryHome temporaryHome;
  WindowsAndApplicationMemory* block = nullptr;
  pid_t daemon = -1;
  std::string address;
  std::string savedSystemBus;
  bool hadSystemBus = false;

  void SetUp() override {
    block = (WindowsAndApplicationMemory*)calloc(1, sizeof(WindowsAndApplicationMemory));
    ASSERT_NE(block, nullptr);
    block->runningFlag = 1;
    std::string socketPath = temporaryHome.home + "/system_bus";
    address = "unix:path=" + socketPath;
    daemon = fork();
    if (daemon == 0) {
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", ("--address=" + address).c_str(),
             (char*)nullptr);
      // Reached only if the program could not be started. Leaving through `_exit` keeps the forked
      // copy from running the test process's exit handlers.
      _exit(127);
    }
    const char* previous = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Kept apart from the saved text, because a variable that was set to an empty text must be
    // restored and one that was not set must be removed.
    hadSystemBus = previous != nullptr;
    if (previous) savedSystemBus = previous;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // The socket file shows that the daemon has come up. 400 waits of 5 ms allow it about two
    // seconds.
    for (int i = 0; i < 400 && !fileExists(socketPath); ++i) usleep(5000);
    ASSERT_TRUE(fileExists(socketPath)) << "dbus-daemon did not start";
  }
  void TearDown() override {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      // Collects the ended child, so that no zombie process remains and the daemon is gone before
      // the next test.
      waitpid(daemon, nullptr, 0);
    }
    if (hadSystemBus) setenv("DBUS_SYSTEM_BUS_ADDRESS", savedSystemBus.c_str(), 1);
    else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    free(block);
  }

  // One discovery pass while the stand-in answers; the list the frame takes.
  const BluetoothDeviceList* scanWith(StandInBluez* bluez) {
    std::thread thread(runBluez, bluez, address);
    for (int i = 0; i < 400 && !bluez->ready; ++i) usleep(5000);
    // A check that lets the function go on: leaving here would destroy a thread that has not been
    // joined, which ends the program.
    EXPECT_TRUE(bluez->ready.load());
    runBluetoothScanPass(block);
    bluez->stop = true;
    thread.join();
    return takeNewestBluetoothDevices(&block->window.bluetooth);
  }
};

TEST_F(BluetoothDiscoveryTest, OneEntryPerServiceOfPairedDevicesOnly) {
  StandInBluez bluez;
  bluez.devices = {
      {"Aurex Dropper", "00:11:22:33:44:55", true, {serialPort, dialUp, vendorService}},
      {"Neighbour's phone", "66:77:88:99:AA:BB", false, {serialPort}},
      // Outside the Basic Multilingual Plane: U+1F681 HELICOPTER.
      {"Radio \xF0\x9F\x9A\x81 link", "c0:ff:ee:00:00:01", true, {serialPort}},
  };
  const BluetoothDeviceList* list = scanWith(&bluez);
  EXPECT_EQ(bluez.calls.load(), 1);
  EXPECT_EQ(block->window.lastBluetoothStatus, (u32)OsBluetoothOk);
  // Three services of the first device, none of the unpaired one and one of the last: 3 + 0 + 1 =
  // 4.
  ASSERT_EQ(list->count, 4u);
  struct Expected {
    const char* name;
    const char* address;
    const char* service;
  } expected[] = {
      {"Aurex Dropper", "00:11:22:33:44:55", serialPort},
      {"Aurex Dropper", "00:11:22:33:44:55", dialUp},
      {"Aurex Dropper", "00:11:22:33:44:55", vendorService},
      {"Radio \xF0\x9F\x9A\x81 link", "C0:FF:EE:00:00:01", serialPort},
  };
  for (u32 i = 0; i < 4; ++i) {
    const BluetoothDeviceEntry& e = list->entries[i];
    EXPECT_STREQ(cString(e.name), expected[i].name) << i;
    EXPECT_EQ(e.address.family, AddressFamilyBluetooth) << i;
    // The last device's address was given in lower case; it compares equal because both the stored
    // form and addressText work on bytes.
    EXPECT_EQ(addressText(e.address), expected[i].address) << i;
    EXPECT_EQ(uuidText(e.address.address), expected[i].service) << i;
  }
  // Lengths count UTF-8 bytes, not characters: 6 for "Radio " with its space, 4 for the symbol and
  // 5 for " link".
  EXPECT_EQ(list->entries[3].name.length, 15);  // the helicopter is 4 bytes
}

// 30 devices of 3 services would make 90 entries, but the list ends at 64. Entry 63 is service 0
// of device 21, so the cut falls inside a device, and its other two services are missing.
TEST_F(BluetoothDiscoveryTest, ThirtyDevicesOfThreeServicesGiveTheFirstSixtyFour) {
  StandInBluez bluez;
  for (int i = 0; i < 30; ++i) {
    char name[32], address[32];
    snprintf(name, sizeof name, "Payload %02d", i);
    snprintf(address, sizeof address, "00:00:00:00:01:%02X", i);
    bluez.devices.push_back({name, address, true, {serialPort, dialUp, vendorService}});
  }
  const BluetoothDeviceList* list = scanWith(&bluez);
  ASSERT_EQ(list->count, 64u);
  const char* services[] = {serialPort, dialUp, vendorService};
  for (u32 i = 0; i < 64; ++i) {
    char name[32], address[32];
    snprintf(name, sizeof name, "Payload %02u", i / 3);
    snprintf(address, sizeof address, "00:00:00:00:01:%02X", i / 3);
    EXPECT_STREQ(cString(list->entries[i].name), name) << i;
    EXPECT_EQ(addressText(list->entries[i].address), address) << i;
    EXPECT_EQ(uuidText(list->entries[i].address.address), services[i % 3]) << i;
  }
}

// The daemon runs but nobody owns org.bluez, so the pass reaches a bus and still finds no
// Bluetooth service.
TEST_F(BluetoothDiscoveryTest, NoBluezOnTheBusGivesAnEmptyListAndTheUnavailableStatus) {
  runBluetoothScanPass(block);
  EXPECT_EQ(takeNewestBluetoothDevices(&block->window.bluetooth)->count, 0u);
  EXPECT_EQ(block->window.lastBluetoothStatus, (u32)OsBluetoothUnavailable);
  // Asked again after 1, 2, 4 ... seconds, then once a minute.
  u32 pause = 0;
  std::vector<u32> pauses;
  // Each pause is worked out from the one before it. After 32000 the doubled value would be 64000,
  // which the limit brings down to 60000.
  for (int i = 0; i < 9; ++i) pauses.push_back(pause = nextBluetoothScanPause(pause, block->window.lastBluetoothStatus));
  EXPECT_EQ(pauses, (std::vector<u32>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
}

// A system that answers (devices or not), or fails a query it could make, is
// asked every second, and the longest wait ends as soon as it answers.
TEST(BluetoothScanPause, EverySecondWhileBluetoothAnswers) {
  // The waits that matter most are the long ones: after 60000 both an answer and a failed query go
  // straight back to 1000, while 40000 without the service doubles to 80000 and is held at 60000.
  const struct {
    u32 last, status, next;
  } cases[] = {
      {0, OsBluetoothOk, 1000},           {60000, OsBluetoothOk, 1000},
      {60000, OsBluetoothQueryFailed, 1000}, {1000, OsBluetoothQueryFailed, 1000},
      {0, OsBluetoothUnavailable, 1000},  {40000, OsBluetoothUnavailable, 60000},
  };
  for (const auto& c : cases) EXPECT_EQ(nextBluetoothScanPause(c.last, c.status), c.next) << c.last << " " << c.status;
}

}  // namespace
