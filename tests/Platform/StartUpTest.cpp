/*
 * Starts the whole platform inside a temporary home folder and checks what start-up leaves in the
 * shared state block, then sends work through the job rings, the save queue and the file request
 * table to see that the threads serve it. The remaining tests call single steps of start-up
 * directly: the DNS list, the documents folder and the product name. A TemporaryHome has to exist
 * before startUp, which derives the app folder from it. Tests that start threads reach them
 * through gStateBlock and end them with stopThreads.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Network/Socket.h"
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"
#include "Platform/StateBlock.h"
#include "PlatformTestSupport.h"

// The fallback list fills all eight places, with first address bytes 1 to 8. Parsed test addresses
// begin with 10, so address[0] alone tells which source filled a list.
static void defaultDns(DnsServerList* servers) {
  servers->count = 8;
  for (u32 i = 0; i < 8; ++i) {
    servers->servers[i] = AddressRecord{};
    servers->servers[i].port = 53;
    servers->servers[i].family = AddressFamilyIpv4;
    servers->servers[i].address[0] = (u8)(i + 1);
  }
}

// The release store pairs with the acquire loads in the polling loop below.
static void markDone(void* argument) { __atomic_store_n((u32*)argument, 1u, __ATOMIC_RELEASE); }

TEST(StartUp, BringsUpBlockThreadsAndFolders) {
  TemporaryHome home;
  StartUpOptions options = {};
  options.startThreads = 1;
  options.services.initDefaultDnsServers = defaultDns;
  ASSERT_EQ(startUp(&options), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  ASSERT_NE(block, nullptr);
  Platform* platform = &block->platform;
  EXPECT_TRUE(systemIsRunning());
  EXPECT_EQ(platform->stateBlockSize, (u32)sizeof(WindowsAndApplicationMemory));
  EXPECT_EQ(platform->permissionGranted[0], 1u);
  EXPECT_EQ(platform->permissionGranted[1], 1u);
  EXPECT_EQ(std::string(cString(platform->appFolder)), home.appFolder + "/");
  EXPECT_GT(platform->userName.length, 0);
  EXPECT_GT(platform->computerName.length, 0);
  EXPECT_GT(platform->osVersion.length, 0);
  EXPECT_GT(platform->osReleaseId.length, 0);
  EXPECT_GT(platform->biosMaker.length, 0);
  // The servers come from the machine or from defaultDns, so only the range of the count is
  // certain.
  EXPECT_GE(platform->dnsServers.count, 1u);
  EXPECT_LE(platform->dnsServers.count, 8u);
  for (u32 i = 0; i < platform->dnsServers.count; ++i) {
    EXPECT_EQ(platform->dnsServers.servers[i].port, 53);
    EXPECT_EQ(platform->dnsServers.servers[i].family, AddressFamilyIpv4);
  }
  // Read without waiting, so the threads must be counted by the time startUp returns.
  EXPECT_EQ(__atomic_load_n(&platform->liveThreadCount, __ATOMIC_ACQUIRE), 4u);
  static u8 ring[DebugOutputSize];
  i64 ringLength = readDebugRing(getDebugOutput(), ring, sizeof ring);
  std::string expected = "sizeof(struct WindowsAndApplicationMemory) is " +
                         std::to_string(sizeof(WindowsAndApplicationMemory)) + " bytes\n";
  EXPECT_NE(std::string((const char*)ring, (size_t)ringLength).find(expected), std::string::npos);

  // A job reaches a worker, the network stack's jobs too, and a save reaches
  // the file thread.
  u32 done = 0, networkJobDone = 0;
  ASSERT_EQ(pushAsyncJob(markDone, &done, &platform->jobRing), 1);
  ASSERT_EQ(pushNetworkJob(markDone, &networkJobDone), 1);
  String path = makeString("Start/check.txt");
  SaveResult result = {};
  // The 0 before the mode goes with bytes the queue did not get as pages, here a literal;
  // queueText in the save queue tests passes 1 for pages it allocated.
  queueFileSave(&path, "text/plain", (u8*)"ok", 2, 2, 0, SaveModeOverwrite, &platform->fileService.saveQueue, &result);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A status below 2 is still unfinished. Failures have higher numbers, so a failed save also ends
  // the loop and shows in the checks below instead of using up the five seconds.
  while ((!__atomic_load_n(&done, __ATOMIC_ACQUIRE) || !__atomic_load_n(&networkJobDone, __ATOMIC_ACQUIRE) ||
          saveResultStatus(&result) < 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(networkJobDone, 1u);
  EXPECT_EQ(saveResultStatus(&result), 2u);
  EXPECT_EQ(readWholeFile(home.appFolder + "/Start/check.txt"), "ok");

  // Clearing the running flag ends every thread within about 100 ms.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stopThreads(block, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_FALSE(systemIsRunning());
}

TEST(StartUp, FailsWithMinusOneWithoutStateBlock) {
  StartUpOptions options = {};
  // An exbibyte is more than a process can map, so the allocation must fail. The cast comes first
  // because shifting a 32-bit int by 60 is undefined.
  options.stateBlockSize = (u64)1 << 60;
  EXPECT_EQ(startUp(&options), -1);
}

TEST(StartUp, DnsServersKeepFirstEightOrFallBack) {
  NeighbourServices services = {};
  services.initDefaultDnsServers = defaultDns;
  String texts[10];
  for (int i = 0; i < 10; ++i) formatInt(&texts[i], "10.0.0.@", i + 1);
  DnsServerList record = {};
  fillDnsServers(&record, texts, 10, &services);
  ASSERT_EQ(record.count, 8u);
  EXPECT_EQ(record.servers[7].address[3], 8);
  EXPECT_EQ(record.servers[0].address[0], 10);
  EXPECT_EQ(record.servers[0].port, 53);
  // The same record is filled again with no texts. The count is 8 both times, so the first byte
  // going from 10 to 1 is what proves the fallback replaced the old entries.
  fillDnsServers(&record, texts, 0, &services);
  EXPECT_EQ(record.count, 8u);
  EXPECT_EQ(record.servers[0].address[0], 1);
}

TEST(StartUp, DocumentsFolderFollowsXdgList) {
  TemporaryHome home;
  writeWholeFile(home.home + "/.config/user-dirs.dirs",
                 "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  String folder;
  ASSERT_TRUE(osGetDocumentsFolder(&folder));
  EXPECT_EQ(std::string(cString(folder)), home.home + "/Papers");
  EXPECT_TRUE(std::filesystem::is_directory(home.home + "/Papers"));
  // An entry that names the home folder itself does not count as a documents folder, so the answer
  // is the default, Documents.
  writeWholeFile(home.home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  ASSERT_TRUE(osGetDocumentsFolder(&folder));
  EXPECT_EQ(std::string(cString(folder)), home.home + "/Documents");
}

// The product names this device to relay peers: the firmware's product where
// the kernel gives it, else the host name, never a text about a failure.
TEST(StartUp, ProductNameFallsBackToTheHostName) {
  String maker, product;
  osGetBiosStrings(&maker, &product);
  std::string firmware = readWholeFile("/sys/class/dmi/id/product_name");
  // Without a newline, find gives npos and substr keeps the whole text.
  firmware = firmware.substr(0, firmware.find('\n'));
  char host[256] = {};
  // One byte less than the zeroed buffer keeps the name terminated even if it is cut short.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(std::string(cString(product)), firmware.empty() ? std::string(host) : firmware);
  EXPECT_GT(product.length, 0);
}

// The window thread requests, polls and releases records over and over while
// the file thread serves them: every answer belongs to its own request.
TEST(StartUp, FileThreadServesReusedRecords) {
  TemporaryHome home;
  // Each file holds its own index as one digit, so a single byte shows whether an answer belongs
  // to its request: r/3.txt must give '3'.
  for (int i = 0; i < 8; ++i) writeWholeFile(home.appFolder + "/r/" + std::to_string(i) + ".txt", std::to_string(i));
  StartUpOptions options = {};
  options.startThreads = 1;
  ASSERT_EQ(startUp(&options), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  FileRequestTable* table = &block->platform.fileService.documentsTable;
  // Null marks a place with no request under way; it gets a new one on the next round.
  FileRequest* pending[8] = {};
  int served = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (served < 2000 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 8; ++i) {
      if (!pending[i]) {
        String path;
        formatInt(&path, "r/@.txt", i);
        pending[i] = requestFile(path, 100, 0, table);
      } else if (fileRequestStatus(pending[i]) >= 2) {
        ASSERT_EQ(fileRequestStatus(pending[i]), 2u);
        ASSERT_EQ(pending[i]->bytesRead, 1u);
        ASSERT_EQ(pending[i]->data[0], '0' + i);
        // The data is checked before the release, since the record may then serve another request.
        releaseFileRequest(pending[i], table);
        pending[i] = nullptr;
        ++served;
      }
    }
    std::this_thread::yield();
  }
  // One round can finish up to eight requests, so the count may pass 2000 before the loop looks at
  // it again.
  EXPECT_GE(served, 2000);
  EXPECT_TRUE(stopThreads(block, 1000));
}
