// Plays the host program and the user's eyes for the end-to-end tests of kavu.exe: reads one
// command a line from stdin and answers one line on stdout.
//
//   desktop NAME MS           joins the Wine desktop NAME, where kavu runs, once it exists
//   wait-window MS            "ok" once kavu's window is shown (start-up has run), else "none"
//   pid                       "ok <process id>" of kavu's window, else "none"
//   process-gone PID MS       "ok" once that process has ended, else "running"
//   window-gone MS            "ok" once it no longer exists, else "still"
//   send C S | post C S       the host message with wParam C and lParam S:
//                             "ok <result>" / "ok" / "fail"
//   send-named NAME C S       the same under another registered name
//   rect ID                   "ok <left> <top> <right> <bottom>" of control ID in screen pixels
//   text ID                   "ok <text>" of control ID
//   combo-index ID            "ok <index>" of a combo box
//   focus                     "ok <id>" of the control that has the focus in kavu's thread
//   msgbox MS                 "ok <caption>|<text>" of kavu's message box once shown, else "none";
//                             a line break in the text comes as \n
//   dismiss                   presses the message box's OK button and waits until that box has
//                             gone and kavu answers: "ok" / "none" / "still" / "hung"
//   end-session               tells kavu's window that Windows is shutting down: "ok" / "fail"
//   reg-clear                 deletes HKCU\Software\KAVU: "ok"
//   reg-set SECTION KEY TEXT  stores TEXT (the rest of the line) as REG_SZ: "ok" / "fail"
//   reg-get SECTION KEY       "ok <text>" or "missing"
//   caption-pixels            "ok <width> <height> <small icon size> <pixel>..." of the screen
//                             under the left end of kavu's title bar, where the window's small
//                             icon is drawn; each pixel 8 hex digits FFRRGGBB, rows from the top
//   combo-count ID            "ok <entries>" of a combo box
//   dropped-rows ID           "ok <rows the open list shows> <entries>" while it is dropped down
//   announce-port N, withdraw-port N   see probe_win32.h
//   minimize                  minimizes kavu's window: "ok" / "none"
//   window-state              "ok <foreground 0|1> <minimized 0|1>" of kavu's window
//   start DESKTOP MS PATH     starts PATH on DESKTOP: "ok <exit status>" once it has ended, else
//                             "running"
//   suspend                   suspends the thread of kavu's window, as a loaded machine would
//                             hold it: "ok <thread id>" / "none"
//   resume TID                lets that thread run again: "ok" / "fail"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "wine/probe_win32.h"

