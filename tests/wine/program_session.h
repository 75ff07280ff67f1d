#pragma once
// The fixture of the suites that run kavu.exe end to end under Wine: a private X display for the
// suite, probe.exe as the host and the store's editor, kavu in a Wine desktop of its own for each
// start, real input from xdotool.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "wine/eventually.h"
#include "wine/process.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {

using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (whyWineCannotRun(windowsBuildDir() / "kavu.exe") || !XvfbDisplay::available()) return;
    display_ = new XvfbDisplay();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    for (const char* program : {"kavu.exe", "probe.exe"}) {
      if (auto why = whyWineCannotRun(windowsBuildDir() / program)) GTEST_SKIP() << *why;
    }
    if (!display_) GTEST_SKIP() << "no Xvfb";
    probe_ = std::make_unique<WineProcess>(windowsBuildDir() / "probe.exe",
                                           std::vector<std::string>{}, options());
    ASSERT_EQ(ask("reg-clear"), "ok");
  }

  void TearDown() override {
    kavu_.reset();
    if (probe_) (void)ask("reg-clear");
    probe_.reset();
  }

  static WineProcess::Options options() {
    WineProcess::Options options;
    options.display = display_->name();
    return options;
  }

  std::string ask(const std::string& line) {
    return probe_->ask(line, 30s).value_or("<no answer>");
  }

  void store(const std::string& section, const std::string& key, const std::string& text) {
    ASSERT_EQ(ask("reg-set " + section + " " + key + " " + text), "ok");
  }
  std::string stored(const std::string& section, const std::string& key) {
    return ask("reg-get " + section + " " + key);
  }

  // kavu runs in a Wine desktop of its own on this suite's display: the prefix's default desktop
  // may have been made by a program without a display, and a window could not be shown there.
  void start(const PtyRadio& radio, const std::vector<std::string>& arguments = {}) {
    store("Com", "ComPort", std::to_string(radio.comPort()));
    launch(arguments);
  }
  void launch(const std::vector<std::string>& arguments = {}) {
    // A desktop of its own for each start: the one a kavu has left may still be going away.
    desktop_ = "kavu-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++launches_);
    std::vector<std::string> command{"/desktop=" + desktop() + ",1024x768",
                                     windowsPath(windowsBuildDir() / "kavu.exe")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    kavu_ = std::make_unique<WineProcess>("explorer", command, options());
    ASSERT_EQ(ask("desktop " + desktop() + " 30000"), "ok");
    ASSERT_EQ(ask("wait-window 30000"), "ok");
  }
  [[nodiscard]] const std::string& desktop() const { return desktop_; }

  std::string host(const std::string& verb, int command, int state) {
    return ask(verb + " " + std::to_string(command) + " " + std::to_string(state));
  }

  Rect rectOf(int id) {
    std::istringstream in(ask("rect " + std::to_string(id)));
    std::string ok;
    Rect rect;
    in >> ok >> rect.left >> rect.top >> rect.right >> rect.bottom;
    EXPECT_EQ(ok, "ok") << "control " << id;
    return rect;
  }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    auto status = runToEnd(arguments, environmentWith({}, {"DISPLAY=" + display_->name()}), 10s);
    ASSERT_EQ(status, 0) << "xdotool " << arguments[1];
  }
  void click(int id) {
    const Rect rect = rectOf(id);
    xdotool({"mousemove", std::to_string(rect.centreX()), std::to_string(rect.centreY()), "click",
             "1"});
  }

  static inline XvfbDisplay* display_ = nullptr;
  std::unique_ptr<WineProcess> probe_;
  std::unique_ptr<WineProcess> kavu_;
  std::string desktop_;
  int launches_ = 0;
};


}  // namespace kavu::winetest
