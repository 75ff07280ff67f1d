#pragma once
// kavu.exe under Wine on a private X display, in a Wine virtual desktop of its own or on the
// display itself, looked at through probe.exe (its commands: tests/wine/probe/main_win32.cpp) and
// given real input with xdotool: the session of the window, combo-choice and Top suites. A session
// may bring a radio on a COM port of its own, and may have Wine trace kavu's registry calls, so
// that a test can count what kavu stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wine/eventually.h"
#include "wine/probe_fields.h"
#include "wine/process.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_session.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest::session {

using namespace std::chrono_literals;
using product::kCheck2;
using product::kCombo1;
using product::kCombo2;
using product::kCommand1;
using product::kShape1;
inline constexpr unsigned long kExTopMost = 0x8;

// Waits of a session: real input through xdotool, a Wine desktop, on a loaded machine.
inline constexpr std::chrono::milliseconds kSessionWait = 20s;

// `tools`: programs the suite needs besides Xvfb and xdotool.
inline std::optional<std::string> whyTheSessionCannotRun(
    const std::vector<std::string>& tools = {}) {
  if (auto why = whyKavuCannotRun()) return why;
  std::vector<std::string> needed{"Xvfb", "xdotool"};
  needed.insert(needed.end(), tools.begin(), tools.end());
  for (const std::string& tool : needed) {
    if (!onPath(tool)) return tool + " is not installed (scripts/setup.sh installs it)";
  }
  return std::nullopt;
}

inline unsigned long hexValue(const std::string& text) {
  return std::stoul(text, nullptr, 16);
}

// What the probe reports of a control.
struct Control {
  std::string className;
  unsigned long style = 0;
  bool enabled = false;
  Rect rect;  // in kavu's client area
  std::string text;
};

struct Window {
  Rect outer;
  Rect client;  // on the screen
  unsigned long style = 0;
  unsigned long exStyle = 0;
  bool iconic = false;
  bool active = false;
};

// Counts the stores of one entry in Wine's registry trace of kavu, reading on where it stopped.
class StoreCounter {
 public:
  StoreCounter(std::filesystem::path log, const std::string& key)
      : log_(std::move(log)), needle_("NtSetValueKey ("), key_("L\"" + key + "\"") {}

  int count() {
    std::ifstream in(log_);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written: read it next time
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      const auto call = line.find(needle_);
      if (call != std::string::npos && line.find("," + key_ + ",", call) != std::string::npos) {
        ++count_;
      }
    }
    return count_;
  }

 private:
  std::filesystem::path log_;
  std::string needle_;
  std::string key_;
  std::streamoff offset_ = 0;
  int count_ = 0;
};

struct SessionOptions {
  std::string desktop;  // empty: kavu runs on the display itself, with no window manager
  std::string desktopSize = "1280x1024";
  std::vector<StoredSetting> stored;  // stored before kavu starts, on an empty store
  std::filesystem::path outputDir;    // the Wine logs, screenshots and pixels
  // A radio on a COM port of its own, stored as kavu's port and announced as present.
  bool ownRadio = false;
  // Wine's registry trace of kavu in its log, for storesOf (the log starts afresh).
  bool traceRegistry = false;
  std::optional<int> dpi;  // the user's LogPixels while kavu starts
  int keyDelayMs = 60;     // between the keys of one xdotool call
};

class KavuSession {
 public:
  KavuSession(const XvfbDisplay& display, SessionOptions options) : options_(std::move(options)) {
    std::filesystem::create_directories(options_.outputDir);
    if (options_.traceRegistry) std::filesystem::remove(kavuLog());
    if (options_.ownRadio) radio_.emplace();
    wine_ = std::make_unique<WineSession>(display, options_.outputDir / "probe.wine.log");
    expectOk("reg-clear");
    if (radio_) {
      expectOk("reg-set Com ComPort " + std::to_string(radio_->comPort()));
      // Present, as a plugged-in adapter is, whatever the prefix's server listed when it started.
      expectOk("announce-port " + std::to_string(radio_->comPort()));
    }
    for (const auto& setting : options_.stored) {
      expectOk("reg-set " + setting.section + " " + setting.key + " " + setting.text);
    }
    if (options_.dpi) expectOk("set-dpi " + std::to_string(*options_.dpi));
    WineSession::Launch launch;
    launch.desktop = options_.desktop;
    launch.desktopSize = options_.desktopSize;
    launch.log = kavuLog();
    if (options_.traceRegistry) launch.extraEnvironment = {"WINEDEBUG=-all,trace+reg"};
    EXPECT_EQ(wine_->launch(launch), "ok") << "kavu's window did not come up";
    if (options_.dpi) expectOk("reset-dpi");
  }

