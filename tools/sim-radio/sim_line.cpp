/*
 * Opens the line the simulator speaks on, names it with a symlink and turns signals into readable
 * events. openPty and openDevice both yield a raw, non-blocking Line, whose path goes to
 * pointLinkAt and later to removeLinkIfOurs. When line setup fails, the error argument gets a
 * message built by lastError while errno still belongs to the failed call.
 */
#include "sim_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kavu::sim {
namespace {

// Terminal speeds and their baud rates, both ways.
constexpr std::pair<speed_t, std::uint32_t> kSpeeds[] = {
    {B300, 300},     {B600, 600},       {B1200, 1200},    {B2400, 2400},
    {B4800, 4800},   {B9600, 9600},     {B19200, 19200},  {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};

// Raw: every byte passes unchanged, nothing is echoed by the terminal layer.
bool makeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::optional<speed_t> speedFor(unsigned long long baud) {
  for (const auto& [speed, rate] : kSpeeds) {
    if (rate == baud) return speed;
  }
  return std::nullopt;
}

std::uint32_t baudOf(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return 0;
  const speed_t speed = cfgetospeed(&settings);
  for (const auto& [known, rate] : kSpeeds) {
    if (known == speed) return rate;
  }
  return 0;
}

std::string lastError() {
  return std::strerror(errno);
}

std::optional<Line> openPty(std::string& error) {
  Line line;
  line.fd = Fd(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  char name[128];
  if (!line.fd.valid() || grantpt(line.fd.get()) != 0 || unlockpt(line.fd.get()) != 0 ||
      ptsname_r(line.fd.get(), name, sizeof name) != 0) {
    error = "cannot create a pty: " + lastError();
    return std::nullopt;
  }
  line.path = name;
  // Raw mode is set before the path is handed out, so what a client sends early is neither echoed
  // nor held back until a newline.
  line.heldSlave = Fd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!line.heldSlave.valid() || !makeRaw(line.heldSlave.get())) {
    error = "cannot set up " + line.path + ": " + lastError();
    return std::nullopt;
  }
  return line;
}

std::optional<Line> openDevice(const std::string& path, std::string& error) {
  Line line;
  line.path = path;
  line.fd = Fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!line.fd.valid() || !makeRaw(line.fd.get())) {
    error = "cannot open " + path + ": " + lastError();
    return std::nullopt;
  }
  return line;
}

bool pointLinkAt(const std::string& link, const std::string& target, std::string& error) {
  struct stat existing {};
  // lstat looks at the link itself, so one whose target is gone still counts as a symlink; an
  // absent path passes too.
  if (lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = link + " exists and is not a symlink";
    return false;
  }
  // It sits beside the link because rename works only within one filesystem; the process id keeps
  // two running simulators apart.
  const std::string temporary = link + ".sim-radio-" + std::to_string(getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
      ::rename(temporary.c_str(), link.c_str()) != 0) {
    // Built before the unlink, which could overwrite errno.
    error = "cannot link " + link + " to " + target + ": " + lastError();
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void removeLinkIfOurs(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink adds no terminating zero, so its length bounds the text. A link since pointed
  // elsewhere stays.
  if (length >= 0 && std::string_view(buffer, static_cast<std::size_t>(length)) == target) {
    ::unlink(link.c_str());
  }
}

Fd blockAndWatchSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, signal);
  // Blocking comes first: an unblocked SIGTERM would end the process by its default action instead
  // of waiting to be read.
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return Fd();
  return Fd(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
}

std::optional<int> takeSignal(int signalFd) {
  // Takes one signal per call; with none pending the non-blocking read fails and the result is
  // empty.
  signalfd_siginfo info{};
  if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
    return std::nullopt;
  }
  return static_cast<int>(info.ssi_signo);
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

}  // namespace kavu::sim
