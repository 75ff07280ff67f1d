// kavu-probe.exe: finds the radio's COM port, CI-V baud rate and address. The search and its
// reports are portable (search.h, report.h); this file wires them to the console, the ports and
// the registry.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console_text.h"
#include "kavu_after.h"
#include "kavu_version.h"
#include "kavu_window_win32.h"
#include "probe_args.h"
#include "probe_line_win32.h"
#include "report.h"
#include "search.h"
#include "serial/present_ports_win32.h"
#include "server_probe_win32.h"
#include "settings/registry_store_win32.h"
#include "settings/setting_names.h"

namespace {

using namespace kavu::probe;

// The console's control handler runs on a thread of its own and can reach nothing else.
std::atomic<bool> stopRequested{false};

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      // The search notices it between two reads, closes the port and ends.
      stopRequested = true;
      return TRUE;
    default:
      return FALSE;
  }
}

// Every text goes out broken to the console's width, between words.
void printLine(std::FILE* stream, const std::string& text) {
  for (const std::string& line : consoleLines(text)) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
  }
  std::fflush(stream);
}

// Started from Explorer, the program has a console of its own that closes when it ends, taking
// the result with it; started from a console, it shares that console with the shell.
bool aloneInItsConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

bool onConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != FALSE;
}

void keepTheWindowOpen() {
  if (!aloneInItsConsole() || !onConsole(STD_INPUT_HANDLE) || !onConsole(STD_OUTPUT_HANDLE)) {
    return;
  }
  printLine(stdout, "Press Enter to close this window.");
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}

class ConsoleObserver final : public SearchObserver {
 public:
  explicit ConsoleObserver(bool json) : json_(json) {}
  void progress(const std::string& line) override { printLine(stderr, "kavu-probe: " + line); }
  void found(const FoundRadio& radio) override {
    if (!json_) printLine(stdout, radioLine(radio));
    printLine(stderr, "kavu-probe: found a radio on COM" + std::to_string(radio.port));
  }

 private:
  bool json_;
};

