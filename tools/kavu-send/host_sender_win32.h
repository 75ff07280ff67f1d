#pragma once
// The host's side of the link, in one place: the registered messages a host sends kavu's window,
// finding that window by its caption, and a request sent (with a time-out) or posted. kavu-send
// is built on it, and so is every program that plays the host for the tests and the benchmark.

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace kavu::send {

// The identifier of a registered window message, 0 when the system refused it.
[[nodiscard]] UINT registeredMessage(std::string_view name);
// The host's message ("MORLIXFUNC") and kavu's own question for its state ("KAVU_STATUS").
[[nodiscard]] UINT hostMessage();
[[nodiscard]] UINT statusMessage();

// kavu's main window, found by its caption; nullptr when none is open.
[[nodiscard]] HWND findKavuWindow();

// What became of a sent message.
struct SendResult {
  bool delivered = false;
  DWORD error = ERROR_SUCCESS;  // GetLastError() after a message that was not delivered
  DWORD_PTR result = 0;         // the window's answer
};

// SendMessageTimeoutW with `flags` (SMTO_*), waiting at most `timeoutMs`.
[[nodiscard]] SendResult sendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT flags, UINT timeoutMs);

// A request's arguments as a 32-bit host passes them: wParam is unsigned and zero-extended,
// lParam signed and sign-extended. kavu reads the low 32 bits of each.
[[nodiscard]] constexpr WPARAM commandParameter(std::int32_t command) {
  return static_cast<WPARAM>(static_cast<std::uint32_t>(command));
}
[[nodiscard]] constexpr LPARAM stateParameter(std::int32_t state) {
  return static_cast<LPARAM>(state);
}

}  // namespace kavu::send
