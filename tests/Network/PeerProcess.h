#pragma once
// Real peers for the network tests: python3 scripts and daemons started on
// loopback, each on its own random high port, stopped by their process id.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>
#include "TestSupport.h"

// The system's python3 starts in a tenth of the time of a version shim.
inline const char* pythonProgram() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Runs a python3 script with input on stdin and answers its output lines.
inline std::vector<std::string> runPythonLines(const std::string& script, const std::string& input) {
  char scriptPath[] = "/tmp/sorvane-net-XXXXXX";
  int fd = mkstemp(scriptPath);
  if (fd < 0) return {};
  if (write(fd, script.data(), script.size()) != (ssize_t)script.size()) return {};
  close(fd);
  char inputPath[] = "/tmp/sorvane-net-XXXXXX";
  fd = mkstemp(inputPath);
  if (write(fd, input.data(), input.size()) != (ssize_t)input.size()) return {};
  close(fd);
  std::string command = std::string(pythonProgram()) + " " + scriptPath + " < " + inputPath;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  char line[4096];
  while (pipe && fgets(line, sizeof line, pipe)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines.push_back(s);
  }
  if (pipe) pclose(pipe);
  unlink(scriptPath);
  unlink(inputPath);
  return lines;
}

// A whole file's bytes; empty when it cannot be read.

// A port in 20000..59999 chosen at random so parallel tests rarely meet.
inline unsigned short randomHighPort() {
  unsigned value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) value = (unsigned)getpid() * 7919u;
  return (unsigned short)(20000 + value % 40000);
}

// A child process (python3 script or daemon) stopped when this goes away.
struct PeerProcess {
  pid_t pid = -1;
  std::string scriptPath;

  bool startPython(const std::string& script, const std::vector<std::string>& arguments) {
    char path[] = "/tmp/sorvane-peer-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    bool ok = write(fd, script.data(), script.size()) == (ssize_t)script.size();
    close(fd);
    scriptPath = path;
    if (!ok) return false;
    std::vector<std::string> all = {pythonProgram(), "-u", scriptPath};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return start(all);
  }

  bool start(const std::vector<std::string>& arguments) {
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : arguments) argv.push_back((char*)a.c_str());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return true;
  }

  bool running() {
    if (pid <= 0) return false;
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    if (!scriptPath.empty()) unlink(scriptPath.c_str());
    scriptPath.clear();
  }
  ~PeerProcess() { stop(); }
};

// Starts a python3 peer that writes its bound port into the file given as its
// first argument once it is ready; answers that port, or 0.
inline int startPythonPeer(PeerProcess* peer, const std::string& script, std::vector<std::string> arguments = {}) {
  char path[] = "/tmp/sorvane-ready-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  close(fd);
  unlink(path);
  arguments.insert(arguments.begin(), path);
  if (!peer->startPython(script, arguments)) return 0;
  for (int i = 0; i < 1000; i++) {  // up to 10 s under sanitizers
    FILE* f = fopen(path, "r");
    if (f) {
      int port = 0;
      int got = fscanf(f, "%d", &port);
      fclose(f);
      if (got == 1 && port > 0) {
        unlink(path);
        return port;
      }
    }
    if (!peer->running()) return 0;
    usleep(10000);
  }
  return 0;
}

// The python side of startPythonPeer: publish(port) after binding.
inline const char* PythonPeerPrelude =
    "import sys, os, socket, time, struct\n"
    "def publish(port):\n"
    "    tmp = sys.argv[1] + '.tmp'\n"
    "    with open(tmp, 'w') as f: f.write(str(port))\n"
    "    os.rename(tmp, sys.argv[1])\n";
