#pragma once
// The program's texts are UTF-8; the W functions of Windows speak UTF-16. One pair of conversions
// for the registry store, the window, the wiring and the probes.

#include <windows.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace kavu {

// Strict: nullopt for text that is not valid UTF-8 (stray, truncated or overlong sequences,
// encoded surrogates), so that nothing altered reaches the registry.
inline std::optional<std::wstring> utf16FromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int inputLength = static_cast<int>(text.size());
  const int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inputLength, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inputLength, wide.data(),
                          units) != units) {
    return std::nullopt;
  }
  return wide;
}

// Lenient: UTF-16 shown as well as UTF-8 can, a lone surrogate as U+FFFD.
inline std::optional<std::string> utf8FromUtf16(std::wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int inputLength = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), inputLength, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), inputLength, narrow.data(), bytes, nullptr,
                          nullptr) != bytes) {
    return std::nullopt;
  }
  return narrow;
}

// A number's decimal digits, for the names of devices and objects. std::to_wstring would link
// MinGW's whole wide-character printf for it.
inline std::wstring decimalUtf16(long long value) {
  const std::string digits = std::to_string(value);
  return std::wstring(digits.begin(), digits.end());
}

// For texts shown on screen or taken from controls, where a conversion that fails shows nothing.
inline std::wstring utf16(std::string_view text) { return utf16FromUtf8(text).value_or(L""); }
inline std::string utf8(std::wstring_view text) { return utf8FromUtf16(text).value_or(""); }

}  // namespace kavu
