#pragma once
// A function of user32 that older systems (and some Wine versions) lack, looked up at run time:
// null when the system has none of that name.

#include <windows.h>

namespace kavu::win32 {

template <typename Function>
[[nodiscard]] Function user32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  // Through void(*)(): the one cast between function pointer types that compilers accept quietly.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace kavu::win32
