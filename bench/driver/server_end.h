#pragma once
// The rig server's end of kavu's link, played by the driver: a TCP listener on loopback that
// speaks as much of rigctld's protocol as kavu uses (`\chk_vfo` answered 0, `T n` answered
// "RPRT 0"). A thread of its own reads as soon as anything arrives, so that each PTT command
// carries the moment the server had it. It can stop listening and start again on the same port,
// as a server that goes away and comes back.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/common_clock.h"

namespace kavu::bench {

struct Command {
  Nanoseconds at = 0;
  bool transmit = false;
};

class ServerEnd {
 public:
  // Throws std::runtime_error when it cannot listen.
  ServerEnd();
  ~ServerEnd();
  ServerEnd(const ServerEnd&) = delete;
  ServerEnd& operator=(const ServerEnd&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::size_t commandCount() const;
  // PTT command number `index` (from 0 since the start), once it has come.
  [[nodiscard]] std::optional<Command> waitForCommand(std::size_t index,
                                                      std::chrono::milliseconds within);
  // When the last connection was accepted, once one has been after `since`.
  [[nodiscard]] std::optional<Nanoseconds> waitForConnection(Nanoseconds since,
                                                             std::chrono::milliseconds within);
  // Goes away (the listener and the connection closed) or comes back on the same port; back
  // gives the moment it listens again.
  void goAway();
  [[nodiscard]] Nanoseconds comeBack();

 private:
  void listen();
  void serve();

  std::uint16_t port_ = 0;
  std::atomic<int> listener_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> away_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Command> commands_;
  Nanoseconds accepted_ = 0;
  std::thread thread_;
};

}  // namespace kavu::bench
