// probe.exe: the Windows side of every Wine suite, the shell tests and the benchmark. It plays
// the host, the user's eyes and hands, a screen reader, a careless program and the system around
// kavu: it reads one command a line from stdin and answers one line on stdout, until stdin ends.
// `probe.exe --help` prints the table below. An unknown verb is answered "unknown <verb>", a
// command that threw "error <what>".
//
// Answers are "ok ..." or a word that says why not; the fields of an answer are separated by
// blanks, or by tabs where a field may hold blanks (marked "tabs"). ID is a control identifier of
// kavu's window, MS a time in milliseconds, TARGET one of kavu, keyer, full (the reference keyer
// with --full) or window (the empty window) of the benchmark.

#include <windows.h>

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

struct Command {
  std::string_view name;
  std::string_view arguments;
  std::string_view answer;
  Handler run;
};

// clang-format off
constexpr std::array kCommands = std::to_array<Command>({
  // kavu's window
  {"wait-window", "MS", "\"ok\" once kavu's window is shown, else \"none\"; the window is kept from then on, whatever its caption", waitWindow},
  {"window-gone", "MS", "\"ok\" once it no longer exists, else \"still\"", windowGone},
  {"alive", "MS", "\"ok\" when the kept window answers WM_NULL within MS, \"hung\", or \"gone\"", windowAlive},
  {"found", "", "\"ok\" when the window with kavu's caption is the kept one, else \"lost <caption of the kept one>\"", windowFound},
  {"window", "", "tabs: \"ok <outer> <client> <style> <exstyle> <iconic> <active>\", rectangles l,t,r,b on the screen, styles in hex", describeWindow},
  {"window-state", "", "\"ok <foreground 0|1> <minimized 0|1>\"", windowState},
  {"control", "ID", "tabs: \"ok <class> <style> <exstyle> <enabled> <visible> <rect> <text>\", the rectangle l,t,r,b in kavu's client area", describeControl},
  {"rect", "ID", "\"ok <left> <top> <right> <bottom>\" on the screen", controlRect},
  {"text", "ID", "\"ok <text>\"", controlText},
  {"check", "ID", "tabs: \"ok <BM_GETCHECK>\"", checkState},
  {"combo", "ID", "tabs: \"ok <selected index> <text> <entry=data>...\"", describeCombo},
  {"combo-index", "ID", "\"ok <selected index>\"", comboIndex},
  {"combo-count", "ID", "\"ok <entries>\"", comboCount},
  {"dropped-rows", "ID", "\"ok <rows the open list shows> <entries>\" while it is dropped down", droppedRows},
  {"droplist", "", "tabs: \"ok <rect> <item height> <top index>\" of the open list of a combo box", describeDropList},
  {"children", "", "tabs: \"ok <id>...\", kavu's child windows in z-order, topmost first", describeChildren},
  {"focus", "", "tabs: \"ok <id> <class>\" of the focused control (a combo box for its text part), \"ok 0\" for the window itself", describeFocus},
  {"tooltip", "MS", "tabs: \"ok <text> <rect>\" of kavu's tool tip once one shows, else \"none\"", describeToolTip},
  {"close-box", "", "tabs: \"ok <x> <y>\", a point on the close box of kavu's caption", findCloseBox},
  {"dpi", "", "tabs: \"ok <dpi>\" of kavu's window", windowDpi},
  {"caption-pixels", "", "\"ok <width> <height> <small icon size> <pixel>...\" under the left end of the title bar, pixels FFRRGGBB in hex, rows from the top", captionPixels},
  {"indicator", "", "\"ok #RRGGBB\", the screen's colour at the indicator's centre", indicatorColour},
  {"msgbox", "MS", "\"ok <caption>|<text>\" of kavu's message box once shown (a line break as \\n), else \"none\"", messageBox},
  {"dismiss", "", "presses OK on the message box and waits until it has gone and kavu answers: \"ok\" / \"none\" / \"still\" / \"hung\"", dismissMessageBox},
  {"boxes", "", "tabs: \"ok <hwnd>...\" of kavu's message boxes shown, in hex", messageBoxes},
  {"any-msgbox", "MS", "\"ok <hwnd> <caption>|<text>\" of a message box of any program on the probe's desktop, else \"none\"", anyMessageBox},
  {"box-ok", "HWND", "presses OK on that message box: \"ok\" / \"none\"", boxOk},
  {"box-gone", "HWND MS", "\"ok\" once that box is gone or hidden, else \"still\"", boxGone},
  {"minimize", "", "minimizes kavu's window as its minimize box does: \"ok\" once minimized, \"still\" / \"none\"", minimizeWindow},
  {"restore", "", "restores it from minimized: \"ok\" once it has its size and answers, \"still\" / \"none\"", restoreWindow},
  {"close", "[TARGET]", "posts WM_CLOSE to kavu's window (or TARGET's): \"ok\" / \"none\"", closeWindow},
  {"end-session", "", "tells kavu's window that Windows is shutting down: \"ok\" / \"fail\"", endSession},
  // the host
  {"send", "C S", "the host message, wParam C, lParam S: \"ok <result>\" / \"fail\"", sendRequest},
  {"post", "C S", "posted: \"ok\" / \"fail\"", postRequest},
  {"send-named", "NAME C S", "the same under another registered name: \"ok <result>\" / \"fail\"", sendNamed},
  {"send-timed", "C S", "sent and timed: \"ok <result> <microseconds>\" / \"fail\"", sendRequestTimed},
  {"raw", "send|post MSG W L", "any message (numbers decimal or 0x hex): as send-timed / post", rawMessage},
  {"settext", "TEXT", "WM_SETTEXT with TEXT (the rest of the line): as send-timed", setCaption},
  {"burst", "send|post N SEED", "N transmit requests, states drawn from SEED: \"ok <accepted> <max microseconds> <states as 0 and 1>\"", burst},
  {"storm", "N SEED [MSG]", "N random messages (storm_win32.cpp), or only MSG: \"ok <name>=<value>... states=<states of the frames due>\"; stopped=<index> when the window went or stopped answering", messageStorm},
  // the benchmark: QueryPerformanceCounter readings right around the call they time
  {"clock", "", "\"ok <counter> <frequency>\"", clock},
  {"shown", "TARGET MS", "\"ok <counter>\" at the first look that finds TARGET's window shown, else \"none\"", targetShown},
  {"gone", "TARGET MS", "\"ok\" once TARGET's window no longer exists, else \"still\"", targetGone},
  {"send-counted", "TARGET C S", "SendMessageW of the host message: \"ok <counter before> <counter after>\" / \"fail\"", sendCounted},
  {"burst-counted", "TARGET N", "N back-to-back sends, S 1, 0, 1, ...: \"ok <counter before the first> <counter after the last>\"", burstCounted},
  {"windows", "TARGET", "\"ok <windows of TARGET's process>\", top-level ones and all their descendants", targetWindows},
  // kavu's store
  {"reg-clear", "", "deletes HKCU\\Software\\KAVU: \"ok\"", storeClear},
  {"reg-set", "SECTION KEY TEXT", "stores TEXT (the rest of the line) as REG_SZ: \"ok\" / \"fail <status>\"", storeSet},
  {"reg-set-as", "SECTION KEY TYPE COUNT TEXT", "stores a value of TYPE (sz, expand, multi, dword, qword, binary, none): TEXT repeated to COUNT characters (0: once) for the text types, TEXT's bytes for the others", storeSetTyped},
  {"reg-get", "SECTION KEY", "\"ok <text>\" of a REG_SZ value, \"missing\", \"type <n>\" or \"fail <status>\"", storeGet},
  {"reg-dump", "", "\"ok <section\\name=type:size:hash>...\" (\"ok empty\" without the key), names in lower case and in order: equal exactly when the store holds the same values", storeDigest},
  // a screen reader
  {"name", "ID", "\"ok <text>\" of the control's accessible object, else \"fail <hresult>\"", accessibleName},
  {"description", "ID", "as name", accessibleDescription},
  {"default-action", "ID", "as name", accessibleDefaultAction},
  {"text-part-name", "ID", "\"ok <text>\", the name of the text part of a combo box", accessibleTextPartName},
  {"role", "ID", "\"ok <number>\", else \"fail <hresult>\"", accessibleRole},
  {"state", "ID", "as role", accessibleState},
  {"point-name", "ID", "\"ok <text>\", the name of the object at the control's centre, found as the mouse finds it", accessibleNameAtPoint},
  {"do-default", "ID", "accDoDefaultAction: \"ok\" / \"fail <hresult>\"", accessibleDoDefault},
  {"watch", "ID", "counts EVENT_OBJECT_NAMECHANGE of the control's object from now: \"ok\"", watchNameChanges},
  {"name-changes", "N MS", "\"ok <count>\" once N have come, or when MS have passed", nameChangesSeen},
  // the system
  {"desktop", "NAME MS", "joins the Wine desktop NAME, where kavu runs, once it exists: \"ok\" / \"fail\"", joinDesktop},
  {"pid", "", "\"ok <process id>\" of kavu's window, else \"none\"", kavuProcess},
  {"process-gone", "PID MS", "\"ok\" once that process has ended, else \"running\"", processGone},
  {"memory", "", "\"ok <working set> <peak working set>\" of kavu, in bytes", kavuMemory},
  {"start", "DESKTOP MS PATH", "starts PATH on DESKTOP: \"ok <exit status>\" once it has ended, else \"running\"", startProgram},
  {"launch", "DESKTOP PATH", "starts PATH on DESKTOP and goes on: \"ok <pid>\" / \"fail\"", launchProgram},
  {"exit-code", "PID MS", "of a program launched: \"ok <exit status>\" once it has ended, else \"running\"", exitCode},
  {"suspend", "", "suspends the thread of kavu's window, as a loaded machine would hold it: \"ok <thread id>\" / \"none\"", suspendKavu},
  {"resume", "TID", "lets that thread run again: \"ok\" / \"fail\"", resumeThread},
  {"announce-port", "N", "a driver's entry COMn in HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM, as a plugged-in USB adapter makes: \"ok\" / \"fail\"", announcePort},
  {"withdraw-port", "N", "removes it: \"ok\" / \"fail\"", withdrawPort},
  {"unlist-port", "N", "removes every entry of SERIALCOMM that names COMn, Wine's own included, as when its device goes away: \"ok\" / \"fail\"", unlistPort},
  {"make-object", "KIND NAME", "a named mutex or event (KIND), kept while the probe runs, as another program could make it: \"ok\" / \"fail <error>\"", makeObject},
  {"hold-port", "N", "opens COMn exclusively, as another program would: \"ok\" / \"fail <error>\"", holdPort},
  {"release-port", "", "closes it again: \"ok\"", releasePort},
  {"set-dpi", "N", "sets the user's LogPixels, which programs read at start: \"ok\" / \"fail\"", setDpi},
  {"reset-dpi", "", "removes it: \"ok\"", resetDpi},
  {"text-extent", "TEXT", "tabs: \"ok <width> <height>\" of TEXT (the rest of the line, & marking an access key) in the message font", textExtent},
});
// clang-format on

constexpr bool namesAreUnique() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[i].name == kCommands[j].name) return false;
    }
  }
  return true;
}
static_assert(namesAreUnique(), "two commands of the probe have the same name");

std::string answer(Probe& probe, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const Command& known) { return known.name == verb; });
  if (command == kCommands.end()) return "unknown " + verb;
  try {
    return command->run(probe, in);
  } catch (const std::exception& error) {
    return std::string("error ") + error.what();
  }
}

void printTable() {
  for (const Command& command : kCommands) {
    std::cout << command.name << (command.arguments.empty() ? "" : " ") << command.arguments
              << "\n    " << command.answer << "\n";
  }
}

}  // namespace
}  // namespace kavu::probe

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--help") {
    kavu::probe::printTable();
    return 0;
  }
  kavu::probe::Probe probe;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << kavu::probe::answer(probe, line) << std::endl;
  }
  return 0;
}
