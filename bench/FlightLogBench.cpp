// The flight logs' hot paths on a recorded telemetry stream: two seconds of
// a node-mavlink PX4 (tests/peers/fake-vehicle.js, 500 messages a second,
// its full telemetry mix) received over loopback UDP once per run.
//
// - FlightLogFrame_Ours: one 60 fps frame of the logger while a log is open:
//   that frame's datagrams written as entries, 1,030 kept entries listed (the
//   telemetry copies and 1,000 parameters), updateFlightLogRecorder, and the
//   flush once a second of frames. Goal: 0.1 ms.
// - FlightLogOpening_Ours: the frame that opens a log: every logged setting,
//   4,000 kept entries, the controller and the Header. Goal: 2 ms.
// - OptimizeFlightLog_Ours: the index of a one-hour log of that stream
//   (about 110 MB, written by the logger the first time a build of this
//   program runs, then kept in the build folder; 5.4 % of its entries come
//   in runs up to six minutes late), beside `cat` of the cached file (goal:
//   within 4 times) and the python reader's scan with crcmod (goal: 20 times
//   faster); OptimizeLeadingDamage_Ours the same file behind 1 MB of random
//   bytes, beside the clean file (goal: within 2 times). The index runs on a
//   worker thread, as the log job runs it; OptimizeProfiledThread_Ours on the
//   thread whose profiling regions count, beside a worker (goal: no slower).
// - ReplayOneHour_Ours: that log replayed from its start to its end in
//   steps of 1,000 ms on a worker thread, as the log job replays; the
//   counter entries_per_s (the exports' replay). ReplayBriefPass_Ours the
//   same through the drone link's readers alone, as the brief and the
//   viewer's counting pass replay.
// - ViewLogOpening_Ours: the flight-log viewer's counting pass over that log
//   (the whole replay, message keys, side-view samples, flight box) beside
//   the python reader walking its entries and their MAVLink framing (goal:
//   within half its time); ViewLogPlayback100x_Ours one 60 fps frame of the
//   viewer's playback at 100x (goal: 1 ms, the worst frame as a counter).
// - ShapefileZip65536_Ours: 65,536 points as a shapefile ZIP, built and
//   written by the save queue, beside ogr2ogr writing the same points from a
//   CSV as an ESRI Shapefile (goal: within half its time).
// - OrvelsCsv65536_Ours: the developer tools' conversion of a picked CSV of
//   65,536 rows (read from the file, columns found, points parsed, ZIP built
//   and saved), beside ogr2ogr converting the same file (goal: at most 3x
//   its time).
// The frames run on a 60 fps program clock of the logger's own: the figure
// is the CPU a frame costs, not its pacing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchHome.h"
#include "DroneLink/FakeVehicle.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkWriter.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/FlightLogList.h"
#include "FlightLog/FlightLogReplay.h"
#include "FlightLog/FlightLogger.h"
#include "FlightLog/ShapefileZip.h"
#include "Foundation/DateTime.h"
#include "Foundation/Profiler.h"
#include "Platform/FileService.h"
#include "Platform/JobRing.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/StateBlock.h"
#include "App/Application.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "Screens/Test/DeveloperParsers.h"
#include "SourceCommon/Renderer/Renderer.h"

extern char** environ;

namespace {

const i64 FramePeriod = 1000000 / 60;
const i32 ParameterCopies = 1000;
const i32 OpeningKeptEntries = 4000;
const i64 OneHourFrames = 60 * 60 * 60;

template <typename T>
T* zeroed() {
  return (T*)calloc(1, sizeof(T));
}

struct Recording {
  std::vector<std::vector<u8>> datagrams;
  std::vector<i64> times;  // µs after the first
  std::string error;
};

// Two seconds of the fake vehicle's stream as a UDP socket received it.
const Recording& recording() {
  static Recording r;
  static bool done = false;
  if (done) return r;
  done = true;
  FakeVehicle fake;
  if (!fake.start({"--udp"})) {
    r.error = "the fake vehicle did not start (node-mavlink installed?)";
    return r;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, (sockaddr*)&a, &n);
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(ntohs(a.sin_port)) + "}");
  fake.command("{\"op\":\"stream\",\"rate\":500}");
  auto start = std::chrono::steady_clock::now();
  i64 first = -1;
  u8 bytes[65536];
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4) && r.datagrams.size() < 1000) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t got = recv(fd, bytes, sizeof bytes, 0);
    if (got <= 0) continue;
    i64 now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    if (first < 0) first = now;
    r.datagrams.emplace_back(bytes, bytes + got);
    r.times.push_back(now - first);
  }
  fake.command("{\"op\":\"stop\"}");
  close(fd);
  if (r.datagrams.size() < 500) r.error = "the fake vehicle's stream did not arrive";
  return r;
}

// The logger's clock for the benchmark frames.
i64 frameClock;
i64 readFrameClock() { return frameClock; }