namespace {

using namespace kavu::probe;
using kavu::utf8;

// A named callback: 32-bit Windows calls it as stdcall, and GCC's lambdas convert only to cdecl.
BOOL CALLBACK collectVisibleDialog(HWND window, LPARAM result) {
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (std::wstring(className) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }
  return TRUE;
}

HWND findMessageBox() {
  HWND owner = kavuWindow();
  if (!owner) return nullptr;
  const DWORD thread = GetWindowThreadProcessId(owner, nullptr);
  HWND found = nullptr;
  EnumThreadWindows(thread, collectVisibleDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// One line: a line break in the text comes as "\\n".
std::string messageBoxText(HWND box) {
  // The message box's text is the static control with id 0xFFFF.
  HWND text = GetDlgItem(box, 0xFFFF);
  std::string line = utf8(windowText(box)) + "|";
  for (char c : text ? utf8(windowText(text)) : std::string()) {
    if (c == '\n')
      line += "\\n";
    else if (c != '\r')
      line += c;
  }
  return line;
}

std::string hostMessage(const std::string& name, bool post, long long command, long long state) {
  const UINT message = RegisterWindowMessageA(name.c_str());
  HWND window = kavuWindow();
  if (!message || !window) return "fail";
  const auto wParam = static_cast<WPARAM>(command);
  const auto lParam = static_cast<LPARAM>(state);
  if (post) return PostMessageW(window, message, wParam, lParam) ? "ok" : "fail";
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) {
    return "fail";
  }
  return "ok " + std::to_string(result);
}

std::string captionPixels(HWND window) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return "none";
  const int height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + 4;
  const int width = (std::min)(static_cast<int>(rect.right - rect.left), 3 * height);
  if (width <= 0 || height <= 0) return "none";
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = -height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &header,
                             DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return "none";
  std::ostringstream out;
  out << "ok " << width << ' ' << height << ' ' << GetSystemMetrics(SM_CXSMICON) << std::hex
      << std::setfill('0');
  for (DWORD pixel : pixels) out << ' ' << std::setw(8) << (pixel | 0xFF000000u);
  return out.str();
}

BOOL CALLBACK findShownComboList(HWND window, LPARAM found) {
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (std::wstring(className) != L"ComboLBox" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The open list of a combo box is a pop-up of the class ComboLBox in the window's thread (its
// handle comes from CB_GETCOMBOBOXINFO only inside that process).
std::string droppedRows(HWND combo) {
  if (!SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) return "none";
  HWND list = nullptr;
  EnumThreadWindows(GetWindowThreadProcessId(combo, nullptr), findShownComboList,
                    reinterpret_cast<LPARAM>(&list));
  if (!list) return "none";
  RECT client{};
  GetClientRect(list, &client);
  const auto itemHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  if (itemHeight <= 0) return "none";
  return "ok " + std::to_string((client.bottom - client.top) / itemHeight) + " " +
         std::to_string(SendMessageW(list, LB_GETCOUNT, 0, 0));
}

std::string startProgram(const std::string& desktop, DWORD ms, const std::string& path) {
  std::wstring desktopName = wide(desktop);
  std::wstring commandLine = L"\"" + wide(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktopName.data();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return "fail";
  }
  CloseHandle(process.hThread);
  DWORD status = STILL_ACTIVE;
  const bool ended = WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return ended ? "ok " + std::to_string(status) : "running";
}

HWND control(int id) {
  HWND window = kavuWindow();
  return window ? GetDlgItem(window, id) : nullptr;
}

kavu::probe::Commands commands() {
  const kavu::probe::Command hostRequest = [](std::istream& in,
                                              const std::string& verb) -> std::string {
    long long command = 0, state = 0;
    in >> command >> state;
    return hostMessage(std::string(kavu::product::kHostMessageName), verb == "post", command,
                       state);
  };
  const kavu::probe::Command controlQuery = [](std::istream& in,
                                               const std::string& verb) -> std::string {
    int id = 0;
    in >> id;
    HWND item = control(id);
    if (!item) return "none";
    if (verb == "text") return "ok " + utf8(windowText(item));
    if (verb == "combo-index") {
      return "ok " + std::to_string(SendMessageW(item, CB_GETCURSEL, 0, 0));
    }
    RECT rect{};
    GetWindowRect(item, &rect);
    std::ostringstream out;
    out << "ok " << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom;
    return out.str();
  };
  const kavu::probe::Command comboQuery = [](std::istream& in,
                                             const std::string& verb) -> std::string {
    int id = 0;
    in >> id;
    HWND item = control(id);
    if (!item) return "none";
    if (verb == "dropped-rows") return droppedRows(item);
    return "ok " + std::to_string(SendMessageW(item, CB_GETCOUNT, 0, 0));
  };
  kavu::probe::Commands commands{
      {"pid",
       [](std::istream&, const std::string&) -> std::string {
         DWORD pid = 0;
         HWND window = kavuWindow();
         if (!window || !GetWindowThreadProcessId(window, &pid)) return "none";
         return "ok " + std::to_string(pid);
       }},
      {"process-gone",
       [](std::istream& in, const std::string&) -> std::string {
         DWORD pid = 0, ms = 0;
         in >> pid >> ms;
         HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
         if (!process) return "ok";  // no such process any more
         const DWORD waited = WaitForSingleObject(process, ms);
         CloseHandle(process);
         return waited == WAIT_OBJECT_0 ? "ok" : "running";
       }},
      {"send", hostRequest},
      {"post", hostRequest},
      {"send-named",
       [](std::istream& in, const std::string&) -> std::string {
         std::string name;
         long long command = 0, state = 0;
         in >> name >> command >> state;
         return hostMessage(name, false, command, state);
       }},
      {"rect", controlQuery},
      {"text", controlQuery},
      {"combo-index", controlQuery},
      {"focus",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         if (!window) return "none";
         GUITHREADINFO info{};
         info.cbSize = sizeof(info);
         if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ||
             !info.hwndFocus) {
           return "none";
         }
         HWND focus = info.hwndFocus;
         // The edit part of a combo box reports the combo box.
         if (GetParent(focus) != window && GetParent(focus)) focus = GetParent(focus);
         return "ok " + std::to_string(GetDlgCtrlID(focus));
       }},
      {"msgbox",
       [](std::istream& in, const std::string&) -> std::string {
         DWORD ms = 0;
         in >> ms;
         HWND box = nullptr;
         if (!waitFor(ms, [&] { return (box = findMessageBox()) != nullptr; })) return "none";
         return "ok " + messageBoxText(box);
       }},
      {"dismiss",
       [](std::istream&, const std::string&) -> std::string {
         HWND box = findMessageBox();
         if (!box) return "none";
         PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
         // A message sent to kavu while the box is still up is handled in the box's own loop,
         // before the posted OK: the answer waits until this box has gone and kavu's window answers
         // again, so that the next request meets kavu after the box.
         if (!waitFor(10000, [box] { return !IsWindow(box) || !IsWindowVisible(box); })) {
           return "still";
         }
         DWORD_PTR result = 0;
         return SendMessageTimeoutW(kavuWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result)
                    ? "ok"
                    : "hung";
       }},
      {"end-session",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         DWORD_PTR result = 0;
         return window && SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                              SMTO_ABORTIFHUNG, 5000, &result)
                    ? "ok"
                    : "fail";
       }},
      {"caption-pixels",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         return window ? captionPixels(window) : "none";
       }},
      {"combo-count", comboQuery},
      {"dropped-rows", comboQuery},
      {"minimize",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         return window && ShowWindowAsync(window, SW_MINIMIZE) ? "ok" : "none";
       }},
      {"window-state",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         if (!window) return "none";
         return std::string("ok ") + (GetForegroundWindow() == window ? "1" : "0") + " " +
                (IsIconic(window) ? "1" : "0");
       }},
      {"start",
       [](std::istream& in, const std::string&) -> std::string {
         std::string desktop, path;
         DWORD ms = 0;
         in >> desktop >> ms;
         std::getline(in >> std::ws, path);
         return startProgram(desktop, ms, path);
       }},
  };
  commands.emplace("suspend", [](std::istream&, const std::string&) -> std::string {
    HWND window = kavuWindow();
    const DWORD id = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    HANDLE thread = id ? OpenThread(THREAD_SUSPEND_RESUME, FALSE, id) : nullptr;
    if (!thread) return "none";
    const bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
    CloseHandle(thread);
    return suspended ? "ok " + std::to_string(id) : "none";
  });
  commands.emplace("resume", [](std::istream& in, const std::string&) -> std::string {
    DWORD id = 0;
    in >> id;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
    if (!thread) return "fail";
    const bool resumed = ResumeThread(thread) != static_cast<DWORD>(-1);
    CloseHandle(thread);
    return resumed ? "ok" : "fail";
  });
  kavu::probe::addDesktopCommand(commands);
  kavu::probe::addWindowCommands(commands);
  kavu::probe::addStoreCommands(commands, ' ');
  kavu::probe::addPortCommands(commands);
  return commands;
}

}  // namespace

int main() {
  return kavu::probe::serveCommands(commands());
}
