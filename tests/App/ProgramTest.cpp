// The whole program, started as the user starts it, offscreen or on an X
// server, with a temporary home folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspServerPeer.h"
#include "KmzEditor/KmzExportSupport.h"
#include "Platform/PeerTools.h"
#include "Platform/PlatformTestSupport.h"
#include "Platform/ProgramRunner.h"
#include "Platform/X11TestSupport.h"

namespace {

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The names of the files of a folder that were opened and read to their
// close, as inotify reports them.
struct FolderReads {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::vector<std::string> closed;
  explicit FolderReads(const std::string& folder) { inotify_add_watch(fd, folder.c_str(), IN_CLOSE_NOWRITE); }
  ~FolderReads() { close(fd); }
  bool waitForRead(const std::string& name, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& n : closed) {
        if (n == name) return true;
      }
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      ssize_t got = read(fd, buffer, sizeof buffer);
      for (ssize_t at = 0; got > 0 && at < got;) {
        const inotify_event* e = (const inotify_event*)(buffer + at);
        if (e->len > 0 && !(e->mask & IN_ISDIR)) closed.push_back(e->name);
        at += (ssize_t)(sizeof(inotify_event) + e->len);
      }
    }
    return false;
  }
};

}  // namespace

TEST(Program, RunsOffscreenAndWritesItsFiles) {
  TemporaryHome home;
  RunningProgram program;
  ASSERT_TRUE(program.start());
  std::string report = home.appFolder + "/Debug/DebugReport.txt";
  std::string cache = home.appFolder + "/Sorvane Flight App Cache.bin";
  // The first report may come before the shaders are built; a later one has them.
  auto reportWithShaders = [&] {
    return fileExists(cache) && readWholeFile(report).find("Loaded Successfully") != std::string::npos;
  };
  ASSERT_TRUE(waitFor(reportWithShaders, std::chrono::seconds(60)));
  EXPECT_EQ(program.stop(ExitLimit), 0);
  std::string text = readWholeFile(report);
  EXPECT_EQ(text.rfind("Sorvane Flight 3.8.1\nGenerated ", 0), 0u);
  for (const char* section : {"--- Memory Usage ---\n", "Asset Files:\n", "Filesystem Files:\n",
                              "--- Socket Status ---\n", "--- Renderer Status ---\n", "--- Profiling Report ---"}) {
    EXPECT_NE(text.find(section), std::string::npos) << section;
  }
  EXPECT_NE(text.find("\tShaders/sdf_fragment.glsl: "), std::string::npos);
  EXPECT_NE(text.find("Loaded Successfully"), std::string::npos);
  EXPECT_NE(text.find("Update and Render"), std::string::npos);
  EXPECT_NE(text.find("Main Screen"), std::string::npos);  // the bottom of the screen stack
  EXPECT_GT(readWholeFile(cache).size(), 32u);
  // The device name kept there is never a text about an unreadable firmware table.
  EXPECT_EQ(readWholeFile(cache).find("Could not"), std::string::npos);
  // Nothing differed from the defaults, so no settings file was written.
  EXPECT_FALSE(fileExists(home.appFolder + "/Preferences.txt"));
}

// The program says when its first frame is shown and when the work of its
// start-up is over, each once and in that order, with the milliseconds since
// it started: what the start-up benchmark waits for.
TEST(Program, SaysWhenItsFirstFrameIsShownAndWhenItsStartUpIsDone) {
  TemporaryHome home;
  RunningProgram program;
  std::string outputFile = home.home + "/output.txt";
  ASSERT_TRUE(program.startWithOutputTo(outputFile));
  const std::string first = "Sorvane Flight: first frame after ", done = "Sorvane Flight: start-up done after ";
  ASSERT_TRUE(waitFor([&] { return readWholeFile(outputFile).find(done) != std::string::npos; },
                      std::chrono::seconds(120)))
      << readWholeFile(outputFile);
  EXPECT_EQ(program.stop(ExitLimit), 0);
  std::string text = readWholeFile(outputFile);
  EXPECT_EQ(countOf(text, first), 1u) << text;
  EXPECT_EQ(countOf(text, done), 1u) << text;
  size_t firstAt = text.find(first), doneAt = text.find(done);
  ASSERT_LT(firstAt, doneAt) << text;
  long long firstMs = std::atoll(text.c_str() + firstAt + first.size());
  long long doneMs = std::atoll(text.c_str() + doneAt + done.size());
  EXPECT_GT(firstMs, 0) << text;
  EXPECT_LE(firstMs, doneMs) << text;
}

