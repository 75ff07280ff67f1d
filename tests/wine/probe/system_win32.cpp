// The system around kavu: the Wine desktop it runs in, its process and thread, programs started
// beside it, a serial port announced, withdrawn or held as a driver or another program would, and
// the display settings a program reads at start.

#include <windows.h>

#include <psapi.h>

#include <string>
#include <vector>

#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr wchar_t kDesktopSettings[] = L"Control Panel\\Desktop";

std::wstring announcedValue(int port) {
  return L"\\Device\\KavuProbe" + std::to_wstring(port);
}

// PATH started on DESKTOP; its process handle, or null.
HANDLE startOn(const std::string& desktop, const std::string& path, DWORD* id) {
  std::wstring desktopName = wide(desktop);
  std::wstring commandLine = L"\"" + wide(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktopName.data();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  if (id) *id = process.dwProcessId;
  return process.hProcess;
}

}  // namespace

bool waitFor(DWORD ms, const std::function<bool()>& found, DWORD pollMs) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  do {
    if (found()) return true;
    Sleep(pollMs);
  } while (GetTickCount64() < deadline);
  return found();
}

std::string restOfLine(std::istream& in) {
  std::string text;
  std::getline(in, text);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// kavu runs in a Wine desktop of its own; the probe joins it to see kavu's windows.
std::string joinDesktop(Probe&, std::istream& in) {
  std::string name;
  in >> name;
  const auto ms = next<DWORD>(in);
  HDESK desktop = nullptr;
  waitFor(ms, [&] {
    desktop = OpenDesktopW(wide(name).c_str(), 0, FALSE, GENERIC_ALL);
    return desktop != nullptr;
  });
  return desktop && SetThreadDesktop(desktop) ? "ok" : "fail";
}

std::string kavuProcess(Probe& probe, std::istream&) {
  DWORD pid = 0;
  HWND window = kavuWindow(probe);
  if (!window || !GetWindowThreadProcessId(window, &pid)) return "none";
  return "ok " + std::to_string(pid);
}

std::string processGone(Probe&, std::istream& in) {
  const auto pid = next<DWORD>(in);
  const auto ms = next<DWORD>(in);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return "ok";  // no such process any more
  const DWORD waited = WaitForSingleObject(process, ms);
  CloseHandle(process);
  return waited == WAIT_OBJECT_0 ? "ok" : "running";
}

std::string kavuMemory(Probe& probe, std::istream&) {
  DWORD pid = 0;
  if (!probe.kavu || !GetWindowThreadProcessId(probe.kavu, &pid)) return "none";
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return "none";
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  const BOOL got = GetProcessMemoryInfo(process, &counters, sizeof counters);
  CloseHandle(process);
  if (!got) return "none";
  return "ok " + std::to_string(counters.WorkingSetSize) + " " +
         std::to_string(counters.PeakWorkingSetSize);
}

std::string startProgram(Probe&, std::istream& in) {
  std::string desktop, path;
  in >> desktop;
  const auto ms = next<DWORD>(in);
  std::getline(in >> std::ws, path);
  const HANDLE process = startOn(desktop, path, nullptr);
  if (!process) return "fail";
  DWORD status = STILL_ACTIVE;
  const bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return ended ? "ok " + std::to_string(status) : "running";
}

std::string launchProgram(Probe& probe, std::istream& in) {
  std::string desktop, path;
  in >> desktop;
  std::getline(in >> std::ws, path);
  DWORD id = 0;
  const HANDLE process = startOn(desktop, path, &id);
  if (!process) return "fail";
  probe.launched[id] = process;
  return "ok " + std::to_string(id);
}

std::string exitCode(Probe& probe, std::istream& in) {
  const auto pid = next<DWORD>(in);
  const auto ms = next<DWORD>(in);
  const auto found = probe.launched.find(pid);
  if (found == probe.launched.end()) return "fail";
  if (WaitForSingleObject(found->second, ms) != WAIT_OBJECT_0) return "running";
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(found->second, &status);
  CloseHandle(found->second);
  probe.launched.erase(found);
  return "ok " + std::to_string(status);
}

std::string suspendKavu(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  const DWORD id = window ? GetWindowThreadProcessId(window, nullptr) : 0;
  HANDLE thread = id ? OpenThread(THREAD_SUSPEND_RESUME, FALSE, id) : nullptr;
  if (!thread) return "none";
  const bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
  CloseHandle(thread);
  return suspended ? "ok " + std::to_string(id) : "none";
}

std::string resumeThread(Probe&, std::istream& in) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, next<DWORD>(in));
  if (!thread) return "fail";
  const bool resumed = ResumeThread(thread) != static_cast<DWORD>(-1);
  CloseHandle(thread);
  return resumed ? "ok" : "fail";
}

