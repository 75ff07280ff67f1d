#include "hostlink/wndprocs_win32.h"

#include <cstdint>
#include <string>

#include "hostlink/host_link.h"

namespace kavu {

UINT pttMessage = 0;
WNDPROC oldWndProc = nullptr;
PttTarget* mainForm = nullptr;

WNDPROC HookWindow(HWND hwnd, WNDPROC newProc, const WindowProcSlot& slot) {
  // Pointer-sized forms: on x64 a window procedure does not fit the 32-bit GetWindowLong.
  auto previous = reinterpret_cast<WNDPROC>(slot.get(hwnd, GWLP_WNDPROC));
  if (previous == nullptr) return nullptr;
  // A result of 0 is a failure only with an error set: the previous value may be 0 itself.
  SetLastError(0);
  if (slot.set(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(newProc)) == 0 &&
      GetLastError() != 0) {
    return nullptr;
  }
  return previous;
}

AfterReply& hostReplies() {
  static AfterReply replies;
  return replies;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  // Destruction messages arrive here too, also re-entrantly while the exit request runs.
  auto passOn = [&] { return CallWindowProcW(oldWndProc, hwnd, msg, wParam, lParam); };
  auto ptt = [](std::int32_t command, std::int32_t state) {
    if (mainForm == nullptr) return;
    // A failure inside ptt must not end the program from inside a window procedure.
    try {
      mainForm->ptt(command, state);
    } catch (...) {
    }
  };
  // A sender on another thread gets the previous procedure's result here and goes on; for a
  // message posted or sent by this thread ReplyMessage does nothing, and the result is returned.
  bool otherThreadAnswered = false;
  auto reply = [&otherThreadAnswered](LRESULT result) {
    otherThreadAnswered = ReplyMessage(result) != FALSE;
  };
  const bool host = isHostMessage(msg, pttMessage);
  if (host) hostReplies().requestBegins();
  const LRESULT result =
      routeWindowMessage(msg, static_cast<std::uint64_t>(wParam),
                         static_cast<std::uint64_t>(lParam), pttMessage, ptt, passOn, reply);
  if (host) hostReplies().requestAnswered();
  // The message loop's PeekMessage that brought this request in returns with the mark instead of
  // finding the queue empty (see kRequestHandledMark). Should the post fail, it finds it empty.
  if (otherThreadAnswered) {
    static_cast<void>(PostThreadMessageW(GetCurrentThreadId(), kRequestHandledMark, 0, 0));
  }
  return result;
}

void Win32HostLink::attach(HWND window, PttTarget& form) {
  window_ = window;
  mainForm = &form;
}

bool Win32HostLink::registerHostMessage() {
  const std::string name(kHostMessageName);
  pttMessage = RegisterWindowMessageA(name.c_str());
  return pttMessage != 0;
}

bool Win32HostLink::installWindowProc() {
  if (!window_) return false;
  oldWndProc = HookWindow(window_, WindowProc, slot_);
  return oldWndProc != nullptr;
}

}  // namespace kavu
