#pragma once
// What the Windows probes of the Wine suites share: finding kavu's window, reading a window's
// text across processes, waiting with a deadline, joining kavu's desktop, and the dispatcher that
// answers one command a line from a probe's table of commands, with the commands they share.

#include <windows.h>

#include <exception>
#include <functional>
#include <iostream>
#include <map>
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

// A probe's command: reads its arguments from the rest of the line and gives the answer line.
// The verb is passed too, for a command that serves several.
using Command = std::function<std::string(std::istream& arguments, const std::string& verb)>;
using Commands = std::map<std::string, Command, std::less<>>;

// The rest of the line after one separating blank.
inline std::string restOfLine(std::istream& in) {
  std::string text;
  std::getline(in, text);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

//   desktop NAME MS           joins the Wine desktop NAME, where kavu runs, once it exists
inline void addDesktopCommand(Commands& commands) {
  commands.emplace("desktop", [](std::istream& in, const std::string&) {
    std::string name;
    DWORD ms = 0;
    in >> name >> ms;
    return joinDesktop(name, ms);
  });
}

//   wait-window MS            "ok" once kavu's window is shown (start-up has run), else "none"
//   window-gone MS            "ok" once it no longer exists, else "still"
inline void addWindowCommands(Commands& commands) {
  commands.emplace("wait-window", [](std::istream& in, const std::string&) {
    DWORD ms = 0;
    in >> ms;
    return std::string(waitFor(ms, [] { return IsWindowVisible(kavuWindow()) != FALSE; }) ? "ok"
                                                                                          : "none");
  });
  commands.emplace("window-gone", [](std::istream& in, const std::string&) {
    DWORD ms = 0;
    in >> ms;
    return std::string(waitFor(ms, [] { return kavuWindow() == nullptr; }) ? "ok" : "still");
  });
}

//   reg-clear                 deletes HKCU\Software\KAVU: "ok"
//   reg-set SECTION KEY TEXT  stores TEXT (the rest of the line) as REG_SZ: "ok" / "fail"
//   reg-get SECTION KEY       "ok<separator><text>" or "missing"
inline void addStoreCommands(Commands& commands, char separator) {
  commands.emplace("reg-clear", [](std::istream&, const std::string&) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
    return std::string("ok");
  });
  commands.emplace("reg-get", [separator](std::istream& in, const std::string&) {
    std::string section, key;
    in >> section >> key;
    wchar_t buffer[4096] = {};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(),
                                        wide(key).c_str(), RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    return status == ERROR_SUCCESS ? "ok" + std::string(1, separator) + utf8(buffer) : "missing";
  });
  commands.emplace("reg-set", [](std::istream& in, const std::string&) {
    std::string section, key;
    in >> section >> key;
    const std::wstring value = wide(restOfLine(in));
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(),
                                           wide(key).c_str(), REG_SZ, value.c_str(), bytes);
    return std::string(status == ERROR_SUCCESS ? "ok" : "fail");
  });
}

// The answer to one line: its verb's command, "unknown <verb>", or "error <what>" when the
// command threw.
inline std::string answer(const Commands& commands, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  const auto command = commands.find(verb);
  if (command == commands.end()) return "unknown " + verb;
  try {
    return command->second(in, verb);
  } catch (const std::exception& error) {
    return std::string("error ") + error.what();
  }
}

//   announce-port N           a driver's entry "COMn" in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, as
//                             when a USB serial adapter is plugged in: "ok" / "fail"
//   withdraw-port N           removes it again: "ok" / "fail"
// Wine lists a mapped port there only from its server's next start.
inline std::string announcedPort(std::istream& in, const std::string& verb) {
  int port = 0;
  in >> port;
  constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
  const std::wstring value = L"\\Device\\KavuProbe" + std::to_wstring(port);
  if (verb == "withdraw-port") {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSerialComm, value.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? "ok" : "fail";
  }
  const std::wstring name = L"COM" + std::to_wstring(port);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return "fail";
  }
  const LSTATUS status =
      RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                     static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? "ok" : "fail";
}

inline void addPortCommands(Commands& commands) {
  commands.emplace("announce-port", announcedPort);
  commands.emplace("withdraw-port", announcedPort);
}

// Answers each line of stdin with one line on stdout until stdin ends.
inline int serveCommands(const Commands& commands) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << answer(commands, line) << std::endl;
  }
  return 0;
}

}  // namespace kavu::probe
