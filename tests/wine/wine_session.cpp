/*
 * Runs kavu.exe and a helper probe under Wine on one X display and turns what happens into strings
 * and exit statuses. Questions go as single text lines through tryAsk to the probe, and the store,
 * launch and screenRect calls are built on its answers. Clicks take the other path: the probe
 * supplies the rectangle, then xdotool moves the real pointer there. launch does not renew the
 * probe, so a caller that moves on to another desktop calls restartProbe first.
 */
#include "wine/wine_session.h"

#include <unistd.h>

#include <sstream>
#include <utility>

#include "wine/process.h"
#include "wine/wine_paths.h"

namespace kavu::winetest {

using namespace std::chrono_literals;

std::optional<std::string> whyKavuCannotRun() {
  for (const char* program : {"kavu.exe", "probe.exe"}) {
    // The first program that cannot run decides the answer, so a reason about probe.exe implies
    // that kavu.exe passed.
    if (auto why = whyWineCannotRun(windowsBuildDir() / program)) return why;
  }
  return std::nullopt;
}

// The display is held by reference and must outlive the session.
WineSession::WineSession(const XvfbDisplay& display, std::filesystem::path probeLog)
    : display_(display), probeLog_(std::move(probeLog)) {
  restartProbe();
}

// kavu first: the probe may be the only program left on kavu's desktop.
WineSession::~WineSession() {
  kavu_.reset();
  probe_.reset();
}

std::optional<std::string> WineSession::tryAsk(const std::string& line,
                                               std::chrono::milliseconds within) {
  return probe_->ask(line, within);
}

std::string WineSession::ask(const std::string& line) {
  // Only the first 60 characters of the line are quoted, which keeps a long stored text out of
  // failure messages.
  return tryAsk(line).value_or("<no answer to " + line.substr(0, 60) + ">");
}

std::string WineSession::store(const std::string& section, const std::string& key,
                               const std::string& text) {
  return ask("reg-set " + section + " " + key + " " + text);
}

std::string WineSession::stored(const std::string& section, const std::string& key) {
  return ask("reg-get " + section + " " + key);
}

void WineSession::restartProbe() {
  // Ends the old probe before the new one starts; assigning alone would let both run for a moment.
  probe_.reset();
  WineProcess::Options options;
  options.display = display_.name();
  options.log = probeLog_;
  probe_ = std::make_unique<WineProcess>(windowsBuildDir() / "probe.exe",
                                         std::vector<std::string>{}, options);
}

std::string WineSession::newDesktop(const std::string& prefix) {
  // The process id separates concurrent test processes, the counter the launches within one:
  // prefix "t" in process 4711 gives "t-4711-1", then "t-4711-2".
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++desktops_);
}

std::string WineSession::launch(const Launch& how) {
  kavu_.reset();  // one that hung, so that it lets go of the port first
  WineProcess::Options options;
  options.display = display_.name();
  options.log = how.log;
  options.extraEnvironment = how.extraEnvironment;
  const std::filesystem::path program = windowsBuildDir() / "kavu.exe";
  if (how.desktop.empty()) {
    kavu_ = std::make_unique<WineProcess>(program, how.arguments, options);
  } else {
    std::vector<std::string> command{"/desktop=" + how.desktop + "," + how.desktopSize,
                                     windowsPath(program)};
    command.insert(command.end(), how.arguments.begin(), how.arguments.end());
    kavu_ = std::make_unique<WineProcess>("explorer", command, options);
    // The probe has to join the new desktop before it can wait for a window there. On failure the
    // started explorer stays in kavu_ until endKavu, the next launch or the destructor.
    if (std::string joined = ask("desktop " + how.desktop + " 30000"); joined != "ok") {
      return joined;
    }
  }
  return ask("wait-window 30000");
}

std::vector<std::string> WineSession::displayEnvironment() const {
  return environmentWith({}, {"DISPLAY=" + display_.name()});
}

int WineSession::xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return runToEnd(arguments, displayEnvironment(), 10s).value_or(-1);
}

std::optional<Rect> WineSession::screenRect(int id) {
  std::istringstream in(ask("rect " + std::to_string(id)));
  std::string ok;
  Rect rect;
  in >> ok >> rect.left >> rect.top >> rect.right >> rect.bottom;
  // A refusal fails the "ok" test; an answer with fewer than four numbers leaves the stream
  // failed.
  if (ok != "ok" || !in) return std::nullopt;
  return rect;
}

int WineSession::click(int id) {
  const std::optional<Rect> rect = screenRect(id);
  if (!rect) return -1;
  return xdotool({"mousemove", std::to_string(rect->centreX()), std::to_string(rect->centreY()),
                  "click", "1"});
}

}  // namespace kavu::winetest
