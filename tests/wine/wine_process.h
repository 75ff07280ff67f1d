#pragma once
// A Windows program running under Wine in the project's prefix, with pipes to its stdin and
// stdout. It runs in a process group of its own; destroying the object closes its stdin, gives it
// a moment to end and then kills the group.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavu::winetest {

class WineProcess {
 public:
  struct Options {
    // The X display for programs with windows; without one DISPLAY is unset.
    std::optional<std::string> display;
    // Where Wine's own messages (stderr) go. Never a pipe of the test: the wineserver that the
    // program may start inherits it and would keep it open after the test has ended.
    std::filesystem::path log = "/dev/null";
    std::vector<std::string> extraEnvironment;  // NAME=value
    // The Wine loader to run the program with instead of `wine` (a benchmark starts the 64-bit
    // one, so that the program is the process it started).
    std::optional<std::filesystem::path> loader;
  };

  // Starts `program` (a Windows .exe) with `wine` or the loader given, in the environment
  // scripts/wine-env.sh defines (no shell in between: wineEnvironment()); the caller's entries
  // win. Throws std::runtime_error when it cannot be started or the prefix cannot be set up.
  WineProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
              Options options);
  explicit WineProcess(const std::filesystem::path& program)
      : WineProcess(program, {}, Options{}) {}
  ~WineProcess();
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;

  // Writes one line (a newline is added); false once the program's stdin is closed.
  [[nodiscard]] bool writeLine(std::string_view line);
  // The next line of its stdout without the line end, or nullopt if none came in time.
  [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds within);
  // writeLine, then readLine.
  [[nodiscard]] std::optional<std::string> ask(
      std::string_view line, std::chrono::milliseconds within = std::chrono::seconds(20));

  void closeInput();
  // The exit status if the program ended within the time.
  [[nodiscard]] std::optional<int> waitForExit(std::chrono::milliseconds within);

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;  // set once the program has been reaped
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace kavu::winetest
