// The one place where kavu is wired together: the registry store, the serial port, the window and
// the host link around the portable Form1, the window's state icon, and the message loop.

#include <windows.h>

#include <string>

#include "app/accessibility_win32.h"
#include "app/command_line.h"
#include "app/form1.h"
#include "app/form1_view_win32.h"
#include "app/single_instance_win32.h"
#include "app/state_icon_win32.h"
#include "app/watched_port.h"
#include "hostlink/wndprocs_win32.h"
#include "serial/present_ports_win32.h"
#include "serial/serial_port_win32.h"
#include "settings/registry_store_win32.h"
#include "win32/utf_win32.h"

namespace {

// Posted by the serial port's reader thread; handled on the window's thread.
constexpr UINT kSerialDataMessage = WM_APP + 1;
// Posted by the state icon to itself, so that it changes once the request being handled is done.
constexpr UINT kStateIconMessage = WM_APP + 2;
// Runs while a receive frame is owed to a keyed radio whose device went away: each tick writes it
// once more (the port looks for the device again without keeping the window waiting).
// Timer 1 is the binder's indicator repaint.
constexpr UINT_PTR kOwedReceiveTimer = 2;
constexpr UINT kOwedReceiveRetryMs = 1000;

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
  const kavu::ComApartment com;  // first in, last out: it outlives the window's accessible objects
  // Before anything touches the port or the store.
  const kavu::SingleInstance single;
  if (!single.first()) {
    (void)kavu::bringRunningKavuToFront();
    return 0;
  }

  kavu::RegistryStore store;
  kavu::Win32SerialPort serialPort;
  kavu::WatchedPort comport(serialPort);
  kavu::Form1View view(instance);
  kavu::Win32HostLink hostLink;
  kavu::Form1 form(store, comport, view, hostLink);
  form.usePresentPorts(&kavu::presentComPorts);
  PortClosedFirst portClosedFirst(serialPort);

  if (!view.create(form)) {
    MessageBoxW(nullptr, L"The main window could not be created.", L"kavu", MB_OK | MB_ICONERROR);
    return 1;
  }
  hostLink.attach(view.hwnd(), form);
  serialPort.notifyTo(view.hwnd(), kSerialDataMessage);
  view.onAppMessage(kSerialDataMessage, [&serialPort] { serialPort.deliverCommEvent(); });

  kavu::StateIconWin32 icon(view.hwnd(), kStateIconMessage, [&form, &comport] {
    return kavu::iconStateFor(form.Shape1.fillColour(), comport.working(), comport.lastAnswer());
  });
  view.onAppMessage(kStateIconMessage, [&icon] { icon.apply(); });
  view.onDpiChange([&icon] { icon.dpiChanged(); });
  comport.onStatusChange = [&icon] { icon.stateMayHaveChanged(); };
  form.Shape1.onFillChange = [&icon] { icon.stateMayHaveChanged(); };

  view.onTimer(kOwedReceiveTimer, [&form] { form.retryOwedReceive(); });
  form.onReceiveOwedChange([&form, &view] {
    if (form.receiveOwed()) {
      // Should the timer not start, the next request from the host or a click still unkeys.
      (void)SetTimer(view.hwnd(), kOwedReceiveTimer, kOwedReceiveRetryMs, nullptr);
    } else {
      (void)KillTimer(view.hwnd(), kOwedReceiveTimer);
    }
  });

  form.Form_Load(kavu::argumentText(kavu::utf8(GetCommandLineW())));
  icon.apply();
  view.show(showCommand);
  const int status = runMessageLoop(view);
  // The icon goes first; nothing may reach it from here on.
  comport.onStatusChange = nullptr;
  form.Shape1.onFillChange = nullptr;
  form.onReceiveOwedChange(nullptr);
  return status;
}
