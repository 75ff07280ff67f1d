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
//   msgbox MS                 "ok <caption>|<text>" of kavu's message box once shown, else "none"
//   dismiss                   presses the message box's OK button and waits until that box has
//                             gone and kavu answers: "ok" / "none" / "still" / "hung"
//   end-session               tells kavu's window that Windows is shutting down: "ok" / "fail"
//   reg-clear                 deletes HKCU\Software\KAVU: "ok"
//   reg-set SECTION KEY TEXT  stores TEXT (the rest of the line) as REG_SZ: "ok" / "fail"
//   reg-get SECTION KEY       "ok <text>" or "missing"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "wine/probe_win32.h"

namespace {

using namespace kavu::probe;
using kavu::utf8;

HWND findMessageBox() {
  HWND owner = kavuWindow();
  if (!owner) return nullptr;
  const DWORD thread = GetWindowThreadProcessId(owner, nullptr);
  HWND found = nullptr;
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM result) -> BOOL {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (std::wstring(className) == L"#32770" && IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string messageBoxText(HWND box) {
  // The message box's text is the static control with id 0xFFFF.
  HWND text = GetDlgItem(box, 0xFFFF);
  return utf8(windowText(box)) + "|" + (text ? utf8(windowText(text)) : std::string());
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
  };
  kavu::probe::addDesktopCommand(commands);
  kavu::probe::addWindowCommands(commands);
  kavu::probe::addStoreCommands(commands, ' ');
  return commands;
}

}  // namespace

int main() {
  return kavu::probe::serveCommands(commands());
}
