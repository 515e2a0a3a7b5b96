#pragma once
// The built program started as the user starts it (the test's environment,
// so its temporary home), stopped with SIGTERM as closing its window stops
// it; and waiting for a state with a deadline.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

extern char** environ;

struct RunningProgram {
  pid_t pid = -1;
  bool start() {
    std::string path = std::string(SORVANE_BINARY_DIR) + "/SorvaneFlight";
    char* arguments[] = {path.data(), nullptr};
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, arguments, environ) == 0;
  }
  // Standard output into a file.
  bool startWithOutputTo(const std::string& outputTo) {
    std::string path = std::string(SORVANE_BINARY_DIR) + "/SorvaneFlight";
    char* arguments[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool started = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }
  // Standard error into a file, and, when this test runs as root (for whom
  // file permissions do not hold), the program as the user "nobody".
  bool startUnprivileged(const std::string& errorsTo) {
    std::string path = std::string(SORVANE_BINARY_DIR) + "/SorvaneFlight";
    char* arguments[] = {path.data(), nullptr};
    int errors = open(errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors < 0) return false;
    bool root = geteuid() == 0;
    pid = fork();
    if (pid == 0) {
      if (dup2(errors, STDERR_FILENO) < 0) _exit(126);
      if (root && (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0)) _exit(126);
      execve(path.c_str(), arguments, environ);
      _exit(127);
    }
    close(errors);
    return pid > 0;
  }
  // Under a file size limit (RLIMIT_FSIZE, what `ulimit -f` sets), standard
  // error into a pipe: answers the pipe's read end, -1 when it could not start.
  int startWithFileSizeLimit(rlim_t bytes) {
    std::string path = std::string(SORVANE_BINARY_DIR) + "/SorvaneFlight";
    char* arguments[] = {path.data(), nullptr};
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return -1;
    pid = fork();
    if (pid == 0) {
      rlimit limit = {bytes, bytes};
      if (dup2(errors[1], STDERR_FILENO) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      execve(path.c_str(), arguments, environ);
      _exit(127);
    }
    close(errors[1]);
    if (pid > 0) return errors[0];
    close(errors[0]);
    return -1;
  }
  // Standard output into a pipe: answers the pipe's read end, -1 when it
  // could not start.
  int startWithOutput() {
    std::string path = std::string(SORVANE_BINARY_DIR) + "/SorvaneFlight";
    char* arguments[] = {path.data(), nullptr};
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return -1;
    pid = fork();
    if (pid == 0) {
      if (dup2(output[1], STDOUT_FILENO) < 0) _exit(126);
      execve(path.c_str(), arguments, environ);
      _exit(127);
    }
    close(output[1]);
    if (pid > 0) return output[0];
    close(output[0]);
    return -1;
  }
  // Whether the program has ended (it is then reaped; status as stop gives it).
  bool ended(int* status) {
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, WNOHANG) != pid) return false;
    pid = -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }
  static const uid_t NobodyId = 65534;
  // SIGTERM reaches the window as a close; the program then shuts down in
  // order. The exit status, or -1 when it did not end in time.
  int stop(std::chrono::seconds limit) {
    if (pid < 0) return -1;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
  }
  ~RunningProgram() { stop(std::chrono::seconds(5)); }
};

// Hands a folder tree to the user the program runs as (see startUnprivileged).
inline void giveToProgramUser(const std::string& folder) {
  if (geteuid() != 0) return;
  ASSERT_EQ(chown(folder.c_str(), RunningProgram::NobodyId, RunningProgram::NobodyId), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(entry.path().c_str(), RunningProgram::NobodyId, RunningProgram::NobodyId), 0);
  }
}

// How long an orderly shut-down after SIGTERM may take. Under the sanitizers
// on a loaded machine, with the leak check over the heap at exit, it has
// taken over 20 s.
inline const std::chrono::seconds ExitLimit(90);

inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}