// Wine lists a mapped port in SERIALCOMM only from its server's next start.
std::string announcePort(Probe&, std::istream& in) {
  const auto port = next<int>(in);
  const std::wstring name = L"COM" + std::to_wstring(port);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return "fail";
  }
  const LSTATUS status = RegSetValueExW(key, announcedValue(port).c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(name.c_str()),
                                        static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? "ok" : "fail";
}

std::string withdrawPort(Probe&, std::istream& in) {
  const LSTATUS status =
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSerialComm, announcedValue(next<int>(in)).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? "ok" : "fail";
}

std::string unlistPort(Probe&, std::istream& in) {
  const std::wstring name = L"COM" + std::to_wstring(next<int>(in));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS) {
    return "fail";
  }
  std::vector<std::wstring> naming;
  for (DWORD index = 0;; ++index) {
    wchar_t value[256];
    wchar_t data[64];
    DWORD valueLength = 256;
    DWORD dataSize = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, value, &valueLength, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize / sizeof(wchar_t)] = L'\0';
    if (_wcsicmp(data, name.c_str()) == 0) naming.emplace_back(value, valueLength);
  }
  bool removed = true;
  for (const std::wstring& value : naming) {
    removed = RegDeleteValueW(key, value.c_str()) == ERROR_SUCCESS && removed;
  }
  RegCloseKey(key);
  return removed ? "ok" : "fail";
}

std::string makeObject(Probe&, std::istream& in) {
  const auto kind = next<std::string>(in);
  const std::wstring name = wide(next<std::string>(in));
  HANDLE object = nullptr;
  if (kind == "mutex") {
    object = CreateMutexW(nullptr, FALSE, name.c_str());
  } else if (kind == "event") {
    object = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  } else {
    return "fail unknown kind";
  }
  // Kept open until the probe ends.
  return object != nullptr ? "ok" : "fail " + std::to_string(GetLastError());
}

std::string holdPort(Probe& probe, std::istream& in) {
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(next<int>(in));
  probe.heldPort = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  return probe.heldPort != INVALID_HANDLE_VALUE ? "ok" : "fail " + std::to_string(GetLastError());
}

std::string releasePort(Probe& probe, std::istream&) {
  if (probe.heldPort != INVALID_HANDLE_VALUE) CloseHandle(probe.heldPort);
  probe.heldPort = INVALID_HANDLE_VALUE;
  return "ok";
}

std::string setDpi(Probe&, std::istream& in) {
  const auto dpi = next<DWORD>(in);
  return RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopSettings, L"LogPixels", REG_DWORD, &dpi,
                         sizeof(dpi)) == ERROR_SUCCESS
             ? "ok"
             : "fail";
}

std::string resetDpi(Probe&, std::istream&) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopSettings, L"LogPixels");
  return "ok";
}

std::string textExtent(Probe&, std::istream& in) {
  const std::wstring text = wide(restOfLine(in));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return "fail";
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  RECT rect{};
  DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return "ok\t" + std::to_string(rect.right - rect.left) + "\t" +
         std::to_string(rect.bottom - rect.top);
}

}  // namespace kavu::probe
