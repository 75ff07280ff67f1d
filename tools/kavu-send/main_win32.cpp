// kavu-send.exe: delivers one host request to kavu's window and tells by its exit status what
// became of it; for a transmit request, whether kavu wrote the frame and the radio took it, which
// it learns by asking kavu's window (KAVU_STATUS) for its last host request before and after. The
// arguments, the meaning of each outcome and the state's wire form are portable (send_args.h,
// app/station_status.h); this file only talks to user32.

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/station_status.h"
#include "host_sender_win32.h"
#include "link/link_choice.h"
#include "request_outcome.h"
#include "send_args.h"
#include "settings/registry_store_win32.h"
#include "settings/setting_names.h"

namespace {

using kavu::send::Addressing;
using kavu::send::Delivery;
using kavu::send::Outcome;
using kavu::send::Request;

struct Result {
  Outcome outcome;
  std::string reason;
  std::optional<kavu::HostRequest> request = std::nullopt;  // the host request kavu told of
  std::optional<kavu::StationStatus> station = std::nullopt;
};

// The one time-out of the whole run: the question before, the request and the question after
// share it, so that a frozen kavu holds a script up for --timeout at most.
class Deadline {
 public:
  explicit Deadline(std::uint32_t ms) : end_(GetTickCount64() + ms) {}
  // At least 1, so that the last step still gets its chance.
  [[nodiscard]] UINT leftMs() const {
    const ULONGLONG now = GetTickCount64();
    return now >= end_ ? 1u : static_cast<UINT>(end_ - now);
  }
  [[nodiscard]] bool passed() const { return GetTickCount64() >= end_; }

 private:
  ULONGLONG end_;
};

std::string systemErrorText(DWORD error) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? std::string(buffer, length) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return "system error " + std::to_string(error) + (text.empty() ? "" : " (" + text + ")");
}

WPARAM commandParameter(const Request& request) {
  return kavu::send::commandParameter(request.command);
}
LPARAM stateParameter(const Request& request) {
  return kavu::send::stateParameter(request.state);
}

Result postRequest(HWND target, UINT message, const Request& request) {
  if (PostMessageW(target, message, commandParameter(request), stateParameter(request))) {
    return {Outcome::Delivered, {}};
  }
  return {Outcome::Failed, "the message could not be posted: " + systemErrorText(GetLastError())};
}

Result sendRequest(HWND kavuWindow, HWND target, UINT message, const Request& request,
                   const Deadline& deadline) {
  const kavu::send::SendResult sent =
      kavu::send::sendWithin(target, message, commandParameter(request), stateParameter(request),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, deadline.leftMs());
  if (sent.delivered) return {Outcome::Delivered, {}};
  const DWORD error = sent.error;
  if (!IsWindow(kavuWindow)) {
    return {Outcome::NoWindow, "the kavu window closed before it handled the message"};
  }
  // A window that is already known not to respond is given up at once, with no error code set.
  if (error == ERROR_TIMEOUT || error == ERROR_SUCCESS) {
    return {Outcome::TimedOut, "kavu did not handle the message within " +
                                   std::to_string(request.timeoutMs) +
                                   " ms: its window is not responding"};
  }
  return {Outcome::Failed, "the message could not be sent: " + systemErrorText(error)};
}

// Through a rig server kavu's answer has no port number; the server is the one `Com\Link` names
// (kavu reads it at start and when the user chooses it, and the user's store is ours too). Empty
// for the COM port.
std::string rigServerName(const kavu::StationStatus& status) {
  if (status.port != 0) return {};
  kavu::RegistryStore store;
  const auto text = kavu::ReadSetting(store, kavu::setting::kComSection, kavu::setting::kLinkKey,
                                      kavu::setting::kLinkDefault);
  if (!text) return {};
  const kavu::link::LinkChoice choice = kavu::link::parseLinkChoice(*text);
  if (choice.kind == kavu::link::LinkKind::ComPort) return {};
  return kavu::link::serverName(choice.server);
}

