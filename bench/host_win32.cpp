// kavu-bench-host.exe: the host program's side of the benchmark. It reads one command a line from
// stdin and answers one line on stdout. Times are QueryPerformanceCounter readings, taken right
// around the call they time, so that the pipe to the driver adds nothing to what is measured.
//
//   clock                      "ok <counter> <frequency>"
//   shown TARGET MS            "ok <counter>" at the first look that finds TARGET's window
//                              visible, or "none" when it did not come within MS
//   gone TARGET MS             "ok" once TARGET's window no longer exists, else "still"
//   send TARGET C S            SendMessageW of the host message, wParam C, lParam S:
//                              "ok <counter before> <counter after>", or "fail"
//   burst TARGET N             N back-to-back sends, S alternating 1, 0, 1, ...:
//                              "ok <counter before the first> <counter after the last>"
//   close TARGET               posts WM_CLOSE: "ok", or "none" without a window
//   reg-clear                  deletes HKCU\Software\KAVU: "ok"
//   reg-set SECTION KEY TEXT   stores TEXT (the rest of the line) as REG_SZ: "ok" / "fail"
//
// TARGET is kavu, keyer, full (the reference keyer with --full) or window (the empty window).

#include <windows.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "bench_windows.h"

namespace {

std::int64_t counterNow() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t counterFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

std::optional<const wchar_t*> captionOf(const std::string& target) {
  if (target == "kavu") return kavu::bench::kKavuCaption;
  if (target == "keyer") return kavu::bench::kKeyerCaption;
  if (target == "full") return kavu::bench::kFullDutyKeyerCaption;
  if (target == "window") return kavu::bench::kEmptyWindowCaption;
  return std::nullopt;
}

template <typename Found>
bool waitFor(DWORD ms, Found found) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  while (!found()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
  return true;
}

class Host {
 public:
  Host() : hostMessage_(RegisterWindowMessageA(kavu::bench::kHostMessageName)) {}

  std::string answer(const std::string& line);

 private:
  // The window is looked up once and kept until it is gone, so that a send times only itself.
  HWND windowOf(const std::string& target) {
    HWND& known = windows_[target];
    if (known != nullptr && IsWindow(known)) return known;
    const std::optional<const wchar_t*> caption = captionOf(target);
    known = caption ? FindWindowW(nullptr, *caption) : nullptr;
    return known;
  }

  std::string shown(const std::string& target, DWORD ms);
  std::string send(const std::string& target, long long command, long long state);
  std::string burst(const std::string& target, long long count);

  UINT hostMessage_;
  std::map<std::string, HWND> windows_;
};

std::string Host::shown(const std::string& target, DWORD ms) {
  std::int64_t seen = 0;
  const bool found = waitFor(ms, [&] {
    windows_.erase(target);
    HWND window = windowOf(target);
    seen = counterNow();
    return window != nullptr && IsWindowVisible(window);
  });
  return found ? "ok " + std::to_string(seen) : "none";
}

std::string Host::send(const std::string& target, long long command, long long state) {
  HWND window = windowOf(target);
  if (window == nullptr || hostMessage_ == 0) return "fail";
  const std::int64_t before = counterNow();
  SendMessageW(window, hostMessage_, static_cast<WPARAM>(command), static_cast<LPARAM>(state));
  const std::int64_t after = counterNow();
  return "ok " + std::to_string(before) + " " + std::to_string(after);
}

std::string Host::burst(const std::string& target, long long count) {
  HWND window = windowOf(target);
  if (window == nullptr || hostMessage_ == 0 || count <= 0) return "fail";
  const std::int64_t before = counterNow();
  for (long long i = 0; i < count; ++i) {
    SendMessageW(window, hostMessage_, 0, static_cast<LPARAM>(i % 2 == 0 ? 1 : 0));
  }
  const std::int64_t after = counterNow();
  return "ok " + std::to_string(before) + " " + std::to_string(after);
}

// Named callbacks: a lambda does not convert to the stdcall pointer that 32-bit Windows needs.
struct WindowCount {
  DWORD process;
  long long windows;
};

BOOL CALLBACK countChild(HWND, LPARAM data) {
  ++reinterpret_cast<WindowCount*>(data)->windows;
  return TRUE;
}

BOOL CALLBACK countTopLevel(HWND top, LPARAM data) {
  auto& count = *reinterpret_cast<WindowCount*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(top, &owner);
  if (owner != count.process) return TRUE;
  ++count.windows;
  EnumChildWindows(top, countChild, data);
  return TRUE;
}

// Every window of the process that owns `window`: top-level ones, shown or not (tool tips, the
// system's own helper windows), and all their descendants. GetGuiResources answers 0 under Wine,
// so a program's user objects are counted here, from the outside.
std::string windowsOfProcess(HWND window) {
  DWORD process = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process) == 0) return "fail";
  WindowCount count{process, 0};
  EnumWindows(countTopLevel, reinterpret_cast<LPARAM>(&count));
  return "ok " + std::to_string(count.windows);
}

constexpr wchar_t kStoreKey[] = L"Software\\KAVU";

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string registrySet(const std::string& section, const std::string& key,
                        const std::string& text) {
  const std::wstring value = wide(text);
  const std::wstring path = std::wstring(kStoreKey) + L"\\" + wide(section);
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), wide(key).c_str(), REG_SZ,
                                         value.c_str(), bytes);
  return status == ERROR_SUCCESS ? "ok" : "fail";
}

std::string Host::answer(const std::string& line) {
  std::istringstream in(line);
  std::string verb, target;
  in >> verb;
  if (verb == "clock") {
    const std::int64_t now = counterNow();
    return "ok " + std::to_string(now) + " " + std::to_string(counterFrequency());
  }
  if (verb == "reg-clear") {
    RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
    return "ok";
  }
  if (verb == "reg-set") {
    std::string section, key, text;
    in >> section >> key;
    std::getline(in, text);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return registrySet(section, key, text);
  }
  in >> target;
  if (!captionOf(target)) return "unknown target " + target;
  if (verb == "shown" || verb == "gone") {
    DWORD ms = 0;
    in >> ms;
    if (verb == "shown") return shown(target, ms);
    return waitFor(ms, [&] { return FindWindowW(nullptr, *captionOf(target)) == nullptr; })
               ? "ok"
               : "still";
  }
  if (verb == "send") {
    long long command = 0, state = 0;
    in >> command >> state;
    return send(target, command, state);
  }
  if (verb == "burst") {
    long long count = 0;
    in >> count;
    return burst(target, count);
  }
  if (verb == "windows") return windowsOfProcess(windowOf(target));
  if (verb == "close") {
    HWND window = windowOf(target);
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? "ok" : "none";
  }
  return "unknown " + verb;
}

}  // namespace

int main() {
  Host host;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << host.answer(line) << std::endl;
  }
  return 0;
}