  ~KavuSession() {
    if (split(ask("window-gone 0"))[0] != "ok") {
      (void)ask("close");
      (void)ask("window-gone 10000");
    }
  }

  KavuSession(const KavuSession&) = delete;
  KavuSession& operator=(const KavuSession&) = delete;

  // Whether kavu has had input since it started (the window may differ from its start state).
  [[nodiscard]] bool hadInput() const { return hadInput_; }
  [[nodiscard]] bool ended() { return ask("window-gone 0") == "ok"; }
  [[nodiscard]] bool restore() {
    hadInput_ = true;
    return ask("restore") == "ok";
  }

  // The session's own radio (SessionOptions::ownRadio).
  PtyRadio& radio() { return *radio_; }

  std::string ask(const std::string& line) { return wine_->ask(line); }
  Fields askOk(const std::string& line) {
    Fields fields = split(ask(line));
    EXPECT_EQ(fields[0], "ok") << line;
    return fields;
  }
  void expectOk(const std::string& line) { EXPECT_EQ(ask(line), "ok") << line; }

  Window window() {
    const Fields f = askOk("window");
    if (f.size() < 7) return {};
    return {parseRect(f[1]), parseRect(f[2]), hexValue(f[3]),
            hexValue(f[4]),  f[5] == "1",     f[6] == "1"};
  }
  Rect client() { return window().client; }
  bool topMost() { return (window().exStyle & kExTopMost) != 0; }
  Control control(int id) {
    const Fields f = askOk("control " + std::to_string(id));
    if (f.size() < 8) return {};
    return {f[1], hexValue(f[2]), f[4] == "1", parseRect(f[6]), f[7]};
  }
  std::string text(int id) { return control(id).text; }
  int check(int id) { return std::stoi(askOk("check " + std::to_string(id)).at(1)); }
  int focus() { return std::stoi(askOk("focus").at(1)); }
  std::string stored(const std::string& section, const std::string& key) {
    return storedText(ask("reg-get " + section + " " + key));
  }
  // The radio address kavu sends to: the stored one, which the radio selector may have changed.
  std::optional<std::uint8_t> radioAddress() {
    const std::string code = stored("Icom", "code");
    if (code.empty() || code.size() > 3 || code.find_first_not_of("0123456789") != code.npos) {
      ADD_FAILURE() << "the stored radio address is no number: " << code;
      return std::nullopt;
    }
    return static_cast<std::uint8_t>(std::stoi(code));
  }
  // kavu's message boxes that are shown.
  Fields boxes() {
    Fields f = askOk("boxes");
    f.erase(f.begin());
    return f;
  }
  StoreCounter storesOf(const std::string& key) { return StoreCounter(kavuLog(), key); }

  // A point of the client area on the screen.
  std::pair<int, int> onScreen(int x, int y) {
    const Rect area = client();
    return {area.left + x, area.top + y};
  }

