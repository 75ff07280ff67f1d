#include "wine/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kavu::winetest {
namespace {

// Where the child parks its inherited descriptors before it moves them to 0, 1, 2, ..., so that
// no move overwrites a descriptor still to be moved.
constexpr int kParkingDescriptor = 512;

std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string candidate = directories.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Only async-signal-safe calls: the parent may have other threads.
[[noreturn]] void becomeChild(const SpawnRequest& request, const std::vector<int>& parked,
                              const char* program, char* const* argv, char* const* envp) {
  if (request.ownProcessGroup) setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (std::size_t i = 0; i < parked.size(); ++i) {
    if (dup2(parked[i], static_cast<int>(i)) < 0) _exit(126);
  }
  close_range(static_cast<unsigned>(parked.size()), ~0U, 0);
  execve(program, argv, envp);
  _exit(127);
}

}  // namespace

pid_t spawn(const SpawnRequest& request) {
  if (request.argv.empty()) throw std::runtime_error("spawn: no program");
  std::string program = resolve(request.argv[0]);
  if (program.empty()) throw std::runtime_error("spawn: " + request.argv[0] + " not found");
  std::vector<char*> argv = pointersTo(request.argv);
  std::vector<char*> envp = pointersTo(request.environment);

  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) throw std::runtime_error("spawn: cannot open /dev/null");
  std::vector<int> parked;
  for (std::size_t i = 0; i < request.descriptors.size(); ++i) {
    int source = request.descriptors[i] < 0 ? devNull : request.descriptors[i];
    int copy = fcntl(source, F_DUPFD_CLOEXEC, kParkingDescriptor);
    if (copy < 0) {
      for (int fd : parked) close(fd);
      close(devNull);
      throw std::runtime_error("spawn: cannot copy a descriptor");
    }
    parked.push_back(copy);
  }
  pid_t child = fork();
  if (child == 0) becomeChild(request, parked, program.c_str(), argv.data(), envp.data());
  for (int fd : parked) close(fd);
  close(devNull);
  if (child < 0) throw std::runtime_error("spawn: fork failed: " + std::string(strerror(errno)));
  if (request.ownProcessGroup) setpgid(child, child);  // no race with a kill right after
  return child;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& removed,
                                         const std::vector<std::string>& added) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    std::string name = nameOf(text);
    bool drop = false;
    for (const std::string& r : removed) drop = drop || name == r;
    for (const std::string& a : added) drop = drop || name == nameOf(a);
    if (!drop) result.push_back(text);
  }
  result.insert(result.end(), added.begin(), added.end());
  return result;
}

std::optional<int> waitForExit(pid_t child, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;  // not our child any more
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool hasEnded(pid_t child, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
      return true;
    if (info.si_pid == child) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void endProcess(pid_t child, bool wholeGroup, int signal, std::chrono::milliseconds grace) {
  if (child <= 0) return;
  pid_t target = wholeGroup ? -child : child;
  kill(target, signal);
  if (!hasEnded(child, grace)) kill(target, SIGKILL);
  if (wholeGroup) kill(target, SIGKILL);  // whatever the child left behind in its group
  [[maybe_unused]] auto status = waitForExit(child, std::chrono::seconds(10));
}

std::optional<int> runToEnd(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            std::chrono::milliseconds within) {
  pid_t child = 0;
  try {
    child = spawn({argv, environment, {-1, -1, -1}, true});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<int> status = waitForExit(child, within);
  if (!status) endProcess(child, true, SIGKILL, std::chrono::seconds(1));
  return status;
}

bool onPath(const std::string& name) {
  return !resolve(name).empty();
}

pid_t holdAsControllingTerminal(const std::string& device) {
  // The holder says when the terminal is its own: until then a session leader without a terminal
  // that opens it (the wineserver) would take it instead.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
  }
  const pid_t child = fork();
  if (child < 0) {
    close(ready[0]);
    close(ready[1]);
    throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  }
  if (child != 0) {
    close(ready[1]);
    pollfd answer{ready[0], POLLIN, 0};
    char taken = 0;
    const bool held = poll(&answer, 1, 10000) == 1 && ::read(ready[0], &taken, 1) == 1;
    close(ready[0]);
    if (!held) {
      endProcess(child, false, SIGKILL, std::chrono::seconds(5));
      throw std::runtime_error("cannot take " + device + " as a controlling terminal");
    }
    return child;
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGHUP, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setsid();
  // Nothing of the caller's stays open here: a test runner would wait for its pipes.
  const int terminal = open(device.c_str(), O_RDWR | O_NOCTTY);
  const int nothing = open("/dev/null", O_RDWR);
  if (terminal < 0 || nothing < 0 || dup2(terminal, 0) < 0) _exit(1);
  dup2(nothing, 1);
  dup2(nothing, 2);
  if (dup2(ready[1], 3) < 0) _exit(1);
  close_range(4, ~0U, 0);
  if (ioctl(0, TIOCSCTTY, 0) != 0) _exit(1);
  if (::write(3, "k", 1) != 1) _exit(1);
  close(3);
  for (;;) pause();
}

}  // namespace kavu::winetest
