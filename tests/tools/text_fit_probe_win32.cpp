// text_fit_probe.exe: tells whether the captions of kavu's controls fit where they are drawn,
// measured as Windows measures them: the faces the prefix has, the face the message font (kavu's
// font) really gets, and each label's, button's and check box's text extent against the room it
// has. One line each:
//   face <name> present|missing
//   message-font <asked> <got>
//   fits|cut <width>/<room> <text>
// With the argument "expand" it first clicks More>>, so that the options are shown and measured
// against the widened window. Exit status 0 when kavu's window was found, 1 when not.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int CALLBACK noteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool facePresent(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

std::string narrow(const std::wstring& text) {
  std::string result;
  for (wchar_t c : text) result += c < 128 ? static_cast<char>(c) : '?';
  return result;
}

std::wstring textOf(HWND window) {
  wchar_t buffer[256] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      5000, &copied);
  std::wstring text;
  for (const wchar_t* c = buffer; *c; ++c) {
    if (*c != L'&') text += *c;  // the access key mark is not drawn
  }
  return text;
}

int extentOf(HDC dc, HFONT font, const std::wstring& text) {
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

void report(int width, int room, const std::wstring& text) {
  std::printf("%s %d/%d %s\n", width <= room ? "fits" : "cut", width, room, narrow(text).c_str());
}

struct Measure {
  HDC dc;
  HFONT font;
  int averageCharWidth;
};

// The room a control's text has: a push button's inside its 3D frame, a check box's beside the
// box. Windows keeps about half an average character between box and text, and the text clear of
// the far edge by as much, so a text with less slack than that shows cut.
int roomOf(HWND control, int averageCharWidth) {
  RECT client{};
  GetClientRect(control, &client);
  wchar_t className[32] = {};
  GetClassNameW(control, className, 32);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  int room = client.right - client.left;
  if (std::wstring(className) == L"Button") {
    const LONG kind = style & BS_TYPEMASK;
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
        kind == BS_AUTORADIOBUTTON) {
      room -= GetSystemMetrics(SM_CXMENUCHECK) + averageCharWidth;
    } else {
      room -= 2 * GetSystemMetrics(SM_CXEDGE) + averageCharWidth;
    }
  }
  // A shown control is also cut where the window's client area ends.
  HWND parent = GetParent(control);
  if (parent && IsWindowVisible(control)) {
    RECT area{};
    RECT placed{};
    GetClientRect(parent, &area);
    GetWindowRect(control, &placed);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
    const int toEdge = area.right - placed.left - (placed.right - placed.left - client.right);
    if (toEdge < room) room = toEdge;
  }
  return room;
}

BOOL CALLBACK measureControl(HWND control, LPARAM context) {
  wchar_t className[32] = {};
  GetClassNameW(control, className, 32);
  const std::wstring kind = className;
  if (kind != L"Button" && kind != L"Static") return TRUE;  // edits and lists scroll their text
  const std::wstring text = textOf(control);
  if (text.empty()) return TRUE;
  const auto* measure = reinterpret_cast<const Measure*>(context);
  report(extentOf(measure->dc, measure->font, text), roomOf(control, measure->averageCharWidth),
         text);
  return TRUE;
}

// More>> widens the window to show the options; its caption then reads Less<<.
void showOptions(HWND window) {
  HWND more = FindWindowExW(window, nullptr, L"Button", L"More>>");
  if (!more) more = FindWindowExW(window, nullptr, L"Button", L"&More>>");
  if (!more) return;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(more, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

}  // namespace

int main(int argc, char** argv) {
  HDC dc = GetDC(nullptr);
  for (const wchar_t* face : {L"Tahoma", L"Marlett"}) {
    std::printf("face %s %s\n", narrow(face).c_str(),
                facePresent(dc, face) ? "present" : "missing");
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  HFONT messageFont = CreateFontIndirectW(&metrics.lfMessageFont);
  HGDIOBJ old = SelectObject(dc, messageFont);
  wchar_t realized[LF_FACESIZE] = {};  // what the font mapper gave for the face asked
  GetTextFaceW(dc, LF_FACESIZE, realized);
  TEXTMETRICW text{};
  GetTextMetricsW(dc, &text);
  SelectObject(dc, old);
  std::printf("message-font %s %s\n", narrow(metrics.lfMessageFont.lfFaceName).c_str(),
              narrow(realized).c_str());

  HWND window = FindWindowW(nullptr, L"MORLIX ICOM PTT V3");
  if (!window) {
    std::printf("window none\n");
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "expand") showOptions(window);
  Measure measure{dc, messageFont, static_cast<int>(text.tmAveCharWidth)};
  EnumChildWindows(window, measureControl, reinterpret_cast<LPARAM>(&measure));
  DeleteObject(messageFont);
  ReleaseDC(nullptr, dc);
  return 0;
}
