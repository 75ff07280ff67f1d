// The one place where kavu is wired together: the registry store, the serial port, the window and
// the host link around the portable Form1, the window's state icon, and the message loop.

#include <windows.h>

// After windows.h, which it needs.
#include <imm.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/address_watch.h"
#include "app/command_line.h"
#include "app/form1.h"
#include "app/host_requests.h"
#include "app/pacing.h"
#include "app/port_handover.h"
#include "app/station_status.h"
#include "app/watched_port.h"
#include "hostlink/wndprocs_win32.h"
#include "kavu_version.h"
#include "link/rig_server_link_win32.h"
#include "program/asker_watch_win32.h"
#include "program/single_instance_win32.h"
#include "serial/present_ports_win32.h"
#include "serial/serial_port_win32.h"
#include "settings/registry_store_win32.h"
#include "view/form1_view_win32.h"
#include "view/state_icon_win32.h"
#include "win32/clock_win32.h"
#include "win32/program_folder_win32.h"
#include "win32/utf_win32.h"

namespace {

// Posted by the serial port's reader thread; handled on the window's thread.
constexpr UINT kSerialDataMessage = WM_APP + 1;
// Posted by the state icon to itself, so that it changes once the request being handled is done.
constexpr UINT kStateIconMessage = WM_APP + 2;
// The main window's timer that tells the watched port when the radio's answer is due.
constexpr UINT_PTR kAnswerDueTimer = 0x414E;  // "AN"

// The radio's answer is due: a timer of the main window, armed as AnswerDeadline says, so that a
// host's request sets no timer while one that fires early enough runs already. WM_TIMER comes only
// once no posted message waits, so bytes the port has received by then are drained before it is
// judged. A timer a command does need is armed once the host has been answered: arming it is a
// round trip to the window system that the host need not wait for.
class WindowAnswerTimer : public kavu::AnswerTimer {
 public:
  WindowAnswerTimer(HWND window, kavu::AfterReply& replies) : window_(window), replies_(replies) {}
  void start(std::uint32_t milliseconds) override {
    const kavu::PaceDecision decision =
        deadline_.start(kavu::win32::microsecondsNow(), kavu::Microseconds{milliseconds} * 1000);
    if (decision.action == kavu::PaceAction::Nothing) return;
    // Decisions are followed in the order they were taken: the queue keeps it.
    replies_.run([this, decision] { follow(decision); });
  }
  void stop() override { deadline_.stop(); }
  // The timer fired: whether the answer is due now.
  bool fired() {
    const kavu::AnswerDeadline::Fired fired = deadline_.fired(kavu::win32::microsecondsNow());
    follow(fired.timer);
    return fired.answerDue;
  }

 private:
  void follow(kavu::PaceDecision decision) {
    if (decision.action == kavu::PaceAction::Kill) {
      KillTimer(window_, kAnswerDueTimer);
    } else if (decision.action == kavu::PaceAction::Arm) {
      // Without the timer no answer is ever found missing; nothing else depends on it. The next
      // command tries again.
      if (SetTimer(window_, kAnswerDueTimer, kavu::win32::timerMilliseconds(decision.delay),
                   nullptr) == 0) {
        deadline_.armFailed();
      }
    }
  }

