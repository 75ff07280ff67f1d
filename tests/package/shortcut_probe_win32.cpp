// Reads a shortcut (.lnk) as the shell does, for the installer test under Wine:
//   shortcut_probe LNK          prints its target, its arguments and its working folder, a line
//                               each;
//   shortcut_probe --start LNK  starts it as Explorer does a Start menu entry: the target with the
//                               shortcut's arguments, in its working folder, a console program in
//                               a console of its own.
// Exit status 0 when done, 1 when the shortcut cannot be read or started, 2 for bad arguments.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which they build on.
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Shortcut {
  std::wstring target;
  std::wstring arguments;
  std::wstring folder;
};

bool readShortcut(const wchar_t* path, Shortcut& shortcut) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  bool read = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Load(path, STGM_READ));
  wchar_t text[MAX_PATH * 4]{};
  if (read && SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) shortcut.target = text;
  text[0] = L'\0';
  if (read && SUCCEEDED(link->GetArguments(text, MAX_PATH * 4))) shortcut.arguments = text;
  text[0] = L'\0';
  if (read && SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) shortcut.folder = text;
  if (file) file->Release();
  link->Release();
  return read && !shortcut.target.empty();
}

void printLine(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  std::printf("%s\n", narrow.c_str());
}

bool start(const Shortcut& shortcut) {
  std::wstring commandLine = L"\"" + shortcut.target + L"\"";
  if (!shortcut.arguments.empty()) commandLine += L" " + shortcut.arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(shortcut.target.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE, nullptr,
                      shortcut.folder.empty() ? nullptr : shortcut.folder.c_str(), &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool starting = argc == 3 && std::wcscmp(argv[1], L"--start") == 0;
  if (argc != 2 && !starting) {
    std::fputs("usage: shortcut_probe [--start] LNK\n", stderr);
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  Shortcut shortcut;
  const bool read = readShortcut(argv[argc - 1], shortcut);
  CoUninitialize();
  if (!read) return 1;
  if (starting) return start(shortcut) ? 0 : 1;
  printLine(shortcut.target);
  printLine(shortcut.arguments);
  printLine(shortcut.folder);
  return 0;
}
