#include "program/single_instance_win32.h"

#include <string>

#include "app/layout.h"
#include "view/form1_view_win32.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

// "Local\": the namespace of the user's session, so that other sessions (other users logged on,
// remote desktops) each run a kavu of their own.
constexpr wchar_t kObjectName[] = L"Local\\KAVU-MORLIX-ICOM-PTT";

// The other kavu may have its object but not yet its window, or be closing: sending its last
// frame within the output bound, closing the port. Both take well under this.
constexpr DWORD kTurnWaitMs = 10'000;
constexpr DWORD kPollMs = 50;

HWND runningKavuWindow() {
  const std::wstring caption = utf16(layout::kWindowCaption);
  return FindWindowW(kMainWindowClass, caption.c_str());
}

bool isClosing(HWND window) {
  return GetPropW(window, kClosingWindowProperty) != nullptr;
}

void bringToFront(HWND window) {
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  // A program the user has just started may hand the foreground on.
  SetForegroundWindow(window);
}

}  // namespace

SingleInstance::SingleInstance() {
  object_ = CreateMutexW(nullptr, FALSE, kObjectName);
  // Access denied: the object exists, made by another account in this session. Any other failure
  // leaves nothing to compare with, and one kavu too many is better than none.
  if (!object_) otherAccount_ = GetLastError() == ERROR_ACCESS_DENIED;
}

SingleInstance::~SingleInstance() {
  if (owned_) ReleaseMutex(object_);
  if (object_) CloseHandle(object_);
}

// An abandoned object belonged to a kavu that ended without releasing it: it is free.
bool SingleInstance::tryTake(DWORD waitMs) {
  const DWORD result = WaitForSingleObject(object_, waitMs);
  owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  return owned_;
}

SingleInstance::Turn SingleInstance::takeTurn() {
  if (!object_ && !otherAccount_) return Turn::Run;
  if (object_ && tryTake(0)) return Turn::Run;
  const ULONGLONG deadline = GetTickCount64() + kTurnWaitMs;
  do {
    if (HWND window = runningKavuWindow(); window && !isClosing(window)) {
      bringToFront(window);
      return Turn::HandedOver;
    }
    // No window yet (starting), or one on its way out: wait for the object to come free.
    if (object_ ? tryTake(kPollMs) : (Sleep(kPollMs), false)) return Turn::Run;
  } while (GetTickCount64() < deadline);
  // Still held, and still no window that stays: that kavu is stuck starting or closing; a second
  // one beside it would fight it for the port.
  return Turn::GaveUp;
}

}  // namespace kavu
