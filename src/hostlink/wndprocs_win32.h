#pragma once
// The host link on Windows: the registered message and the window procedure that hands it to
// `ptt`, installed over the main window's own procedure.

#include <windows.h>

#include "hostlink/after_reply.h"
#include "hostlink/host_link_setup.h"

namespace kavu {

// The program-wide state of the link: the platform calls WindowProc with no context of ours.
extern UINT pttMessage;
extern WNDPROC oldWndProc;
// The main window that the host's message reaches; set before the link is installed and never
// cleared.
extern PttTarget* mainForm;

// Where a window keeps its procedure; tests stand in one that refuses the change.
struct WindowProcSlot {
  LONG_PTR(WINAPI* get)(HWND, int) = GetWindowLongPtrW;
  LONG_PTR(WINAPI* set)(HWND, int, LONG_PTR) = SetWindowLongPtrW;
};

// Puts `newProc` in place of the window's procedure and returns the one it had before; null when
// either could not be done, and the window then keeps its own procedure.
[[nodiscard]] WNDPROC HookWindow(HWND hwnd, WNDPROC newProc, const WindowProcSlot& slot = {});

// What the host's requests leave until their senders have been answered. It lives as long as the
// program, since WindowProc may run until the window's last message.
AfterReply& hostReplies();

// Left in the window thread's queue once a host request from another thread has been handled: a
// thread message, which reaches no window and does nothing where it is dispatched. Under Wine a
// PeekMessage that finds the queue empty gives the processor away (sched_yield), and on a machine
// whose every core is busy the thread then waits out another program's time slice, some 3 ms,
// before it runs again: the host's next request waits with it. The PeekMessage that handles the
// request returns with this mark instead; the message loop waits after it (see main_win32.cpp).
constexpr UINT kRequestHandledMark = WM_NULL;
[[nodiscard]] inline bool isRequestHandledMark(const MSG& message) {
  return message.hwnd == nullptr && message.message == kRequestHandledMark;
}

// Every message of the main window passes here: the host's message becomes `ptt(wParam, lParam)`
// on mainForm and then, like every other, goes on to the previous procedure, whose result is
// returned. A sender that waits for the host's message is answered with that result as soon as it
// is known (ReplyMessage); what the request left for later (hostReplies) runs after that, and then
// the request leaves kRequestHandledMark behind.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

// The set-up steps that start-up runs. The window and the form are attached first.
class Win32HostLink : public HostLinkSetup {
 public:
  Win32HostLink() = default;
  explicit Win32HostLink(const WindowProcSlot& slot) : slot_(slot) {}

  // Makes `form` the main window that WindowProc reaches, and `window` the one to hook.
  void attach(HWND window, PttTarget& form);
  [[nodiscard]] bool registerHostMessage() override;
  [[nodiscard]] bool installWindowProc() override;

 private:
  HWND window_ = nullptr;
  WindowProcSlot slot_;
};

}  // namespace kavu
