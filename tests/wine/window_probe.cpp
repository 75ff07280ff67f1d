// Looks at kavu's main window from outside, for the window tests: reads one command a line from
// stdin and answers one line on stdout, fields separated by tabs.
//
//   desktop NAME MS           joins the Wine desktop NAME, where kavu runs, once it exists:
//                             "ok" / "fail"
//   wait-window MS            "ok" once kavu's window is shown, else "none"
//   window-gone MS            "ok" once it no longer exists, else "still"
//   window                    "ok <outer> <client> <style> <exstyle> <iconic> <active>": rectangles
//                             "l,t,r,b" in screen pixels, styles in hex, flags 0 or 1
//   control ID                "ok <class> <style> <exstyle> <enabled> <visible> <rect> <text>",
//                             the rectangle in pixels of kavu's client area
//   check ID                  "ok <BM_GETCHECK>"
//   combo ID                  "ok <selected index> <text> <name=data>..."
//   children                  "ok <id> <id> ...": kavu's child windows in z-order, topmost first
//   focus                     "ok <id> <class>" of the focused control (a combo box for its
//                             text part) and the class of the window that has the focus
//   tooltip MS                "ok <text> <rect>" of kavu's tool tip once one shows, else "none"
//   droplist                  "ok <rect> <item height> <top index>" of an open combo box list
//   close-box                 "ok <x> <y>": a point on the close box of kavu's caption
//   text-extent TEXT          "ok <width> <height>" of TEXT (the rest of the line, & marking an
//                             access key) in the system's message font
//   dpi                       "ok <dpi>" of kavu's window
//   set-dpi N | reset-dpi     sets (removes) the user's LogPixels, read by programs at start
//   restore                   restores kavu's window from minimized: "ok"
//   minimize                  minimizes it as its minimize box does: "ok"
//   close                     posts WM_CLOSE to kavu's window: "ok" / "none"
//   boxes                     "ok <hwnd>...": kavu's message boxes that are shown, in hex
//   box-ok HWND               presses OK on that message box: "ok" / "none"
//   box-gone HWND MS          "ok" once that box is gone or hidden, else "still"
//   reg-clear                 deletes HKCU\Software\KAVU: "ok"
//   reg-set SECTION KEY TEXT  stores TEXT (the rest of the line) as REG_SZ: "ok" / "fail"
//   reg-get SECTION KEY       "ok <text>" or "missing"
//   announce-port N, withdraw-port N   a present serial port, see probe_win32.h

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "wine/probe_win32.h"

namespace {

using namespace kavu::probe;
using kavu::utf8;

std::wstring className(HWND window) {
  wchar_t buffer[128] = {};
  GetClassNameW(window, buffer, 128);
  return buffer;
}

std::string hex(LONG_PTR value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llx",
                static_cast<unsigned long long>(static_cast<ULONG_PTR>(value)));
  return buffer;
}

std::string rectText(const RECT& rect) {
  std::ostringstream out;
  out << rect.left << ',' << rect.top << ',' << rect.right << ',' << rect.bottom;
  return out.str();
}

RECT clientRectOnScreen(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string join(std::initializer_list<std::string> fields) {
  std::string line;
  for (const auto& field : fields) {
    if (!line.empty()) line += '\t';
    line += field;
  }
  return line;
}

HWND control(int id) {
  HWND window = kavuWindow();
  return window ? GetDlgItem(window, id) : nullptr;
}

std::string describeWindow() {
  HWND window = kavuWindow();
  if (!window) return "none";
  RECT outer{};
  GetWindowRect(window, &outer);
  return join({"ok", rectText(outer), rectText(clientRectOnScreen(window)),
               hex(GetWindowLongPtrW(window, GWL_STYLE)),
               hex(GetWindowLongPtrW(window, GWL_EXSTYLE)), IsIconic(window) ? "1" : "0",
               GetForegroundWindow() == window ? "1" : "0"});
}

std::string describeControl(int id) {
  HWND window = kavuWindow();
  HWND item = control(id);
  if (!item) return "none";
  RECT rect{};
  GetWindowRect(item, &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return join({"ok", utf8(className(item)), hex(GetWindowLongPtrW(item, GWL_STYLE)),
               hex(GetWindowLongPtrW(item, GWL_EXSTYLE)), IsWindowEnabled(item) ? "1" : "0",
               IsWindowVisible(item) ? "1" : "0", rectText(rect), utf8(windowText(item))});
}

std::string describeCombo(int id) {
  HWND combo = control(id);
  if (!combo) return "none";
  std::string line = "ok\t" + std::to_string(SendMessageW(combo, CB_GETCURSEL, 0, 0)) + "\t" +
                     utf8(windowText(combo));
  const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t item[256] = {};
    if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 255) continue;
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
    line.append("\t").append(utf8(item)).append("=");
    line.append(std::to_string(SendMessageW(combo, CB_GETITEMDATA, i, 0)));
  }
  return line;
}