// The file thread's part: the save queue serviced into the benchmark's home.
struct FileWriter {
  SaveQueue* queue = zeroed<SaveQueue>();
  String documents;
  std::atomic<bool> running{true};
  std::thread thread;
  FileWriter() {
    documents = stringFromCString((makeBenchHome("flightlog") + "/Documents").c_str());
    thread = std::thread([this] {
      while (running.load()) {
        if (!serviceSaveQueue(queue, &documents)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      serviceSaveQueue(queue, &documents);
    });
  }
  // Runs what is queued and ends the thread.
  void finish() {
    if (!thread.joinable()) return;
    running = false;
    thread.join();
  }
  ~FileWriter() {
    finish();
    free(queue);
  }
};

// What the drone link keeps for the log: copies of telemetry frames and one
// PARAM_VALUE frame per parameter, each in its own buffer.
struct KeptEntries {
  std::vector<std::vector<u8>> bytes;
  std::vector<PendingLogEntry> entries;
  KeptEntries(const Recording& r, i32 count) {
    bytes.reserve((size_t)count);
    for (i32 i = 0; i < count; ++i) {
      std::vector<u8> b = i < 30 ? r.datagrams[(size_t)i % r.datagrams.size()] : std::vector<u8>(37, (u8)i);
      bytes.push_back(b);
    }
    for (std::vector<u8>& b : bytes) {
      PendingLogEntry e = {frameClock - 2000000, makeByteWriter(b.data(), (i64)b.size()), FlightLogKeptMavlink};
      e.writer.position = (i64)b.size();
      entries.push_back(e);
    }
  }
  void push(FlightLogger* logger) {
    for (const PendingLogEntry& e : entries) pushPendingLogEntry(logger, &e);
  }
};

// A logger with its save queue and file thread; the queue's results point
// into the logger, so the thread ends before the logger goes.
struct LoggerRecords {
  FileWriter files;
  FlightLogger* logger = zeroed<FlightLogger>();
  Platform* platform = zeroed<Platform>();
  Preferences* preferences = zeroed<Preferences>();
  u8 installationId[32] = {1};
  LoggerRecords() {
    logger->saveQueue = files.queue;
    setDefaultSettings(preferences);
    platform->osReleaseId = makeString("12");
    platform->biosProduct = makeString("Bench");
    programClock = readFrameClock;
  }
  ~LoggerRecords() {
    files.finish();
    programClock = getMicrosecondsSinceStart;
    free(logger), free(platform), free(preferences);
  }
  void frame(i32 shouldLog) {
    updateFlightLogRecorder(logger, installationId, platform, preferences, shouldLog, 0, 0);
  }
};

// Datagrams that reach the log late: every ten seconds a run of copies
// stamped up to six minutes back (never before the log's first minute),
// about 5.4 % of the log's entries, as a relayed or buffered stream leaves
// them. Their place in time is the sort's work when the log is opened.
struct LateRuns {
  std::mt19937 random{54};
  i64 nextRun = 0;
  void write(const Recording& r, FlightLogger* logger, i64 logStart, i64 frameEnd) {
    if (frameEnd < nextRun) return;
    nextRun = frameEnd + 10000000;
    i64 reach = frameEnd - logStart - 60000000;
    if (reach <= 0) return;
    i64 back = 1000000 + (i64)(random() % 359000000);
    i64 at = frameEnd - (back < reach ? back : reach);
    for (i32 i = 0; i < 270; ++i) {
      const std::vector<u8>& d = r.datagrams[(size_t)i % r.datagrams.size()];
      writeFlightLogEntry(logger, at + 2000 * i, FlightLogIncomingMavlink, d.data(), (i64)d.size());
    }
  }
};

// One frame's datagrams from the recording, cycling through it.
struct StreamCursor {
  size_t next = 0;
  i64 offset = 0;
  i32 writeFrame(const Recording& r, FlightLogger* logger, i64 frameEnd) {
    i32 written = 0;
    for (;;) {
      if (next == r.datagrams.size()) {
        next = 0;
        offset += r.times.back() + 2000;
      }
      i64 at = offset + r.times[next];
      if (at >= frameEnd) return written;
      const std::vector<u8>& d = r.datagrams[next++];
      writeFlightLogEntry(logger, at, FlightLogIncomingMavlink, d.data(), (i64)d.size());
      ++written;
    }
  }
};

void BM_FlightLogFrame_Ours(benchmark::State& state) {
  const Recording& r = recording();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  frameClock = 10 * 1000000ll;
  LoggerRecords records;
  KeptEntries kept(r, 30 + ParameterCopies);
  StreamCursor stream;
  stream.offset = frameClock;
  records.frame(1);
  i64 datagrams = 0, frames = 0;
  for (auto _ : state) {
    frameClock += FramePeriod;
    datagrams += stream.writeFrame(r, records.logger, frameClock);
    kept.push(records.logger);
    records.frame(1);
    ++frames;
  }
  records.frame(0);
  state.counters["datagrams_per_frame"] = (double)datagrams / (double)frames;
  state.counters["goal_ms"] = 0.1;
}
BENCHMARK(BM_FlightLogFrame_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FlightLogOpening_Ours(benchmark::State& state) {
  const Recording& r = recording();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  frameClock = 10 * 1000000ll;
  LoggerRecords records;
  KeptEntries kept(r, OpeningKeptEntries);
  i32 settings = 0;
  for (const PreferenceDescriptor& d : preferenceDescriptors) settings += d.notLogged == 0;
  for (auto _ : state) {
    kept.push(records.logger);
    records.frame(1);
    state.PauseTiming();
    frameClock += 2000000;  // a new second, a new file
    records.frame(0);
    state.ResumeTiming();
  }
  state.counters["settings"] = settings;
  state.counters["kept_entries"] = OpeningKeptEntries;
  state.counters["goal_ms"] = 2;
}
BENCHMARK(BM_FlightLogOpening_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Jobs the file thread has yet to finish.
i32 unfinishedJobs(const SaveQueue* queue) {
  i32 n = 0;
  for (i32 i = 0; i < SaveJobCount; ++i) {
    u64 word = __atomic_load_n(&queue->occupied[i / 64], __ATOMIC_ACQUIRE);
    if ((word >> (i % 64) & 1) && saveResultStatus(&queue->jobs[i].result) < FileStatusSuccess) ++n;
  }
  return n;
}

// Where the one-hour log is kept between runs: a folder of the build named by
// this program file's size and time, with the log in its Sorvane folder as the
// file service finds it. A rebuilt program (a changed logger among its parts)
// finds no folder of its name and writes the log anew.
std::string keptLogFolder() {
  struct stat self = {};
  stat("/proc/self/exe", &self);
  return std::string(SORVANE_BINARY_DIR) + "/bench-flightlog/" + std::to_string((long long)self.st_size) + "-" +
         std::to_string((long long)self.st_mtim.tv_sec) + "." + std::to_string((long long)self.st_mtim.tv_nsec);
}

// A program reading a kept log holds its folder's lock file shared until it
// ends, so that a rebuilt program starting beside it (its own folder is
// another) leaves that folder alone instead of taking the log from under
// the reads still to come.
void holdKeptLogFolder(const std::string& kept) {
  static int held = -1;
  if (held >= 0) return;
  std::filesystem::create_directories(std::filesystem::path(kept).parent_path());
  held = open((kept + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (held >= 0) flock(held, LOCK_SH);
}

// Removes the folders of other builds that no running program holds.
void removeUnheldLogFolders(const std::string& kept) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::path parent = fs::path(kept).parent_path();
  std::vector<fs::path> folders;
  for (const fs::directory_entry& e : fs::directory_iterator(parent, ignored)) {
    if (e.path() != fs::path(kept) && e.is_directory(ignored)) folders.push_back(e.path());
  }
  for (const fs::path& folder : folders) {
    std::string lock = folder.string() + ".lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fs::remove_all(folder, ignored);
      fs::remove(lock, ignored);
    }
    close(fd);
  }
}

// A one-hour log of the recorded stream, written by the logger (216,000
// frames) the first time this program runs and kept in the build folder
// after; its path.
const std::string& oneHourLog() {
  static std::string path;
  if (!path.empty()) return path;
  namespace fs = std::filesystem;
  std::error_code ignored;
  std::string kept = keptLogFolder();
  holdKeptLogFolder(kept);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kept + "/Sorvane", ignored)) {
    if (e.path().extension() == ".svlog3") return path = e.path().string();
  }
  const Recording& r = recording();
  if (!r.error.empty()) return path;
  std::string written, relative;  // the log, and its path in the app folder
  {
    frameClock = 10 * 1000000ll;
    LoggerRecords records;
    KeptEntries kept(r, 30 + ParameterCopies);
    StreamCursor stream;
    stream.offset = frameClock;
    LateRuns late;
    i64 logStart = frameClock;
    for (i64 frame = 0; frame < OneHourFrames; ++frame) {
      frameClock += FramePeriod;
      stream.writeFrame(r, records.logger, frameClock);
      late.write(r, records.logger, logStart, frameClock);
      kept.push(records.logger);
      records.frame(1);
      // A full save queue would drop the buffers: the file thread catches up.
      while (unfinishedJobs(records.files.queue) > SaveJobCount / 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    relative = cString(records.logger->path);
    written = std::string(cString(records.files.documents)) + "/Sorvane/" + relative;
    records.frame(0);
  }
  // Only this program's log stays: the logs of earlier builds go, once no
  // program reads them.
  removeUnheldLogFolders(kept);
  std::string target = kept + "/Sorvane/" + relative;
  fs::create_directories(fs::path(target).parent_path(), ignored);
  // Copied under another name and renamed when whole, so that a run stopped
  // halfway leaves no log that looks kept.
  if (!fs::copy_file(written, target + ".part", ignored)) return path = written;
  fs::rename(target + ".part", target, ignored);
  fs::remove(written, ignored);
  return path = target;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The one-hour log's bytes, read once per run and shared by every benchmark
// (each copies what it changes): reading 100 MB through a stream iterator
// took seconds, and forty benchmark runs each read it again.
const std::string& oneHourLogBytes() {
  static std::string bytes;
  static bool read = false;
  if (read) return bytes;
  read = true;
  const std::string& path = oneHourLog();
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
  if (!f) return bytes;
  struct stat st = {};
  if (fstat(fileno(f), &st) == 0) {
    bytes.resize((size_t)st.st_size);
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  }
  fclose(f);
  return bytes;
}

struct LogBuffer {
  u8* data = nullptr;
  i64 size = 0;
  explicit LogBuffer(i64 bytes) : data((u8*)allocatePages((i32)bytes)), size(bytes) {}
  ~LogBuffer() { freePages(data); }
};

// The one-hour log indexed once per run, for the benchmarks that measure what
// comes after the index (replays, the viewer, the exports): they take the
// index as const and only read it and the buffer it was made in. Google
// Benchmark calls a benchmark again for each repetition and each trial count
// of iterations, and indexing 100 MB again in each of some forty calls, outside
// any timing, was a minute of the pass.
struct IndexedLog {
  LogBuffer buffer;
  FlightLogIndex index;
  explicit IndexedLog(const std::string& file) : buffer((i64)file.size() + 8) {
    memcpy(buffer.data, file.data(), file.size());
    index = optimizeFlightLogFile(buffer.data, (i64)file.size());
  }
};
const FlightLogIndex& indexedOneHourLog() {
  static IndexedLog* log = new IndexedLog(oneHourLogBytes());
  return log->index;
}

// One worker thread for a benchmark's runs, as the job ring keeps its
// workers: a run is handed over and waited for, no thread started for it.
struct IndexWorker {
  std::mutex lock;
  std::condition_variable changed;
  std::function<void()> job;
  bool done = false, quit = false;
  std::thread thread{[this] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      changed.wait(held, [&] { return job || quit; });
      if (!job) return;
      std::function<void()> run = std::move(job);
      job = nullptr;
      held.unlock();
      run();
      held.lock();
      done = true;
      changed.notify_all();
    }
  }};
  void run(std::function<void()> f) {
    std::unique_lock<std::mutex> held(lock);
    job = std::move(f);
    done = false;
    changed.notify_all();
    changed.wait(held, [&] { return done; });
  }
  ~IndexWorker() {
    {
      std::lock_guard<std::mutex> held(lock);
      quit = true;
    }
    changed.notify_all();
    thread.join();
  }
};

void optimizeBench(benchmark::State& state, i64 leadingDamage, bool onProfiledThread = false) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  const std::string& file = oneHourLogBytes();
  std::string damage((size_t)leadingDamage, '\0');
  std::mt19937 random(7);
  for (char& c : damage) c = (char)random();
  LogBuffer buffer((i64)(damage.size() + file.size()));
  IndexWorker worker;
  // Kept for the program's life as the log job keeps it from one log to the
  // next: each run but the very first finds its pages backed, as every log
  // indexed after the first does (the flight-log screen briefs the listed
  // logs one after another). A run takes one iteration, so the room
  // outlives the repetitions and the rows.
  static FlightLogIndexRoom room = {};
  i64 entries = 0, cpuNanoseconds = 0;
  // This thread is the one the profiler measures, as the window thread is.
  { ProfilingScope region("Flight Log Bench"); }
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(buffer.data, damage.data(), damage.size());
    memcpy(buffer.data + damage.size(), file.data(), file.size());
    state.ResumeTiming();
    // On a worker thread, as the log job runs it: its profiling regions
    // count only on the window thread.
    FlightLogIndex index;
    i64 cpu = 0;
    auto run = [&] {
      timespec a, b;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
      index = optimizeFlightLogFile(buffer.data, buffer.size, &room);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
      cpu = (b.tv_sec - a.tv_sec) * 1000000000ll + (b.tv_nsec - a.tv_nsec);
    };
    if (onProfiledThread) run();
    else worker.run(run);
    cpuNanoseconds += cpu;
    entries = index.entryCount;
    if (index.skippedBytes != leadingDamage) state.SkipWithError("the damage was not skipped whole");
  }
  state.counters["entries"] = (double)entries;
  state.counters["MB"] = (double)file.size() / 1e6;
  state.counters["worker_cpu_ms"] = benchmark::Counter(cpuNanoseconds / 1e6, benchmark::Counter::kAvgIterations);
}
void BM_OptimizeFlightLog_Ours(benchmark::State& state) { optimizeBench(state, 0); }
// The index on the thread whose regions the profiler counts (the window
// thread's part), beside the same on a worker.
void BM_OptimizeProfiledThread_Ours(benchmark::State& state) { optimizeBench(state, 0, true); }
void BM_OptimizeProfiledThread_Worker(benchmark::State& state) { optimizeBench(state, 0); }
void BM_OptimizeLeadingDamage_Ours(benchmark::State& state) { optimizeBench(state, 1000000); }
void BM_OptimizeLeadingDamage_CleanFile(benchmark::State& state) { optimizeBench(state, 0); }
BENCHMARK(BM_OptimizeFlightLog_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeProfiledThread_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeProfiledThread_Worker)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeLeadingDamage_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeLeadingDamage_CleanFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// A peer command over the log file, its wall time.
void commandBench(benchmark::State& state, std::vector<std::string> arguments) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  arguments.push_back(path);
  oneHourLogBytes();  // in the page cache, as for ours
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("the peer did not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the peer failed");
  }
  posix_spawn_file_actions_destroy(&actions);
}
void BM_OptimizeFlightLog_Cat(benchmark::State& state) { commandBench(state, {"/bin/cat"}); }
void BM_OptimizeFlightLog_Python(benchmark::State& state) {
  commandBench(state, {"/usr/bin/python3", std::string(SORVANE_SOURCE_DIR) + "/tests/FlightLog/svlog3.py", "scan"});
}
BENCHMARK(BM_OptimizeFlightLog_Cat)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeFlightLog_Python)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void replayBench(benchmark::State& state, i64 step, bool readersAlone) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  const FlightLogIndex& index = indexedOneHourLog();
  FlightLogReplay* replay = zeroed<FlightLogReplay>();
  i64 consumed = 0;
  for (auto _ : state) {
    // On a worker thread, as the log job replays.
    std::thread worker([&] {
      initFlightLogReplay(replay, makeString("bench.svlog3"), 0);
      i64 cursor = 0;
      consumed = 0;
      for (;;) {
        ReplayStep done = readersAlone ? replayFlightLogStateTo(&cursor, index.endTime, step, &index, replay)
                                       : replayFlightLogTo(&cursor, index.endTime, step, nullptr, nullptr, &index, replay);
        if (done.type == FlightLogReplayNoEntry) break;
        ++consumed;
      }
    });
    worker.join();
  }
  free(replay);
  state.counters["entries"] = (double)consumed;
  state.counters["entries_per_s"] = benchmark::Counter((double)consumed, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_ReplayOneHour_Ours(benchmark::State& state) { replayBench(state, 1000, false); }
void BM_ReplayBriefPass_Ours(benchmark::State& state) { replayBench(state, 1000, true); }
BENCHMARK(BM_ReplayOneHour_Ours)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ReplayBriefPass_Ours)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

