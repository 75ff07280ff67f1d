// kavu's main window seen and handled from outside: its rectangles, styles and controls, its
// lists, tool tip and message boxes, the pixels the screen shows of it, and what a user or the
// system does to it (minimize, restore, close, end the session).

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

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

// An answer in tab-separated fields.
std::string join(std::initializer_list<std::string> fields) {
  std::string line;
  for (const auto& field : fields) {
    if (!line.empty()) line += '\t';
    line += field;
  }
  return line;
}

// Named callbacks: 32-bit Windows calls them as stdcall, and GCC's lambdas convert only to cdecl.
BOOL CALLBACK collectVisibleDialog(HWND window, LPARAM result) {
  if (className(window) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK appendMessageBox(HWND candidate, LPARAM found) {
  if (className(candidate) == L"#32770" && IsWindowVisible(candidate)) {
    std::string& answer = *reinterpret_cast<std::string*>(found);
    answer.push_back('\t');
    answer.append(hex(reinterpret_cast<LONG_PTR>(candidate)));
  }
  return TRUE;
}

BOOL CALLBACK collectVisibleToolTip(HWND candidate, LPARAM context) {
  if (className(candidate) == L"tooltips_class32" && IsWindowVisible(candidate) &&
      !windowText(candidate).empty()) {
    *reinterpret_cast<HWND*>(context) = candidate;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collectVisibleDropList(HWND candidate, LPARAM context) {
  if (className(candidate) == L"ComboLBox" && IsWindowVisible(candidate)) {
    *reinterpret_cast<HWND*>(context) = candidate;
    return FALSE;
  }
  return TRUE;
}

// The first window of kavu's thread that `collect` picks.
HWND findInKavuThread(Probe& probe, WNDENUMPROC collect) {
  HWND window = kavuWindow(probe);
  if (!window) return nullptr;
  HWND found = nullptr;
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), collect,
                    reinterpret_cast<LPARAM>(&found));
  return found;
}

struct ProcessDialogSearch {
  DWORD process = 0;
  HWND found = nullptr;
};

BOOL CALLBACK collectVisibleDialogOfProcess(HWND candidate, LPARAM context) {
  auto& search = *reinterpret_cast<ProcessDialogSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(candidate, &process);
  if (process != search.process) return TRUE;
  return collectVisibleDialog(candidate, reinterpret_cast<LPARAM>(&search.found));
}

// A box of kavu's window thread, or one kavu shows from a thread of its own beside the window.
HWND findMessageBox(Probe& probe) {
  if (HWND box = findInKavuThread(probe, collectVisibleDialog)) return box;
  HWND window = kavuWindow(probe);
  if (!window) return nullptr;
  ProcessDialogSearch search;
  GetWindowThreadProcessId(window, &search.process);
  EnumWindows(collectVisibleDialogOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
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

HWND handleFrom(std::istream& in) {
  std::string text;
  in >> text;
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoull(text.c_str(), nullptr, 16)));
}

// Whether kavu's thread answers within `ms`.
bool answers(HWND window, UINT ms) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &result) != 0;
}

}  // namespace

std::wstring windowText(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      5000, &copied);
  return buffer;
}

std::wstring className(HWND window) {
  wchar_t buffer[128] = {};
  GetClassNameW(window, buffer, 128);
  return buffer;
}

HWND kavuWindow(Probe& probe) {
  if (probe.kavu && IsWindow(probe.kavu)) return probe.kavu;
  probe.kavu = FindWindowW(nullptr, kCaption);
  return probe.kavu;
}

HWND control(Probe& probe, int id) {
  HWND window = kavuWindow(probe);
  return window ? GetDlgItem(window, id) : nullptr;
}

std::string waitWindow(Probe& probe, std::istream& in) {
  const auto ms = next<DWORD>(in);
  return waitFor(ms, [&] { return IsWindowVisible(kavuWindow(probe)) != FALSE; }) ? "ok" : "none";
}

std::string windowGone(Probe& probe, std::istream& in) {
  const auto ms = next<DWORD>(in);
  return waitFor(ms, [&] { return kavuWindow(probe) == nullptr; }) ? "ok" : "still";
}

std::string windowAlive(Probe& probe, std::istream& in) {
  const auto ms = next<DWORD>(in);
  if (!probe.kavu || !IsWindow(probe.kavu)) return "gone";
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(probe.kavu, WM_NULL, 0, 0, SMTO_NORMAL, ms, &result) ? "ok" : "hung";
}

