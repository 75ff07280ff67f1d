#pragma once
// One session of kavu.exe under Wine, the base of every suite that runs it: probe.exe on a private
// X display as the host and the store's editor (its commands: tests/wine/probe/main_win32.cpp),
// kavu started in a Wine desktop of its own or on the display itself, and real input through
// xdotool. It asserts nothing: each call gives the probe's answer or the tool's exit status, and
// the suite decides what a failure means (a GoogleTest failure, or a finding of the campaign).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wine/eventually.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {

// Why kavu.exe and probe.exe cannot run under Wine here, or nullopt when they can.
[[nodiscard]] std::optional<std::string> whyKavuCannotRun();

class WineSession {
 public:
  // For an answer of the probe: a Wine desktop, real input, on a loaded machine.
  static constexpr std::chrono::milliseconds kAnswerWithin = std::chrono::seconds(30);

  // How kavu is started.
  struct Launch {
    std::string desktop;  // empty: on the display itself, with no window manager
    std::string desktopSize = "1024x768";
    std::vector<std::string> arguments;
    std::filesystem::path log = "/dev/null";  // Wine's messages about kavu
    std::vector<std::string> extraEnvironment;
  };

  // Starts probe.exe on `display`; throws std::runtime_error as WineProcess does.
  explicit WineSession(const XvfbDisplay& display, std::filesystem::path probeLog = "/dev/null");
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // The probe's answer to `line`, or nullopt when none came in time.
  [[nodiscard]] std::optional<std::string> tryAsk(const std::string& line,
                                                  std::chrono::milliseconds within = kAnswerWithin);
  // The probe's answer, or "<no answer to LINE>".
  std::string ask(const std::string& line);
  // "ok" once stored as REG_SZ, else the probe's answer.
  std::string store(const std::string& section, const std::string& key, const std::string& text);
  // "ok <text>" or the probe's answer ("missing", ...).
  std::string stored(const std::string& section, const std::string& key);

  // A new probe: one that has joined the desktop of a kavu that has gone cannot join the next.
  void restartProbe();

  // A desktop name this process has not used: the desktop a kavu has left may still be going away.
  [[nodiscard]] std::string newDesktop(const std::string& prefix);
  // Starts kavu (in a desktop, through the desktop's explorer) and waits for its window: "ok", or
  // the answer of the wait that failed. The kavu started before is ended first.
  std::string launch(const Launch& how);
  // The program started for kavu (explorer when in a desktop), or null.
  [[nodiscard]] WineProcess* kavu() { return kavu_.get(); }
  // Ends what launch started, with its process group.
  void endKavu() { kavu_.reset(); }

  // The environment of a program on the session's display.
  [[nodiscard]] std::vector<std::string> displayEnvironment() const;
  [[nodiscard]] const XvfbDisplay& display() const { return display_; }
  // xdotool with `arguments` on the session's display: its exit status, -1 if it did not end.
  int xdotool(std::vector<std::string> arguments);
  // A control of kavu's window on the screen.
  [[nodiscard]] std::optional<Rect> screenRect(int id);
  // A click at the centre of a control: xdotool's exit status, -1 without the control.
  int click(int id);

 private:
  const XvfbDisplay& display_;
  std::filesystem::path probeLog_;
  std::unique_ptr<WineProcess> probe_;
  std::unique_ptr<WineProcess> kavu_;
  int desktops_ = 0;
};

}  // namespace kavu::winetest
