#pragma once
// The node-mavlink peers of the drone-link tests (tests/peers/*.js): a node
// process started with the packages the build installed, fed JSON commands on
// its standard input; its JSON event lines are collected by a reader thread,
// so neither side can block the other on a full pipe. Stopped by its process
// id when the record goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Network/CryptoTestSupport.h"  // Json, JsonParser, fromHex, toHex, TestRandom

inline std::string nodePeerScript(const std::string& name) {
  return std::string(SORVANE_SOURCE_DIR) + "/tests/peers/" + name;
}

struct NodePeer {
  pid_t pid = -1;
  int toPeer = -1;
  int fromPeer = -1;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Json> events;
  std::map<std::string, size_t> counts;  // events by kind
  std::vector<std::string> badLines;
  bool ended = false;

  // node <script> <arguments...>, with NODE_PATH at the installed packages.
  bool start(const std::string& script, const std::vector<std::string>& arguments) {
    // Room for a long run of events: growing the vector would copy them all.
    events.reserve(1 << 15);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> all = {"node", nodePeerScript(script)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      setenv("NODE_PATH", SORVANE_NODE_PEERS_DIR "/node_modules", 1);
      std::vector<char*> argv;
      for (const std::string& a : all) argv.push_back((char*)a.c_str());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toPeer = in[1];
    fromPeer = out[0];
    reader = std::thread([this] { readLines(); });
    return true;
  }

  void readLines() {
    std::string partial;
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fromPeer, buffer, sizeof buffer);
      if (n <= 0) break;
      partial.append(buffer, (size_t)n);
      size_t end;
      while ((end = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        std::lock_guard<std::mutex> lock(mutex);
        try {
          events.push_back(JsonParser(line).parse());
          if (events.back().has("event")) counts[events.back()["event"].str()] += 1;
        } catch (const std::exception&) {
          badLines.push_back(line);
        }
        changed.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }

  void command(const std::string& json) {
    std::string line = json + "\n";
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = write(toPeer, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += (size_t)n;
    }
  }

  // The first event of the kind at or after the cursor, which moves past it;
  // nothing when none arrives within the time.
  std::optional<Json> next(const std::string& kind, size_t* cursor, double seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      for (; *cursor < events.size(); ++*cursor) {
        const Json& e = events[*cursor];
        if (e.has("event") && e["event"].str() == kind) return events[(*cursor)++];
      }
      if (ended) return std::nullopt;
      if (changed.wait_until(lock, deadline) == std::cv_status::timeout && *cursor >= events.size()) {
        return std::nullopt;
      }
    }
  }

  // How many events of the kind arrived so far.
  size_t countOf(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
  }

  // Calls visit on every event of the kind received so far, without copies.
  void forEach(const std::string& kind, const std::function<void(const Json&)>& visit) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Json& e : events) {
      if (e.has("event") && e["event"].str() == kind) visit(e);
    }
  }

  // Every event of the kind received so far.
  std::vector<Json> all(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Json> found;
    for (const Json& e : events) {
      if (e.has("event") && e["event"].str() == kind) found.push_back(e);
    }
    return found;
  }

  void stop() {
    if (toPeer >= 0) close(toPeer);
    toPeer = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    if (reader.joinable()) reader.join();
    if (fromPeer >= 0) close(fromPeer);
    fromPeer = -1;
  }
  ~NodePeer() { stop(); }
};

// Starts tests/peers/mavlink-peer.js in a mode (--udp, --tcp-listen, or
// --tcp-connect with a port); answers the port it bound, or 0.
inline int startMavlinkPeer(NodePeer* peer, const std::vector<std::string>& arguments, size_t* cursor) {
  if (!peer->start("mavlink-peer.js", arguments)) return 0;
  std::optional<Json> ready = peer->next("ready", cursor);
  return ready ? (int)(*ready)["port"].integer() : 0;
}
