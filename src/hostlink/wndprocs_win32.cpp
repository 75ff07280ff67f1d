#include "hostlink/wndprocs_win32.h"

#include <string>

#include "hostlink/host_link.h"

namespace kavu {

UINT pttMessage = 0;
WNDPROC oldWndProc = nullptr;

namespace {

// The link is found through a property of its window (the window's user data belongs to the
// view). Looking a property up is a request to the window server — under Wine a round trip to the
// wineserver — so it is made only for the host's message, not for every message that passes.
constexpr wchar_t kLinkProperty[] = L"kavu.hostlink";

}  // namespace

WNDPROC HookWindow(HWND hwnd, WNDPROC newProc) {
  // Pointer-sized forms: on x64 a window procedure does not fit the 32-bit GetWindowLong.
  auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(newProc));
  return previous;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  // Destruction messages arrive here too, also re-entrantly while the exit request runs.
  auto passOn = [&] { return CallWindowProcW(oldWndProc, hwnd, msg, wParam, lParam); };
  auto ptt = [&](std::int32_t command, std::int32_t state) {
    if (const Win32HostLink* link = Win32HostLink::of(hwnd)) link->callPtt(command, state);
  };
  // DestroyWindow hides the window before WM_NCDESTROY; one that finds it visible was sent or
  // posted by some other program, and the link stays.
  if (msg == WM_NCDESTROY && !IsWindowVisible(hwnd)) RemovePropW(hwnd, kLinkProperty);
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
  if (window_ && IsWindow(window_) && of(window_) == this) RemovePropW(window_, kLinkProperty);
}

bool Win32HostLink::installWindowProc() {
  if (!window_ || !SetPropW(window_, kLinkProperty, this)) return false;
  oldWndProc = HookWindow(window_, WindowProc);
  return oldWndProc != nullptr;
}

Win32HostLink* Win32HostLink::of(HWND window) {
  return static_cast<Win32HostLink*>(GetPropW(window, kLinkProperty));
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