  // Real input, through the X server.
  void xdotool(std::vector<std::string> arguments) {
    hadInput_ = true;
    const std::string verb = arguments.at(0);
    EXPECT_EQ(wine_->xdotool(std::move(arguments)), 0) << verb;
  }
  void clickOnScreen(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }
  void moveTo(int x, int y) {
    const auto [sx, sy] = onScreen(x, y);
    xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
  }
  // A point of the client area.
  void clickAt(int x, int y, int clicks = 1) {
    if (clicks == 1) {
      const auto [sx, sy] = onScreen(x, y);
      clickOnScreen(sx, sy);
      return;
    }
    moveTo(x, y);
    xdotool({"click", "--repeat", std::to_string(clicks), "--delay", "80", "1"});
  }
  void click(int id) {
    const Rect rect = control(id).rect;
    clickAt(rect.centreX(), rect.centreY());
  }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> arguments{"key", "--delay", std::to_string(options_.keyDelayMs)};
    arguments.insert(arguments.end(), names.begin(), names.end());
    xdotool(arguments);
  }
  // Types text as keys into the control with the focus.
  void type(const std::string& text) { xdotool({"type", "--delay", "60", text}); }

  // Input is handled in the order it comes: once a Tab has moved the focus, everything sent
  // before it, and all that it set off, has been handled.
  void waitUntilInputHandled() {
    const int before = focus();
    keys({"Tab"});
    EXPECT_TRUE(eventually([&] { return focus() != before; }, kSessionWait))
        << "the Tab was not handled";
  }

  void expand() {
    if (text(kCommand1) == "&Less<<") return;
    click(kCommand1);
    EXPECT_TRUE(eventually([&] { return text(kCommand1) == "&Less<<"; }, kSessionWait));
  }
  void collapse() {
    if (text(kCommand1) == "&More>>") return;
    click(kCommand1);
    EXPECT_TRUE(eventually([&] { return text(kCommand1) == "&More>>"; }, kSessionWait));
  }

  // Opens a combo box's list by a click on its button. Clicks that follow one another quickly
  // land on two points apart, so that two of them never make a double click (which opens
  // nothing).
  void dropDown(int combo) {
    const Rect rect = control(combo).rect;
    clickAt(rect.right - (++dropDowns_ % 2 == 0 ? 12 : 5), rect.centreY());
    EXPECT_TRUE(eventually([&] { return listOpen(); }, kSessionWait))
        << "the list of " << combo << " did not open";
  }
  // Clicks the entry of the open list.
  void clickEntry(int index) {
    if (const auto point = entryInView(index)) clickOnScreen(point->first, point->second);
  }
  // Rests the mouse on the entry of the open list, without a click, until the list has made it
  // its current entry (`current` tells): a move that X delivers before the list tracks the
  // mouse is lost, so the move is made again, a pixel aside, until one lands.
  void hoverEntry(int index, const std::function<bool()>& current) {
    const auto point = entryInView(index);
    if (!point) return;
    int aside = 0;
    EXPECT_TRUE(eventually(
        [&] {
          xdotool(
              {"mousemove", std::to_string(point->first + aside), std::to_string(point->second)});
          aside = (aside + 1) % 3;
          return current();
        },
        kSessionWait))
        << "entry " << index << " did not become current under the mouse";
  }
  bool listOpen() { return split(ask("droplist"))[0] == "ok"; }

  // The colour of a pixel of the client area, "#RRGGBB".
  std::string pixel(int x, int y) {
    const auto [sx, sy] = onScreen(x, y);
    const auto file = options_.outputDir / "pixel.txt";
    const std::string crop = "1x1+" + std::to_string(sx) + "+" + std::to_string(sy);
    if (runToEnd(
            {"import", "-window", "root", "-crop", crop, "-depth", "8", "txt:" + file.string()},
            displayEnvironment(), 20s) != 0) {
      return "<import failed>";
    }
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t hash = content.find('#', content.find('\n'));
    return hash == std::string::npos ? "<no pixel>" : content.substr(hash, 7);
  }

  // The window and a margin around it, as a PNG file in the output directory.
  std::filesystem::path screenshot(const std::string& name) {
    const Rect outer = window().outer;
    const int margin = 8;
    const int left = std::max(0, outer.left - margin);
    const int top = std::max(0, outer.top - margin);
    const std::string crop = std::to_string(outer.right + margin - left) + "x" +
                             std::to_string(outer.bottom + margin - top) + "+" +
                             std::to_string(left) + "+" + std::to_string(top);
    const auto file = options_.outputDir / (name + ".png");
    EXPECT_EQ(runToEnd({"import", "-window", "root", "-crop", crop, file.string()},
                       displayEnvironment(), 20s),
              0)
        << name;
    return file;
  }

 private:
  std::filesystem::path kavuLog() const { return options_.outputDir / "kavu.wine.log"; }
  std::vector<std::string> displayEnvironment() const { return wine_->displayEnvironment(); }

  // A point on the entry of the open list, on the screen. The list may open scrolled to its
  // selected entry (the COM port list is as long as the ports the prefix has): the mouse wheel
  // brings the entry into view first.
  std::optional<std::pair<int, int>> entryInView(int index) {
    for (int turn = 0; turn < 40; ++turn) {
      const Fields list = askOk("droplist");
      if (list.size() < 4) return std::nullopt;
      const Rect rows = parseRect(list[1]);
      const int rowHeight = std::stoi(list[2]);
      if (rowHeight <= 0) return std::nullopt;
      const int row = index - std::stoi(list[3]);
      const int visibleRows = rows.height() / rowHeight;
      if (row >= 0 && row < visibleRows) {
        return std::pair{rows.left + 10, rows.top + row * rowHeight + rowHeight / 2};
      }
      // Button 4 turns the wheel up (towards the first entry), button 5 down.
      xdotool({"mousemove", std::to_string(rows.left + 10), std::to_string(rows.centreY()), "click",
               row < 0 ? "4" : "5"});
      const std::string top = list[3];
      EXPECT_TRUE(eventually([&] { return askOk("droplist").at(3) != top; }, kSessionWait))
          << "the list does not scroll";
    }
    ADD_FAILURE() << "entry " << index << " did not come into view";
    return std::nullopt;
  }

  SessionOptions options_;
  std::optional<PtyRadio> radio_;
  std::unique_ptr<WineSession> wine_;
  bool hadInput_ = false;
  int dropDowns_ = 0;
};

}  // namespace kavu::winetest::session