  HWND window_;
  kavu::AfterReply& replies_;
  kavu::AnswerDeadline deadline_;
};

// Posted by the port scanner when the ports present have changed.
constexpr UINT kPresentPortsMessage = WM_APP + 3;
// Posted by a rig server's link when it has news (its thread); handled on the window's thread.
constexpr UINT kRigServerMessage = WM_APP + 4;
// Posted once the window is shown when the stored link named none, to say so.
constexpr UINT kLinkProblemMessage = WM_APP + 5;

// Runs while a receive frame is owed to a keyed radio whose device went away: each tick writes it
// once more (the port looks for the device again without keeping the window waiting).
// Timer 1 is the binder's indicator repaint.
constexpr UINT_PTR kOwedReceiveTimer = 2;
constexpr UINT kOwedReceiveRetryMs = 1000;

// A start that waited in vain for the kavu that runs (stuck starting or closing) says so, and ends
// with its own status for a script that started it.
constexpr int kExitKavuNotAnswering = 2;
constexpr wchar_t kStuckKavuText[] =
    L"kavu is already running, but it does not answer: it may still be starting or closing.\n\n"
    L"Wait a few seconds and start kavu again. If this message comes again, end kavu.exe in "
    L"Task Manager (Ctrl+Shift+Esc, Details) and then start kavu.";
// Runs while kavu stands aside from its port for another program's search (port_handover.h): each
// tick looks whether that program still runs.
constexpr UINT_PTR kAskerCheckTimer = 3;
constexpr UINT kAskerCheckMs = 500;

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

// What "About kavu..." says: the version, the licence, and where the guide is.
std::wstring aboutText() {
  const std::wstring text = kavu::utf16(std::string(kavu::kVersionText)) +
                            L"\nKeys an Icom transceiver for a MORLIX host program.\n\n" +
                            kavu::utf16(std::string(kavu::kCopyright)) +
                            L"\nFree software under the MIT licence (LICENSE.txt).\n\nThe guide: ";
  const std::wstring folder = kavu::win32::programFolder();
  const std::wstring guide = folder + L"README.txt";
  if (!folder.empty() && GetFileAttributesW(guide.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return text + guide;
  }
  return text + L"README.txt, which comes with kavu.exe.";
}

void dispatch(kavu::Form1View& view, MSG& message) {
  if (view.translateAboutKey(message)) return;
  if (view.translateDialogMessage(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Whether the queue holds anything. Asking gives nothing away; a PeekMessage that finds nothing
// does under Wine (see kRequestHandledMark).
bool inputWaiting() {
  return HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
}

// The window's messages, and between them the scanner's watch on the present ports: its event is
// waited for here rather than by a thread of its own. Should the wait fail, the loop goes on
// without the watch (the list is still found anew at each drop-down). The queue is emptied before
// each wait, but read only while the wait or a check has found something in it, so that no
// PeekMessage finds it empty: a host request ends with its mark, after which the wait itself is
// the check.
int runMessageLoop(kavu::Form1View& view, kavu::PresentPortScanner& portScanner) {
  HANDLE watch = portScanner.changeEvent();
  MSG message{};
  bool input = true;  // whatever came before the loop
  for (;;) {
    while (input && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      if (kavu::isRequestHandledMark(message)) break;
      dispatch(view, message);
      input = inputWaiting();
    }
    const DWORD events = watch ? 1 : 0;
    const DWORD woken =
        MsgWaitForMultipleObjectsEx(events, &watch, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    input = woken == WAIT_OBJECT_0 + events;
    if (watch && woken == WAIT_OBJECT_0) {
      portScanner.keyChanged();
      input = inputWaiting();
    } else if (woken == WAIT_FAILED) {
      if (!watch) break;
      watch = nullptr;
    }
  }
  // Waiting itself failed: the plain loop, as without the watch.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(view, message);
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // Before anything touches the port or the store.
  kavu::SingleInstance single;
  switch (single.takeTurn()) {
    case kavu::SingleInstance::Turn::Run:
      break;
    case kavu::SingleInstance::Turn::HandedOver:
      return 0;
    case kavu::SingleInstance::Turn::GaveUp:
      // Only this start waits for the box: the running kavu and the host go on.
      MessageBoxW(nullptr, kStuckKavuText, L"kavu", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
      return kExitKavuNotAnswering;
  }
  // kavu's fields take a COM port's settings and a radio's address in ASCII, which no input
  // method composes; without one the thread makes no input method window and the first
  // activation starts none (under Wine some 25 ms of the start, before the window is shown).
  // Before the first window, which would bring the thread's input method window with it.
  (void)ImmDisableIME(0);

  kavu::RegistryStore registry;
  kavu::Win32SerialPort serialPort;
  kavu::WatchedPort comport(serialPort);
  kavu::RadioAddressWatch store(registry, [&comport] { comport.radioAddressChanged(); });
  kavu::Form1View view(instance);
  kavu::Win32HostLink hostLink;
  kavu::PresentPortScanner portScanner;  // outlives the form that asks it; watched by the loop
  // An unkey owed to a radio keyed on a COM port the user has left goes out on a port of its own.
  // A rig server's link posts its news to the window, which exists by the time start-up makes it.
  kavu::Form1 form(
      store, comport, view, hostLink, [] { return std::make_unique<kavu::Win32SerialPort>(); },
      [&view](const kavu::link::ServerAddress& server) {
        HWND window = view.hwnd();
        return std::make_unique<kavu::link::Win32RigServerLink>(
            server, [window] { PostMessageW(window, kRigServerMessage, 0, 0); });
      });
  // The host's requests reach the form through their count, which tells a sender its own.
  kavu::HostRequests hostRequests(form);
  comport.observeFrames(&hostRequests);
  form.observeServerFrames(&hostRequests);
  form.usePresentPorts([&portScanner] { return portScanner.latest(); },
                       [&portScanner] { portScanner.requestScan(); });
  PortClosedFirst portClosedFirst(serialPort);

  // The window's first icon: a station that has sent nothing yet receives.
  if (!view.create(form, kavu::makeClassIcons(kavu::IconState::Receive))) {
    MessageBoxW(nullptr, L"The main window could not be created.", L"kavu", MB_OK | MB_ICONERROR);
    return 1;
  }
  hostLink.attach(view.hwnd(), hostRequests);
  view.addAboutItem(aboutText());
  serialPort.notifyTo(view.hwnd(), kSerialDataMessage);
  // The reader posts the same message when it finds the device gone.
  view.onAppMessage(kSerialDataMessage, [&serialPort, &comport] {
    serialPort.deliverCommEvent();
    if (serialPort.deviceGone()) comport.deviceGone();
  });
  portScanner.notifyTo(view.hwnd(), kPresentPortsMessage);
  view.onAppMessage(kPresentPortsMessage, [&form] { form.presentPortsChanged(); });

  WindowAnswerTimer answerTimer(view.hwnd(), kavu::hostReplies());
  comport.useAnswerTimer(&answerTimer);
  view.onTimer(kAnswerDueTimer, [&answerTimer, &comport] {
    if (answerTimer.fired()) comport.answerDue();
  });

  view.onAppMessage(kRigServerMessage, [&form] { form.rigServerEvents(); });
  view.onAppMessage(kLinkProblemMessage, [&form, &view] { view.showMessage(form.linkProblem()); });
  auto iconState = [&form, &comport] {
    if (form.rigServer()) {
      const kavu::LinkWatch& server = form.rigServerWatch();
      return kavu::iconStateFor(form.Shape1.fillColour(), server.working(), server.lastAnswer());
    }
    return kavu::iconStateFor(form.Shape1.fillColour(), comport.working(), comport.lastAnswer());
  };
  kavu::StateIconWin32 icon(view.hwnd(), kStateIconMessage, iconState);
  icon.windowShowsClassIcons(kavu::IconState::Receive);
  view.onGetIcon([&icon](WPARAM which) { return icon.iconAsked(which); });
  view.describeStationWith(iconState);
  view.onAppMessage(kStateIconMessage, [&icon, &view] {
    icon.apply();
    view.stationStateMayHaveChanged();
  });
  // Other programs' question for the station's state (station_status.h); the host's message and
  // its handling are untouched by it.
  const UINT statusMessage = RegisterWindowMessageA(std::string(kavu::kStatusMessageName).c_str());
  if (statusMessage != 0) {
    view.onRegisteredMessage(
        statusMessage, [&form, &comport, &hostRequests](WPARAM wParam, LPARAM lParam) {
          return static_cast<LRESULT>(kavu::answerStatusQuery(
              static_cast<std::uint64_t>(wParam), static_cast<std::uint64_t>(lParam),
              [&] {
                if (form.rigServer()) {
                  return kavu::stationStatus(form.rigServerWatch(), form.Shape1.fillColour());
                }
                return kavu::stationStatus(comport, form.Shape1.fillColour());
              },
              [&] { return hostRequests.last(); }));
        });
  }
  // kavu-probe's search of kavu's port (port_handover.h).
  kavu::ProcessAskerWatch asker;
  kavu::PortHandover handover(form, asker, [&form, &comport] {
    return kavu::packStationStatus(kavu::stationStatus(comport, form.Shape1.fillColour()));
  });
  const UINT portMessage = RegisterWindowMessageA(std::string(kavu::kPortMessageName).c_str());
  if (portMessage != 0) {
    view.onRegisteredMessage(portMessage, [&handover](WPARAM wParam, LPARAM lParam) {
      return static_cast<LRESULT>(
          handover.answer(static_cast<std::uint64_t>(wParam), static_cast<std::uint64_t>(lParam)));
    });
  }
  view.onTimer(kAskerCheckTimer, [&handover] { handover.checkAsker(); });
  handover.onStandingAsideChange = [&handover, &view] {
    if (handover.standingAside()) {
      // Without the timer kavu stays aside until the asker says it is done.
      (void)SetTimer(view.hwnd(), kAskerCheckTimer, kAskerCheckMs, nullptr);
    } else {
      (void)KillTimer(view.hwnd(), kAskerCheckTimer);
    }
  };
  view.onDpiChange([&icon] { icon.dpiChanged(); });
  comport.onStatusChange = [&icon] { icon.stateMayHaveChanged(); };
  form.onRigServerChange = [&icon] { icon.stateMayHaveChanged(); };
  comport.onAnswer = [&form](const kavu::LastFrame& command, kavu::RadioAnswer answer) {
    form.radioAnswered(command.radio, command.kind == kavu::FrameKind::Transmit, answer);
  };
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
  icon.showNow();
  view.show(showCommand);
  if (!form.linkProblem().empty()) PostMessageW(view.hwnd(), kLinkProblemMessage, 0, 0);
  const int status = runMessageLoop(view, portScanner);
  // The icon and the timer go first; nothing may reach them from here on.
  view.onGetIcon(nullptr);
  comport.onStatusChange = nullptr;
  comport.onAnswer = nullptr;
  form.onRigServerChange = nullptr;
  comport.observeFrames(nullptr);
  form.observeServerFrames(nullptr);
  comport.useAnswerTimer(nullptr);
  form.Shape1.onFillChange = nullptr;
  form.onReceiveOwedChange(nullptr);
  handover.onStandingAsideChange = nullptr;
  return status;
}
