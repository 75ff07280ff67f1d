#pragma once
// Starting and ending Linux processes for the Wine harness.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavu::winetest {

struct SpawnRequest {
  std::vector<std::string> argv;         // argv[0] is looked up on PATH when it has no slash
  std::vector<std::string> environment;  // the whole environment, NAME=value
  // Descriptors of this process that become the child's 0, 1, 2, ... in this order; -1 is
  // /dev/null. Everything else is closed in the child.
  std::vector<int> descriptors;
  bool ownProcessGroup = true;  // so that the child and whatever it starts can be killed at once
};

// Starts the process; throws std::runtime_error when it cannot.
[[nodiscard]] pid_t spawn(const SpawnRequest& request);

// This process's environment with the given names removed and the given NAME=value entries added.
[[nodiscard]] std::vector<std::string> environmentWith(const std::vector<std::string>& removed,
                                                       const std::vector<std::string>& added);

// The exit status once the child has ended within the time, else nullopt (child left running).
[[nodiscard]] std::optional<int> waitForExit(pid_t child, std::chrono::milliseconds within);

// Whether the child has ended within the time, without reaping it: while it is a zombie its
// process group number cannot go to another process.
[[nodiscard]] bool hasEnded(pid_t child, std::chrono::milliseconds within);

// Ends the child's process group (or the child alone): the signal first, SIGKILL after the grace
// time; the child is reaped.
void endProcess(pid_t child, bool wholeGroup, int signal, std::chrono::milliseconds grace);

// Runs a command to its end with no input and output to /dev/null; its exit status, or nullopt
// when it could not be started or did not end in time (it is then killed).
[[nodiscard]] std::optional<int> runToEnd(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& environment,
                                          std::chrono::milliseconds within);

// Starts a process in a session of its own whose controlling terminal is the pseudo-terminal
// slave `device`, and that waits there until it gets SIGHUP (the line went away) or is killed.
// Without it, the first session leader without a terminal that opens the slave takes it as its
// controlling terminal: that is the wineserver, which then gets SIGHUP when the line goes away.
// Throws std::runtime_error when it cannot fork.
[[nodiscard]] pid_t holdAsControllingTerminal(const std::string& device);

// Whether an executable of that name is on PATH.
[[nodiscard]] bool onPath(const std::string& name);

}  // namespace kavu::winetest
