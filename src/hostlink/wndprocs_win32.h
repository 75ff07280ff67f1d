#pragma once
// The host link on Windows: the registered message and the window procedure that hands it to
// `ptt`, installed over the main window's own procedure.

#include <windows.h>

#include <cstdint>
#include <functional>

#include "app/window_platform.h"

namespace kavu {

// The two globals the link needs: the platform calls WindowProc with no context of ours.
extern UINT pttMessage;
extern WNDPROC oldWndProc;

// Puts `newProc` in place of the window's procedure and returns the one it had before.
WNDPROC HookWindow(HWND hwnd, WNDPROC newProc);

// Every message of the main window passes here: the host's message becomes `ptt(wParam, lParam)`
// and then, like every other, goes on to the previous procedure, whose result is returned.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

// The set-up steps that start-up runs. The window and the ptt target are attached first.
class Win32HostLink : public HostLinkSetup {
 public:
  using PttTarget = std::function<void(const std::int32_t&, const std::int32_t&)>;

  Win32HostLink() = default;
  ~Win32HostLink();
  Win32HostLink(const Win32HostLink&) = delete;
  Win32HostLink& operator=(const Win32HostLink&) = delete;

  void attach(HWND window, PttTarget ptt);
  [[nodiscard]] bool registerHostMessage() override;
  [[nodiscard]] bool installWindowProc() override;

  // For WindowProc: the link of the window, or nullptr.
  static Win32HostLink* of(HWND window);
  void callPtt(std::int32_t command, std::int32_t state) const;

 private:
  HWND window_ = nullptr;
  PttTarget ptt_;
};

}  // namespace kavu