std::string describeChildren() {
  HWND window = kavuWindow();
  if (!window) return "none";
  std::string line = "ok";
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    line.append("\t").append(std::to_string(GetDlgCtrlID(child)));
  }
  return line;
}

std::string describeFocus() {
  HWND window = kavuWindow();
  if (!window) return "none";
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus) {
    return "none";
  }
  HWND focus = info.hwndFocus;
  const std::string focusClass = utf8(className(focus));
  if (focus == window) return "ok\t0";
  if (GetParent(focus) != window && GetParent(focus)) focus = GetParent(focus);
  return join({"ok", std::to_string(GetDlgCtrlID(focus)), focusClass});
}

// A named callback: 32-bit Windows calls it as stdcall, and GCC's lambdas convert only to cdecl.
BOOL CALLBACK collectVisibleToolTip(HWND candidate, LPARAM context) {
  if (className(candidate) == L"tooltips_class32" && IsWindowVisible(candidate) &&
      !windowText(candidate).empty()) {
    *reinterpret_cast<HWND*>(context) = candidate;
    return FALSE;
  }
  return TRUE;
}

// The tool tip window belongs to kavu's thread and shows one tip at a time; its text is the tip.
HWND visibleToolTip() {
  HWND window = kavuWindow();
  if (!window) return nullptr;
  HWND found = nullptr;
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), collectVisibleToolTip,
                    reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string describeToolTip(DWORD ms) {
  HWND tip = nullptr;
  if (!waitFor(ms, [&] { return (tip = visibleToolTip()) != nullptr; })) return "none";
  RECT rect{};
  GetWindowRect(tip, &rect);
  return join({"ok", utf8(windowText(tip)), rectText(rect)});
}

// A named callback: 32-bit Windows calls it as stdcall, and GCC's lambdas convert only to cdecl.
BOOL CALLBACK collectVisibleDropList(HWND candidate, LPARAM context) {
  if (className(candidate) == L"ComboLBox" && IsWindowVisible(candidate)) {
    *reinterpret_cast<HWND*>(context) = candidate;
    return FALSE;
  }
  return TRUE;
}

std::string describeDropList() {
  HWND window = kavuWindow();
  if (!window) return "none";
  HWND found = nullptr;
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), collectVisibleDropList,
                    reinterpret_cast<LPARAM>(&found));
  if (!found) return "none";
  RECT rect{};
  GetClientRect(found, &rect);
  MapWindowPoints(found, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return join({"ok", rectText(rect), std::to_string(SendMessageW(found, LB_GETITEMHEIGHT, 0, 0)),
               std::to_string(SendMessageW(found, LB_GETTOPINDEX, 0, 0))});
}

// Asks the window itself where its close box is, wherever the system draws it: the middle of the
// points of the caption that hit-test as the close box.
std::string findCloseBox() {
  HWND window = kavuWindow();
  if (!window) return "none";
  RECT outer{};
  GetWindowRect(window, &outer);
  const RECT client = clientRectOnScreen(window);
  RECT box{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
  for (LONG y = outer.top; y < client.top; ++y) {
    for (LONG x = outer.right - 1; x > outer.left && x > outer.right - 80; --x) {
      DWORD_PTR hit = 0;
      SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit);
      if (hit != HTCLOSE) continue;
      box = {(std::min)(box.left, x), (std::min)(box.top, y), (std::max)(box.right, x),
             (std::max)(box.bottom, y)};
    }
  }
  if (box.left > box.right) return "none";
  return join({"ok", std::to_string((box.left + box.right) / 2),
               std::to_string((box.top + box.bottom) / 2)});
}

std::string textExtent(const std::string& text) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return "fail";
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  RECT rect{};
  const std::wstring wideText = wide(text);
  DrawTextW(dc, wideText.c_str(), -1, &rect, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return join(
      {"ok", std::to_string(rect.right - rect.left), std::to_string(rect.bottom - rect.top)});
}

BOOL CALLBACK appendMessageBox(HWND candidate, LPARAM found) {
  if (className(candidate) == L"#32770" && IsWindowVisible(candidate)) {
    std::string& answer = *reinterpret_cast<std::string*>(found);
    answer.push_back('\t');
    answer.append(hex(reinterpret_cast<LONG_PTR>(candidate)));
  }
  return TRUE;
}

