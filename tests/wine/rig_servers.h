#pragma once
// Rig servers for the Wine suites: real rigctld processes (Hamlib's dummy rig, and a second
// rigctld in front of it as a network hop), a flrig under Xvfb on a simulated radio, and the
// misbehaving servers no real one is (one that never answers, one that floods), each on a free
// port of this computer's loopback.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavu::winetest {

// A TCP port on 127.0.0.1 that nothing listens on just now.
[[nodiscard]] std::uint16_t freeLoopbackPort();

// Sends one line to a server on 127.0.0.1 and gives the first line it answers, or nullopt.
[[nodiscard]] std::optional<std::string> askLine(std::uint16_t port, const std::string& line);

// A rigctld on 127.0.0.1. `arguments` come after the port's; it can be stopped (killed, as a
// crash or a closed program ends it) and started again on the same port.
class Rigctld {
 public:
  explicit Rigctld(std::vector<std::string> arguments, std::uint16_t port = freeLoopbackPort());
  ~Rigctld() { kill(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  // Starts it and waits until it takes connections; false if it did not in time.
  [[nodiscard]] bool start();
  void kill();
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The rig's PTT as rigctld reads it ("0", "1"), or nullopt.
  [[nodiscard]] std::optional<std::string> ptt() const;

 private:
  std::vector<std::string> arguments_;
  std::uint16_t port_;
  bool wantsVfo_;  // started with --vfo: every command names the VFO
  pid_t pid_ = -1;
};

// flrig on a private X display, driving a simulated IC-7300 (sim-radio on a pseudo-terminal) with
// PTT by CAT. flrig 1.4 serves XML-RPC on port 12345 of every address whatever its preferences
// say, and only one can hold it: the tests that start one share a lock.
class Flrig {
 public:
  static constexpr std::uint16_t kPort = 12345;
  // Starts sim-radio (`simRadio`, the program) and writes flrig's preferences in `folder`.
  Flrig(const std::filesystem::path& simRadio, const std::filesystem::path& folder);
  ~Flrig();
  Flrig(const Flrig&) = delete;
  Flrig& operator=(const Flrig&) = delete;

  // Starts flrig and waits until it serves XML-RPC; false if it did not in time.
  [[nodiscard]] bool start(const std::string& display);
  void kill();
  // The radio's transmit state from the last transmit command the simulated radio heard:
  // "on", "off", or "" before any.
  [[nodiscard]] std::string radioTransmit() const;

 private:
  // flrig listens on its fixed port whatever it is told, so two test runs on one machine (two
  // checkouts, say) would key each other's radios: the port is held machine-wide, by a lock file
  // in the system's temporary folder, for as long as this object lives.
  int portLock_ = -1;
  std::filesystem::path folder_;
  pid_t radio_ = -1;
  pid_t flrig_ = -1;
};

// A server of our own that misbehaves: accepts connections and then never sends anything, or
// sends an endless stream of bytes that are no protocol's.
class BadServer {
 public:
  enum class Kind { Silent, Flood };
  explicit BadServer(Kind kind);
  ~BadServer();
  BadServer(const BadServer&) = delete;
  BadServer& operator=(const BadServer&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  void serve();
  Kind kind_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kavu::winetest
