// A Bluetooth client socket finds its server's RFCOMM channel through a job
// off the window thread and polls the job's record; a failed lookup is asked
// again only after a pause, and no Bluetooth gives one status.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Foundation/DateTime.h"
#include "SocketTestSupport.h"

namespace {

// Holds one captured pushNetworkJob call. The argument pointer is kept as passed, so a test can
// compare it with the socket's lookup record or run the job by hand.
struct QueuedJob {
  NetworkJobFunction function;
  void* argument;
};
std::vector<QueuedJob> queuedJobs;
bool ringFull = false;

// Keeps the two results the lookup code acts on: 0 means the ring is full and nothing was queued,
// 1 means the job was taken. The job is not run here, so a lookup stays Running until the test
// writes an answer or calls the function itself.
i32 queueJob(NetworkJobFunction function, void* argument) {
  if (ringFull) return 0;
  queuedJobs.push_back({function, argument});
  return 1;
}

// Swaps the global function pointer for its own lifetime. The destructor puts the saved one back
// even when an ASSERT leaves the test early, and the constructor resets the queue and ringFull
// because they are globals shared by the tests of this process.
struct JobCapture {
  i32 (*saved)(NetworkJobFunction, void*);
  JobCapture() {
    saved = pushNetworkJob;
    pushNetworkJob = queueJob;
    queuedJobs.clear();
    ringFull = false;
  }
  ~JobCapture() { pushNetworkJob = saved; }
};

// The six device bytes go to the very start of the record and the 16-byte service class into its
// address field. The last byte tells one test server from another: 0x55 gives 00:11:22:33:44:55.
AddressRecord bluetoothServer(u8 last) {
  AddressRecord r = {};
  const u8 device[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
  memcpy(&r, device, 6);
  r.family = AddressFamilyBluetooth;
  const u8 serialPort[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  memcpy(r.address, serialPort, 16);
  return r;
}

// Asks the kernel by opening a socket and closing it at once. A failure for whatever reason counts
// as no Bluetooth.
bool kernelHasBluetooth() {
  int probe = socket(31, SOCK_STREAM, 3);
  if (probe < 0) return false;
  close(probe);
  return true;
}

// Members are built in this order and destroyed in reverse, so the socket box goes away while
// queueJob is still installed.
struct BluetoothLookupTest : ::testing::Test {
  MovableClock clock;
  JobCapture jobs;
  SocketBox box;
  void SetUp() override {
    box->mode = SocketModeBluetoothClient;
    box->family = AddressFamilyBluetooth;
    box->client.server.address = bluetoothServer(0x55);
  }
  bool find() { return findBluetoothChannel(box.s, programClock()); }
  BluetoothChannelLookup& lookup() { return box->client.lookup; }
};

TEST_F(BluetoothLookupTest, ChannelFoundByTheJobIsUsed) {
  EXPECT_FALSE(find());
  ASSERT_EQ(queuedJobs.size(), 1u);
  EXPECT_EQ(queuedJobs[0].argument, &lookup());
  EXPECT_EQ(lookup().status, (u32)BluetoothLookupRunning);
  // The record carries its own copy of the device and service class, which ties the answer to the
  // server it was asked for.
  EXPECT_EQ(memcmp(lookup().device, &box->client.server.address, 6), 0);
  EXPECT_EQ(memcmp(lookup().serviceClass, box->client.server.address.address, 16), 0);
  EXPECT_EQ(text(box->candidateStatus), "Connecting to 00:11:22:33:44:55{00001101-0000-1000-8000-00805F9B34FB}");
  // Still running: polled, not queued again.
  EXPECT_FALSE(find());
  EXPECT_EQ(queuedJobs.size(), 1u);
  // The worker's answer, as the job writes it.
  lookup().channel = 5;
  // The release store comes after the channel is written, so a reader that sees Found through an
  // acquire load also sees channel 5.
  __atomic_store_n(&lookup().status, (u32)BluetoothLookupFound, __ATOMIC_RELEASE);
  EXPECT_TRUE(find());
  EXPECT_EQ(box->client.channel, 5);
  EXPECT_EQ(lookup().status, (u32)BluetoothLookupIdle);
  // The record is Idle again, yet no second job is queued: the channel now kept in the client
  // answers this call.
  EXPECT_TRUE(find());
  EXPECT_EQ(queuedJobs.size(), 1u);
}

TEST_F(BluetoothLookupTest, AnswerForAnotherServerIsDropped) {
  EXPECT_FALSE(find());
  // The server changes while the job for 0x55 is running. Channel 5 belongs to the old device, so
  // the next call must leave the client's channel at 0 and queue a job for 0x66.
  box->client.server.address = bluetoothServer(0x66);
  lookup().channel = 5;
  __atomic_store_n(&lookup().status, (u32)BluetoothLookupFound, __ATOMIC_RELEASE);
  EXPECT_FALSE(find());
  EXPECT_EQ(box->client.channel, 0);
  ASSERT_EQ(queuedJobs.size(), 2u);
  EXPECT_EQ(lookup().device[5], 0x66);
  EXPECT_EQ(lookup().status, (u32)BluetoothLookupRunning);
}

TEST_F(BluetoothLookupTest, FullJobRingWaitsAndTriesAgain) {
  ringFull = true;
  EXPECT_FALSE(find());
  EXPECT_EQ(text(box->candidateStatus), "Waiting for job queue to free up");
  // The record must not be left Running after a refused push: with no job in the ring, nobody
  // would ever answer it.
  EXPECT_EQ(lookup().status, (u32)BluetoothLookupIdle);
  ringFull = false;
  EXPECT_FALSE(find());
  EXPECT_EQ(queuedJobs.size(), 1u);
}

TEST_F(BluetoothLookupTest, FailedLookupIsRetriedAfterAPause) {
  if (kernelHasBluetooth()) GTEST_SKIP() << "the real lookup would page a device";
  EXPECT_FALSE(find());
  ASSERT_EQ(queuedJobs.size(), 1u);
  // The real job, on this thread: no Bluetooth here, so it fails at once.
  queuedJobs[0].function(queuedJobs[0].argument);
  EXPECT_EQ(lookup().status, (u32)BluetoothLookupFailed);
  EXPECT_FALSE(find());
  std::string device = "00:11:22:33:44:55{00001101-0000-1000-8000-00805F9B34FB}";
  EXPECT_EQ(text(box->candidateStatus),
            "Error connecting socket to " + device + ": Address family not supported by this system");
  EXPECT_EQ(box->client.lastConnectError, (i32)OsSocketFamilyNotSupported);
  // The clock stands 2,900,000 past the call that reported the failure, and no job is queued. The
  // next step brings it to 3,100,000 and a second job appears, so the pause ends between the two.
  clock.advance(2900000);
  EXPECT_FALSE(find());
  EXPECT_EQ(queuedJobs.size(), 1u);
  EXPECT_EQ(text(box->candidateStatus),
            "Error connecting socket to " + device + ": Address family not supported by this system, retrying");
  clock.advance(200000);
  EXPECT_FALSE(find());
  EXPECT_EQ(queuedJobs.size(), 2u);
}

TEST(BluetoothSocket, NoBluetoothShowsOneStatusAndQueuesNothing) {
  if (kernelHasBluetooth()) GTEST_SKIP() << "this kernel has Bluetooth";
  MovableClock clock;
  JobCapture jobs;
  SocketBox box;
  ServiceArgs args;
  args.family = AddressFamilyBluetooth;
  args.mode = SocketModeBluetoothClient;
  args.remote = bluetoothServer(0x55);
  serviceOnce(box.s, args);
  i64 shownAt = box->statusTime;
  EXPECT_EQ(text(box->status), "Error creating socket: Bluetooth is not available on this system");
  // 200 frames of 16,667 add up to 3,333,400, more than the 3,100,000 after which a failed lookup
  // is asked again, so a repeated attempt would show up here.
  for (int frame = 0; frame < 200; frame++) {
    clock.advance(16667);
    ReceivedPacket p = serviceOnce(box.s, args);
    EXPECT_EQ(p.reset, 0u);
    EXPECT_EQ(p.received, 0u);
  }
  EXPECT_EQ(box->statusTime, shownAt);  // set once, not once per frame
  EXPECT_EQ(text(box->status), "Error creating socket: Bluetooth is not available on this system");
  EXPECT_TRUE(queuedJobs.empty());
}

}  // namespace