// The one-hour log as the viewer gets it: read, indexed and handed to a
// zeroed application's flight-log list, with a zeroed viewer state.
struct OpenedLog {
  Application* app;
  ViewFlightLogScreenState* screen;
  OpenedLog() : app(zeroed<Application>()), screen(zeroed<ViewFlightLogScreenState>()) {
    app->flightLogList.index = indexedOneHourLog();
    app->flightLogList.viewRequestName = makeString("bench.svlog3");
  }
  ~OpenedLog() {
    free(app);
    free(screen);
  }
  void count() {
    memset(screen, 0, sizeof *screen);
    screen->flightBox = LngLatBox{1e12, -1e12, 1e12, -1e12};
    FlightLogList* list = &app->flightLogList;
    countFlightLog(screen, &list->replay, &list->index, list->viewRequestName, &list->viewCounts);
  }
};

void BM_ViewLogOpening_Ours(benchmark::State& state) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  OpenedLog log;
  for (auto _ : state) log.count();
  state.counters["entries"] = (double)log.app->flightLogList.index.entryCount;
}
void BM_ViewLogOpening_Python(benchmark::State& state) {
  commandBench(state, {"/usr/bin/python3", std::string(SORVANE_SOURCE_DIR) + "/tests/FlightLog/svlog3.py", "frames"});
}
BENCHMARK(BM_ViewLogOpening_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewLogOpening_Python)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One 60 fps frame of the viewer's playback at 100x: the replay brought to
// the frame's target time; at the log's end it starts again from a fresh
// replay, outside the timing. The log is opened and counted once per run:
// each call (a repetition, or a trial count of frames) starts playing it
// again, as the end of the log already does within a call.
void BM_ViewLogPlayback100x_Ours(benchmark::State& state) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  static OpenedLog* opened = nullptr;
  if (!opened) {
    opened = new OpenedLog;
    opened->count();
  }
  OpenedLog& log = *opened;
  ViewFlightLogScreenState* s = log.screen;
  FlightLogList* list = &log.app->flightLogList;
  i64 now = 0, worst = 0;
  auto play = [&] {
    restartPlayback(s, &list->replay, &list->index, list->viewRequestName);
    s->playing = 1;
    s->speed = 100;
    s->playStartLogTime = s->targetTime;
    s->playStartProgramTime = now;
  };
  play();
  for (auto _ : state) {
    now += FramePeriod;
    auto started = std::chrono::steady_clock::now();
    advancePlayback(s, log.app, now);
    i64 took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    worst = took > worst ? took : worst;
    if (!s->playing) {
      state.PauseTiming();
      play();
      state.ResumeTiming();
    }
  }
  state.counters["worst_frame_us"] = (double)worst;
}
// One play of the whole hour a repetition: at 100x a 60 fps frame moves the
// log on by 1.67 s, 2,160 frames. A fixed count, where two seconds of frames
// (about as many) came after Google Benchmark's rising trial counts, a third
// more frames again.
BENCHMARK(BM_ViewLogPlayback100x_Ours)->Unit(benchmark::kMicrosecond)->Iterations(60 * 60 * 60 / 100);

}  // namespace

