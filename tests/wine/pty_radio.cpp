#include "wine/pty_radio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "wine/process.h"
#include "wine/wine_paths.h"

namespace kavu::winetest {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWith(const std::string& what) {
  throw std::runtime_error("PtyRadio: " + what + ": " + std::strerror(errno));
}

fs::path portsDir() {
  return winePrefix() / "kavu-ports";
}

fs::path portLink(int port) {
  return portsDir() / ("com" + std::to_string(port));
}

// Replaces `link` by a symbolic link to `target` in one step, so that a program opening it never
// sees it missing.
void pointLink(const fs::path& link, const fs::path& target) {
  fs::path temporary = link;
  temporary += ".new" + std::to_string(getpid());
  std::error_code ignored;
  fs::remove(temporary, ignored);
  fs::create_symlink(target, temporary);
  fs::rename(temporary, link);
}

class FileLock {
 public:
  explicit FileLock(const fs::path& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) failWith("cannot lock " + path.string());
  }
  ~FileLock() { close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Maps COMn to <prefix>/kavu-ports/comN for the ports first to last, once per prefix (a marker
// file says so), with the user's own mapper: one Wine program for all of them. The links behind
// these paths come and go with the radios; while no radio has a port it leads nowhere, COM1 to
// COM4 included, which kavu's window lists: never to a serial port of this machine, to which Wine
// would otherwise give the number.
void mapPorts(int first, int last) {
  FileLock lock(portsDir() / "registry.lock");
  const std::string range =
      first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
  fs::path done = portsDir() / ("mapped-" + range);
  if (fs::exists(done)) return;
  std::vector<std::string> command{"bash", (sourceDir() / "scripts" / "wine-com-port.sh").string(),
                                   "--unplugged", "--prefix", winePrefix().string()};
  for (int port = first; port <= last; ++port) {
    command.push_back("COM" + std::to_string(port));
    command.push_back(portLink(port).string());
  }
  auto status = runToEnd(command, wineEnvironment({"DISPLAY"}), std::chrono::minutes(2));
  if (status != 0) {
    errno = EIO;
    failWith("scripts/wine-com-port.sh could not map COM" + std::to_string(first) +
             (first == last ? "" : " to COM" + std::to_string(last)) + " in " +
             winePrefix().string());
  }
  std::ofstream(done) << "ok\n";
}

// Every port a radio takes by itself, and those a test names below them; a port a test names
// beyond them (a stored COM100, say) is mapped on its own when a radio first asks for it.
void mapPortsFor(int comPort) {
  mapPorts(PtyRadio::kFirstListedPort, PtyRadio::kLastPort);
  if (comPort > PtyRadio::kLastPort) mapPorts(comPort, comPort);
}

int takePort(int port, int& lockFd) {
  fs::path path = portsDir() / ("com" + std::to_string(port) + ".lock");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) failWith("cannot lock " + path.string());
  lockFd = fd;
  return port;
}

int takeFreePort(int& lockFd) {
  for (int port = PtyRadio::kFirstPort; port <= PtyRadio::kLastPort; ++port) {
    fs::path path = portsDir() / ("com" + std::to_string(port) + ".lock");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) failWith("cannot create " + path.string());
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lockFd = fd;
      return port;
    }
    close(fd);
  }
  errno = EBUSY;
  failWith("every COM port from " + std::to_string(PtyRadio::kFirstPort) + " to " +
           std::to_string(PtyRadio::kLastPort) + " is taken");
}

}  // namespace

PtyRadio::PtyRadio() : PtyRadio(0) {}

PtyRadio::PtyRadio(int comPort) {
  try {
    mapComPort(comPort);
    plug();
  } catch (...) {
    unplug();
    if (portLock_ >= 0) close(portLock_);
    throw;
  }
}

PtyRadio::~PtyRadio() {
  unplug();
  if (portLock_ >= 0) close(portLock_);
}

void PtyRadio::mapComPort(int comPort) {
  if (!prepareWinePrefix()) {
    errno = ENOENT;
    failWith("cannot create the Wine prefix " + winePrefix().string());
  }
  fs::create_directories(portsDir());
  mapPortsFor(comPort);
  port_ = comPort > 0 ? takePort(comPort, portLock_) : takeFreePort(portLock_);
  link_ = portLink(port_);
}

void PtyRadio::plug() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) failWith("posix_openpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) failWith("ptsname_r");
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) failWith(std::string("cannot open ") + name);
  termios raw{};
  if (tcgetattr(slave_, &raw) != 0) failWith("tcgetattr");
  cfmakeraw(&raw);
  if (tcsetattr(slave_, TCSANOW, &raw) != 0) failWith("tcsetattr");
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) failWith("O_NONBLOCK");
  terminalHolder_ = holdAsControllingTerminal(name);
  pointLink(link_, name);
}

// The holder goes last: while the line can still be opened, a terminal without its holder would
// become the controlling terminal of the next session leader that opens it (the wineserver), and
// the hang-up below would send that one SIGHUP.
void PtyRadio::unplug() {
  std::error_code ignored;
  if (!link_.empty()) fs::remove(link_, ignored);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  endProcess(terminalHolder_, false, SIGKILL, std::chrono::seconds(5));
  terminalHolder_ = -1;
}

void PtyRadio::replug() {
  unplug();
  plug();
}

Bytes PtyRadio::read(std::size_t count, std::chrono::milliseconds within) {
  Bytes got;
  auto deadline = std::chrono::steady_clock::now() + within;
  while (got.size() < count && master_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wanted{master_, POLLIN, 0};
    if (poll(&wanted, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[4096];
    std::size_t room = std::min(sizeof buffer, count - got.size());
    ssize_t n = ::read(master_, buffer, room);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  return got;
}

Bytes PtyRadio::readThrough(const Bytes& tail, std::chrono::milliseconds within) {
  Bytes got;
  auto deadline = std::chrono::steady_clock::now() + within;
  auto endsWithTail = [&] {
    return got.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), got.rbegin());
  };
  while (!endsWithTail()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    Bytes more = read(1, left);
    got.insert(got.end(), more.begin(), more.end());
  }
  return got;
}

Bytes PtyRadio::readSome(std::size_t limit, std::chrono::milliseconds within) {
  Bytes got(limit);
  pollfd wanted{master_, POLLIN, 0};
  if (master_ < 0 || limit == 0 || poll(&wanted, 1, static_cast<int>(within.count())) <= 0) {
    return {};
  }
  ssize_t n = ::read(master_, got.data(), got.size());
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return got;
}

void PtyRadio::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    pollfd wanted{master_, POLLOUT, 0};
    if (poll(&wanted, 1, 10'000) <= 0) {
      errno = ETIMEDOUT;
      failWith("the program does not read from the line");
    }
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno != EAGAIN && errno != EINTR) failWith("write");
    if (n > 0) bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

std::size_t PtyRadio::unreadByProgram() const {
  int waiting = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}

LineState PtyRadio::lineState() const {
  termios line{};
  if (tcgetattr(slave_, &line) != 0) failWith("tcgetattr");
  LineState state;
  state.speed = cfgetospeed(&line);
  state.twoStopBits = (line.c_cflag & CSTOPB) != 0;
  state.hardwareFlowControl = (line.c_cflag & CRTSCTS) != 0;
  state.softwareFlowControl = (line.c_iflag & (IXON | IXOFF)) != 0;
  return state;
}

}  // namespace kavu::winetest
