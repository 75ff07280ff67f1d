// The one place where kavu is wired together: the registry store, the serial port, the window and
// the host link around the portable Form1, and the message loop.

#include <windows.h>

#include <string>

#include "app/command_line.h"
#include "app/form1.h"
#include "app/form1_view_win32.h"
#include "hostlink/wndprocs_win32.h"
#include "serial/serial_port_win32.h"
#include "settings/registry_store_win32.h"
#include "win32/utf_win32.h"

namespace {

// Posted by the serial port's reader thread; handled on the window's thread.
constexpr UINT kSerialDataMessage = WM_APP + 1;

int runMessageLoop(kavu::Form1View& view) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (view.translateDialogMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  kavu::RegistryStore store;
  kavu::Win32SerialPort comport;
  kavu::Form1View view(instance);
  kavu::Win32HostLink hostLink;
  kavu::Form1 form(store, comport, view, hostLink);

  if (!view.create(form)) {
    MessageBoxW(nullptr, L"The main window could not be created.", L"kavu", MB_OK | MB_ICONERROR);
    return 1;
  }
  hostLink.attach(view.hwnd(), [&form](const std::int32_t& command, const std::int32_t& state) {
    form.ptt(command, state);
  });
  comport.notifyTo(view.hwnd(), kSerialDataMessage);
  view.onAppMessage(kSerialDataMessage, [&comport] { comport.deliverCommEvent(); });

  form.Form_Load(kavu::argumentText(kavu::utf8(GetCommandLineW())));
  view.show(showCommand);
  return runMessageLoop(view);
}
