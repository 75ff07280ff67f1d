#include "app/single_instance_win32.h"

#include <string>

#include "app/form1_view_win32.h"
#include "app/layout.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

// "Local\": the namespace of the user's session, so that other sessions (other users logged on,
// remote desktops) each run a kavu of their own.
constexpr wchar_t kObjectName[] = L"Local\\KAVU-MORLIX-ICOM-PTT";

// The first kavu may have its object but not yet its window.
constexpr DWORD kWindowWaitMs = 10'000;
constexpr DWORD kWindowPollMs = 50;

}  // namespace

SingleInstance::SingleInstance() {
  object_ = CreateMutexW(nullptr, FALSE, kObjectName);
  const DWORD error = GetLastError();
  // Access denied: the object exists, made by another account in this session. Any other failure
  // leaves nothing to compare with, and one kavu too many is better than none.
  first_ = object_ ? error != ERROR_ALREADY_EXISTS : error != ERROR_ACCESS_DENIED;
}

SingleInstance::~SingleInstance() {
  if (object_) CloseHandle(object_);
}

bool bringRunningKavuToFront() {
  const std::wstring caption = utf16(layout::kWindowCaption);
  const ULONGLONG deadline = GetTickCount64() + kWindowWaitMs;
  HWND window = nullptr;
  while (!(window = FindWindowW(kMainWindowClass, caption.c_str())) &&
         GetTickCount64() < deadline) {
    Sleep(kWindowPollMs);
  }
  if (!window) return false;
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  // A program the user has just started may hand the foreground on.
  SetForegroundWindow(window);
  return true;
}

}  // namespace kavu
