#pragma once
// One connection to a rig server as a state machine: it says what to send and reads what comes
// back, and never touches a socket, so the same code runs under every adapter and in the tests.
// What the server sends is read with a length cap and parsed; anything it does not expect makes
// the connection one that cannot be trusted (`Heard::fault`), and the adapter drops it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_choice.h"

namespace kavu::link {

// How long a server may take to answer a command, in milliseconds. rigctld answers a PTT command
// once the radio has (Hamlib waits up to a second per try for a slow radio); past this, the
// connection is taken as stuck.
inline constexpr std::int64_t kAnswerDeadlineMs = 3000;

// The server's answer to one PTT command.
struct ServerAnswer {
  bool transmit = false;  // the command it answers
  bool done = false;      // false: the server refused it, and `words` say why
  std::string words;
  friend bool operator==(const ServerAnswer&, const ServerAnswer&) = default;
};

struct Heard {
  std::vector<ServerAnswer> answers;  // in the order the commands went out
  std::optional<std::string> fault;   // set: drop the connection; why, in words for the status
  bool nowReady = false;              // the connection has just become able to take commands
};

class ServerSession {
 public:
  virtual ~ServerSession() = default;
  // What to send first on a new connection (may be empty). The connection takes commands once
  // the server has answered it (`ready`).
  [[nodiscard]] virtual std::string greeting(std::int64_t nowMs) = 0;
  [[nodiscard]] virtual bool ready() const = 0;
  // The PTT command; only while ready().
  [[nodiscard]] virtual std::string command(bool transmit, std::int64_t nowMs) = 0;
  [[nodiscard]] virtual Heard hear(std::string_view bytes) = 0;
  // When the oldest thing sent without an answer is overdue, or nullopt when nothing awaits one.
  [[nodiscard]] virtual std::optional<std::int64_t> answerDueAtMs() const = 0;
};

// A fresh session for a new connection to that server.
[[nodiscard]] std::unique_ptr<ServerSession> newSession(const ServerAddress& server);

}  // namespace kavu::link