// A drawing saved into "Drawn Kmzs" before the start is listed by the
// running program, which writes its preview picture beside the report.
TEST(Program, ListsADrawnKmzAndWritesItsPreview) {
  KmzExportBench saver;
  Drawing d;
  d.point(mapPointAt(8.50, 47.3).x, mapPointAt(8.50, 47.3).y, KmzRed);
  d.point(mapPointAt(8.60, 47.4).x, mapPointAt(8.60, 47.4).y, KmzBlue);
  ASSERT_FALSE(saver.write(d.e, "ridge.kmz").empty());
  RunningProgram program;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.start());
  std::string png = saver.home.appFolder + "/Debug/ridge.kmz.png";
  // About a second on an idle machine; the limit leaves room for the
  // sanitizers on a loaded one.
  ASSERT_TRUE(waitFor([&] { return fileExists(png) && readWholeFile(png).size() > 8; }, std::chrono::seconds(60)));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(program.stop(ExitLimit), 0);
  EXPECT_EQ(readWholeFile(png).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  std::string out;
  EXPECT_TRUE(runPeer("pngcheck '" + png + "'", &out)) << out;
  EXPECT_NE(out.find("(64x64,"), std::string::npos) << out;
  printf("preview written %.2f s after the start\n", took.count());
}

// Mission files in "Missions" are read into the running program's library:
// one there before the start and one saved while it runs.
TEST(Program, ReadsTheMissionsFolderIntoItsLibrary) {
  TemporaryHome home;
  std::string folder = home.appFolder + "/Missions";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/2026_12_15_01_00_00.csv") << "LAT,LNG,ALT\n45,10,50\n45.001,10.001,60\n";
  FolderReads reads(folder);
  RunningProgram program;
  ASSERT_TRUE(program.start());
  EXPECT_TRUE(reads.waitForRead("2026_12_15_01_00_00.csv", std::chrono::seconds(60)));
  // Written whole under another name and renamed, as a saving program does.
  std::ofstream(folder + "/later.part") << "LAT,LNG,ALT\n45.002,10.002,70\n";
  std::filesystem::rename(folder + "/later.part", folder + "/2026_12_15_01_05_00.csv");
  EXPECT_TRUE(reads.waitForRead("2026_12_15_01_05_00.csv", std::chrono::seconds(60)));
  EXPECT_EQ(program.stop(ExitLimit), 0);
}

