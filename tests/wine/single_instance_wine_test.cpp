// One kavu at a time, under Wine: a second start hands over to the running kavu, waits for one
// that is on its way out, or gives up and says so.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "wine/eventually.h"
#include "wine/pty_radio.h"
#include "wine/station_session.h"
#include "wine/wine_paths.h"

namespace kavu::winetest {
namespace {

TEST_F(StationTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const std::string first = ask("pid");
  ASSERT_EQ(ask("minimize"), "ok");
  // Minimized: no longer in front, wherever the system put the focus.
  ASSERT_TRUE(eventually([&] { return ask("window-state").ends_with(" 1"); }, 10s))
      << ask("window-state");
  const std::string storedBefore = stored("Icom", "code");

  EXPECT_EQ(ask("start " + desktop() + " 30000 " + windowsPath(windowsBuildDir() / "kavu.exe")),
            "ok 0");
  EXPECT_TRUE(eventually([&] { return ask("window-state") == "ok 1 0"; }, 10s))
      << "restored and in front: " << ask("window-state");
  EXPECT_EQ(ask("pid"), first) << "the first kavu keeps running";
  EXPECT_EQ(stored("Icom", "code"), storedBefore);
  EXPECT_EQ(radio.read(8, 300ms), Bytes{}) << "the second start sent nothing";
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4) << "the first kavu still has the port";
}

// A host or script that ends kavu and starts it again at once, as an operator who closes and
// reopens does: the new start meets a kavu that is on its way out, and must wait for it to go
// rather than hand over to it.
TEST_F(StationTest, ExitFollowedAtOnceByAStartLeavesAKavuRunning) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const std::string kavuExe = windowsPath(windowsBuildDir() / "kavu.exe");
  std::string running = ask("pid");
  ASSERT_TRUE(running.starts_with("ok ")) << running;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Transmitting, so that the closing kavu has a frame to send before it lets the port go.
    ASSERT_EQ(host("send", 0, 1), "ok 0");
    ASSERT_EQ(radio.read(8, 5s), kTransmit4);
    ASSERT_EQ(host("send", 1, 0), "ok 0");
    ASSERT_EQ(ask("start " + desktop() + " 0 " + kavuExe), "running");
    EXPECT_EQ(radio.read(8, 5s), kReceive4) << "the closing kavu released the transmitter";
    ASSERT_EQ(ask("process-gone " + running.substr(3) + " 30000"), "ok");
    ASSERT_TRUE(eventually(
        [&] {
          const std::string now = ask("pid");
          return now.starts_with("ok ") && now != running;
        },
        30s))
        << "no kavu runs after the restart";
    ASSERT_EQ(ask("wait-window 30000"), "ok");
    running = ask("pid");
    EXPECT_EQ(host("send", 0, 0), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), kReceive4) << "the new kavu has the port";
  }
  ASSERT_EQ(host("send", 1, 0), "ok 0");
  EXPECT_EQ(ask("window-gone 30000"), "ok");
}

// The same race made certain: the closing kavu is held (as a loaded machine may hold it) after it
// has taken the exit and before it has gone, while the new start looks for it.
TEST_F(StationTest, StartWhileTheRunningKavuClosesWaitsForItAndRuns) {
  PtyRadio radio;
  std::string first, held;
  ASSERT_NO_FATAL_FAILURE(holdKavuClosing(radio, first, held));
  EXPECT_EQ(ask("start " + desktop() + " 3000 " + windowsPath(windowsBuildDir() / "kavu.exe")),
            "running")
      << "the new start must not hand over to a kavu that is closing";
  ASSERT_EQ(ask("resume " + held.substr(3)), "ok");
  ASSERT_EQ(ask("process-gone " + first.substr(3) + " 30000"), "ok");
  ASSERT_TRUE(eventually(
      [&] {
        const std::string now = ask("pid");
        return now.starts_with("ok ") && now != first;
      },
      30s))
      << "no kavu runs after the restart";
  ASSERT_EQ(ask("wait-window 30000"), "ok");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4) << "the new kavu has the port";
  ASSERT_EQ(host("send", 1, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  EXPECT_EQ(ask("window-gone 30000"), "ok");
}

// A start that gives up waiting for a kavu that holds its turn but does not answer (held here
// while it closes, as a loaded machine may hold it) says so and fails; the first kavu is untouched.
TEST_F(StationTest, ASecondStartThatGivesUpSaysSoAndFails) {
  PtyRadio radio;
  std::string first, held;
  ASSERT_NO_FATAL_FAILURE(holdKavuClosing(radio, first, held));
  const std::string second =
      ask("launch " + desktop() + " " + windowsPath(windowsBuildDir() / "kavu.exe"));
  ASSERT_TRUE(second.starts_with("ok ")) << second;
  std::istringstream box(ask("any-msgbox 60000"));
  std::string ok, handle, text;
  box >> ok >> handle;
  std::getline(box >> std::ws, text);
  ASSERT_EQ(ok, "ok") << "the start that gave up shows why";
  EXPECT_TRUE(text.starts_with("kavu|kavu is already running, but it does not answer")) << text;
  EXPECT_NE(text.find("Task Manager"), std::string::npos) << text;
  EXPECT_EQ(ask("exit-code " + second.substr(3) + " 0"), "running") << "until the box is closed";
  EXPECT_EQ(ask("box-ok " + handle), "ok");
  EXPECT_EQ(ask("exit-code " + second.substr(3) + " 30000"), "ok 2");
  ASSERT_EQ(ask("resume " + held.substr(3)), "ok");
  EXPECT_EQ(ask("process-gone " + first.substr(3) + " 30000"), "ok");
}

}  // namespace
}  // namespace kavu::winetest
