// text_fit_probe.exe: tells whether the texts of kavu's controls fit where they are drawn,
// measured as Windows measures them: the faces the prefix has, the face the message font (kavu's
// font) really gets, and the text extent of each label, button and check box caption, of the text
// in each edit, and of every entry a combo box can show in its selection field, against the room
// each has. Each text is measured in kavu's font, and again in each font of the dialogs of
// Windows itself that the prefix can give (see kDialogFonts). One line each:
//   face <name> present|missing
//   message-font <asked> <got>
//   fits|cut <width>/<room> <text>                 in kavu's font
//   fits|cut|over <width>/<room> <text> in <font>  in a font of Windows' dialogs
//   dialog-font <font> missing
// With the argument "expand" it first clicks More>>, so that the options are shown and measured
// against the widened window. Exit status 0 when kavu's window was found, 1 when not.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The faces of Windows' own dialogs, at their sizes. Tahoma 8 (the message font of Windows XP, and
// Wine's) is measured in Wine's Tahoma, made to its metrics. Segoe UI 9 (the message font from
// Vista on) has no free metric twin in Debian: DejaVu Sans Condensed 9 stands in for it, a face
// whose Latin letters run a little wider than Segoe UI's, so that its figures are an estimate
// from above; a text over the room there is reported as "over", not as cut. Only the controls
// whose room the window's layout fixes are measured in these: labels are sized to their caption
// in the font the window has.
struct DialogFont {
  const wchar_t* face;
  int points;
  const char* name;
  bool estimate;
};
constexpr DialogFont kDialogFonts[] = {
    {L"Tahoma", 8, "Tahoma 8", false},
    {L"DejaVu Sans Condensed", 9, "Segoe UI 9 (estimate)", true},
};

struct Font {
  HFONT handle;
  int averageCharWidth;
  std::string name;  // empty for kavu's own
  bool estimate = false;
};

struct Measure {
  HDC dc;
  std::vector<Font> fonts;
};

void report(int width, int room, const std::wstring& text, const Font& font) {
  const char* verdict = width <= room ? "fits" : font.estimate ? "over" : "cut";
  std::printf("%s %d/%d %s%s%s\n", verdict, width, room, narrow(text).c_str(),
              font.name.empty() ? "" : " in ", font.name.c_str());
}

int averageCharWidthOf(HDC dc, HFONT font) {
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  return static_cast<int>(metrics.tmAveCharWidth);
}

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
  if (std::wstring(className) == L"Edit") {
    // The edit keeps its margins clear (an editable combo box's text part is one too).
    const auto margins = static_cast<DWORD>(SendMessageW(control, EM_GETMARGINS, 0, 0));
    room -= LOWORD(margins) + HIWORD(margins);
  } else if (std::wstring(className) == L"ComboBox") {
    // A drop-down list draws its selection beside the arrow button, inside its edge and the
    // focus rectangle.
    room -= GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
  } else if (std::wstring(className) == L"Button") {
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

// Every entry of a combo box's list can come to stand in its selection field.
std::vector<std::wstring> entriesOf(HWND combo) {
  std::vector<std::wstring> entries;
  DWORD_PTR count = 0;
  SendMessageTimeoutW(combo, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
  for (DWORD_PTR index = 0; index < count && index < 1000; ++index) {
    wchar_t buffer[256] = {};
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, index, 0, SMTO_ABORTIFHUNG, 5000, &length) &&
        length < 256) {
      SendMessageTimeoutW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer),
                          SMTO_ABORTIFHUNG, 5000, &length);
      entries.emplace_back(buffer);
    }
  }
  return entries;
}

void measureTexts(HWND shownIn, const std::vector<std::wstring>& texts, const Measure& measure,
                  bool inKavusFontOnly = false) {
  for (const Font& font : measure.fonts) {
    if (inKavusFontOnly && !font.name.empty()) continue;
    const int room = roomOf(shownIn, font.averageCharWidth);
    for (const std::wstring& text : texts) {
      if (!text.empty()) report(extentOf(measure.dc, font.handle, text), room, text, font);
    }
  }
}

BOOL CALLBACK measureControl(HWND control, LPARAM context) {
  wchar_t className[32] = {};
  GetClassNameW(control, className, 32);
  const std::wstring kind = className;
  const auto& measure = *reinterpret_cast<const Measure*>(context);
  if (kind == L"Static") {
    measureTexts(control, {textOf(control)}, measure, true);
  } else if (kind == L"Button") {
    measureTexts(control, {textOf(control)}, measure);
  } else if (kind == L"Edit" && GetParent(control) == GetAncestor(control, GA_ROOT)) {
    // Its text as it stands; what the user types beyond the room scrolls.
    wchar_t buffer[256] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    measureTexts(control, {buffer}, measure);
  } else if (kind == L"ComboBox") {
    // An editable combo box shows its entries in its text part, an edit of its own.
    HWND edit = FindWindowExW(control, nullptr, L"Edit", nullptr);
    measureTexts(edit ? edit : control, entriesOf(control), measure);
  }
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
  SelectObject(dc, old);
  std::printf("message-font %s %s\n", narrow(metrics.lfMessageFont.lfFaceName).c_str(),
              narrow(realized).c_str());

  HWND window = FindWindowW(nullptr, L"MORLIX ICOM PTT V3");
  if (!window) {
    std::printf("window none\n");
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "expand") showOptions(window);
  Measure measure{dc, {{messageFont, averageCharWidthOf(dc, messageFont), ""}}};
  for (const DialogFont& dialog : kDialogFonts) {
    if (!facePresent(dc, dialog.face)) {
      std::printf("dialog-font %s missing\n", dialog.name);
      continue;
    }
    LOGFONTW wanted = metrics.lfMessageFont;
    wanted.lfHeight = -MulDiv(dialog.points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    wanted.lfWidth = 0;
    lstrcpynW(wanted.lfFaceName, dialog.face, LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&wanted);
    measure.fonts.push_back({font, averageCharWidthOf(dc, font), dialog.name, dialog.estimate});
  }
  EnumChildWindows(window, measureControl, reinterpret_cast<LPARAM>(&measure));
  for (const Font& font : measure.fonts) DeleteObject(font.handle);
  ReleaseDC(nullptr, dc);
  return 0;
}