// ---- The log list and the exports ---------------------------------------------------
//
// - FlightLogBriefFrame_Ours: one window-thread frame of updateFlightLogBrief
//   while the job briefs the one-hour log on a worker thread. Goal: 0.5 ms.
// - FlightLogReadIndexBrief_Ours: the one-hour log read by the file service,
//   indexed and briefed by the job, from the request to the brief text.
//   Goal: 1 s. ViewLogFirstFrame_Ours the same request made by "View", on to
//   the viewer's first frame (its counting pass and the frame's playback
//   step). Goal: 1.5 s.
// - GpxExport100k_Ours: both passes of the GPX export of a log of 100,000
//   positions, beside ogr2ogr writing the same points as GPX from a CSV.
// - ExportOneHour_Ours/kind: both passes of each export over the one-hour
//   log, kind as the export-kind bit (2 is the GPX of mode 0, 7 the
//   parameter files).

namespace {

// A request record as the file service leaves a finished read.
struct FinishedRead {
  FileRequest request = {};
  LogBuffer buffer;
  explicit FinishedRead(const std::string& file) : buffer((i64)file.size() + 8) {
    memcpy(buffer.data, file.data(), file.size());
    request.baseName = makeString("bench.svlog3");
    request.data = buffer.data;
    request.bytesRead = file.size();
    request.fileSize = file.size();
    request.status = FileStatusSuccess;
  }
};

struct JobWorker {
  JobRing* ring = zeroed<JobRing>();
  std::atomic<bool> running{true};
  std::thread thread;
  JobWorker() {
    thread = std::thread([this] {
      while (running.load()) {
        if (!runOneAsyncJob(ring)) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~JobWorker() {
    running = false;
    thread.join();
    free(ring);
  }
};

}  // namespace

namespace {

// The window thread's side of the log job, kept for the whole run: Google
// Benchmark calls the benchmark again for each trial count of frames and each
// repetition, and each call that made its own waited out the job it had
// started (seconds on the one-hour log) before it could free the list; eight
// such calls a repetition were most of the flight-log pass. The frames carry
// on from call to call, job after job, as the window thread's would; the job
// under way at the end is waited for before the next benchmark times anything
// (finishBriefFrames), or at exit.
struct BriefFixture {
  const std::string& file;
  FinishedRead read;
  FlightLogList* list = zeroed<FlightLogList>();
  FileRequestTable* documents = zeroed<FileRequestTable>();
  SaveQueue* saves = zeroed<SaveQueue>();
  TextureUploadTable* uploads = zeroed<TextureUploadTable>();
  JobWorker worker;
  explicit BriefFixture(const std::string& file) : file(file), read(file) {
    // The viewer's log: the list keeps the read when the job ends.
    list->viewRequestName = read.request.baseName;
    list->logRead = &read.request;
    list->listingTimeUs = INT64_MAX / 2;  // no listing: only the read and the job
  }
  ~BriefFixture() {
    while (loadFlightLogJobState(list) == FlightLogJobBriefing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    releaseFlightLogIndexRoom(&list->indexRoom);
    free(list);
    free(documents);
    free(saves);
    free(uploads);
  }
};
BriefFixture* briefFixture = nullptr;

void finishBriefFrames() {
  delete briefFixture;
  briefFixture = nullptr;
}

}  // namespace

void BM_FlightLogBriefFrame_Ours(benchmark::State& state) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  if (!briefFixture) {
    briefFixture = new BriefFixture(oneHourLogBytes());
    std::atexit(finishBriefFrames);
  }
  BriefFixture& f = *briefFixture;
  FlightLogList* list = f.list;
  i64 frames = 0;
  for (auto _ : state) {
    u32 jobState = loadFlightLogJobState(list);
    if (jobState == FlightLogJobFinished) {
      state.PauseTiming();
      // The index was made in place: the next job gets the file again.
      memcpy(f.read.buffer.data, f.file.data(), f.file.size());
      __atomic_store_n(&list->jobState, (u32)FlightLogJobIdle, __ATOMIC_RELEASE);
      list->viewSlotFilled = 0;
      state.ResumeTiming();
    }
    updateFlightLogBrief(list, f.documents, f.saves, f.worker.ring, f.uploads);
    ++frames;
  }
  state.counters["frames"] = (double)frames;
}
// Half a second of frames a repetition is two million frames or more; two
// seconds (over eight million, on top of the trial counts) measured no other
// frame, and was twenty seconds of a pass.
BENCHMARK(BM_FlightLogBriefFrame_Ours)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// From the request of the one-hour log to its brief, or, when view is set,
// to the viewer's first frame: its set-up (the counting pass) and the
// frame's playback step; drawing, a few milliseconds, is the ViewFlightLog
// benchmark's.
void readIndexBrief(benchmark::State& state, bool view) {
  finishBriefFrames();  // no job of the frames above runs beside this one's
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  std::string name = path.substr(path.rfind('/') + 1);
  std::string documents = path.substr(0, path.rfind("/Sorvane/"));
  FileService* service = zeroed<FileService>();
  service->documentsPath = stringFromCString(documents.c_str());
  TextureUploadTable* uploads = zeroed<TextureUploadTable>();
  RendererInterface* renderer = zeroed<RendererInterface>();
  renderer->windowRect = renderer->safeRect = DrawRect{0, 1920, 0, 1080};
  JobWorker worker;
  std::atomic<bool> running{true};
  std::thread fileThread([&] {
    while (running.load()) {
      if (!runFileServicePass(service)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (auto _ : state) {
    Application* app = zeroed<Application>();
    ViewFlightLogScreenState* screen = zeroed<ViewFlightLogScreenState>();
    FlightLogList* list = &app->flightLogList;
    list->listingTimeUs = INT64_MAX / 2;
    list->viewRequestName = stringFromCString(name.c_str());
    // A read that fails leaves the list waiting: a minute is well past the
    // goals, and the run reports it instead of waiting for ever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool held = false;
    while (!(held = flightLogListHoldsViewedLog(list)) && std::chrono::steady_clock::now() < deadline) {
      updateFlightLogBrief(list, &service->documentsTable, &service->saveQueue, worker.ring, uploads);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (held && list->index.errorText.length == 0 && view) {
      setUpViewFlightLog(screen, app, renderer);
      advancePlayback(screen, app, interfaceNow());
    }
    state.PauseTiming();
    // What the list was waiting for, when it waited too long.
    std::string error;
    if (!held) {
      error = "the log was not viewable within a minute: read status " +
              std::to_string(list->logRead ? fileRequestStatus(list->logRead) : 0u) + ", job state " +
              std::to_string(loadFlightLogJobState(list)) + ", index error '" +
              std::string((const char*)list->index.errorText.text, (size_t)list->index.errorText.length) + "'";
    }
    releaseFileRequest(list->logRead, &service->documentsTable);
    for (void* pages : {(void*)screen->entryHiddenBits, (void*)screen->plotMemory, (void*)screen->compassPageState}) {
      freePages(pages);
    }
    free(screen);
    releaseFlightLogIndexRoom(&list->indexRoom);
    free(app);
    // A skipped run leaves the loop paused: resuming it would abort the
    // whole program and lose every row after this one.
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.ResumeTiming();
  }
  running = false;
  fileThread.join();
  free(service);
  free(uploads);
  free(renderer);
}

void BM_FlightLogReadIndexBrief_Ours(benchmark::State& state) { readIndexBrief(state, false); }
void BM_ViewLogFirstFrame_Ours(benchmark::State& state) { readIndexBrief(state, true); }
BENCHMARK(BM_ViewLogFirstFrame_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FlightLogReadIndexBrief_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

const i32 GpxPoints = 100000;

struct PositionsLog {
  std::string file;
  std::string csv;
};

// 100,000 Augmented Position entries 100 ms apart after one
// GLOBAL_POSITION_INT, and the same points as a CSV for ogr2ogr.
const PositionsLog& positionsLog() {
  static PositionsLog log;
  if (!log.file.empty()) return log;
  std::vector<u8> bytes((size_t)GpxPoints * 64 + 1024);
  ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
  i64 t0 = 1773475507000;
  u8 payload[28] = {};
  ByteWriter p = makeByteWriter(payload, sizeof payload);
  writeU32Le(1000, &p);
  writeI32Le(429389020, &p);
  writeI32Le(-1221459840, &p);
  u8 datagram[64];
  ByteWriter d = makeByteWriter(datagram, sizeof datagram);
  u8 sequence = 0;
  ByteWriter full = makeByteWriter(payload, sizeof payload);
  full.position = sizeof payload;
  writeMavlinkMessage(0, GlobalPositionIntId, &full, &d, &sequence, 1 << 8 | 1, nullptr, 0);
  LengthFieldMark mark = beginFlightLogEntry(&w, t0, FlightLogIncomingMavlink);
  i64 start = w.position - FlightLogFramingLength;
  writeBytes(datagram, d.position, &w);
  finishFlightLogEntry(&mark, start, &w);
  log.csv = "lat,lon,ele,time\n";
  for (i32 i = 0; i < GpxPoints; ++i) {
    f64 latitude = 42.938902 + 1e-6 * i, longitude = -122.145984 + 1e-6 * (i % 1000);
    i64 t = t0 + 100 + 100 * (i64)i;
    mark = beginFlightLogEntry(&w, t, FlightLogAugmentedPosition);
    start = w.position - FlightLogFramingLength;
    for (f64 value : {latitude, longitude}) {
      u64 bits;
      memcpy(&bits, &value, 8);
      writeU64Le(bits, &w);
    }
    for (f32 a : {50.0f, 100.0f, 49.5f, 1300.5f, 1300.0f}) writeF32Le(a, &w);
    finishFlightLogEntry(&mark, start, &w);
    char line[128];
    DateTime when = dateTimeFromMilliseconds(t + UnixEpochMsSince1601);
    snprintf(line, sizeof line, "%.6f,%.6f,%.3f,%04d-%s-%sT%s:%s:%sZ\n", latitude, longitude, 1250.0, when.year,
             when.monthText, when.dayText, when.hourText, when.minuteText, when.secondText);
    log.csv += line;
  }
  log.file.assign((const char*)bytes.data(), (size_t)w.position);
  return log;
}

}  // namespace

void BM_GpxExport100k_Ours(benchmark::State& state) {
  const PositionsLog& log = positionsLog();
  LogBuffer buffer((i64)log.file.size() + 8);
  memcpy(buffer.data, log.file.data(), log.file.size());
  FlightLogIndex index = optimizeFlightLogFile(buffer.data, (i64)log.file.size());
  if (index.errorText.length != 0) return state.SkipWithError(cString(index.errorText));
  FlightLogReplay* replay = zeroed<FlightLogReplay>();
  i64 size = 0;
  for (auto _ : state) {
    ByteWriter counter = makeCountingWriter();
    exportGpx(replay, &index, makeString("bench.svlog3"), ~0u, 0, &counter);
    u8* block = (u8*)allocatePages((i32)counter.position);
    ByteWriter w = makeByteWriter(block, counter.position);
    exportGpx(replay, &index, makeString("bench.svlog3"), ~0u, 0, &w);
    size = w.position;
    freePages(block);
  }
  free(replay);
  state.counters["MB"] = (double)size / 1e6;
}
BENCHMARK(BM_GpxExport100k_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GpxExport100k_Ogr2ogr(benchmark::State& state) {
  const PositionsLog& log = positionsLog();
  std::string folder = makeBenchHome("gpx");
  std::string csv = folder + "/points.csv", gpx = folder + "/points.gpx";
  std::ofstream(csv) << log.csv;
  std::vector<std::string> arguments = {"/usr/bin/ogr2ogr", "-f", "GPX", "-overwrite", gpx, csv,
                                        "-oo", "X_POSSIBLE_NAMES=lon", "-oo", "Y_POSSIBLE_NAMES=lat",
                                        "-oo", "KEEP_GEOM_COLUMNS=NO"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    remove(gpx.c_str());
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ogr2ogr did not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ogr2ogr failed");
  }
}
BENCHMARK(BM_GpxExport100k_Ogr2ogr)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportOneHour_Ours(benchmark::State& state) {
  const std::string& path = oneHourLog();
  if (path.empty()) return state.SkipWithError("no log was written");
  const FlightLogIndex& index = indexedOneHourLog();
  FlightLogReplay* replay = zeroed<FlightLogReplay>();
  String name = makeString("bench.svlog3");
  u32 kind = (u32)state.range(0);
  i64 size = 0;
  auto run = [&](ByteWriter* w) {
    switch (kind) {
      case FlightLogExportPhotoInfo: exportPhotoInfoCsv(replay, &index, name, ~0u, w); break;
      case FlightLogExportGpx: exportGpx(replay, &index, name, ~0u, 0, w); break;
      case FlightLogExportParameters: {
        initFlightLogReplay(replay, name, ~0u);
        i64 cursor = 0;
        replayExportTo(&cursor, INT64_MAX, &index, replay);
        writeParameterFile(&replay->drone.parameters, 1 << 8 | 1, 0, 0, w);
        break;
      }
      case FlightLogExportV2Csv: exportV2Csv(replay, &index, name, ~0u, w); break;
      case FlightLogExportAdsb: exportAdsbHeader(&index, name, w); break;
      default: exportInputLatencyCsv(replay, &index, name, ~0u, w); break;
    }
  };
  for (auto _ : state) {
    ByteWriter counter = makeCountingWriter();
    run(&counter);
    u8* block = (u8*)allocatePages((i32)counter.position);
    ByteWriter w = makeByteWriter(block, counter.position);
    run(&w);
    size = w.position;
    freePages(block);
  }
  free(replay);
  state.counters["MB"] = (double)size / 1e6;
}
BENCHMARK(BM_ExportOneHour_Ours)
    ->Arg(FlightLogExportPhotoInfo)
    ->Arg(FlightLogExportGpx)
    ->Arg(FlightLogExportParameters)
    ->Arg(FlightLogExportV2Csv)
    ->Arg(FlightLogExportAdsb)
    ->Arg(FlightLogExportInputLatency)
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

namespace {

const i32 ShapefileBenchPoints = 65536;

LngLat shapefileBenchPoint(i32 i) { return LngLat{-122.145984 + 1e-6 * (i % 1000), 42.938902 + 1e-6 * i}; }

}  // namespace

void BM_ShapefileZip65536_Ours(benchmark::State& state) {
  std::string home = makeBenchHome("shapefile");
  ShapefilePoints* points = zeroed<ShapefilePoints>();
  for (i32 i = 0; i < ShapefileBenchPoints; ++i) points->points[i] = shapefileBenchPoint(i);
  points->count = ShapefileBenchPoints;
  SaveQueue* queue = zeroed<SaveQueue>();
  String documents = stringFromCString((home + "/Documents").c_str());
  for (auto _ : state) {
    SaveResult result = {};
    convertCsvToShapefileZip(points, queue, &result);
    serviceSaveQueue(queue, &documents);
    if (saveResultStatus(&result) != FileStatusSuccess) state.SkipWithError("the ZIP was not saved");
  }
  free(queue);
  free(points);
}
BENCHMARK(BM_ShapefileZip65536_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ShapefileZip65536_Ogr2ogr(benchmark::State& state) {
  std::string folder = makeBenchHome("shapefile");
  std::string csv = folder + "/points.csv", shp = folder + "/points.shp";
  {
    std::ofstream out(csv);
    out << "Latitude,Longitude\n";
    char line[64];
    for (i32 i = 0; i < ShapefileBenchPoints; ++i) {
      LngLat p = shapefileBenchPoint(i);
      snprintf(line, sizeof line, "%.15f,%.15f\n", p.latitude, p.longitude);
      out << line;
    }
  }
  std::vector<std::string> arguments = {"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", "-overwrite", shp, csv,
                                        "-oo", "X_POSSIBLE_NAMES=Longitude", "-oo", "Y_POSSIBLE_NAMES=Latitude",
                                        "-a_srs", "EPSG:4326"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ogr2ogr did not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ogr2ogr failed");
  }
}
BENCHMARK(BM_ShapefileZip65536_Ogr2ogr)->UseRealTime()->Unit(benchmark::kMillisecond);

namespace {

// The Orvels screen's CSV: a time column, then latitude and longitude, CR LF.
std::string writeOrvelsCsv(const std::string& folder) {
  std::string csv = folder + "/track.csv";
  std::ofstream out(csv, std::ios::binary);
  out << "Time, Latitude (deg), Longitude (deg)\r\n";
  char line[96];
  for (i32 i = 0; i < ShapefileBenchPoints; ++i) {
    LngLat p = shapefileBenchPoint(i);
    snprintf(line, sizeof line, "%d.5,%.9f,%.9f\r\n", i, p.latitude, p.longitude);
    out << line;
  }
  return csv;
}

}  // namespace

void BM_OrvelsCsv65536_Ours(benchmark::State& state) {
  std::string home = makeBenchHome("orvels");
  std::string csv = writeOrvelsCsv(home);
  ShapefilePoints* points = zeroed<ShapefilePoints>();
  SaveQueue* queue = zeroed<SaveQueue>();
  String documents = stringFromCString((home + "/Documents").c_str());
  for (auto _ : state) {
    std::string data = readFile(csv);
    readCsvPoints((const u8*)data.data(), (i64)data.size(), points);
    SaveResult result = {};
    convertCsvToShapefileZip(points, queue, &result);
    serviceSaveQueue(queue, &documents);
    if (points->count != ShapefileBenchPoints || saveResultStatus(&result) != FileStatusSuccess) {
      state.SkipWithError("the CSV was not converted");
    }
  }
  free(queue);
  free(points);
}
BENCHMARK(BM_OrvelsCsv65536_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OrvelsCsv65536_Ogr2ogr(benchmark::State& state) {
  std::string folder = makeBenchHome("orvels");
  std::string csv = writeOrvelsCsv(folder), shp = folder + "/track.shp";
  std::vector<std::string> arguments = {"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", "-overwrite", shp, csv,
                                        "-oo", "X_POSSIBLE_NAMES=*Longitude*", "-oo", "Y_POSSIBLE_NAMES=*Latitude*",
                                        "-a_srs", "EPSG:4326"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its field-name warnings
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ogr2ogr did not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ogr2ogr failed");
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_OrvelsCsv65536_Ogr2ogr)->UseRealTime()->Unit(benchmark::kMillisecond);
