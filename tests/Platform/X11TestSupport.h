#pragma once
// A real X server for tests: Xvfb on a free display, with or without a small
// window manager, and xdotool's real input; programs run without a shell.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// A child that goes when the test process goes, whatever ends it, and keeps
// its output off the test's.
inline void becomeQuietChild() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
}

// Xvfb on the first free display, which it reports through -displayfd, with
// a small window manager that does full screen as desktops do.
struct VirtualDisplay {
  pid_t server = -1;
  pid_t windowManager = -1;
  std::string display;
  std::string savedDisplay, savedDriver;

  // The screen as Xvfb takes it, "width x height x depth".
  bool start(const char* screen = "1280x800x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    server = fork();
    if (server == 0) {
      becomeQuietChild();
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    ssize_t length = 0;
    for (ssize_t n; length < (ssize_t)sizeof number - 1 && (n = read(fds[0], number + length, 1)) > 0;) {
      if (number[length] == '\n') break;
      length += n;
    }
    close(fds[0]);
    number[length] = 0;
    if (length == 0) return false;
    display = std::string(":") + number;
    if (const char* d = getenv("DISPLAY")) savedDisplay = d;
    if (const char* v = getenv("SDL_VIDEODRIVER")) savedDriver = v;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
  }
  void startWindowManager() {
    windowManager = fork();
    if (windowManager == 0) {
      becomeQuietChild();
      execlp("evilwm", "evilwm", "-fn", "fixed", (char*)nullptr);  // the font built into Xvfb
      _exit(127);
    }
  }
  ~VirtualDisplay() {
    if (windowManager > 0) {
      kill(windowManager, SIGTERM);
      waitpid(windowManager, nullptr, 0);
    }
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    if (savedDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (savedDriver.empty()) unsetenv("SDL_VIDEODRIVER");
    else setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
  }
};

// Runs a program with its arguments (no shell); its output when asked.
inline int run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    dup2(fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    if (output) output->append(buffer, (size_t)n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program with its arguments (no shell) and returns at once.
inline pid_t launch(const std::vector<std::string>& arguments) {
  pid_t child = fork();
  if (child == 0) {
    becomeQuietChild();
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Whether a launched program has ended, with exit status 0.
inline bool endedWell(pid_t child, int* status) {
  if (*status == -1 && waitpid(child, status, WNOHANG) != child) return false;
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A window's size as the X server has it, "width x height" as xdotool writes it.
inline std::string windowGeometry(const std::string& window) {
  std::string out;
  run({"xdotool", "getwindowgeometry", window}, &out);
  size_t at = out.find("Geometry: ");
  return at == std::string::npos ? "" : out.substr(at + 10, out.find('\n', at) - at - 10);
}
