#pragma once
// The commands of probe.exe by concern, each in its own file; main_win32.cpp names them, with
// their arguments and answers, in its one table.

#include <windows.h>

#include <cstddef>
#include <istream>
#include <string>

#include "wine/probe/probe_win32.h"

namespace kavu::probe {

// window_win32.cpp: kavu's window seen and handled from outside.
std::string waitWindow(Probe&, std::istream&);
std::string windowGone(Probe&, std::istream&);
std::string windowAlive(Probe&, std::istream&);
std::string windowFound(Probe&, std::istream&);
std::string describeWindow(Probe&, std::istream&);
std::string windowState(Probe&, std::istream&);
std::string describeControl(Probe&, std::istream&);
std::string controlRect(Probe&, std::istream&);
std::string controlText(Probe&, std::istream&);
std::string checkState(Probe&, std::istream&);
std::string describeCombo(Probe&, std::istream&);
std::string comboIndex(Probe&, std::istream&);
std::string comboCount(Probe&, std::istream&);
std::string droppedRows(Probe&, std::istream&);
std::string describeDropList(Probe&, std::istream&);
std::string describeChildren(Probe&, std::istream&);
std::string describeFocus(Probe&, std::istream&);
std::string describeToolTip(Probe&, std::istream&);
std::string findCloseBox(Probe&, std::istream&);
std::string windowDpi(Probe&, std::istream&);
std::string captionPixels(Probe&, std::istream&);
std::string indicatorColour(Probe&, std::istream&);
std::string messageBox(Probe&, std::istream&);
std::string dismissMessageBox(Probe&, std::istream&);
std::string messageBoxes(Probe&, std::istream&);
std::string boxOk(Probe&, std::istream&);
std::string anyMessageBox(Probe&, std::istream&);
std::string boxGone(Probe&, std::istream&);
std::string minimizeWindow(Probe&, std::istream&);
std::string restoreWindow(Probe&, std::istream&);
std::string endSession(Probe&, std::istream&);

// host_win32.cpp: messages to kavu's window, and the benchmark's timed sends.
struct Delivery {
  bool delivered = false;
  bool timedOut = false;  // not delivered because the window did not answer in time
  LRESULT result = 0;
  long long microseconds = 0;
};
long long microsecondsNow();
Delivery sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
std::string timedAnswer(const Delivery& delivery);

std::string sendRequest(Probe&, std::istream&);
std::string postRequest(Probe&, std::istream&);
std::string sendNamed(Probe&, std::istream&);
std::string sendRequestTimed(Probe&, std::istream&);
std::string rawMessage(Probe&, std::istream&);
std::string setCaption(Probe&, std::istream&);
std::string burst(Probe&, std::istream&);
std::string closeWindow(Probe&, std::istream&);
std::string clock(Probe&, std::istream&);
std::string targetShown(Probe&, std::istream&);
std::string targetGone(Probe&, std::istream&);
std::string sendCounted(Probe&, std::istream&);
std::string burstCounted(Probe&, std::istream&);
std::string targetWindows(Probe&, std::istream&);

// storm_win32.cpp: random messages.
std::string messageStorm(Probe&, std::istream&);

// store_win32.cpp: HKCU\Software\KAVU. Every value is written by storeValue: TYPE sz, expand,
// multi, dword, qword, binary or none; for the text types TEXT repeated until it is COUNT
// characters long (0: TEXT once), for the others the bytes of TEXT. "ok" / "fail ...".
std::string storeValue(const std::string& section, const std::string& key, const std::string& type,
                       std::size_t count, const std::string& text);
std::string storeClear(Probe&, std::istream&);
std::string storeSet(Probe&, std::istream&);
std::string storeSetTyped(Probe&, std::istream&);
std::string storeGet(Probe&, std::istream&);
std::string storeDigest(Probe&, std::istream&);

// accessibility_win32.cpp: kavu's accessible objects, as a screen reader reads them.
std::string accessibleName(Probe&, std::istream&);
std::string accessibleDescription(Probe&, std::istream&);
std::string accessibleDefaultAction(Probe&, std::istream&);
std::string accessibleTextPartName(Probe&, std::istream&);
std::string accessibleRole(Probe&, std::istream&);
std::string accessibleState(Probe&, std::istream&);
std::string accessibleNameAtPoint(Probe&, std::istream&);
std::string accessibleDoDefault(Probe&, std::istream&);
std::string watchNameChanges(Probe&, std::istream&);
std::string nameChangesSeen(Probe&, std::istream&);

// system_win32.cpp: desktop, processes, serial ports and display settings.
std::string joinDesktop(Probe&, std::istream&);
std::string kavuProcess(Probe&, std::istream&);
std::string processGone(Probe&, std::istream&);
std::string kavuMemory(Probe&, std::istream&);
std::string startProgram(Probe&, std::istream&);
std::string launchProgram(Probe&, std::istream&);
std::string exitCode(Probe&, std::istream&);
std::string suspendKavu(Probe&, std::istream&);
std::string resumeThread(Probe&, std::istream&);
std::string announcePort(Probe&, std::istream&);
std::string withdrawPort(Probe&, std::istream&);
std::string unlistPort(Probe&, std::istream&);
std::string makeObject(Probe&, std::istream&);
std::string holdPort(Probe&, std::istream&);
std::string releasePort(Probe&, std::istream&);
std::string setDpi(Probe&, std::istream&);
std::string resetDpi(Probe&, std::istream&);
std::string textExtent(Probe&, std::istream&);

}  // namespace kavu::probe
