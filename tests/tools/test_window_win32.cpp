// kavu-test-window.exe: a window captioned like kavu's, for testing kavu-send without kavu.
//
//   kavu-test-window listen [LIFETIME_MS]   handles the host message and prints each one as
//                                           "GOT <command> <state> sent|posted"; ends on command 1;
//                                           answers KAVU_STATUS as a kavu on a working COM3 does,
//                                           each transmit request a frame written and answered OK
//   kavu-test-window missing [LIFETIME_MS]  the same, with COM3 missing: no frame is written
//   kavu-test-window mute [LIFETIME_MS]     the same as listen, but does not know KAVU_STATUS (as
//                                           a kavu older than kavu-send)
//   kavu-test-window frozen [LIFETIME_MS]   stops handling messages once the window exists
//
// Both print "READY <hwnd>" once the window can be found, and end after LIFETIME_MS (default 60000)
// so that a test that dies does not leave them behind.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/station_status.h"
#include "wine/product_names.h"

namespace {

constexpr const wchar_t* kCaption = kavu::product::kWideWindowCaption.data();
constexpr wchar_t kClassName[] = L"kavu-test-window";
constexpr UINT_PTR kLifetimeTimer = 1;
constexpr unsigned kDefaultLifetimeMs = 60000;

UINT hostMessage() {
  static const UINT message =
      RegisterWindowMessageA(std::string(kavu::product::kHostMessageName).c_str());
  return message;
}

UINT statusMessage() {
  static const UINT message = RegisterWindowMessageA(std::string(kavu::kStatusMessageName).c_str());
  return message;
}

enum class Station { Working, PortMissing, Mute };

// The state a kavu on COM3 would tell; the window's only state, as the window procedure has no
// other place for it.
Station station = Station::Working;
kavu::StationStatus status{3, true, true};

// The host's last transmit request: in a kavu whose radio answers OK at once, or with the port
// missing.
kavu::HostRequest lastRequest;

void noteTransmitRequest(int state) {
  const bool written = station != Station::PortMissing;
  lastRequest = {(lastRequest.number + 1) & 0xFFFF,
                 state == 1 ? kavu::FrameKind::Transmit : kavu::FrameKind::Receive, written,
                 written ? kavu::RequestAnswer::Accepted : kavu::RequestAnswer::None};
  status.framesTried = static_cast<std::uint8_t>((status.framesTried + 1) % 16);
  status.lastFrame = state == 1 ? kavu::FrameKind::Transmit : kavu::FrameKind::Receive;
  status.lastFrameWritten = station != Station::PortMissing;
  if (status.lastFrameWritten) status.indicatorTransmit = state == 1;
}

void printLine(const char* format, auto... values) {
  std::printf(format, values...);
  std::fflush(stdout);
}

LRESULT CALLBACK listenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  if (msg == hostMessage() && msg != 0) {
    const auto command = static_cast<int>(static_cast<unsigned>(wParam & 0xFFFFFFFFu));
    const auto state = static_cast<int>(static_cast<unsigned>(lParam & 0xFFFFFFFFu));
    printLine("GOT %d %d %s\n", command, state, InSendMessage() ? "sent" : "posted");
    if (command == 0 && (state == 0 || state == 1)) noteTransmitRequest(state);
    if (command == 1) DestroyWindow(hwnd);
    return 0;
  }
  if (msg == statusMessage() && msg != 0 && station != Station::Mute) {
    return kavu::answerStatusQuery(
        wParam, static_cast<std::uint64_t>(lParam), [] { return status; },
        [] { return lastRequest; });
  }
  switch (msg) {
    case WM_TIMER:
      if (wParam == kLifetimeTimer) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

HWND createWindow(HINSTANCE instance) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = listenerProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass)) return nullptr;
  return CreateWindowExW(0, kClassName, kCaption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         200, 100, nullptr, nullptr, instance, nullptr);
}

int listen(HWND window, unsigned lifetimeMs) {
  SetTimer(window, kLifetimeTimer, lifetimeMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const bool frozen = mode == "frozen";
  if (mode == "missing") {
    station = Station::PortMissing;
    status = {3, false, false, kavu::PortError::NotFound};
    status.icon = kavu::IconState::PortDown;
  } else if (mode == "mute") {
    station = Station::Mute;
  } else if (mode != "listen" && !frozen) {
    std::fprintf(stderr, "usage: kavu-test-window listen|missing|mute|frozen [LIFETIME_MS]\n");
    return 2;
  }
  const unsigned lifetimeMs =
      argc >= 3 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : kDefaultLifetimeMs;
  if (hostMessage() == 0) return 1;
  const HWND window = createWindow(GetModuleHandleW(nullptr));
  if (!window) {
    std::fprintf(stderr, "kavu-test-window: no window (error %lu)\n", GetLastError());
    return 1;
  }
  printLine("READY %p\n", static_cast<void*>(window));
  if (frozen) {
    // The window exists, but nothing will ever handle its messages again.
    Sleep(lifetimeMs);
    return 0;
  }
  return listen(window, lifetimeMs);
}
