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
#include "settings/utf_win32.h"

namespace {

// Posted by the serial port's reader thread; handled on the window's thread.
constexpr UINT kSerialDataMessage = WM_APP + 1;

// Form1 goes before the port it was given: the port is closed first, its reader stopped, and the
// handler that points into Form1 dropped.
class PortClosedFirst {
 public:
  explicit PortClosedFirst(kavu::Win32SerialPort& port) : port_(port) {}
  ~PortClosedFirst() {
    port_.notifyTo(nullptr, 0);
    static_cast<void>(port_.setPortOpen(false));
    port_.setOnComm(nullptr);
  }
  PortClosedFirst(const PortClosedFirst&) = delete;
  PortClosedFirst& operator=(const PortClosedFirst&) = delete;

 private:
  kavu::Win32SerialPort& port_;
};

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
  PortClosedFirst portClosedFirst(comport);

  if (!view.create(form)) {
    MessageBoxW(nullptr, L"The main window could not be created.", L"kavu", MB_OK | MB_ICONERROR);
    return 1;
  }
  hostLink.attach(view.hwnd(), form);
  comport.notifyTo(view.hwnd(), kSerialDataMessage);
  view.onAppMessage(kSerialDataMessage, [&comport] { comport.deliverCommEvent(); });

  form.Form_Load(kavu::argumentText(kavu::utf8(GetCommandLineW())));
  view.show(showCommand);
  return runMessageLoop(view);
}
