// kavu-bench-keyer.exe: the least a Win32 program can do to key a radio for the host, as the
// reference that kavu is measured against under the same Wine.
//
//   kavu-bench-keyer.exe COM ADDRESS [--full]
//
// It opens COM<COM>, registers the host message, shows a window and answers each transmit request
// with one WriteFile of the eight-byte frame to ADDRESS; nothing else. With --full it does the
// least of what kavu must do as well: it reads and drops whatever the radio sends, on a thread of
// its own, and reads the radio address from HKCU\Software\KAVU\Icom "code" at every request (one
// query of a key it keeps open; ADDRESS when there is none). The port is then opened for
// overlapped I/O, since synchronous I/O on one handle is serialised and a write would wait behind
// the pending read. It also loads the common controls 6 as kavu does (the same manifest, the same
// classes initialised), so that the two hold the same DLL and its cost under Wine in their private
// memory alike; the bare keyer loads no common controls.
//
// Exit status: 0 after WM_CLOSE, 1 when the port, the window or (full duty) the common controls
// cannot be had, 2 for usage.

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>

#include "bench_windows.h"

namespace {

constexpr wchar_t kClassName[] = L"KavuBenchReferenceKeyer";
constexpr DWORD kDrainChunk = 4096;

struct Keyer {
  HANDLE port = INVALID_HANDLE_VALUE;
  bool fullDuty = false;
  HANDLE writeEvent = nullptr;
  UINT hostMessage = 0;
  std::uint8_t address = 4;
  HKEY addressKey = nullptr;  // kept open once found
};

std::uint8_t storedAddress(Keyer& keyer) {
  if (!keyer.addressKey && RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KAVU\\Icom", 0,
                                         KEY_QUERY_VALUE, &keyer.addressKey) != ERROR_SUCCESS) {
    keyer.addressKey = nullptr;
    return keyer.address;
  }
  wchar_t text[16] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD type = REG_NONE;
  if (RegQueryValueExW(keyer.addressKey, L"code", nullptr, &type, reinterpret_cast<BYTE*>(text),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return keyer.address;
  }
  const long value = std::wcstol(text, nullptr, 10);
  return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : keyer.address;
}

// The same line set-up as kavu's: 9600,n,8,1 without flow control; reads return as soon as
// anything has arrived.
bool configure(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(port, &dcb)) return false;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if (!SetCommState(port, &dcb)) return false;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  timeouts.WriteTotalTimeoutConstant = 500;
  return SetCommTimeouts(port, &timeouts) != FALSE;
}

void writeFrame(Keyer& keyer, bool transmit) {
  const std::uint8_t address = keyer.fullDuty ? storedAddress(keyer) : keyer.address;
  const std::array<std::uint8_t, 8> frame{
      0xFE, 0xFE, address, 0xE0, 0x1C, 0x00, static_cast<std::uint8_t>(transmit ? 1 : 0), 0xFD};
  DWORD written = 0;
  if (!keyer.fullDuty) {
    WriteFile(keyer.port, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr);
    return;
  }
  OVERLAPPED pending{};
  pending.hEvent = keyer.writeEvent;
  if (!WriteFile(keyer.port, frame.data(), static_cast<DWORD>(frame.size()), nullptr, &pending) &&
      GetLastError() == ERROR_IO_PENDING) {
    GetOverlappedResult(keyer.port, &pending, &written, TRUE);
  }
}

void drainUntilStopped(HANDLE port, const std::atomic<bool>& stop) noexcept {
  HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!readEvent) return;
  std::array<std::uint8_t, kDrainChunk> buffer{};
  while (!stop) {
    OVERLAPPED pending{};
    pending.hEvent = readEvent;
    DWORD got = 0;
    if (!ReadFile(port, buffer.data(), kDrainChunk, nullptr, &pending)) {
      if (GetLastError() != ERROR_IO_PENDING) break;
    }
    if (!GetOverlappedResult(port, &pending, &got, TRUE)) break;  // cancelled at exit
  }
  CloseHandle(readEvent);
}

LRESULT CALLBACK keyerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  auto* keyer = reinterpret_cast<Keyer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (keyer != nullptr && message == keyer->hostMessage) {
    if (static_cast<std::int32_t>(wParam) == 0 && (lParam == 0 || lParam == 1)) {
      writeFrame(*keyer, lParam == 1);
    }
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createWindow(HINSTANCE instance, const wchar_t* caption, Keyer& keyer) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = keyerWindowProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass)) return nullptr;
  HWND window = CreateWindowExW(
      0, kClassName, caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
      CW_USEDEFAULT, CW_USEDEFAULT, 240, 120, nullptr, nullptr, instance, nullptr);
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&keyer));
  return window;
}

bool parseNumber(const wchar_t* text, int low, int high, int& value) {
  wchar_t* end = nullptr;
  const long parsed = std::wcstol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

// The common controls 6, initialised with kavu's classes. Loaded at run time so that the bare
// keyer, which imports nothing of them, maps no comctl32 at all.
bool loadCommonControls() {
  HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
  if (!comctl32) return false;
  using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init = reinterpret_cast<Init>(
      reinterpret_cast<void (*)()>(GetProcAddress(comctl32, "InitCommonControlsEx")));
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  return init && init(&classes);
}

struct Arguments {
  int comPort = 0;
  int address = 0;
  bool fullDuty = false;
};

bool parseArguments(Arguments& arguments) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return false;
  arguments.fullDuty = count == 4 && std::wcscmp(words[3], L"--full") == 0;
  const bool parsed = (count == 3 || arguments.fullDuty) &&
                      parseNumber(words[1], 1, 255, arguments.comPort) &&
                      parseNumber(words[2], 0, 255, arguments.address);
  LocalFree(words);
  return parsed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Arguments arguments;
  if (!parseArguments(arguments)) return 2;
  const bool fullDuty = arguments.fullDuty;
  Keyer keyer;
  keyer.address = static_cast<std::uint8_t>(arguments.address);
  keyer.fullDuty = fullDuty;
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(arguments.comPort);
  keyer.port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           fullDuty ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (keyer.port == INVALID_HANDLE_VALUE || !configure(keyer.port)) return 1;
  if (fullDuty && !(keyer.writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr))) return 1;
  if (fullDuty && !loadCommonControls()) return 1;
  keyer.hostMessage = RegisterWindowMessageA(kavu::bench::kHostMessageName);

  HWND window = createWindow(
      instance, fullDuty ? kavu::bench::kFullDutyKeyerCaption : kavu::bench::kKeyerCaption, keyer);
  if (!window || keyer.hostMessage == 0) return 1;

  std::atomic<bool> stop{false};
  std::thread drainer;
  if (fullDuty) drainer = std::thread(drainUntilStopped, keyer.port, std::cref(stop));
  ShowWindow(window, SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (drainer.joinable()) {
    stop = true;
    CancelIoEx(keyer.port, nullptr);
    drainer.join();
  }
  if (keyer.addressKey) RegCloseKey(keyer.addressKey);
  CloseHandle(keyer.port);
  return 0;
}
