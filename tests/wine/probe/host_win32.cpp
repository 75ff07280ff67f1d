// The host's side: kavu's host message and any other message sent or posted to kavu's window
// through kavu-send's sender, timed where a suite asks for the time, and the benchmark's timed
// sends to kavu and to the reference programs.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "bench_windows.h"
#include "host_sender_win32.h"
#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

constexpr UINT kSendTimeoutMs = 5000;

unsigned long long parseNumber(const std::string& text) {
  return std::stoull(text, nullptr, 0);
}

std::string plainAnswer(const send::SendResult& sent) {
  return sent.delivered ? "ok " + std::to_string(sent.result) : "fail";
}

// Sends, or posts, `message` to kavu's window: "ok <result>" / "ok" / "fail".
std::string deliver(Probe& probe, UINT message, bool post, WPARAM wParam, LPARAM lParam) {
  HWND window = kavuWindow(probe);
  if (!message || !window) return "fail";
  if (post) return PostMessageW(window, message, wParam, lParam) ? "ok" : "fail";
  return plainAnswer(
      send::sendWithin(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs));
}

std::string hostRequest(Probe& probe, std::istream& in, bool post) {
  const auto command = next<long long>(in);
  const auto state = next<long long>(in);
  return deliver(probe, send::hostMessage(), post, static_cast<WPARAM>(command),
                 static_cast<LPARAM>(state));
}

// ---- The benchmark's targets ---------------------------------------------------------------

std::int64_t counterNow() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::optional<const wchar_t*> benchCaption(const std::string& target) {
  if (target == "kavu") return bench::kKavuCaption;
  if (target == "keyer") return bench::kKeyerCaption;
  if (target == "full") return bench::kFullDutyKeyerCaption;
  if (target == "window") return bench::kEmptyWindowCaption;
  return std::nullopt;
}

// The window is looked up once and kept until it is gone, so that a send times only itself.
HWND targetWindow(Probe& probe, const std::string& target) {
  HWND& known = probe.targets[target];
  if (known != nullptr && IsWindow(known)) return known;
  const std::optional<const wchar_t*> caption = benchCaption(target);
  known = caption ? FindWindowW(nullptr, *caption) : nullptr;
  return known;
}

std::string twoCounters(std::int64_t before, std::int64_t after) {
  return "ok " + std::to_string(before) + " " + std::to_string(after);
}

// Named callbacks: a lambda does not convert to the stdcall pointer that 32-bit Windows needs.
struct WindowCount {
  DWORD process;
  long long windows;
};

BOOL CALLBACK countChild(HWND, LPARAM data) {
  ++reinterpret_cast<WindowCount*>(data)->windows;
  return TRUE;
}

BOOL CALLBACK countTopLevel(HWND top, LPARAM data) {
  auto& count = *reinterpret_cast<WindowCount*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(top, &owner);
  if (owner != count.process) return TRUE;
  ++count.windows;
  EnumChildWindows(top, countChild, data);
  return TRUE;
}

}  // namespace

long long microsecondsNow() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER counter{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return counter.QuadPart * 1'000'000 / frequency.QuadPart;
}

Delivery sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Delivery delivery;
  const long long start = microsecondsNow();
  const send::SendResult sent =
      send::sendWithin(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs);
  delivery.microseconds = microsecondsNow() - start;
  delivery.delivered = sent.delivered;
  // Under Wine a message that cannot cross processes fails at once, also with ERROR_TIMEOUT.
  delivery.timedOut =
      !delivery.delivered && delivery.microseconds >= kSendTimeoutMs * 1000 * 9 / 10;
  delivery.result = static_cast<LRESULT>(sent.result);
  return delivery;
}

std::string timedAnswer(const Delivery& delivery) {
  if (!delivery.delivered) return "fail";
  return "ok " + std::to_string(delivery.result) + " " + std::to_string(delivery.microseconds);
}

std::string sendRequest(Probe& probe, std::istream& in) {
  return hostRequest(probe, in, false);
}

std::string postRequest(Probe& probe, std::istream& in) {
  return hostRequest(probe, in, true);
}

std::string sendNamed(Probe& probe, std::istream& in) {
  std::string name;
  in >> name;
  const auto command = next<long long>(in);
  const auto state = next<long long>(in);
  return deliver(probe, send::registeredMessage(name), false, static_cast<WPARAM>(command),
                 static_cast<LPARAM>(state));
}

std::string sendRequestTimed(Probe& probe, std::istream& in) {
  const auto command = next<long long>(in);
  const auto state = next<long long>(in);
  HWND window = kavuWindow(probe);
  const UINT message = send::hostMessage();
  if (!message || !window) return "fail";
  return timedAnswer(
      sendTimed(window, message, static_cast<WPARAM>(command), static_cast<LPARAM>(state)));
}

std::string rawMessage(Probe& probe, std::istream& in) {
  std::string how, id, w, l;
  in >> how >> id >> w >> l;
  HWND window = kavuWindow(probe);
  const auto message = static_cast<UINT>(parseNumber(id));
  const auto wParam = static_cast<WPARAM>(parseNumber(w));
  const auto lParam = static_cast<LPARAM>(parseNumber(l));
  if (!message || !window) return "fail";
  if (how == "post") return PostMessageW(window, message, wParam, lParam) ? "ok" : "fail";
  return timedAnswer(sendTimed(window, message, wParam, lParam));
}

