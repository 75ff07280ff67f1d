#pragma once
// What the pieces of probe.exe share: the probe's state between commands (kavu's window once it
// has been found, the benchmark's windows, a port held), the signature of a command, and the
// small helpers every concern uses. The commands themselves are listed in main_win32.cpp.

#include <windows.h>

#include <functional>
#include <istream>
#include <map>
#include <string>

#include "win32/utf_win32.h"
#include "wine/product_names.h"

namespace kavu::probe {

inline constexpr const wchar_t* kCaption = product::kWideWindowCaption.data();

struct Probe {
  // kavu's window once found, kept until it is gone, so that a changed caption cannot hide it.
  HWND kavu = nullptr;
  // The benchmark's windows by target name, looked up once, so that a timed send times only
  // itself.
  std::map<std::string, HWND, std::less<>> targets;
  HANDLE heldPort = INVALID_HANDLE_VALUE;
  // Programs started with "launch", by process id, until their exit status has been read.
  std::map<DWORD, HANDLE> launched;
};

// A command: reads its arguments from the rest of the line and gives the answer line.
using Handler = std::string (*)(Probe& probe, std::istream& arguments);

// The window kept, or the one that has kavu's caption now (kept from then on).
HWND kavuWindow(Probe& probe);
// Control ID of kavu's window, nullptr without one.
HWND control(Probe& probe, int id);

inline std::wstring wide(const std::string& text) {
  return utf16(text);
}

// WM_GETTEXT itself: GetWindowTextW does not ask a window of another process, and a combo box
// keeps its text in its edit part.
std::wstring windowText(HWND window);
std::wstring className(HWND window);

// Looks every `pollMs` until `found` holds or `ms` have passed; the last look decides.
bool waitFor(DWORD ms, const std::function<bool()>& found, DWORD pollMs = 20);

// The rest of the line after one separating blank.
std::string restOfLine(std::istream& in);

template <typename Number>
Number next(std::istream& in) {
  Number number{};
  in >> number;
  return number;
}

}  // namespace kavu::probe
