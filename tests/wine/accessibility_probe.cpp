// Plays a screen reader and the host for the accessibility tests of kavu.exe: reads one command a
// line from stdin and answers one line on stdout. Accessible objects are read across processes
// through oleacc, as screen readers read them.
//
//   desktop NAME MS           joins the Wine desktop NAME, where kavu runs, once it exists
//   wait-window MS            "ok" once kavu's window is shown, else "none"
//   name ID | description ID | default-action ID
//                             "ok <text>" of control ID's client object, else "fail <hresult>"
//   text-part-name ID         "ok <text>": the name of the text part of combo box ID
//   role ID | state ID        "ok <number>" of control ID's client object, else "fail <hresult>"
//   point-name ID             "ok <text>": the name of the object at the centre of control ID,
//                             found as the mouse finds it
//   do-default ID             accDoDefaultAction on control ID's client object: "ok" / "fail .."
//   watch ID                  counts EVENT_OBJECT_NAMECHANGE on control ID's client object: "ok"
//   name-changes N MS         "ok <count>" once N events have come, or when MS have passed
//   send C S                  the host message with wParam C and lParam S: "ok <result>"
//   window-gone MS, reg-clear, reg-set SECTION KEY TEXT, reg-get SECTION KEY   as in the other
//                             probes (probe_win32.h)

#include <windows.h>

#include <oleacc.h>

#include <iostream>
#include <sstream>
#include <string>

#include "wine/probe_win32.h"

namespace {

using namespace kavu::probe;
using kavu::utf8;

// MinGW's import library gives IID_IAccessible as an import thunk, not as the GUID.
constexpr GUID kIidAccessible{
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

HWND control(int id) {
  HWND window = kavuWindow();
  return window ? GetDlgItem(window, id) : nullptr;
}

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

template <typename Read>
std::string withObject(int id, Read read) {
  return withObject(control(id), read);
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

// The name of the object the mouse would find at the centre of control ID.
std::string nameAtCentreOf(int id) {
  HWND window = control(id);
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

std::string startWatching(int id) {
  watch.window = control(id);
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

std::string hostMessage(long long command, long long state) {
  const UINT message = RegisterWindowMessageA(std::string(kavu::product::kHostMessageName).c_str());
  HWND window = kavuWindow();
  if (!message || !window) return "fail";
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, static_cast<WPARAM>(command),
                           static_cast<LPARAM>(state), SMTO_ABORTIFHUNG, 5000, &result)) {
    return "fail";
  }
  return "ok " + std::to_string(result);
}

// A command of control ID's client object.
std::string objectQuery(std::istream& in, const std::string& verb) {
  int id = 0;
  in >> id;
  if (verb == "watch") return startWatching(id);
  if (verb == "point-name") return nameAtCentreOf(id);
  if (verb == "text-part-name") {
    HWND textPart = control(id) ? FindWindowExW(control(id), nullptr, L"Edit", nullptr) : nullptr;
    return withObject(textPart, [](IAccessible& object) {
      BSTR text = nullptr;
      const HRESULT result = object.get_accName(self(), &text);
      return textAnswer(result, text);
    });
  }
  if (verb == "name" || verb == "description" || verb == "default-action") {
    return withObject(id, [&verb](IAccessible& object) {
      BSTR text = nullptr;
      const VARIANT child = self();
      const HRESULT result = verb == "name"          ? object.get_accName(child, &text)
                             : verb == "description" ? object.get_accDescription(child, &text)
                                                     : object.get_accDefaultAction(child, &text);
      return textAnswer(result, text);
    });
  }
  if (verb == "role" || verb == "state") {
    return withObject(id, [&verb](IAccessible& object) {
      VARIANT number;
      VariantInit(&number);
      const VARIANT child = self();
      const HRESULT result =
          verb == "role" ? object.get_accRole(child, &number) : object.get_accState(child, &number);
      return numberAnswer(result, number);
    });
  }
  return withObject(id, [](IAccessible& object) {  // do-default
    const HRESULT result = object.accDoDefaultAction(self());
    return result == S_OK ? std::string("ok") : failure(result);
  });
}

Commands commands() {
  Commands commands{
      {"desktop",
       [](std::istream& in, const std::string&) -> std::string {
         std::string name;
         DWORD ms = 0;
         in >> name >> ms;
         // COM gives the thread a window of its own, and a thread with windows keeps its desktop.
         const std::string joined = joinDesktop(name, ms);
         if (joined == "ok" && FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
           return "fail";
         }
         return joined;
       }},
      {"send",
       [](std::istream& in, const std::string&) -> std::string {
         long long command = 0, state = 0;
         in >> command >> state;
         return hostMessage(command, state);
       }},
      {"name-changes",
       [](std::istream& in, const std::string&) -> std::string {
         int wanted = 0;
         DWORD ms = 0;
         in >> wanted >> ms;
         return "ok " + std::to_string(nameChanges(wanted, ms));
       }},
  };
  for (const char* verb : {"watch", "point-name", "text-part-name", "name", "description",
                           "default-action", "role", "state", "do-default"}) {
    commands.emplace(verb, objectQuery);
  }
  addWindowCommands(commands);
  addStoreCommands(commands, ' ');
  return commands;
}

}  // namespace

int main() {
  return serveCommands(commands());
}
