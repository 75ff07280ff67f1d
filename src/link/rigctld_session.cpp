/*
 * Speaks rigctld's line protocol without touching the network: greeting and command return the
 * text to send, and hear takes whatever bytes came back. Replies do not say which command they
 * answer, so unanswered_ holds what was sent in order and each line is matched to its front. The
 * greeting's answer sets wantsVfo_, which decides the form of every later PTT command.
 */
#include "link/rigctld_session.h"

#include <array>
#include <charconv>

namespace kavu::link {
namespace {

// Hamlib's error codes 1 to 20 in the words rigctld's own help gives them.
constexpr std::array<std::string_view, 20> kHamlibErrors = {
    "invalid parameter",
    "invalid configuration",
    "memory shortage",
    "feature not implemented",
    "communication timed out",
    "IO error",
    "internal Hamlib error",
    "protocol error",
    "command rejected by the rig",
    "command performed, but arg truncated",
    "feature not available",
    "target VFO unaccessible",
    "communication bus error",
    "communication bus collision",
    "NULL RIG handle or invalid pointer parameter",
    "invalid VFO",
    "argument out of domain of func",
    "function deprecated",
    "security error",
    "rig is not powered on",
};

// The whole text must be one number: "-9" gives -9, while "", "1x" and "+1" give nothing.
std::optional<int> integer(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A line as the status may show it: printable ASCII only, shortened.
std::string shown(std::string_view line) {
  std::string text;
  for (char c : line.substr(0, 40)) text += (c >= 0x20 && c < 0x7F) ? c : '?';
  return text;
}

}  // namespace

std::string rigctldErrorWords(int code) {
  std::string words = "RPRT " + std::to_string(code);
  // Codes arrive negative and the table starts at 0, so -9 reads entry 8, "command rejected by the
  // rig". A code past the table, such as -21, stays a bare "RPRT -21".
  if (code < 0 && -code <= static_cast<int>(kHamlibErrors.size())) {
    words += " (" + std::string(kHamlibErrors[static_cast<std::size_t>(-code - 1)]) + ")";
  }
  return words;
}

std::string RigctldSession::greeting(std::int64_t nowMs) {
  unanswered_.push_back({true, false, nowMs + kAnswerDeadlineMs});
  return "\\chk_vfo\n";
}

bool RigctldSession::ready() const {
  // wantsVfo_ stays empty until the greeting is answered, so no command is due before then.
  return wantsVfo_.has_value() && unanswered_.size() < kMaxUnanswered;
}

// Call only once ready() is true: the code reads wantsVfo_ without checking that it is set.
std::string RigctldSession::command(bool transmit, std::int64_t nowMs) {
  unanswered_.push_back({false, transmit, nowMs + kAnswerDeadlineMs});
  const char* state = transmit ? "1" : "0";
  return *wantsVfo_ ? std::string("T currVFO ") + state + "\n" : std::string("T ") + state + "\n";
}

std::optional<std::int64_t> RigctldSession::answerDueAtMs() const {
  if (unanswered_.empty()) return std::nullopt;
  // The front is the oldest entry, so its deadline comes first as long as the caller's clock does
  // not go back.
  return unanswered_.front().dueAtMs;
}

// line_ lives on between calls, so "RPR" in one read and "T 0" with its newline in the next still
// make one line. One read may also hold several lines, each handled in turn.
Heard RigctldSession::hear(std::string_view bytes) {
  Heard heard;
  for (char c : bytes) {
    if (c == '\n') {
      std::string_view line = line_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      heardLine(line, heard);
      // Cleared only after heardLine, because the line handed to it is a view into line_.
      line_.clear();
    } else if (line_.size() >= kMaxLine) {
      heard.fault = "the server sent a line longer than rigctld's answers";
    } else {
      line_ += c;
    }
    // After a fault the replies can no longer be matched to commands, so the remaining bytes are
    // dropped.
    if (heard.fault) break;
  }
  return heard;
}

void RigctldSession::heardLine(std::string_view line, Heard& heard) {
  if (unanswered_.empty()) {
    heard.fault = "the server sent \"" + shown(line) + "\" unasked";
    return;
  }
  // A copy, since the entry is popped before its transmit flag goes into the answer.
  const Sent sent = unanswered_.front();
  if (sent.isVfoCheck) {
    // "0" or "1"; older servers answer "CHKVFO 0".
    // A server too old to know the question refuses it: it wants no VFO either.
    std::string_view value = line;
    if (value.starts_with("CHKVFO ")) value.remove_prefix(7);
    auto answer = integer(value);
    if (const auto refusal = line.starts_with("RPRT ") ? integer(line.substr(5)) : std::nullopt;
        refusal && *refusal < 0) {
      // "RPRT -11" counts as 0, so commands take the short form "T 1".
      answer = 0;
    }
    if (!answer || (*answer != 0 && *answer != 1)) {
      heard.fault = "the server's answer \"" + shown(line) + "\" is not rigctld's";
      return;
    }
    wantsVfo_ = *answer == 1;
    unanswered_.pop_front();
    heard.nowReady = true;
    return;
  }
  const auto code = line.starts_with("RPRT ") ? integer(line.substr(5)) : std::nullopt;
  // Zero means done and a negative code means refused; a positive one is treated as a foreign
  // protocol and leaves the entry in the queue.
  if (!code || *code > 0) {
    heard.fault = "the server's answer \"" + shown(line) + "\" is not rigctld's";
    return;
  }
  unanswered_.pop_front();
  heard.answers.push_back({sent.transmit, *code == 0, *code == 0 ? "" : rigctldErrorWords(*code)});
}

}  // namespace kavu::link
