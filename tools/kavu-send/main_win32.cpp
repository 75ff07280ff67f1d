// kavu-send.exe: delivers one host request to kavu's window and tells by its exit status what
// became of it; for a transmit request, whether kavu wrote the frame, which it learns by asking
// kavu's window for its state (KAVU_STATUS) before and after. The arguments, the meaning of each
// outcome and the state's wire form are portable (send_args.h, app/station_status.h); this file
// only talks to user32.

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/station_status.h"
#include "host_sender_win32.h"
#include "link/link_choice.h"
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

// kavu's answer to the question for its state: the state, or why there is none.
struct StatusAnswer {
  std::optional<kavu::StationStatus> status;
  Result failure;  // when there is no status
};

// Through a rig server kavu's answer has no port number; the server is the one `Com\Link` names
// (kavu reads it at start, and the user's store is ours too). Empty for the COM port.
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

// What the state after a transmit request says of it: written, or why not.
Result frameOutcome(const Request& request, const kavu::StationStatus& before,
                    const kavu::StationStatus& after) {
  if (after.framesTried == before.framesTried) {
    return {Outcome::NotWritten,
            "kavu wrote no frame: the radio address in its radio list cannot be used (choose a "
            "model, or type the radio's CI-V address)"};
  }
  if (!after.lastFrameWritten)
    return {Outcome::NotWritten, kavu::notWrittenReason(after, rigServerName(after))};
  const kavu::FrameKind asked =
      request.state == 1 ? kavu::FrameKind::Transmit : kavu::FrameKind::Receive;
  if (after.lastFrame != asked) {
    return {Outcome::NotWritten,
            "another request followed this one: the last frame kavu wrote was " +
                std::string(after.lastFrame == kavu::FrameKind::Transmit ? "transmit" : "receive")};
  }
  return {Outcome::Delivered, {}};
}

// A sent request has been handled when the send returns; a posted one some time later, which
// shows in the count of frames tried. Asked again until then, within the time-out.
Result confirmFrame(HWND kavuWindow, UINT statusMessage, const Request& request,
                    const kavu::StationStatus& before, const Deadline& deadline) {
  constexpr DWORD kAskAgainMs = 10;
  for (;;) {
    const StatusAnswer after = askStatus(kavuWindow, statusMessage, request.timeoutMs, deadline);
    if (!after.status) return after.failure;
    const bool handled = after.status->framesTried != before.framesTried;
    if (handled || request.delivery == Delivery::Send) {
      return frameOutcome(request, before, *after.status);
    }
    if (deadline.passed()) {
      return {Outcome::NotWritten,
              "kavu wrote no frame within " + std::to_string(request.timeoutMs) +
                  " ms: it has not handled the request yet, or the radio address in its radio "
                  "list cannot be used"};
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
    const std::string text = request.json
                                 ? kavu::statusJson(*answer.status, rigServerName(*answer.status))
                                 : kavu::statusLine(*answer.status, rigServerName(*answer.status));
    std::printf("%s\n", text.c_str());
    return {Outcome::Delivered, {}};
  }
  // Asked first, so that the count of frames tells afterwards whether this request led to one.
  std::optional<kavu::StationStatus> before;
  if (kavu::send::asksForFrame(request)) {
    before = askStatus(kavuWindow, statusMessage, request.timeoutMs, deadline).status;
  }
  const HWND target = request.addressing == Addressing::Broadcast ? HWND_BROADCAST : kavuWindow;
  const Result delivered = request.delivery == Delivery::Post
                               ? postRequest(target, message, request)
                               : sendRequest(kavuWindow, target, message, request, deadline);
  if (!kavu::send::asksForFrame(request) || delivered.outcome != Outcome::Delivered) {
    return delivered;
  }
  if (!before) {
    const StatusAnswer answer = askStatus(kavuWindow, statusMessage, request.timeoutMs, deadline);
    if (!answer.status) return answer.failure;
    return {Outcome::Unconfirmed,
            "kavu did not answer before the request, so whether it led to the last frame is not "
            "known; kavu now: " +
                kavu::statusLine(*answer.status, rigServerName(*answer.status))};
  }
  return confirmFrame(kavuWindow, statusMessage, request, *before, deadline);
}

int report(const Result& result) {
  if (!result.reason.empty()) std::fprintf(stderr, "kavu-send: %s\n", result.reason.c_str());
  return kavu::send::exitStatus(result.outcome);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const kavu::send::ParseResult parsed = kavu::send::parseArguments(arguments);
  if (std::holds_alternative<kavu::send::ShowVersion>(parsed)) {
    std::printf("%s\n", std::string(kavu::send::versionText()).c_str());
    return kavu::send::exitStatus(Outcome::Delivered);
  }
  if (std::holds_alternative<kavu::send::ShowHelp>(parsed)) {
    const std::string_view help = kavu::send::helpText();
    std::fwrite(help.data(), 1, help.size(), stdout);
    return kavu::send::exitStatus(Outcome::Delivered);
  }
  if (const auto* error = std::get_if<kavu::send::UsageError>(&parsed)) {
    return report({Outcome::BadArguments, error->reason + " (kavu-send --help for usage)"});
  }
  return report(deliver(std::get<Request>(parsed)));
}
