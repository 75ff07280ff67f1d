#include "hostlink/wndprocs_win32.h"

#include <string>

#include "hostlink/host_link.h"

namespace kavu {

UINT pttMessage = 0;
WNDPROC oldWndProc = nullptr;

namespace {

// The link whose window WindowProc serves: a program-wide reference, like the two globals above.
// (The window's user data belongs to the view, and a window property would cost a request to the
// window server, under Wine a round trip to wineserver, on every message: the host's included.)
Win32HostLink* installedLink = nullptr;

}  // namespace

WNDPROC HookWindow(HWND hwnd, WNDPROC newProc) {
  // Pointer-sized forms: on x64 a window procedure does not fit the 32-bit GetWindowLong.
  auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(newProc));
  return previous;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  // Destruction messages arrive here too, also re-entrantly while the exit request runs.
  const Win32HostLink* link = Win32HostLink::of(hwnd);
  auto passOn = [&] { return CallWindowProcW(oldWndProc, hwnd, msg, wParam, lParam); };
  auto ptt = [&](std::int32_t command, std::int32_t state) {
    if (link) link->callPtt(command, state);
  };
  if (msg == WM_NCDESTROY && link) installedLink = nullptr;
  return routeWindowMessage(msg, static_cast<std::uint64_t>(wParam),
                            static_cast<std::uint64_t>(lParam), pttMessage, ptt, passOn);
}

void Win32HostLink::attach(HWND window, PttTarget ptt) {
  window_ = window;
  ptt_ = std::move(ptt);
}

bool Win32HostLink::registerHostMessage() {
  const std::string name(kHostMessageName);
  pttMessage = RegisterWindowMessageA(name.c_str());
  return pttMessage != 0;
}

Win32HostLink::~Win32HostLink() {
  if (installedLink == this) installedLink = nullptr;
}

bool Win32HostLink::installWindowProc() {
  if (!window_) return false;
  installedLink = this;
  oldWndProc = HookWindow(window_, WindowProc);
  return oldWndProc != nullptr;
}

Win32HostLink* Win32HostLink::of(HWND window) {
  return installedLink != nullptr && installedLink->window_ == window ? installedLink : nullptr;
}

// A failure inside ptt must not end the program from inside a window procedure.
void Win32HostLink::callPtt(std::int32_t command, std::int32_t state) const {
  if (!ptt_) return;
  try {
    ptt_(command, state);
  } catch (...) {
  }
}

}  // namespace kavu
