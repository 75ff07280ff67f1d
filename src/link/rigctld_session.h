#pragma once
// Hamlib's rigctld protocol ("NET rigctl"): one command a line, a set command answered by the
// line "RPRT n" (0 done, a negative Hamlib error code otherwise). Each connection first asks
// `\chk_vfo`: a server started with --vfo ("1") wants the VFO before every argument, so PTT is
// "T currVFO 1". rigctld answers in order, so commands may follow one another without waiting.

#include <cstddef>
#include <deque>

#include "link/server_session.h"

namespace kavu::link {

class RigctldSession final : public ServerSession {
 public:
  // Longest line any answer of ours can be; a longer one is not rigctld talking.
  static constexpr std::size_t kMaxLine = 128;
  // Commands sent and not yet answered, at most; a server that falls this far behind is stuck.
  static constexpr std::size_t kMaxUnanswered = 8;

  [[nodiscard]] std::string greeting(std::int64_t nowMs) override;
  [[nodiscard]] bool ready() const override;
  [[nodiscard]] std::string command(bool transmit, std::int64_t nowMs) override;
  [[nodiscard]] Heard hear(std::string_view bytes) override;
  [[nodiscard]] std::optional<std::int64_t> answerDueAtMs() const override;

 private:
  struct Sent {
    bool isVfoCheck = false;
    bool transmit = false;
    std::int64_t dueAtMs = 0;
  };
  // One line of the server; false with the fault set when it cannot be the answer awaited.
  void heardLine(std::string_view line, Heard& heard);

  std::deque<Sent> unanswered_;
  std::optional<bool> wantsVfo_;  // the answer to \chk_vfo, once it came
  std::string line_;              // the line being received
};

// The words of a Hamlib error code, as the status shows them: "RPRT -1 (invalid parameter)".
[[nodiscard]] std::string rigctldErrorWords(int code);

}  // namespace kavu::link
