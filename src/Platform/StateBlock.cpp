/*
 * Brings the system up and down around one state block. Start-up allocates the block, publishes
 * its address, fills in the machine's details, sets the running flag and then starts the file
 * thread and job workers. Those threads look at the flag through the published pointer and are
 * counted while they live. Shutting down clears the flag, wakes the sleepers and watches that
 * count fall to zero; the block itself stays allocated, so a late thread can still read it.
 */
#include "Platform/StateBlock.h"

#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Socket.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "Platform/RunningFlag.h"

WindowsAndApplicationMemory* gStateBlock;

// Answers false until startUp has published the block, so early callers need no check of their
// own.
bool systemIsRunning() {
  WindowsAndApplicationMemory* block = __atomic_load_n(&gStateBlock, __ATOMIC_ACQUIRE);
  return block && __atomic_load_n(&block->runningFlag, __ATOMIC_ACQUIRE) != 0;
}

void setSystemRunning(WindowsAndApplicationMemory* block, bool running) {
  __atomic_store_n(&block->runningFlag, running ? 1u : 0u, __ATOMIC_RELEASE);
  // The bells ring after the flag is cleared. In the other order a thread could wake, find the
  // flag still set and go back to sleep.
  if (!running) ringServiceBells();
}

OsBell windowThreadBell;
OsBell bluetoothThreadBell;
OsBell heartbeatKeeperBell;
OsBell h264DecoderBell;

void ringServiceBells() {
  for (OsBell* bell : {&fileThreadBell, &jobWorkerBell, &soundThreadBell, &bluetoothThreadBell, &heartbeatKeeperBell,
                       &h264DecoderBell, &windowThreadBell}) {
    osRingBell(bell);
  }
}

// ---- Threads ------------------------------------------------------------------

bool startThread(Platform* platform, OsThreadProcedure procedure, void* argument) {
  // Relaxed is enough: starting a thread orders everything before it, this
  // count included, before anything the thread does (its own decrement too),
  // and only the starting thread takes the count back.
  __atomic_fetch_add(&platform->liveThreadCount, 1, __ATOMIC_RELAXED);
  if (osStartThread(procedure, argument)) return true;
  // No thread will call threadReturned for a failed start, so the count is taken back here;
  // otherwise stopThreads would wait for a thread that never existed.
  __atomic_fetch_sub(&platform->liveThreadCount, 1, __ATOMIC_RELAXED);
  return false;
}

void threadReturned(Platform* platform) {
  // Release, so that whoever reads the count as 0 (acquiring) sees all that
  // the thread wrote.
  __atomic_fetch_sub(&platform->liveThreadCount, 1, __ATOMIC_RELEASE);
}

// Wraps the thread's body so that the count drops only after it has returned. Threads started
// elsewhere through startThread owe the same last call.
static void fileThreadEntry(void* argument) {
  Platform* platform = (Platform*)argument;
  fileThread(platform);
  threadReturned(platform);
}

static void jobWorkerEntry(void* argument) {
  Platform* platform = (Platform*)argument;
  asyncJobWorker(&platform->jobRing);
  threadReturned(platform);
}

// Polls every 5 ms and looks at least once, even with a timeout of 0; a timeout of 10 gives looks
// at 0, 5 and 10. False means some threads are still running, so what they use must stay in place.
bool stopThreads(WindowsAndApplicationMemory* block, u32 timeoutMs) {
  setSystemRunning(block, false);
  for (u32 waited = 0; waited <= timeoutMs; waited += 5) {
    // Acquire pairs with the release in threadReturned, so the threads' last writes are visible
    // once the count reads 0.
    if (__atomic_load_n(&block->platform.liveThreadCount, __ATOMIC_ACQUIRE) == 0) return true;
    osSleepMilliseconds(5);
  }
  return false;
}

// The network stack's work off the window thread goes onto the system's
// job ring.
static i32 pushNetworkJobOnJobRing(NetworkJobFunction function, void* argument) {
  WindowsAndApplicationMemory* block = __atomic_load_n(&gStateBlock, __ATOMIC_ACQUIRE);
  // Without a state block there is no ring, and the 0 tells the caller that the job was not taken.
  return block ? pushAsyncJob(function, argument, &block->platform.jobRing) : 0;
}

// ---- Start-up -----------------------------------------------------------------

