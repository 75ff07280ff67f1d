// kavu-send.exe: delivers one host request to kavu's window and tells by its exit status what
// became of it. The arguments and the meaning of each outcome are portable (send_args.h); this
// file only talks to user32.

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "send_args.h"

namespace {

using kavu::send::Addressing;
using kavu::send::Delivery;
using kavu::send::Outcome;
using kavu::send::Request;

struct Result {
  Outcome outcome;
  std::string reason;
};

// The caption is ASCII, so widening it byte by byte is exact.
std::wstring widenAscii(std::string_view text) {
  return std::wstring(text.begin(), text.end());
}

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

// As a 32-bit host passes them: wParam is unsigned and zero-extended, lParam signed and
// sign-extended. kavu reads the low 32 bits of each, so either way gives the same pair.
WPARAM commandParameter(const Request& request) {
  return static_cast<WPARAM>(static_cast<std::uint32_t>(request.command));
}
LPARAM stateParameter(const Request& request) {
  return static_cast<LPARAM>(request.state);
}

Result postRequest(HWND target, UINT message, const Request& request) {
  if (PostMessageW(target, message, commandParameter(request), stateParameter(request))) {
    return {Outcome::Delivered, {}};
  }
  return {Outcome::Failed, "the message could not be posted: " + systemErrorText(GetLastError())};
}

Result sendRequest(HWND kavuWindow, HWND target, UINT message, const Request& request) {
  DWORD_PTR answer = 0;
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutW(target, message, commandParameter(request), stateParameter(request),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, request.timeoutMs, &answer)) {
    return {Outcome::Delivered, {}};
  }
  const DWORD error = GetLastError();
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

Result deliver(const Request& request) {
  const std::string name(kavu::send::kHostMessageName);
  const UINT message = RegisterWindowMessageA(name.c_str());
  if (message == 0) {
    return {Outcome::Failed,
            "could not register the message " + name + ": " + systemErrorText(GetLastError())};
  }
  const std::wstring caption = widenAscii(kavu::send::kWindowCaption);
  const HWND kavuWindow = FindWindowW(nullptr, caption.c_str());
  if (!kavuWindow) {
    return {Outcome::NoWindow, "no kavu window is open (no window captioned \"" +
                                   std::string(kavu::send::kWindowCaption) + "\")"};
  }
  const HWND target = request.addressing == Addressing::Broadcast ? HWND_BROADCAST : kavuWindow;
  if (request.delivery == Delivery::Post) return postRequest(target, message, request);
  return sendRequest(kavuWindow, target, message, request);
}

int report(const Result& result) {
  if (!result.reason.empty()) std::fprintf(stderr, "kavu-send: %s\n", result.reason.c_str());
  return kavu::send::exitStatus(result.outcome);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const kavu::send::ParseResult parsed = kavu::send::parseArguments(arguments);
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