// The question, on standard error so that the result and --json stay alone on standard output.
Reply askToUse() {
  std::fputs(std::string(kUseRadioQuestion).c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  for (int c = std::getchar(); c != '\n'; c = std::getchar()) {
    if (c == EOF) {
      printLine(stderr, "");
      return parseReply(line.empty() ? std::nullopt : std::optional<std::string>(line));
    }
    line += static_cast<char>(c);
  }
  return parseReply(line);
}

// A running kavu that has one of the ports to be searched open lets go of it for the search, so
// that the search reaches it and the radio behind it (releasing a keyed radio first).
class KavuAround {
 public:
  KavuAround(const std::vector<int>& ports, const SearchRequest& request)
      : kavu_(KavuWindow::find()) {
    if (!kavu_) return;
    const std::optional<kavu::StationStatus> status = kavu_->status();
    if (!status || !status->portOpen) return;
    const int port = status->port;
    const bool searched =
        request.port ? *request.port == port : std::ranges::find(ports, port) != ports.end();
    if (!searched) return;
    const std::string name = kavu::portName(port);
    printLine(stderr, "kavu-probe: kavu has " + name + " open: asking it to let go for the search");
    steppedAside_ = kavu_->stepAside().has_value();
    printLine(stderr, "kavu-probe: " + (steppedAside_ ? "kavu let go of " + name
                                                      : "kavu did not let go of " + name));
  }

  // kavu after the search: back on its port, or on the radio just stored (started if need be).
  KavuAfter finish(const std::optional<SaveOutcome>& save) {
    KavuAfter after;
    const bool saved = save && save->saved;
    if (!kavu_) kavu_ = KavuWindow::find();  // started meanwhile
    if (!kavu_ && saved) {
      printLine(stderr, "kavu-probe: starting kavu");
      kavu_ = KavuWindow::start();
      after.kind = kavu_ ? KavuAfter::Kind::Answered : KavuAfter::Kind::NotStarted;
      after.started = kavu_.has_value();
      if (kavu_) after.status = kavu_->status();
      return after;
    }
    if (!kavu_ || (!steppedAside_ && !saved)) return after;
    // A kavu that stayed on a port not searched takes the new settings up the same way.
    if (!steppedAside_ && !kavu_->stepAside()) {
      after.kind = KavuAfter::Kind::NotAnswering;
      return after;
    }
    after.status = kavu_->takeBack();
    after.kind = after.status ? KavuAfter::Kind::Answered : KavuAfter::Kind::NotAnswering;
    return after;
  }

 private:
  std::optional<KavuWindow> kavu_;
  bool steppedAside_ = false;
};

int run(const Options& options) {
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  // Ctrl+C also ends the search for the ports present, which a registry gone wrong can make long.
  const std::vector<int> ports = kavu::presentComPorts([] { return stopRequested.load(); });
  KavuAround kavu(ports, options.search);
  Win32LineOpener opener;
  SteadyClock clock;
  ConsoleObserver observer(options.json);
  const SearchResult result = search(ports, options.search, opener, clock, observer, stopRequested);
  // A rig server that owns the radio's port is the other way kavu keys it.
  const std::vector<FoundServer> servers =
      result.stopped ? std::vector<FoundServer>{} : findServers();

  if (!options.json) {
    for (const PortReport& port : result.ports) {
      for (const std::string& line : portLines(port, !result.radios.empty())) {
        printLine(stdout, line);
      }
    }
    for (const std::string& line : serverLines(servers, result)) printLine(stdout, line);
    if (result.stopped) printLine(stdout, "The search was stopped (Ctrl+C) before it ended.");
    if (result.radios.empty()) {
      for (const std::string& line : nothingFoundLines(result)) printLine(stdout, line);
    }
  } else {
    for (const std::string& line : serverLines(servers, result)) {
      printLine(stderr, "kavu-probe: " + line);
    }
  }
  std::optional<SaveOutcome> save;
  if (options.save) {
    const bool oneFound = result.radios.size() == 1 && !result.stopped;
    const auto link = serverSetting(servers, result);
    const Reply reply = (oneFound || link) && !options.yes ? askToUse() : Reply::Yes;
    if (reply == Reply::Yes) {
      kavu::RegistryStore store;
      save = saveFound(result, store);
      if (link) {
        const bool written = kavu::WriteSetting(store, link->section, link->key, link->value);
        save = SaveOutcome{
            written, false, written ? std::vector<SavedEntry>{*link} : std::vector<SavedEntry>{},
            written ? "Saved for kavu: " + link->section + "\\" + link->key + " = " + link->value +
                          "; kavu keys through the server from its next start"
                    : "--save: the settings store refused " + link->section + "\\" + link->key};
      } else if (save->saved) {
        // The radio found on its COM port is keyed there: a rig server chosen before is left.
        const auto stored = kavu::ReadSetting(store, kavu::setting::kComSection,
                                              kavu::setting::kLinkKey, kavu::setting::kLinkDefault);
        if (stored && !stored->empty()) {
          (void)kavu::WriteSetting(store, kavu::setting::kComSection, kavu::setting::kLinkKey,
                                   kavu::setting::kLinkDefault);
        }
      }
    } else {
      save = notUsed(reply);
    }
  }
  const KavuAfter after = kavu.finish(save);
  const int status = exitStatus(result, save, after);
  if (options.json) {
    std::fputs(jsonReport(result, save, servers, kavuJson(after, save), status).c_str(), stdout);
    std::fflush(stdout);
    return status;
  }
  if (save) printLine(stdout, save->message);
  if (const auto line = kavuLine(after, save)) printLine(stdout, *line);
  if (const auto next = nextStepLine(result, save)) printLine(stdout, *next);
  return status;
}

int runArguments(const std::vector<std::string_view>& arguments) {
  const ParseResult parsed = parseArguments(arguments);
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::string_view help = helpText();
    if (help.ends_with('\n')) help.remove_suffix(1);
    printLine(stdout, std::string(help));
    return kExitFound;
  }
  if (std::holds_alternative<ShowVersion>(parsed)) {
    printLine(stdout, std::string(kavu::kVersionText));
    return kExitFound;
  }
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    printLine(stderr, "kavu-probe: " + error->reason + " (kavu-probe --help for usage)");
    return kExitBadArguments;
  }
  try {
    return run(std::get<Options>(parsed));
  } catch (const std::exception& error) {
    printLine(stderr, std::string("kavu-probe: ") + error.what());
    return kExitPortsUnusable;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  // A double-click (a console of its own, nothing to read arguments from) finishes the job: it
  // asks whether to use the radio found and stores it for kavu.
  if (arguments.empty() && aloneInItsConsole()) arguments.push_back("--save");
  const int status = runArguments(arguments);
  keepTheWindowOpen();
  return status;
}