// kavu's answer to the question for its state: the state, or why there is none.
struct StatusAnswer {
  std::optional<kavu::StationStatus> status;
  Result failure;  // when there is no status
};

StatusAnswer askStatus(HWND kavuWindow, UINT statusMessage, std::uint32_t timeoutMs,
                       const Deadline& deadline) {
  const kavu::send::SendResult asked =
      kavu::send::sendWithin(kavuWindow, statusMessage, kavu::kStatusQueryStation, 0,
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, deadline.leftMs());
  if (!asked.delivered) {
    const DWORD error = asked.error;
    if (!IsWindow(kavuWindow)) {
      return {std::nullopt, {Outcome::NoWindow, "the kavu window closed before it answered"}};
    }
    if (error == ERROR_TIMEOUT || error == ERROR_SUCCESS) {
      return {std::nullopt,
              {Outcome::TimedOut, "kavu did not answer within " + std::to_string(timeoutMs) +
                                      " ms: its window is not responding"}};
    }
    return {std::nullopt, {Outcome::Failed, "kavu could not be asked: " + systemErrorText(error)}};
  }
  if (auto status = kavu::unpackStationStatus(asked.result)) return {status, {}};
  return {
      std::nullopt,
      {Outcome::Unconfirmed, "kavu does not answer the " + std::string(kavu::kStatusMessageName) +
                                 " message (a kavu older than this kavu-send?)"}};
}

// kavu's answer to the question for its last host request: the record, or why there is none.
struct RequestAnswer {
  std::optional<kavu::HostRequest> request;
  Result failure;  // when there is no record
};

RequestAnswer askLastRequest(HWND kavuWindow, UINT statusMessage, std::uint32_t timeoutMs,
                             const Deadline& deadline) {
  const kavu::send::SendResult asked =
      kavu::send::sendWithin(kavuWindow, statusMessage, kavu::kStatusQueryLastRequest, 0,
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, deadline.leftMs());
  if (asked.delivered) {
    if (auto request = kavu::unpackHostRequest(asked.result)) return {request, {}};
    return {std::nullopt,
            {Outcome::Unconfirmed,
             "kavu does not tell what became of a request (a kavu older "
             "than this kavu-send?)"}};
  }
  // Why the window did not answer, in the words of the question for the state.
  const StatusAnswer why = askStatus(kavuWindow, statusMessage, timeoutMs, deadline);
  return {std::nullopt,
          why.status ? Result{Outcome::Failed, "kavu could not be asked"} : why.failure};
}

// After the request has gone: asked until kavu has handled it and, for a frame to a radio's own
// address, until the radio's answer is in or its time is up; all within the time-out.
Result followRequest(HWND kavuWindow, UINT statusMessage, const Request& request,
                     const kavu::HostRequest& before, const Deadline& deadline) {
  constexpr DWORD kAskAgainMs = 10;
  for (;;) {
    const RequestAnswer after =
        askLastRequest(kavuWindow, statusMessage, request.timeoutMs, deadline);
    if (!after.request) return after.failure;
    const StatusAnswer station = askStatus(kavuWindow, statusMessage, request.timeoutMs, deadline);
    if (!station.status) return station.failure;
    if (const auto verdict = kavu::send::judgeRequest(
            request, before, *after.request, *station.status, rigServerName(*station.status))) {
      return {verdict->outcome, verdict->reason, after.request, station.status};
    }
    if (deadline.passed()) {
      const bool handled = after.request->number != before.number;
      return {Outcome::TimedOut,
              handled ? "the radio's answer was still awaited when the time-out of " +
                            std::to_string(request.timeoutMs) + " ms ended"
                      : "kavu did not handle the request within " +
                            std::to_string(request.timeoutMs) + " ms",
              after.request, station.status};
    }
    Sleep(kAskAgainMs);
  }
}