std::string setCaption(Probe& probe, std::istream& in) {
  const std::wstring text = wide(restOfLine(in));
  HWND window = kavuWindow(probe);
  if (!window) return "fail";
  return timedAnswer(sendTimed(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

std::string burst(Probe& probe, std::istream& in) {
  std::string how;
  in >> how;
  const auto count = next<long long>(in);
  const auto seed = next<unsigned long long>(in);
  HWND window = kavuWindow(probe);
  if (!window) return "fail";
  const UINT hostMessage = send::hostMessage();
  std::mt19937_64 random(seed);
  std::string states;
  long long accepted = 0;
  long long maxMicroseconds = 0;
  for (long long i = 0; i < count; ++i) {
    const int state = static_cast<int>(random() % 2);
    bool delivered = false;
    if (how == "post") {
      delivered = PostMessageW(window, hostMessage, 0, state) != FALSE;
    } else {
      const Delivery delivery = sendTimed(window, hostMessage, 0, state);
      delivered = delivery.delivered;
      maxMicroseconds = (std::max)(maxMicroseconds, delivery.microseconds);
    }
    if (!delivered) continue;
    ++accepted;
    states += state == 1 ? '1' : '0';
  }
  return "ok " + std::to_string(accepted) + " " + std::to_string(maxMicroseconds) + " " +
         (states.empty() ? "-" : states);
}

std::string closeWindow(Probe& probe, std::istream& in) {
  std::string target = "kavu";
  in >> target;
  if (!benchCaption(target)) return "unknown target " + target;
  HWND window = target == "kavu" ? kavuWindow(probe) : targetWindow(probe, target);
  return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? "ok" : "none";
}

std::string clock(Probe&, std::istream&) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  const std::int64_t now = counterNow();
  return "ok " + std::to_string(now) + " " + std::to_string(frequency.QuadPart);
}

std::string targetShown(Probe& probe, std::istream& in) {
  std::string target;
  in >> target;
  const auto ms = next<DWORD>(in);
  if (!benchCaption(target)) return "unknown target " + target;
  std::int64_t seen = 0;
  // Looked at every millisecond: the time it is first seen is a figure.
  const bool found = waitFor(
      ms,
      [&] {
        probe.targets.erase(target);
        HWND window = targetWindow(probe, target);
        seen = counterNow();
        return window != nullptr && IsWindowVisible(window);
      },
      1);
  return found ? "ok " + std::to_string(seen) : "none";
}

std::string targetGone(Probe&, std::istream& in) {
  std::string target;
  in >> target;
  const auto ms = next<DWORD>(in);
  const std::optional<const wchar_t*> caption = benchCaption(target);
  if (!caption) return "unknown target " + target;
  return waitFor(
             ms, [&] { return FindWindowW(nullptr, *caption) == nullptr; }, 1)
             ? "ok"
             : "still";
}

// The timed path: one SendMessageW between two counter readings, nothing else.
std::string sendCounted(Probe& probe, std::istream& in) {
  std::string target;
  in >> target;
  const auto command = next<long long>(in);
  const auto state = next<long long>(in);
  if (!benchCaption(target)) return "unknown target " + target;
  HWND window = targetWindow(probe, target);
  const UINT message = send::hostMessage();
  if (window == nullptr || message == 0) return "fail";
  const std::int64_t before = counterNow();
  SendMessageW(window, message, static_cast<WPARAM>(command), static_cast<LPARAM>(state));
  const std::int64_t after = counterNow();
  return twoCounters(before, after);
}

std::string burstCounted(Probe& probe, std::istream& in) {
  std::string target;
  in >> target;
  const auto count = next<long long>(in);
  if (!benchCaption(target)) return "unknown target " + target;
  HWND window = targetWindow(probe, target);
  const UINT message = send::hostMessage();
  if (window == nullptr || message == 0 || count <= 0) return "fail";
  const std::int64_t before = counterNow();
  for (long long i = 0; i < count; ++i) {
    SendMessageW(window, message, 0, static_cast<LPARAM>(i % 2 == 0 ? 1 : 0));
  }
  const std::int64_t after = counterNow();
  return twoCounters(before, after);
}

// Every window of the process that owns the target's window: top-level ones, shown or not (tool
// tips, the system's own helper windows), and all their descendants. GetGuiResources answers 0
// under Wine, so a program's user objects are counted here, from the outside.
std::string targetWindows(Probe& probe, std::istream& in) {
  std::string target;
  in >> target;
  if (!benchCaption(target)) return "unknown target " + target;
  HWND window = targetWindow(probe, target);
  DWORD process = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process) == 0) return "fail";
  WindowCount count{process, 0};
  EnumWindows(countTopLevel, reinterpret_cast<LPARAM>(&count));
  return "ok " + std::to_string(count.windows);
}

}  // namespace kavu::probe
