// kavu-test-window.exe: a window captioned like kavu's, for testing kavu-send without kavu.
//
//   kavu-test-window listen [LIFETIME_MS]   handles the host message and prints each one as
//                                           "GOT <command> <state> sent|posted"; ends on command 1
//   kavu-test-window frozen [LIFETIME_MS]   stops handling messages once the window exists
//
// Both print "READY <hwnd>" once the window can be found, and end after LIFETIME_MS (default 60000)
// so that a test that dies does not leave them behind.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

void printLine(const char* format, auto... values) {
  std::printf(format, values...);
  std::fflush(stdout);
}

LRESULT CALLBACK listenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  if (msg == hostMessage() && msg != 0) {
    const auto command = static_cast<int>(static_cast<unsigned>(wParam & 0xFFFFFFFFu));
    const auto state = static_cast<int>(static_cast<unsigned>(lParam & 0xFFFFFFFFu));
    printLine("GOT %d %d %s\n", command, state, InSendMessage() ? "sent" : "posted");
    if (command == 1) DestroyWindow(hwnd);
    return 0;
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
  const bool frozen = argc >= 2 && std::strcmp(argv[1], "frozen") == 0;
  const bool listening = argc >= 2 && std::strcmp(argv[1], "listen") == 0;
  if (!frozen && !listening) {
    std::fprintf(stderr, "usage: kavu-test-window listen|frozen [LIFETIME_MS]\n");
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
