#pragma once
// Hamlib's rigctld as the other rig-control tool that kavu is measured against: an IC-7300 profile
// on the radio's line, driven over loopback TCP the way its clients drive it. It is only run here,
// never linked.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavu::bench {

class Rigctld {
 public:
  [[nodiscard]] static bool available();

  // Starts rigctld for an IC-7300 with CI-V address `address` on `device` and connects to it;
  // throws std::runtime_error when it does not come up.
  Rigctld(const std::filesystem::path& device, int address, const std::filesystem::path& log);
  ~Rigctld();
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  // One command line (the newline is added); false when the connection is gone.
  [[nodiscard]] bool send(std::string_view command);
  [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds within);

 private:
  pid_t pid_ = -1;
  int socket_ = -1;
  std::string pending_;
};

}  // namespace kavu::bench
