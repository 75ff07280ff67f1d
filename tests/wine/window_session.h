#pragma once
// kavu.exe under Wine on a private X display, with or without a Wine virtual desktop, looked at
// through probe.exe (its commands: tests/wine/probe/main_win32.cpp) and given real input with
// xdotool.
// Wine's registry trace of kavu goes to a log, so that a test can count what kavu stored.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wine/probe_fields.h"
#include "wine/process.h"
#include "wine/product_names.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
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

inline std::optional<std::string> whyTheSessionCannotRun() {
  for (const char* program : {"kavu.exe", "probe.exe"}) {
    if (auto why = whyWineCannotRun(windowsBuildDir() / program)) return why;
  }
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!onPath(tool)) return std::string(tool) + " is not installed (scripts/setup.sh)";
  }
  return std::nullopt;
}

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

class KavuSession {
 public:
  // `desktop` empty: kavu runs on the display itself, with no window manager.
  KavuSession(const XvfbDisplay& display, const std::string& desktop,
              const std::vector<StoredSetting>& stored, const std::filesystem::path& log)
      : display_(display), log_(log) {
    std::filesystem::create_directories(log.parent_path());
    std::filesystem::remove(log);
    WineProcess::Options options;
    options.display = display.name();
    options.log = log.parent_path() / "probe.wine.log";
    probe_ = std::make_unique<WineProcess>(windowsBuildDir() / "probe.exe",
                                           std::vector<std::string>{}, options);
    expectOk("reg-clear");
    for (const auto& setting : stored) {
      expectOk("reg-set " + setting.section + " " + setting.key + " " + setting.text);
    }
    WineProcess::Options kavuOptions = options;
    kavuOptions.log = log;
    kavuOptions.extraEnvironment = {"WINEDEBUG=-all,trace+reg"};
    const std::string program = windowsPath(windowsBuildDir() / "kavu.exe");
    if (desktop.empty()) {
      kavu_ = std::make_unique<WineProcess>(windowsBuildDir() / "kavu.exe",
                                            std::vector<std::string>{}, kavuOptions);
    } else {
      kavu_ = std::make_unique<WineProcess>(
          "explorer", std::vector<std::string>{"/desktop=" + desktop + ",1024x768", program},
          kavuOptions);
      expectOk("desktop " + desktop + " 30000");
    }
    expectOk("wait-window 30000");
  }

  ~KavuSession() {
    if (probe_ && split(ask("window-gone 0"))[0] != "ok") {
      (void)ask("close");
      (void)ask("window-gone 10000");
    }
  }

  KavuSession(const KavuSession&) = delete;
  KavuSession& operator=(const KavuSession&) = delete;

  std::string ask(const std::string& line) {
    return probe_->ask(line, 30s).value_or("<no answer to " + line + ">");
  }
  Fields askOk(const std::string& line) {
    Fields fields = split(ask(line));
    EXPECT_EQ(fields[0], "ok") << line;
    return fields;
  }
  void expectOk(const std::string& line) { EXPECT_EQ(ask(line), "ok") << line; }

  Rect client() { return parseRect(askOk("window").at(2)); }
  unsigned long exStyle() { return std::stoul(askOk("window").at(4), nullptr, 16); }
  bool topMost() { return (exStyle() & kExTopMost) != 0; }
  Rect control(int id) { return parseRect(askOk("control " + std::to_string(id)).at(6)); }
  std::string text(int id) { return askOk("control " + std::to_string(id)).at(7); }
  int focus() { return std::stoi(askOk("focus").at(1)); }
  std::string stored(const std::string& section, const std::string& key) {
    return storedText(ask("reg-get " + section + " " + key));
  }
  // kavu's message boxes that are shown.
  Fields boxes() {
    Fields f = askOk("boxes");
    f.erase(f.begin());
    return f;
  }
  StoreCounter storesOf(const std::string& key) { return StoreCounter(log_, key); }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    EXPECT_EQ(runToEnd(arguments, environmentWith({}, {"DISPLAY=" + display_.name()}), 10s), 0)
        << arguments[1];
  }
  void clickOnScreen(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // A point of the client area.
  void clickAt(int x, int y) {
    const Rect area = client();
    clickOnScreen(area.left + x, area.top + y);
  }
  void click(int id) {
    const Rect rect = control(id);
    clickAt(rect.centreX(), rect.centreY());
  }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> arguments{"key", "--delay", "60"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    xdotool(arguments);
  }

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
    const Rect rect = control(combo);
    clickAt(rect.right - (++dropDowns_ % 2 == 0 ? 12 : 5), rect.centreY());
    EXPECT_TRUE(eventually([&] { return split(ask("droplist"))[0] == "ok"; }, kSessionWait))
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
  // Types text as keys into the control with the focus.
  void type(const std::string& text) { xdotool({"type", "--delay", "60", text}); }
  bool listOpen() { return split(ask("droplist"))[0] == "ok"; }

 private:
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

  const XvfbDisplay& display_;
  std::filesystem::path log_;
  std::unique_ptr<WineProcess> probe_;
  std::unique_ptr<WineProcess> kavu_;
  int dropDowns_ = 0;
};

}  // namespace kavu::winetest::session
