// Reads the console of another program, as its user sees it, for the tool tests under Wine:
// console_text_probe NAME.exe prints the text of the console window that program runs in;
// with --enter it also presses Return in that console. Exit status 0 when the program was found
// and its console read, 1 otherwise.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it builds on.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

DWORD processNamed(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

std::string screenText(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return {};
  std::string text;
  const SHORT width = info.dwSize.X;
  std::vector<wchar_t> row(static_cast<std::size_t>(width));
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(output, row.data(), static_cast<DWORD>(width), {0, y},
                                     &read)) {
      break;
    }
    std::string line;
    for (DWORD i = 0; i < read; ++i) line += row[i] < 0x80 ? static_cast<char>(row[i]) : '?';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

bool pressEnter(HANDLE input) {
  INPUT_RECORD keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  return WriteConsoleInputW(input, keys, 2, &written) && written == 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: console_text_probe NAME.exe [--enter]\n", stderr);
    return 2;
  }
  const DWORD process = processNamed(argv[1]);
  if (process == 0) return 1;
  // Our own standard output stays where the test sent it; only the console changes.
  FreeConsole();
  if (!AttachConsole(process)) return 1;
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) return 1;
  const std::string text = screenText(output);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (argc > 2 && std::wcscmp(argv[2], L"--enter") == 0 && !pressEnter(input)) return 1;
  return 0;
}
