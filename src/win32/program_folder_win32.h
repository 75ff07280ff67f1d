#pragma once
// The folder the running program was started from: kavu's own files (its guide, its tools) are
// found beside it, whatever the current directory.

#include <windows.h>

#include <string>

namespace kavu::win32 {

// The folder of the running .exe, with its last backslash; empty when it cannot be told.
[[nodiscard]] inline std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  path.resize(length);
  const auto slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash + 1);
}

}  // namespace kavu::win32