TEST(Program, ReadsAndRewritesItsSettings) {
  TemporaryHome home;
  std::string settings = home.appFolder + "/Preferences.txt";
  // With no camera reporting, autodetection clears the address, and the
  // changed block is saved.
  // Text settings end at a control byte, so none reaches the saved file.
  using namespace std::string_literals;
  writeWholeFile(settings,
                 "Video stream protocol: RTSP\n"
                 "Autodetect RTSP URL via MAVLink: True\n"
                 "RTSP URL: rtsp://10.1.1.1/old\n"
                 "Vector overlay file: overlays/a.kml\0tail\n"
                 "Raster overlay file: x\x1b[31mred\n"
                 "Units: Nautical (kn)\n"s);
  RunningProgram program;
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(waitFor(
      [&] {
        std::string text = readWholeFile(settings);
        return text.find("Units: Nautical (kn)") != std::string::npos &&
               text.find("rtsp://10.1.1.1") == std::string::npos;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(program.stop(ExitLimit), 0);
  std::string text = readWholeFile(settings);
  EXPECT_NE(text.find("Autodetect RTSP URL via MAVLink: True\n"), std::string::npos);
  EXPECT_NE(text.find("RTSP URL: \n"), std::string::npos);
  EXPECT_NE(text.find("Vector overlay file: overlays/a.kml\n"), std::string::npos);
  EXPECT_NE(text.find("Raster overlay file: x\n"), std::string::npos);
  for (char c : text) EXPECT_TRUE((u8)c >= 0x20 || c == '\n') << (int)c;
}

// A settings file the program cannot load (here too large) is kept aside
// at once, so no later save can overwrite what was never read.
TEST(Program, KeepsASettingsFileItCannotLoad) {
  TemporaryHome home;
  std::string settings = home.appFolder + "/Preferences.txt";
  std::string big = "Units: Nautical (kn)\n" + std::string(60000, '#') + "\n";
  writeWholeFile(settings, big);
  RunningProgram program;
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(waitFor([&] { return readWholeFile(settings + ".bad") == big; }, std::chrono::seconds(60)));
  EXPECT_EQ(program.stop(ExitLimit), 0);
  // Nothing changed, so nothing was written in its place.
  EXPECT_FALSE(fileExists(settings));
}

// An app folder the program cannot write in is told once on standard error,
// with its path and the reason, and the program runs on without its files.
TEST(Program, ReadOnlyAppFolderIsToldOnce) {
  TemporaryHome home;
  std::filesystem::create_directories(home.appFolder);
  giveToProgramUser(home.home);
  ASSERT_EQ(chmod(home.appFolder.c_str(), 0500), 0);
  std::string errors = home.documents + "/errors.txt";
  RunningProgram program;
  ASSERT_TRUE(program.startUnprivileged(errors));
  std::string told = "Sorvane Flight: Could not write " + home.appFolder + "/";
  ASSERT_TRUE(waitFor([&] { return readWholeFile(errors).find(told) != std::string::npos; }, std::chrono::seconds(60)));
  // The App Cache and the debug report are tried again every second; a few
  // seconds of failing saves still make one line.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(program.stop(ExitLimit), 0);
  std::string text = readWholeFile(errors);
  EXPECT_EQ(countOf(text, "Could not write"), 1u) << text;
  EXPECT_NE(text.find("(Permission denied)\n"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_empty(home.appFolder));
  chmod(home.appFolder.c_str(), 0700);
}

// On a machine without a sound device the program starts quietly: not the
// sound library's failure lines but one line of its own, once. ALSA with a
// configuration that names no device stands in for such a machine.
TEST(Program, SaysOnceThatThereIsNoSoundDevice) {
  TemporaryHome home;
  std::filesystem::create_directories(home.appFolder);
  std::string alsaConfig = home.home + "/asound.conf";
  writeWholeFile(alsaConfig, "");
  giveToProgramUser(home.home);
  std::string errors = home.documents + "/errors.txt";
  const char* driver = getenv("SDL_AUDIODRIVER");
  std::string previousDriver = driver ? driver : "";
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
  RunningProgram program;
  bool started = program.startUnprivileged(errors);
  unsetenv("ALSA_CONFIG_PATH");
  if (driver) setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(started);
  const std::string told = "Sorvane Flight: no sound device, so warning sounds cannot be heard\n";
  ASSERT_TRUE(waitFor([&] { return readWholeFile(errors).find(told) != std::string::npos; }, std::chrono::seconds(60)));
  EXPECT_EQ(program.stop(ExitLimit), 0);
  std::string text = readWholeFile(errors);
  EXPECT_EQ(countOf(text, told), 1u) << text;
  EXPECT_EQ(text.find("ALSA"), std::string::npos) << text;
}

TEST(Program, RefusesNonFiniteSettingsAndKeepsRealsExact) {
  TemporaryHome home;
  std::string settings = home.appFolder + "/Preferences.txt";
  // Autodetection clears the RTSP address, so the block is saved again.
  writeWholeFile(settings,
                 "Video stream protocol: RTSP\n"
                 "Autodetect RTSP URL via MAVLink: True\n"
                 "RTSP URL: rtsp://10.1.1.1/old\n"
                 "Low altitude warning (m): 1e400\n"
                 "Airspace indicator altitude (m): nan\n"
                 "Rangefinder obstacle warning (m): \xE2\x88\x9E\n"
                 "Waypoint curve range (m): 0.30000000000000004\n"
                 "Inputted takeoff elevation (m): 1.7976931348623157e308\n"
                 // No map places it: refused as the simulator's screen refuses it.
                 "Simulator takeoff latitude: 1.7976931348623157e308\n");
  RunningProgram program;
  ASSERT_TRUE(program.start());
  // The rewritten file is whole once its last row is there.
  ASSERT_TRUE(waitFor(
      [&] {
        std::string text = readWholeFile(settings);
        return text.find("rtsp://10.1.1.1") == std::string::npos &&
               text.find("Set Offboard Flightmode: ") != std::string::npos;
      },
      std::chrono::seconds(60)));
  std::string text = readWholeFile(settings);
  for (const char* line :
       {"Low altitude warning (m): 20\n", "Airspace indicator altitude (m): 120\n",
        "Rangefinder obstacle warning (m): 30\n", "Waypoint curve range (m): 3.0000000000000004e-1\n",
        "Inputted takeoff elevation (m): 1.7976931348623157e308\n", "Simulator takeoff latitude: 42.938902\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("\xE2\x88\x9E"), std::string::npos);
}

// CPU time of a process (all its threads) in clock ticks; -1 when gone.
long long cpuTicks(pid_t pid) {
  std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i += 1) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// SIGTERM ends the running program within a second, as closing its window
// does. Sent once start-up has settled (a start-up frame that builds shaders
// and textures on a software renderer can itself take that long): two
// seconds in a row in which the program used under half a core. The
// sanitizers' leak check, which the other tests run at exit, is left out
// here; their runtime still slows the rest, hence a limit of its own.
TEST(Program, EndsWithinASecondOfSigterm) {
#if defined(__SANITIZE_ADDRESS__)
  const double limit = 2.0;
#else
  const double limit = 1.0;
#endif
  std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (sanitizer + ":detect_leaks=0").c_str(), 1);
  TemporaryHome home;
  RunningProgram program;
  ASSERT_TRUE(program.start());
  setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
  std::string report = home.appFolder + "/Debug/DebugReport.txt";
  ASSERT_TRUE(waitFor([&] { return readWholeFile(report).find("Loaded Successfully") != std::string::npos; },
                      std::chrono::seconds(60)));
  long long ticksPerSecond = sysconf(_SC_CLK_TCK);
  int quietSeconds = 0;
  for (int second = 0; second < 120 && quietSeconds < 2; second += 1) {
    long long before = cpuTicks(program.pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long long used = cpuTicks(program.pid) - before;
    quietSeconds = used * 2 < ticksPerSecond ? quietSeconds + 1 : 0;
  }
  ASSERT_EQ(quietSeconds, 2) << "start-up never settled";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program.stop(std::chrono::seconds(20)), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, limit);
}

// libavcodec and the libraries it brings are no part of the start: the
// program's file needs none of them, the running program maps none while no
// video comes, and it opens them once a camera's stream starts.
TEST(Program, OpensTheVideoDecoderOnlyWhenAVideoComes) {
  std::string needed;
  ASSERT_TRUE(runPeer("readelf -d '" + std::string(SORVANE_BINARY_DIR) + "/SorvaneFlight'", &needed));
  EXPECT_NE(needed.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(needed.find("libavcodec"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libavutil"), std::string::npos) << needed;

  TemporaryHome home;
  std::string report = home.appFolder + "/Debug/DebugReport.txt";
  auto mapped = [](const RunningProgram& program) {
    return readWholeFile("/proc/" + std::to_string(program.pid) + "/maps");
  };
  {
    RunningProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return readWholeFile(report).find("Loaded Successfully") != std::string::npos; },
                        std::chrono::seconds(60)));
    std::string maps = mapped(program);
    EXPECT_NE(maps.find("libSDL2"), std::string::npos);
    EXPECT_EQ(maps.find("libavcodec"), std::string::npos);
    EXPECT_EQ(program.stop(ExitLimit), 0);
  }

  TemporaryFolder folder{"video"};
  std::string stream = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"camera", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", 300, 0}, stream));
  PeerProcess server;
  int port = startGstRtspServer(&server, {"/cam=" + stream});
  ASSERT_GT(port, 0);
  writeWholeFile(home.appFolder + "/Preferences.txt", "Video stream protocol: RTSP\n"
                                                      "Autodetect RTSP URL via MAVLink: False\n"
                                                      "RTSP URL: rtsp://127.0.0.1:" + std::to_string(port) + "/cam\n");
  RunningProgram program;
  ASSERT_TRUE(program.start());
  EXPECT_TRUE(waitFor([&] { return mapped(program).find("libavcodec") != std::string::npos; },
                      std::chrono::seconds(60)));
  EXPECT_EQ(program.stop(ExitLimit), 0);
  server.stop();
}

namespace {

// Reads the stream until a line holds the text; false at the deadline or its end.
bool readUntilLine(int fd, const std::string& text, std::chrono::seconds limit, std::string* lines) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (lines->find(text) != std::string::npos && lines->find('\n', lines->find(text)) != std::string::npos) {
      return true;
    }
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    lines->append(buffer, (size_t)got);
  }
  return false;
}

// A ground station's HEARTBEAT in the bytes: a MAVLink 1 frame of message
// 0 whose type (payload byte 4) is 6, GCS.
bool holdsGroundStationHeartbeat(const std::vector<u8>& bytes) {
  for (size_t i = 0; i + 17 <= bytes.size(); ++i) {
    if (bytes[i] == 0xFE && bytes[i + 1] == 9 && bytes[i + 5] == 0 && bytes[i + 6 + 4] == 6) return true;
  }
  return false;
}

}  // namespace

// The vehicle hears the ground station before the window, the renderer and
// the video decoder take their time at start: by the time the program tells
// of its first frame, its first HEARTBEAT has arrived, over UDP and over TCP.
TEST(Program, ItsFirstHeartbeatLeavesBeforeItsFirstFrame) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    TemporaryHome home;
    int vehicle = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(vehicle, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(vehicle, (sockaddr*)&address, sizeof address), 0);
    if (tcp) {
      ASSERT_EQ(listen(vehicle, 1), 0);
    }
    ASSERT_EQ(getsockname(vehicle, (sockaddr*)&address, &length), 0);
    std::filesystem::create_directories(home.appFolder);
    std::ofstream(home.appFolder + "/Preferences.txt")
        << "Drone connection: IP\nDrone IP address and port: 127.0.0.1:" << ntohs(address.sin_port) << "\n"
        << (tcp ? "Drone transport protocol: TCP\n" : "");
    RunningProgram program;
    int output = program.startWithOutput();
    ASSERT_GE(output, 0);
    std::string lines;
    ASSERT_TRUE(readUntilLine(output, "first frame after", std::chrono::seconds(120), &lines)) << lines;
    // Loopback hands a datagram or a stream's bytes over as they are sent:
    // whatever left before the first frame is here now.
    int from = vehicle;
    if (tcp) {
      from = accept4(vehicle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      ASSERT_GE(from, 0) << "not connected before the first frame";
    }
    std::vector<u8> arrived;
    u8 buffer[65536];
    for (ssize_t got; (got = recv(from, buffer, sizeof buffer, 0)) > 0;) arrived.insert(arrived.end(), buffer, buffer + got);
    EXPECT_TRUE(holdsGroundStationHeartbeat(arrived)) << arrived.size() << " bytes before the first frame";
    EXPECT_EQ(program.stop(ExitLimit), 0);
    if (tcp) close(from);
    close(vehicle);
    close(output);
  }
}

namespace {

// The program on an X server, driven by real key presses and clicks, with
// and without a window manager: F11, the corner button and Escape switch
// full screen, and the corner button is where the frame drew it whatever
// the window's size.
void switchFullScreenByKeyAndCornerButton(bool withWindowManager) {
  TemporaryHome home;
  VirtualDisplay x;
  ASSERT_TRUE(x.start("1920x1080x24")) << "Xvfb did not start";
  RunningProgram program;
  ASSERT_TRUE(program.start());
  std::string window;
  ASSERT_TRUE(waitFor(
      [&] {
        std::string found;
        run({"xdotool", "search", "--name", "^Sorvane Flight$"}, &found);
        window = found.substr(0, found.find('\n'));
        return !window.empty();
      },
      std::chrono::seconds(60)));
  if (withWindowManager) {
    x.startWindowManager();
    ASSERT_TRUE(waitFor([] { return run({"xdotool", "get_desktop"}) == 0; }, std::chrono::seconds(20)));
  }
  ASSERT_TRUE(waitFor([&] { return run({"xdotool", "windowfocus", "--sync", window}) == 0; },
                      std::chrono::seconds(20)));
  auto becomes = [&](const char* size, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return waitFor([&] { return windowGeometry(window) == size; }, limit);
  };
  // A click is a tap only when its release reaches a frame within 250 ms of
  // its press; on a loaded machine two frames can take longer, so input
  // that changed nothing is given again.
  auto giveUntil = [&](const std::vector<std::string>& input, const char* size) {
    for (i32 attempt = 0; attempt < 5; attempt += 1) {
      if (run(input) != 0) return false;
      if (becomes(size, std::chrono::seconds(5))) return true;
    }
    return false;
  };
  auto click = [&](const char* x, const char* y) {
    return std::vector<std::string>{"xdotool", "mousemove", "--window", window, x, y, "click", "1"};
  };
  // Input once the frames run (the debug report is written by them).
  ASSERT_TRUE(waitFor([&] { return fileExists(home.appFolder + "/Debug/DebugReport.txt"); },
                      std::chrono::seconds(60)));
  EXPECT_TRUE(becomes("1280x720")) << windowGeometry(window);
  EXPECT_TRUE(giveUntil({"xdotool", "key", "F11"}, "1920x1080")) << windowGeometry(window);
  // The corner button in the bottom-left corner of the full screen, and in
  // the bottom-left corner of the window.
  EXPECT_TRUE(giveUntil(click("30", "1050"), "1280x720")) << windowGeometry(window);
  EXPECT_TRUE(giveUntil(click("30", "690"), "1920x1080")) << windowGeometry(window);
  EXPECT_TRUE(giveUntil({"xdotool", "key", "Escape"}, "1280x720")) << windowGeometry(window);
  program.stop(std::chrono::seconds(20));
}

}  // namespace

TEST(Program, FullScreenOnAnXServerWithAWindowManager) { switchFullScreenByKeyAndCornerButton(true); }

TEST(Program, FullScreenOnAnXServerAlone) { switchFullScreenByKeyAndCornerButton(false); }