// The dialogs (message boxes) of kavu's thread that are shown.
std::string describeMessageBoxes() {
  HWND window = kavuWindow();
  if (!window) return "none";
  std::string answer = "ok";
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), appendMessageBox,
                    reinterpret_cast<LPARAM>(&answer));
  return answer;
}

HWND handleFrom(std::istream& in) {
  std::string text;
  in >> text;
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoull(text.c_str(), nullptr, 16)));
}

std::string setDpi(DWORD dpi) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD,
                         &dpi, sizeof(dpi)) == ERROR_SUCCESS
             ? "ok"
             : "fail";
}

std::string resetDpi() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
  return "ok";
}

kavu::probe::Commands commands() {
  kavu::probe::Commands commands{
      {"window", [](std::istream&, const std::string&) -> std::string { return describeWindow(); }},
      {"control",
       [](std::istream& in, const std::string&) -> std::string {
         int id = 0;
         in >> id;
         return describeControl(id);
       }},
      {"check",
       [](std::istream& in, const std::string&) -> std::string {
         int id = 0;
         in >> id;
         HWND box = control(id);
         return box ? "ok\t" + std::to_string(SendMessageW(box, BM_GETCHECK, 0, 0)) : "none";
       }},
      {"combo",
       [](std::istream& in, const std::string&) -> std::string {
         int id = 0;
         in >> id;
         return describeCombo(id);
       }},
      {"children",
       [](std::istream&, const std::string&) -> std::string { return describeChildren(); }},
      {"focus", [](std::istream&, const std::string&) -> std::string { return describeFocus(); }},
      {"tooltip",
       [](std::istream& in, const std::string&) -> std::string {
         DWORD ms = 0;
         in >> ms;
         return describeToolTip(ms);
       }},
      {"droplist",
       [](std::istream&, const std::string&) -> std::string { return describeDropList(); }},
      {"close-box",
       [](std::istream&, const std::string&) -> std::string { return findCloseBox(); }},
      {"set-dpi",
       [](std::istream& in, const std::string&) -> std::string {
         DWORD dpi = 0;
         in >> dpi;
         return setDpi(dpi);
       }},
      {"reset-dpi", [](std::istream&, const std::string&) -> std::string { return resetDpi(); }},
      {"text-extent",
       [](std::istream& in, const std::string&) -> std::string {
         std::string text;
         std::getline(in, text);
         if (!text.empty() && text.front() == ' ') text.erase(0, 1);
         return textExtent(text);
       }},
      {"dpi",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         using GetDpi = UINT(WINAPI*)(HWND);
         auto getDpi = reinterpret_cast<GetDpi>(reinterpret_cast<void (*)()>(
             GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
         if (!window || !getDpi) return "none";
         return "ok\t" + std::to_string(getDpi(window));
       }},
      {"restore",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         if (!window) return "none";
         PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
         // Wine clears the minimized state before it has given the window its size again: the
         // restore is over once the client area has a size and kavu's thread answers.
         const bool restored = waitFor(10000, [&] {
           RECT client{};
           return !IsIconic(window) && GetClientRect(window, &client) && client.right > 0 &&
                  client.bottom > 0;
         });
         DWORD_PTR result = 0;
         return restored &&
                        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result)
                    ? "ok"
                    : "still";
       }},
      {"close",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         return window && PostMessageW(window, WM_CLOSE, 0, 0) ? "ok" : "none";
       }},
      {"minimize",
       [](std::istream&, const std::string&) -> std::string {
         HWND window = kavuWindow();
         if (!window) return "none";
         PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
         return waitFor(5000, [&] { return IsIconic(window) != FALSE; }) ? "ok" : "still";
       }},
      {"boxes",
       [](std::istream&, const std::string&) -> std::string { return describeMessageBoxes(); }},
      {"box-ok",
       [](std::istream& in, const std::string&) -> std::string {
         HWND box = handleFrom(in);
         return IsWindow(box) && PostMessageW(box, WM_COMMAND, IDOK, 0) ? "ok" : "none";
       }},
      {"box-gone",
       [](std::istream& in, const std::string&) -> std::string {
         HWND box = handleFrom(in);
         DWORD ms = 0;
         in >> ms;
         return waitFor(ms, [&] { return !IsWindow(box) || !IsWindowVisible(box); }) ? "ok"
                                                                                     : "still";
       }},
  };
  kavu::probe::addDesktopCommand(commands);
  kavu::probe::addWindowCommands(commands);
  kavu::probe::addStoreCommands(commands, '\t');
  kavu::probe::addPortCommands(commands);
  return commands;
}

}  // namespace

int main() {
  return kavu::probe::serveCommands(commands());
}