Result deliver(const Request& request) {
  const std::string name(kavu::send::kHostMessageName);
  const UINT message = kavu::send::hostMessage();
  const std::string statusName(kavu::kStatusMessageName);
  const UINT statusMessage = kavu::send::statusMessage();
  if (message == 0 || statusMessage == 0) {
    return {Outcome::Failed, "could not register the messages " + name + " and " + statusName +
                                 ": " + systemErrorText(GetLastError())};
  }
  const HWND kavuWindow = kavu::send::findKavuWindow();
  if (!kavuWindow) {
    return {Outcome::NoWindow, "no kavu window is open (no window captioned \"" +
                                   std::string(kavu::send::kWindowCaption) + "\")"};
  }
  const Deadline deadline(request.timeoutMs);
  if (request.action == kavu::send::Action::Status) {
    const StatusAnswer answer = askStatus(kavuWindow, statusMessage, request.timeoutMs, deadline);
    if (!answer.status) return answer.failure;
    const std::string server = rigServerName(*answer.status);
    if (!request.json) std::printf("%s\n", kavu::statusLine(*answer.status, server).c_str());
    const kavu::send::Verdict verdict = kavu::send::judgeStation(*answer.status, server);
    return {verdict.outcome, verdict.reason, std::nullopt, answer.status};
  }
  // Asked first, so that the count of host requests tells afterwards which request kavu tells of.
  std::optional<kavu::HostRequest> before;
  Result unknown{Outcome::Unconfirmed, {}};
  if (kavu::send::asksForFrame(request)) {
    RequestAnswer asked = askLastRequest(kavuWindow, statusMessage, request.timeoutMs, deadline);
    before = asked.request;
    unknown = asked.failure;
  }
  const HWND target = request.addressing == Addressing::Broadcast ? HWND_BROADCAST : kavuWindow;
  const Result delivered = request.delivery == Delivery::Post
                               ? postRequest(target, message, request)
                               : sendRequest(kavuWindow, target, message, request, deadline);
  if (!kavu::send::asksForFrame(request) || delivered.outcome != Outcome::Delivered) {
    return delivered;
  }
  if (!before) {
    // A window that does not answer now has its own reason; one that never answered the question
    // (an older kavu) leaves the outcome unknown.
    const StatusAnswer now = askStatus(kavuWindow, statusMessage, request.timeoutMs, deadline);
    if (!now.status) return now.failure;
    return {
        unknown.outcome,
        unknown.reason + "; kavu now: " + kavu::statusLine(*now.status, rigServerName(*now.status)),
        std::nullopt, now.status};
  }
  return followRequest(kavuWindow, statusMessage, request, *before, deadline);
}

int report(const Result& result, const Request* request, bool json) {
  if (!result.reason.empty()) std::fprintf(stderr, "kavu-send: %s\n", result.reason.c_str());
  if (json) {
    const kavu::send::Verdict verdict{result.outcome, result.reason};
    const std::string server = result.station ? rigServerName(*result.station) : std::string();
    std::printf(
        "%s\n",
        kavu::send::outcomeJson(verdict, request, result.request, result.station, server).c_str());
  }
  return kavu::send::exitStatus(result.outcome);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const kavu::send::ParseResult parsed = kavu::send::parseArguments(arguments);
  const bool json = kavu::send::asksForJson(arguments);
  const bool version = std::holds_alternative<kavu::send::ShowVersion>(parsed);
  if (version || std::holds_alternative<kavu::send::ShowHelp>(parsed)) {
    const std::string_view text = version ? kavu::send::versionText() : kavu::send::helpText();
    if (json) {
      const std::string done =
          kavu::send::outcomeJson({Outcome::Delivered, {}}, nullptr, std::nullopt, std::nullopt);
      std::printf("%s,%s:%s}\n", done.substr(0, done.size() - 1).c_str(),
                  version ? "\"version\"" : "\"help\"", kavu::jsonString(text).c_str());
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
      if (version) std::fputc('\n', stdout);
    }
    return kavu::send::exitStatus(Outcome::Delivered);
  }
  if (const auto* error = std::get_if<kavu::send::UsageError>(&parsed)) {
    return report({Outcome::BadArguments, error->reason + " (kavu-send --help for usage)"}, nullptr,
                  json);
  }
  const Request& request = std::get<Request>(parsed);
  return report(deliver(request), &request, request.json);
}
