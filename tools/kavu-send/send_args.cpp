#include "send_args.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <vector>

#include "kavu_version.h"

namespace kavu::send {
namespace {

constexpr std::string_view kTimeoutOption = "--timeout";

// from_chars takes a leading minus but no plus, and no spaces: exactly the decimal form we want.
template <typename Number>
std::optional<Number> parseWhole(std::string_view digits, int base) {
  Number value{};
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool startsWithHexPrefix(std::string_view text) {
  return text.starts_with("0x") || text.starts_with("0X");
}

std::optional<std::int32_t> parseHexPattern(std::string_view digits) {
  if (digits.size() > 8 || digits.starts_with('-') || digits.starts_with('+')) return std::nullopt;
  const auto pattern = parseWhole<std::uint32_t>(digits, 16);
  if (!pattern) return std::nullopt;
  return static_cast<std::int32_t>(*pattern);
}

struct Command {
  std::string_view name;
  std::int32_t command;
  std::int32_t state;
};

constexpr Command kNamedCommands[] = {
    {"on", 0, 1},
    {"off", 0, 0},
    {"exit", 1, 0},
};

// Commands are words a user types: ON, On and on are the same.
bool sameWord(std::string_view typed, std::string_view command) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(typed, command, [&](char a, char b) { return lower(a) == lower(b); });
}

std::optional<Command> findNamedCommand(std::string_view name) {
  for (const Command& named : kNamedCommands) {
    if (sameWord(name, named.name)) return named;
  }
  return std::nullopt;
}

UsageError usageError(std::string_view what, std::string_view argument) {
  std::string reason(what);
  reason.append(": '").append(argument).append("'");
  return {reason};
}

// Turns the positional arguments into the command and state of `request`.
std::optional<UsageError> applyPositionals(const std::vector<std::string_view>& positionals,
                                           Request& request) {
  if (positionals.empty()) return UsageError{"no command given (on, off, exit, raw or status)"};
  const std::string_view name = positionals.front();
  if (sameWord(name, "status")) {
    if (positionals.size() != 1) return usageError("unexpected argument", positionals[1]);
    request.action = Action::Status;
    return std::nullopt;
  }
  if (sameWord(name, "raw")) {
    if (positionals.size() != 3) return UsageError{"raw takes two values: raw <command> <state>"};
    const auto command = parseValue(positionals[1]);
    if (!command) return usageError("not a 32-bit value", positionals[1]);
    const auto state = parseValue(positionals[2]);
    if (!state) return usageError("not a 32-bit value", positionals[2]);
    request.command = *command;
    request.state = *state;
    return std::nullopt;
  }
  const auto named = findNamedCommand(name);
  if (!named) return usageError("unknown command", name);
  if (positionals.size() != 1) return usageError("unexpected argument", positionals[1]);
  request.command = named->command;
  request.state = named->state;
  return std::nullopt;
}

bool asksFor(std::span<const std::string_view> arguments,
             std::initializer_list<std::string_view> options) {
  for (std::string_view argument : arguments) {
    if (std::ranges::find(options, argument) != options.end()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::int32_t> parseValue(std::string_view text) {
  if (startsWithHexPrefix(text)) return parseHexPattern(text.substr(2));
  return parseWhole<std::int32_t>(text, 10);
}

std::optional<std::uint32_t> parseTimeout(std::string_view text) {
  const auto value = parseWhole<std::int32_t>(text, 10);
  if (!value || *value < 1) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool asksForFrame(const Request& request) {
  return request.action == Action::HostRequest && request.command == 0 &&
         (request.state == 0 || request.state == 1);
}

ParseResult parseArguments(std::span<const std::string_view> arguments) {
  if (asksFor(arguments, {"--help", "-h", "/?"})) return ShowHelp{};
  if (asksFor(arguments, {"--version"})) return ShowVersion{};
  Request request;
  std::vector<std::string_view> positionals;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!argument.starts_with("--")) {
      positionals.push_back(argument);
    } else if (argument == "--broadcast") {
      request.addressing = Addressing::Broadcast;
    } else if (argument == "--post") {
      request.delivery = Delivery::Post;
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument == "--one-way") {
      request.oneWay = true;
    } else if (argument == kTimeoutOption || argument.starts_with("--timeout=")) {
      std::string_view value;
      if (argument.size() > kTimeoutOption.size()) {
        value = argument.substr(kTimeoutOption.size() + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return UsageError{"--timeout needs a value in milliseconds"};
      }
      const auto timeout = parseTimeout(value);
      if (!timeout) return usageError("--timeout needs 1 to 2147483647 milliseconds", value);
      request.timeoutMs = *timeout;
    } else {
      return usageError("unknown option", argument);
    }
  }
  if (auto error = applyPositionals(positionals, request)) return *error;
  if (request.action == Action::Status &&
      (request.addressing != Addressing::Caption || request.delivery != Delivery::Send)) {
    return UsageError{"status asks kavu's window itself: --broadcast and --post do not go with it"};
  }
  if (request.oneWay && !asksForFrame(request)) {
    return UsageError{"--one-way goes with on and off (raw 0 0, raw 0 1)"};
  }
  return request;
}

int exitStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::Delivered:
      return 0;
    case Outcome::Failed:
      return 1;
    case Outcome::BadArguments:
      return 2;
    case Outcome::NoWindow:
      return 3;
    case Outcome::TimedOut:
      return 4;
    case Outcome::NotWritten:
      return 5;
    case Outcome::Unconfirmed:
      return 6;
    case Outcome::Refused:
      return 7;
    case Outcome::NoAnswer:
      return 8;
    case Outcome::Overtaken:
      return 9;
    case Outcome::CannotKey:
      return 5;
  }
  return 1;
}

std::string_view outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Delivered:
      return "done";
    case Outcome::Failed:
      return "failed";
    case Outcome::BadArguments:
      return "bad arguments";
    case Outcome::NoWindow:
      return "no kavu";
    case Outcome::TimedOut:
      return "timed out";
    case Outcome::NotWritten:
      return "not written";
    case Outcome::Unconfirmed:
      return "unconfirmed";
    case Outcome::Refused:
      return "refused";
    case Outcome::NoAnswer:
      return "no answer";
    case Outcome::Overtaken:
      return "overtaken";
    case Outcome::CannotKey:
      return "cannot key";
  }
  return "failed";
}

bool asksForJson(std::span<const std::string_view> arguments) {
  return asksFor(arguments, {"--json"});
}

std::string_view helpText() {
  return R"help(usage: kavu-send [options] on|off|exit
       kavu-send [options] raw <command> <state>
       kavu-send [--json] [--timeout MS] status

Sends kavu the host's request, the registered window message "MORLIXFUNC"
(command in wParam, state in lParam), to the window captioned "MORLIX ICOM PTT
V3". For on and off it then asks kavu what became of that request, and exits 0
only when the frame went out and the radio took it (OK), or when no answer can
come (the broadcast address 0). Commands are taken in any case (ON, Off).

  on          transmit        (command 0, state 1)
  off         receive         (command 0, state 0)
  exit        close kavu      (command 1, state 0)
  raw C S     any pair: 32-bit signed decimal, or 0x and up to 8 hex digits
              (0xFFFFFFFF is -1); 0 0 and 0 1 are checked like off and on
  status      prints kavu's state as one line: the port, whether it works,
              the last frame and whether it was written, the indicator, the
              radio's last answer (OK, NG, or no answer) and the icon

options:
  --broadcast     send to all top-level windows instead of kavu's window alone
                  (as hosts that broadcast do; a kavu window must still exist)
  --post          post the message instead of sending it, as some hosts do;
                  for on and off kavu-send still waits (at most --timeout) to
                  learn what became of it
  --one-way       for on and off: the CI-V interface carries no answer back, so
                  a frame written counts as done (status 0) without waiting
  --timeout MS    wait at most MS milliseconds for kavu and the radio's answer
                  (default 2000); a window that does not respond fails at once
  --json          the outcome (for status: kavu's state) as one JSON object,
                  on every path
  --version       the version of kavu this program belongs to
  -h, --help, /?  this text

exit status:
  0  done: for on and off the frame was written and the radio answered OK (or
     it went to the broadcast address 0, or --one-way); status: kavu can key;
     other requests: kavu has handled it (sent) or it is queued (posted)
  1  the system refused the message (the reason follows on stderr)
  2  bad arguments
  3  no kavu window is open
  4  kavu did not handle the message in time (its window is not responding),
     or the radio's answer was still awaited when --timeout ended; with
     --broadcast a window that does not answer is not reported
  5  kavu handled on or off but wrote no frame, or (status) kavu cannot key
     now; the reason names the port, e.g. "COM3 could not be written: the port
     is missing (is the cable plugged in?)"
  6  kavu did not say what became of the request (it does not answer the
     KAVU_STATUS message, or is older than this kavu-send)
  7  the radio refused the frame (NG): it has no CI-V transmit command, or
     not in its present mode
  8  the frame was written but no radio answered within kavu's answer time
     (wrong CI-V address or baud rate, radio off, cable; or an interface that
     carries no answer back: see --one-way)
  9  another request or frame (a click, another program's request) came
     before the outcome of this one was known
)help";
}

std::string_view versionText() {
  return kVersionText;
}

}  // namespace kavu::send