// "a.b.c.d" -> an IPv4 record on port 53; four decimal fields, each followed
// by one separator that is skipped.
static AddressRecord dnsServerFromText(const String& text) {
  AddressRecord record = {};
  i64 cursor = 0;
  for (i32 field = 0; field < 4; ++field) {
    i64 value = 0;
    // Reads one field's digits; the step after the loop passes the dot. Text that ends early
    // leaves the remaining fields 0, so "10.1" becomes 10.1.0.0.
    while (cursor < text.length && text.text[cursor] >= '0' && text.text[cursor] <= '9') {
      value = value * 10 + (text.text[cursor] - '0');
      ++cursor;
    }
    record.address[field] = (u8)value;
    ++cursor;
  }
  record.port = 53;
  record.family = AddressFamilyIpv4;
  return record;
}

// Texts beyond the list's capacity are dropped. The built-in servers are used only when there are
// no texts at all, and without that service the list stays empty.
void fillDnsServers(DnsServerList* record, const String* texts, i32 count, const NeighbourServices* services) {
  record->count = 0;
  if (count > 0) {
    for (i32 i = 0; i < count && record->count < DnsServerListCapacity; ++i) {
      record->servers[record->count++] = dnsServerFromText(texts[i]);
    }
  } else if (services->initDefaultDnsServers) {
    services->initDefaultDnsServers(record);
  }
}

static void readDnsServers(Platform* platform) {
  String texts[DnsServerListCapacity];
  i32 count = osGetDnsServerTexts(texts, DnsServerListCapacity);
  fillDnsServers(&platform->dnsServers, texts, count, &platform->services);
}

// Takes over each of the folder, user and computer names only when the system call succeeds;
// otherwise the field keeps the empty value it has from the zeroed block.
static void readMachineStrings(Platform* platform) {
  String documents;
  if (osGetDocumentsFolder(&documents)) {
    String folder = documents;
    appendCString(&folder, "/Sorvane/");
    // A folder path that was cut short would name some other place, so it is not stored.
    if (!folder.truncated) platform->appFolder = folder;
  }
  String name;
  if (osGetUserName(&name)) platform->userName = name;
  if (osGetComputerName(&name)) platform->computerName = name;
  osGetBiosStrings(&platform->biosMaker, &platform->biosProduct);
  osGetOsVersion(&platform->osReleaseId, &platform->osVersion);
}

// Region names are told apart by address, so each is one object.
static const char* const MainSetupRegion = "Main Setup";
static const char* const AllocateMemoryRegion = "Allocate Application Memory";

i32 startUp(const StartUpOptions* options) {
  startProgramTime();
  beginProfilingRegionWithStackCheck(MainSetupRegion);
  // A request smaller than this layer's own record is raised to its size; a larger one leaves room
  // behind it for the layers above.
  u64 size = options->stateBlockSize > sizeof(WindowsAndApplicationMemory) ? options->stateBlockSize
                                                                          : sizeof(WindowsAndApplicationMemory);
  String line;
  formatInt(&line, "sizeof(struct WindowsAndApplicationMemory) is @ bytes\n", (i64)size);
  appendStringToDebugOutput(&line);

  beginProfilingRegionWithStackCheck(AllocateMemoryRegion);
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)osAllocateStateBlock(size);
  endProfilingRegion(AllocateMemoryRegion);
  if (!block) return -1;
  // Published before the network hook is set and the threads start, since both find the block
  // through this pointer.
  __atomic_store_n(&gStateBlock, block, __ATOMIC_RELEASE);
  Platform* platform = &block->platform;
  platform->services = options->services;
  platform->permissionGranted[0] = 1;
  platform->permissionGranted[1] = 1;
  platform->stateBlockSize = (u32)size;
  platform->rendererAndApplicationSize = (u32)options->rendererAndApplicationSize;
  readDnsServers(platform);
  readMachineStrings(platform);
  pushNetworkJob = pushNetworkJobOnJobRing;
  // Must come before the threads start: a loop that polled the flag while it was still 0 would
  // return at once.
  setSystemRunning(block, true);
  if (options->startThreads) {
    startThread(platform, fileThreadEntry, platform);
    for (i32 i = 0; i < AsyncJobWorkerCount; ++i) startThread(platform, jobWorkerEntry, platform);
  }
  endProfilingRegion(MainSetupRegion);
  return 1;
}
