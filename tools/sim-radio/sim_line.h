#pragma once
// The simulated radio's side of the serial line on Linux: the pty or device, the terminal speed
// the other end has set, the link that names the port, and the signals the program obeys.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace kavu::sim {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

[[nodiscard]] std::string lastError();

// The simulated radio's end of the serial line: a pty master (the slave is the port the program
// under test opens) or an existing device.
struct Line {
  Fd fd;
  // A pty slave that stays open while no client has it open, so that reading the master waits for
  // data instead of failing, and what is sent before the client opens the port is kept for it.
  Fd heldSlave;
  std::string path;
};

[[nodiscard]] std::optional<Line> openPty(std::string& error);
[[nodiscard]] std::optional<Line> openDevice(const std::string& path, std::string& error);

// The terminal speed of a baud rate, if there is one.
[[nodiscard]] std::optional<speed_t> speedFor(unsigned long long baud);
// The line's baud rate as its terminal settings say, 0 when they cannot be read or are odd.
[[nodiscard]] std::uint32_t baudOf(int fd);

// The link is replaced in one step (a new symlink renamed over it), so a client never finds it
// half made. Only a symlink is ever replaced: anything else at the path is someone's file.
[[nodiscard]] bool pointLinkAt(const std::string& link, const std::string& target,
                               std::string& error);
void removeLinkIfOurs(const std::string& link, const std::string& target);

// SIGINT, SIGTERM and SIGHUP end the program, SIGUSR1 replugs; all arrive through one descriptor
// that the main loop polls, so no handler and no global flag are needed.
[[nodiscard]] Fd blockAndWatchSignals();
[[nodiscard]] std::optional<int> takeSignal(int signalFd);
[[nodiscard]] const char* signalName(int signal);

}  // namespace kavu::sim