std::string windowFound(Probe& probe, std::istream&) {
  HWND found = FindWindowW(nullptr, kCaption);
  if (found && found == probe.kavu) return "ok";
  wchar_t caption[256] = {};
  if (probe.kavu) {
    SendMessageTimeoutW(probe.kavu, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(caption), SMTO_NORMAL,
                        2000, nullptr);
  }
  return "lost " + utf8(caption);
}

std::string describeWindow(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  RECT outer{};
  GetWindowRect(window, &outer);
  return join({"ok", rectText(outer), rectText(clientRectOnScreen(window)),
               hex(GetWindowLongPtrW(window, GWL_STYLE)),
               hex(GetWindowLongPtrW(window, GWL_EXSTYLE)), IsIconic(window) ? "1" : "0",
               GetForegroundWindow() == window ? "1" : "0"});
}

std::string windowState(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  return std::string("ok ") + (GetForegroundWindow() == window ? "1" : "0") + " " +
         (IsIconic(window) ? "1" : "0");
}

std::string describeControl(Probe& probe, std::istream& in) {
  HWND window = kavuWindow(probe);
  HWND item = control(probe, next<int>(in));
  if (!item) return "none";
  RECT rect{};
  GetWindowRect(item, &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return join({"ok", utf8(className(item)), hex(GetWindowLongPtrW(item, GWL_STYLE)),
               hex(GetWindowLongPtrW(item, GWL_EXSTYLE)), IsWindowEnabled(item) ? "1" : "0",
               IsWindowVisible(item) ? "1" : "0", rectText(rect), utf8(windowText(item))});
}

std::string controlRect(Probe& probe, std::istream& in) {
  HWND item = control(probe, next<int>(in));
  if (!item) return "none";
  RECT rect{};
  GetWindowRect(item, &rect);
  std::ostringstream out;
  out << "ok " << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom;
  return out.str();
}

std::string controlText(Probe& probe, std::istream& in) {
  HWND item = control(probe, next<int>(in));
  return item ? "ok " + utf8(windowText(item)) : "none";
}

std::string checkState(Probe& probe, std::istream& in) {
  HWND box = control(probe, next<int>(in));
  return box ? "ok\t" + std::to_string(SendMessageW(box, BM_GETCHECK, 0, 0)) : "none";
}

std::string describeCombo(Probe& probe, std::istream& in) {
  HWND combo = control(probe, next<int>(in));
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

std::string comboIndex(Probe& probe, std::istream& in) {
  HWND combo = control(probe, next<int>(in));
  return combo ? "ok " + std::to_string(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : "none";
}

std::string comboCount(Probe& probe, std::istream& in) {
  HWND combo = control(probe, next<int>(in));
  return combo ? "ok " + std::to_string(SendMessageW(combo, CB_GETCOUNT, 0, 0)) : "none";
}

// The open list of a combo box is a pop-up of the class ComboLBox in the window's thread (its
// handle comes from CB_GETCOMBOBOXINFO only inside that process).
std::string droppedRows(Probe& probe, std::istream& in) {
  HWND combo = control(probe, next<int>(in));
  if (!combo || !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) return "none";
  HWND list = findInKavuThread(probe, collectVisibleDropList);
  if (!list) return "none";
  RECT client{};
  GetClientRect(list, &client);
  const auto itemHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  if (itemHeight <= 0) return "none";
  return "ok " + std::to_string((client.bottom - client.top) / itemHeight) + " " +
         std::to_string(SendMessageW(list, LB_GETCOUNT, 0, 0));
}

std::string describeDropList(Probe& probe, std::istream&) {
  HWND found = findInKavuThread(probe, collectVisibleDropList);
  if (!found) return "none";
  RECT rect{};
  GetClientRect(found, &rect);
  MapWindowPoints(found, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return join({"ok", rectText(rect), std::to_string(SendMessageW(found, LB_GETITEMHEIGHT, 0, 0)),
               std::to_string(SendMessageW(found, LB_GETTOPINDEX, 0, 0))});
}

std::string describeChildren(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  std::string line = "ok";
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    line.append("\t").append(std::to_string(GetDlgCtrlID(child)));
  }
  return line;
}

std::string describeFocus(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus) {
    return "none";
  }
  HWND focus = info.hwndFocus;
  const std::string focusClass = utf8(className(focus));
  if (focus == window) return "ok\t0";
  // The edit part of a combo box reports the combo box.
  if (GetParent(focus) != window && GetParent(focus)) focus = GetParent(focus);
  return join({"ok", std::to_string(GetDlgCtrlID(focus)), focusClass});
}

// The tool tip window belongs to kavu's thread and shows one tip at a time; its text is the tip.
std::string describeToolTip(Probe& probe, std::istream& in) {
  const auto ms = next<DWORD>(in);
  HWND tip = nullptr;
  if (!waitFor(ms, [&] { return (tip = findInKavuThread(probe, collectVisibleToolTip)); })) {
    return "none";
  }
  RECT rect{};
  GetWindowRect(tip, &rect);
  return join({"ok", utf8(windowText(tip)), rectText(rect)});
}

// Asks the window itself where its close box is, wherever the system draws it: the middle of the
// points of the caption that hit-test as the close box.
std::string findCloseBox(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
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

std::string windowDpi(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  using GetDpi = UINT(WINAPI*)(HWND);
  auto getDpi = reinterpret_cast<GetDpi>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (!window || !getDpi) return "none";
  return "ok\t" + std::to_string(getDpi(window));
}

std::string captionPixels(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  RECT rect{};
  if (!window || !GetWindowRect(window, &rect)) return "none";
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

std::string indicatorColour(Probe& probe, std::istream&) {
  HWND shape = control(probe, product::kShape1);
  RECT rect{};
  if (!shape || !GetWindowRect(shape, &rect)) return "none";
  HDC screen = GetDC(nullptr);
  if (!screen) return "none";
  const COLORREF colour =
      GetPixel(screen, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  ReleaseDC(nullptr, screen);
  if (colour == CLR_INVALID) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return std::string("ok ") + text;
}

std::string messageBox(Probe& probe, std::istream& in) {
  const auto ms = next<DWORD>(in);
  HWND box = nullptr;
  if (!waitFor(ms, [&] {
        box = findMessageBox(probe);
        return box != nullptr && messageBoxText(box) != "|";
      })) {
    return "none";
  }
  return "ok " + messageBoxText(box);
}

std::string dismissMessageBox(Probe& probe, std::istream&) {
  HWND box = findMessageBox(probe);
  if (!box) return "none";
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  // A message sent to kavu while the box is still up is handled in the box's own loop, before
  // the posted OK: the answer waits until this box has gone and kavu's window answers again, so
  // that the next request meets kavu after the box.
  if (!waitFor(10000, [box] { return !IsWindow(box) || !IsWindowVisible(box); })) return "still";
  return answers(kavuWindow(probe), 10000) ? "ok" : "hung";
}

std::string messageBoxes(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  std::string answer = "ok";
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), appendMessageBox,
                    reinterpret_cast<LPARAM>(&answer));
  return answer;
}

std::string anyMessageBox(Probe&, std::istream& in) {
  const auto ms = next<DWORD>(in);
  HWND box = nullptr;
  // A box is visible a moment before its caption and text are set: it counts once they are.
  if (!waitFor(ms, [&] {
        box = nullptr;
        EnumWindows(collectVisibleDialog, reinterpret_cast<LPARAM>(&box));
        return box != nullptr && messageBoxText(box) != "|";
      })) {
    return "none";
  }
  return "ok " + hex(reinterpret_cast<LONG_PTR>(box)) + " " + messageBoxText(box);
}

std::string boxOk(Probe&, std::istream& in) {
  HWND box = handleFrom(in);
  return IsWindow(box) && PostMessageW(box, WM_COMMAND, IDOK, 0) ? "ok" : "none";
}

std::string boxGone(Probe&, std::istream& in) {
  HWND box = handleFrom(in);
  const auto ms = next<DWORD>(in);
  return waitFor(ms, [&] { return !IsWindow(box) || !IsWindowVisible(box); }) ? "ok" : "still";
}

std::string minimizeWindow(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  return waitFor(5000, [&] { return IsIconic(window) != FALSE; }) ? "ok" : "still";
}

std::string restoreWindow(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  if (!window) return "none";
  PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  // Wine clears the minimized state before it has given the window its size again: the restore
  // is over once the client area has a size and kavu's thread answers.
  const bool restored = waitFor(10000, [&] {
    RECT client{};
    return !IsIconic(window) && GetClientRect(window, &client) && client.right > 0 &&
           client.bottom > 0;
  });
  return restored && answers(window, 10000) ? "ok" : "still";
}

std::string endSession(Probe& probe, std::istream&) {
  HWND window = kavuWindow(probe);
  DWORD_PTR result = 0;
  return window && SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                       SMTO_ABORTIFHUNG, 5000, &result)
             ? "ok"
             : "fail";
}

}  // namespace kavu::probe
