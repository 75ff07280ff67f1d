#pragma once
// What the Windows probes of the Wine suites share: finding kavu's window, reading a window's
// text across processes, waiting with a deadline, joining kavu's desktop, the settings store
// commands, and the loop that answers one command a line.

#include <windows.h>

#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "win32/utf_win32.h"
#include "wine/product_names.h"

namespace kavu::probe {

inline constexpr const wchar_t* kCaption = product::kWideWindowCaption.data();
inline constexpr const wchar_t* kStoreKey = product::kWideStoreKey.data();

inline std::wstring wide(const std::string& text) {
  return utf16(text);
}

inline HWND kavuWindow() {
  return FindWindowW(nullptr, kCaption);
}

// WM_GETTEXT itself: GetWindowTextW does not ask a window of another process, and a combo box
// keeps its text in its edit part.
inline std::wstring windowText(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      5000, &copied);
  return buffer;
}

inline bool waitFor(DWORD ms, const std::function<bool()>& found) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  do {
    if (found()) return true;
    Sleep(20);
  } while (GetTickCount64() < deadline);
  return found();
}

// kavu runs in a Wine desktop of its own; a probe joins it to see kavu's windows.
inline std::string joinDesktop(const std::string& name, DWORD ms) {
  HDESK desktop = nullptr;
  waitFor(ms, [&] {
    desktop = OpenDesktopW(wide(name).c_str(), 0, FALSE, GENERIC_ALL);
    return desktop != nullptr;
  });
  return desktop && SetThreadDesktop(desktop) ? "ok" : "fail";
}

inline std::wstring sectionKey(const std::string& section) {
  return std::wstring(kStoreKey) + L"\\" + wide(section);
}

//   reg-clear                 deletes HKCU\Software\KAVU: "ok"
//   reg-set SECTION KEY TEXT  stores TEXT (the rest of the line) as REG_SZ: "ok" / "fail"
//   reg-get SECTION KEY       "ok<separator><text>" or "missing"
// nullopt for any other verb.
inline std::optional<std::string> answerStoreCommand(const std::string& verb, std::istream& in,
                                                     char separator) {
  if (verb == "reg-clear") {
    RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
    return "ok";
  }
  if (verb != "reg-set" && verb != "reg-get") return std::nullopt;
  std::string section, key;
  in >> section >> key;
  if (verb == "reg-get") {
    wchar_t buffer[4096] = {};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(),
                                        wide(key).c_str(), RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    return status == ERROR_SUCCESS ? "ok" + std::string(1, separator) + utf8(buffer) : "missing";
  }
  std::string text;
  std::getline(in, text);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  const std::wstring value = wide(text);
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(),
                                         wide(key).c_str(), REG_SZ, value.c_str(), bytes);
  return status == ERROR_SUCCESS ? "ok" : "fail";
}

// Answers each line of stdin with one line on stdout until stdin ends.
inline int serveCommands(const std::function<std::string(const std::string&)>& answer) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << answer(line) << std::endl;
  }
  return 0;
}

}  // namespace kavu::probe
