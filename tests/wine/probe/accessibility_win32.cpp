// kavu's window as a screen reader reads it: its controls' accessible objects across processes
// through oleacc, and the WinEvents kavu raises for them.

#include <windows.h>

#include <oleacc.h>

#include <sstream>
#include <string>

#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

// MinGW's import library gives IID_IAccessible as an import thunk, not as the GUID.
constexpr GUID kIidAccessible{
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

std::string failure(HRESULT result) {
  std::ostringstream out;
  out << "fail " << std::hex << static_cast<unsigned long>(result);
  return out.str();
}

VARIANT self() {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = CHILDID_SELF;
  return child;
}

// Calls `read` with the client object of `window`.
template <typename Read>
std::string withObject(HWND window, Read read) {
  if (!window) return "none";
  IAccessible* object = nullptr;
  const HRESULT found = AccessibleObjectFromWindow(
      window, static_cast<DWORD>(OBJID_CLIENT), kIidAccessible, reinterpret_cast<void**>(&object));
  if (FAILED(found) || !object) return failure(found);
  std::string answer = read(*object);
  object->Release();
  return answer;
}

std::string textAnswer(HRESULT result, BSTR text) {
  if (result != S_OK) return failure(result);
  std::string answer = "ok " + utf8(text ? std::wstring(text, SysStringLen(text)) : L"");
  SysFreeString(text);
  return answer;
}

std::string numberAnswer(HRESULT result, VARIANT& number) {
  if (result != S_OK || number.vt != VT_I4) return failure(result);
  return "ok " + std::to_string(number.lVal);
}

// The name of the object the mouse would find at the centre of `window`.
std::string nameAtCentreOf(HWND window) {
  if (!window) return "none";
  RECT rect{};
  GetWindowRect(window, &rect);
  const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  IAccessible* object = nullptr;
  VARIANT child;
  VariantInit(&child);
  const HRESULT found = AccessibleObjectFromPoint(centre, &object, &child);
  if (FAILED(found) || !object) return failure(found);
  BSTR name = nullptr;
  const HRESULT read = object->get_accName(child, &name);
  VariantClear(&child);
  object->Release();
  return textAnswer(read, name);
}

struct Watch {
  HWND window = nullptr;
  int count = 0;
};
Watch watch;  // the WinEvent callback has no context pointer of its own

void CALLBACK countNameChange(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                              DWORD, DWORD) {
  if (event == EVENT_OBJECT_NAMECHANGE && window == watch.window && object == OBJID_CLIENT &&
      child == CHILDID_SELF) {
    ++watch.count;
  }
}

std::string startWatching(HWND window) {
  watch.window = window;
  watch.count = 0;
  if (!watch.window) return "none";
  DWORD process = 0;
  GetWindowThreadProcessId(watch.window, &process);
  // Wine 8 delivers nothing to a hook that names a process and also skips its own.
  const HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, &countNameChange,
                      process, 0, WINEVENT_OUTOFCONTEXT);
  return hook ? "ok" : "fail";
}

// Out-of-context events arrive as messages to this thread.
int nameChanges(int wanted, DWORD ms) {
  waitFor(ms, [wanted] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return watch.count >= wanted;
  });
  return watch.count;
}

// COM gives the thread a window of its own, and a thread with windows keeps its desktop: COM is
// started with the first accessible object, after the probe has joined kavu's desktop.
bool comStarted() {
  static const bool started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  return started;
}

HWND controlWithCom(Probe& probe, std::istream& in) {
  HWND window = control(probe, next<int>(in));
  return comStarted() ? window : nullptr;
}

std::string textOf(HWND window, HRESULT (STDMETHODCALLTYPE IAccessible::*read)(VARIANT, BSTR*)) {
  return withObject(window, [read](IAccessible& object) {
    BSTR text = nullptr;
    const HRESULT result = (object.*read)(self(), &text);
    return textAnswer(result, text);
  });
}

std::string numberOf(HWND window,
                     HRESULT (STDMETHODCALLTYPE IAccessible::*read)(VARIANT, VARIANT*)) {
  return withObject(window, [read](IAccessible& object) {
    VARIANT number;
    VariantInit(&number);
    const HRESULT result = (object.*read)(self(), &number);
    return numberAnswer(result, number);
  });
}

}  // namespace

std::string accessibleName(Probe& probe, std::istream& in) {
  return textOf(controlWithCom(probe, in), &IAccessible::get_accName);
}

std::string accessibleDescription(Probe& probe, std::istream& in) {
  return textOf(controlWithCom(probe, in), &IAccessible::get_accDescription);
}

std::string accessibleDefaultAction(Probe& probe, std::istream& in) {
  return textOf(controlWithCom(probe, in), &IAccessible::get_accDefaultAction);
}

std::string accessibleTextPartName(Probe& probe, std::istream& in) {
  HWND combo = controlWithCom(probe, in);
  HWND textPart = combo ? FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
  return textOf(textPart, &IAccessible::get_accName);
}

std::string accessibleRole(Probe& probe, std::istream& in) {
  return numberOf(controlWithCom(probe, in), &IAccessible::get_accRole);
}

std::string accessibleState(Probe& probe, std::istream& in) {
  return numberOf(controlWithCom(probe, in), &IAccessible::get_accState);
}

std::string accessibleNameAtPoint(Probe& probe, std::istream& in) {
  return nameAtCentreOf(controlWithCom(probe, in));
}

std::string accessibleDoDefault(Probe& probe, std::istream& in) {
  return withObject(controlWithCom(probe, in), [](IAccessible& object) {
    const HRESULT result = object.accDoDefaultAction(self());
    return result == S_OK ? std::string("ok") : failure(result);
  });
}

std::string watchNameChanges(Probe& probe, std::istream& in) {
  return startWatching(controlWithCom(probe, in));
}

std::string nameChangesSeen(Probe&, std::istream& in) {
  const auto wanted = next<int>(in);
  const auto ms = next<DWORD>(in);
  return "ok " + std::to_string(nameChanges(wanted, ms));
}

}  // namespace kavu::probe
