#pragma once
// kavu-send is the host's side of the link: it sends kavu's window the registered message that a
// host program sends, and for a transmit request asks kavu afterwards (its own message
// "KAVU_STATUS", app/station_status.h) whether the frame was written. This part is free of the
// platform: what the command line asks for, what each outcome means for the exit status, and the
// help text.
//
// The message name and the caption are stated here again rather than taken from kavu's sources:
// they are the interface a host program relies on, and the tool must notice when kavu changes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kavu::send {

inline constexpr std::string_view kHostMessageName = "MORLIXFUNC";
inline constexpr std::string_view kWindowCaption = "MORLIX ICOM PTT V3";
inline constexpr std::uint32_t kDefaultTimeoutMs = 2000;

// How the message reaches kavu: to the window found by its caption, or to every top-level window,
// as hosts that do not look for the window deliver it.
enum class Addressing { Caption, Broadcast };
// Sent: wait (at most the time-out) until kavu has handled it. Posted: queued, no waiting.
enum class Delivery { Send, Post };

// A host request (on, off, exit, raw), or the question for kavu's state (status).
enum class Action { HostRequest, Status };

struct Request {
  std::int32_t command = 0;
  std::int32_t state = 0;
  Addressing addressing = Addressing::Caption;
  Delivery delivery = Delivery::Send;
  std::uint32_t timeoutMs = kDefaultTimeoutMs;
  Action action = Action::HostRequest;
  bool json = false;  // the outcome (for status: the state) as one JSON object
  // The CI-V interface carries no answer back: a frame written counts as done, and the radio's
  // answer is not waited for.
  bool oneWay = false;

  friend bool operator==(const Request&, const Request&) = default;
};

// Requests that ask for a transmit frame (on, off, and raw 0 0 / raw 0 1): their outcome is
// whether kavu wrote the frame.
[[nodiscard]] bool asksForFrame(const Request& request);

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
  std::string reason;
};
using ParseResult = std::variant<Request, ShowHelp, ShowVersion, UsageError>;

// `arguments` excludes the program name. Options may stand before or after the command; anything
// that does not start with "--" is positional, so negative values need no escaping. Commands are
// taken in any case (ON, Off); "/?" asks for the help as "--help" does.
[[nodiscard]] ParseResult parseArguments(std::span<const std::string_view> arguments);

// A 32-bit value: signed decimal (-2147483648 to 2147483647), or 0x followed by one to eight hex
// digits, taken as the 32-bit pattern (0xFFFFFFFF is -1), as a host's 32-bit int would carry it.
[[nodiscard]] std::optional<std::int32_t> parseValue(std::string_view text);

// Milliseconds, decimal, 1 to 2147483647.
[[nodiscard]] std::optional<std::uint32_t> parseTimeout(std::string_view text);

// What became of the message; each outcome has its own exit status, listed in the help text.
// Delivered: kavu has handled it (for a transmit request: written the frame, and the radio said
// OK, or no answer can come). NotWritten: kavu handled a transmit request but wrote no frame.
// Unconfirmed: kavu does not tell what became of a request (an older kavu). Refused: the radio
// answered NG. NoAnswer: the radio did not answer within kavu's answer time. Overtaken: another
// request or frame came before this one's outcome was known. CannotKey: status found the port not
// working; it shares NotWritten's status, as the same fault would keep a frame from going out.
enum class Outcome {
  Delivered,
  Failed,
  BadArguments,
  NoWindow,
  TimedOut,
  NotWritten,
  Unconfirmed,
  Refused,
  NoAnswer,
  Overtaken,
  CannotKey,
};
[[nodiscard]] int exitStatus(Outcome outcome);
// The outcome's name in the JSON object: "done", "refused", "no answer" and so on.
[[nodiscard]] std::string_view outcomeName(Outcome outcome);
// Whether the arguments ask for JSON, even when they are wrong otherwise.
[[nodiscard]] bool asksForJson(std::span<const std::string_view> arguments);

[[nodiscard]] std::string_view helpText();
// The one line --version prints, the same for every program of kavu.
[[nodiscard]] std::string_view versionText();

}  // namespace kavu::send
