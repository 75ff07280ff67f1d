/*
 * Wraps the user32 calls that register the link's messages, find kavu's window and send to it,
 * keeping no state between calls.
 */
#include "host_sender_win32.h"

#include <string>

#include "app/station_status.h"
#include "send_args.h"

namespace kavu::send {

UINT registeredMessage(std::string_view name) {
  // The copy supplies the terminating null that a string_view need not have.
  return RegisterWindowMessageA(std::string(name).c_str());
}

UINT hostMessage() {
  return registeredMessage(kHostMessageName);
}

UINT statusMessage() {
  return registeredMessage(kStatusMessageName);
}

HWND findKavuWindow() {
  // The caption is ASCII, so widening it byte by byte is exact.
  const std::wstring caption(kWindowCaption.begin(), kWindowCaption.end());
  return FindWindowW(nullptr, caption.c_str());
}

SendResult sendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                      UINT timeoutMs) {
  SendResult sent;
  // A failed send may set no error code; without this reset a stale one would hide the
  // ERROR_SUCCESS that kavu-send reports as a time-out.
  SetLastError(ERROR_SUCCESS);
  sent.delivered =
      SendMessageTimeoutW(window, message, wParam, lParam, flags, timeoutMs, &sent.result) != 0;
  if (!sent.delivered) sent.error = GetLastError();
  return sent;
}

}  // namespace kavu::send
