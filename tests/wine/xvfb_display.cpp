#include "wine/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "wine/process.h"

namespace kavu::winetest {
namespace {

constexpr auto kStartTime = std::chrono::seconds(20);

// Xvfb writes the display number it chose to descriptor 3 (-displayfd) once it accepts clients.
std::string readDisplayNumber(int fd) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd wanted{fd, POLLIN, 0};
    int ready = poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[32];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

bool XvfbDisplay::available() {
  return onPath("Xvfb");
}

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("XvfbDisplay: pipe2 failed");
  try {
    pid_ = spawn({{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                  environmentWith({}, {}),
                  {-1, -1, -1, fds[1]},
                  true});
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  std::string number = readDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty()) {
    endProcess(pid_, true, SIGKILL, std::chrono::seconds(5));
    throw std::runtime_error("XvfbDisplay: Xvfb did not start");
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  endProcess(pid_, true, SIGTERM, std::chrono::seconds(5));
}

}  // namespace kavu::winetest
