// kavu.exe under Wine at a real station: the window's icon and kavu's answer to the state question
// follow the radio's answers, its silence, its refusals and the device coming and going.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/station_status.h"
#include "wine/eventually.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/station_session.h"

namespace kavu::winetest {
namespace {

// The radio answers each command, as a radio that takes it does.
TEST_F(StationTest, IconFollowsTheTransmitState) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  expectIcon(IconState::Receive, "at start");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  radio.write(kOkFrom4);
  expectIcon(IconState::Transmit, "after a transmit request");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(kOkFrom4);
  expectIcon(IconState::Receive, "after a receive request");
}

// A radio that never answers (wrong baud rate, wrong address, broken cable): the frame is written
// and the indicator follows, but the icon and the state tell that nothing came back, once the
// time given to the answer is up and not before; the next answer or the next command ends it.
TEST_F(StationTest, IconAndStateShowWhenTheRadioDoesNotAnswer) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const auto atStart = stationState();
  ASSERT_TRUE(atStart);
  EXPECT_EQ(atStart->answer, RadioAnswer::None);
  EXPECT_EQ(atStart->port, radio.comPort());

  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  std::optional<StationStatus> state;
  ASSERT_TRUE(eventually(
      [&] { return (state = stationState()) && state->answer == RadioAnswer::Missing; }, 10s));
  const auto seenMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  std::cout << "figure: 'no answer' seen " << seenMs
            << " ms after the request (given: " << answerDueWithinMs(LineSettings{}) << " ms)\n";
  // Not before the time given is up; a window timer may round its time to its granularity.
  constexpr long long kTimerGranularityMs = 10;
  EXPECT_GE(seenMs + kTimerGranularityMs, answerDueWithinMs(LineSettings{}));
  EXPECT_EQ(state->icon, IconState::NoAnswer);
  EXPECT_TRUE(state->indicatorTransmit) << "the indicator still shows what was written";
  EXPECT_TRUE(state->lastFrameWritten);
  expectIcon(IconState::NoAnswer, "after a transmit request nobody answered");

  radio.write(kOkFrom4);  // late, but an answer
  expectIcon(IconState::Transmit, "once the radio has answered after all");
  EXPECT_EQ(radio.read(1, 500ms), Bytes{}) << "nothing is sent because of an answer";

  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  expectIcon(IconState::NoAnswer, "after a receive request nobody answered");
  EXPECT_EQ(radio.read(1, 500ms), Bytes{}) << "nor because of its absence";
}

// A radio that answers every command at once is never taken for a silent one.
TEST_F(StationTest, AnAnsweringRadioIsNeverNoAnswer) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  for (int state : {1, 0, 1, 0}) {
    EXPECT_EQ(host("send", 0, state), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), state == 1 ? kTransmit4 : kReceive4);
    Bytes echoAndOk = state == 1 ? kTransmit4 : kReceive4;
    echoAndOk.insert(echoAndOk.end(), kOkFrom4.begin(), kOkFrom4.end());
    radio.write(echoAndOk);
    std::optional<StationStatus> seen;
    ASSERT_TRUE(eventually(
        [&] { return (seen = stationState()) && seen->answer == RadioAnswer::Accepted; }, 10s));
    // Asked again and again for well past the time given: never "no answer".
    const auto until = std::chrono::steady_clock::now() +
                       3 * std::chrono::milliseconds(answerDueWithinMs(LineSettings{}));
    while (std::chrono::steady_clock::now() < until) {
      seen = stationState();
      ASSERT_TRUE(seen);
      EXPECT_NE(seen->answer, RadioAnswer::Missing) << "state " << state;
      EXPECT_NE(seen->icon, IconState::NoAnswer) << "state " << state;
    }
  }
  expectIcon(IconState::Receive, "after the last request");
}

// Requests in quick succession change the state several times within one display frame; the icon
// is set at most once a frame, and must still come to rest on the state of the last request. The
// radio answers each command, so that the icon shows the transmit state rather than "no answer".
TEST_F(StationTest, IconShowsTheLastOfRequestsInQuickSuccession) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  expectIcon(IconState::Receive, "at start");
  for (const int state : {1, 0, 1, 0, 1}) {
    EXPECT_EQ(host("send", 0, state), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), state == 1 ? kTransmit4 : kReceive4);
    radio.write(kOkFrom4);
  }
  expectIcon(IconState::Transmit, "after requests ending in transmit");
  for (const int state : {0, 1, 0}) {
    EXPECT_EQ(host("send", 0, state), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), state == 1 ? kTransmit4 : kReceive4);
    radio.write(kOkFrom4);
  }
  expectIcon(IconState::Receive, "after requests ending in receive");
}

// A program that sent a request learns what became of that one: a click on the indicator is no
// host request, and a frame of kavu's own that goes out before the radio's answer overtakes it.
TEST_F(StationTest, TheHostsLastRequestIsToldApartFromKavusOwnFrames) {
  PtyRadio radio;
  store("Icom", "code", "4");
  // At 50 baud an answer is given 4.7 s: the click below comes well within it.
  store("Com", "Settings", "50,n,8,1");
  start(radio);
  EXPECT_TRUE(lastRequestIs(HostRequest{})) << "no request yet";
  EXPECT_EQ(host("post", 0, 1), "ok");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  radio.write(kOkFrom4);
  EXPECT_TRUE(eventually(
      [&] {
        return lastRequestIs({1, FrameKind::Transmit, true, RequestAnswer::Accepted});
      },
      10s));

  click(kLabel3);  // the manual toggle: receive
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(kOkFrom4);
  EXPECT_TRUE(eventually(
      [&] {
        const auto state = stationState();
        return state && state->framesTried == 2 && state->answer == RadioAnswer::Accepted &&
               !state->answerAwaited;
      },
      10s))
      << "the click's frame is answered";
  EXPECT_TRUE(lastRequestIs({1, FrameKind::Transmit, true, RequestAnswer::Accepted}))
      << "the click is not the host's";

  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_TRUE(lastRequestIs({2, FrameKind::Transmit, true, RequestAnswer::Awaited}));
  // Before the radio has answered; beside the first click, so that the two make no double click.
  const Rect indicator = rectOf(kLabel3);
  xdotool({"mousemove", std::to_string(indicator.left + 2), std::to_string(indicator.centreY()),
           "click", "1"});
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(kOkFrom4);
  EXPECT_TRUE(eventually(
      [&] {
        return lastRequestIs({2, FrameKind::Transmit, true, RequestAnswer::Overtaken});
      },
      10s));
}

// The state is current: the radio's last answer is forgotten when the radio address or the port
// changes, and an unplugged device shows as not working without waiting for the next write.
TEST_F(StationTest, StateForgetsAnotherRadiosAnswerAndSeesAnUnplugAtOnce) {
  PtyRadio com3(3);
  store("Icom", "code", "4");
  start(com3);
  auto answerIs = [&](RadioAnswer answer) {
    const auto state = stationState();
    return state && state->answer == answer;
  };
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com3.read(8, 5s), kTransmit4);
  com3.write(kOkFrom4);
  ASSERT_TRUE(eventually([&] { return answerIs(RadioAnswer::Accepted); }, 10s));

  click(kCommand1);  // More>>
  click(kCombo2);
  xdotool({"key", "--delay", "20", "End", "shift+Home", "BackSpace"});
  xdotool({"type", "--delay", "20", "5"});
  ASSERT_TRUE(eventually([&] { return stored("Icom", "code") == "ok 5"; }, 10s));
  EXPECT_EQ(com3.read(8, 5s), kReceive4) << "the first key typed unkeys the keyed radio";
  EXPECT_TRUE(answerIs(RadioAnswer::None)) << "radio 4's OK is not radio 5's";

  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(com3.read(8, 5s), (Bytes{0xFE, 0xFE, 0x05, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
  com3.write(Bytes{0xFE, 0xFE, 0xE0, 0x05, 0xFB, 0xFD});
  ASSERT_TRUE(eventually([&] { return answerIs(RadioAnswer::Accepted); }, 10s));
  click(kCombo1);
  xdotool({"key", "--delay", "50", "Escape", "Down"});  // COM4 leads nowhere
  EXPECT_EQ(ask("msgbox 10000"), "ok kavu|Com port error");
  EXPECT_EQ(ask("dismiss"), "ok");
  const auto moved = stationState();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->port, 4);
  EXPECT_EQ(moved->answer, RadioAnswer::None) << "COM3's radio's OK is not COM4's";
}

TEST_F(StationTest, AnUnpluggedDeviceShowsAsNotWorkingWithoutAWrite) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  radio.write(kOkFrom4);
  ASSERT_TRUE(eventually([&] { return stationState()->answer == RadioAnswer::Accepted; }, 10s));
  const auto pulled = std::chrono::steady_clock::now();
  radio.unplug();
  std::optional<StationStatus> state;
  EXPECT_TRUE(eventually(
      [&] {
        state = stationState();
        return state && !state->portWorking && state->problem == PortError::DeviceGone;
      },
      10s))
      << "no request was sent meanwhile";
  std::cout << "figure: the unplug was seen "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - pulled)
                   .count()
            << " ms after it\n";
  EXPECT_EQ(state->icon, IconState::PortDown);
  expectIcon(IconState::PortDown, "after the unplug");
  radio.replug();
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 15s), kReceive4) << "the next write finds the device again";
  EXPECT_TRUE(eventually([&] { return stationState()->portWorking; }, 10s));
}

TEST_F(StationTest, IconGreyWithTheStoredPortMissing) {
  store("Icom", "code", "4");
  store("Com", "ComPort", "4");  // leads nowhere in the test prefix
  launch();
  expectIcon(IconState::PortDown, "with the port missing");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  expectIcon(IconState::PortDown, "after a request that could not be written");
  const auto state = stationState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->port, 4);
  EXPECT_FALSE(state->portOpen);
  EXPECT_EQ(state->problem, PortError::NotFound);
  EXPECT_EQ(state->lastFrame, FrameKind::Transmit);
  EXPECT_FALSE(state->lastFrameWritten);
  EXPECT_FALSE(state->indicatorTransmit);
  EXPECT_EQ(state->icon, IconState::PortDown);
}

// PC and kavu first, radio later: the stored port is missing and unlisted at start; switching the
// radio on makes its port appear, and kavu opens it by itself, without a message, so that the
// host's next request keys the radio.
TEST_F(StationTest, APortThatAppearsAfterTheStartIsOpened) {
  PtyRadio radio;
  radio.unplug();
  // Left listed at the end, as the prefix had it, whatever the test found.
  struct ListedAgain {
    std::function<std::string(const std::string&)> ask;
    int port;
    ~ListedAgain() { (void)ask("announce-port " + std::to_string(port)); }
  } listedAgain{asker(), radio.comPort()};
  ASSERT_EQ(ask("unlist-port " + std::to_string(radio.comPort())), "ok");
  store("Icom", "code", "4");
  start(radio);
  expectIcon(IconState::PortDown, "with the port missing");
  ASSERT_TRUE(stationState());
  EXPECT_FALSE(stationState()->portOpen);

  radio.replug();
  ASSERT_EQ(ask("announce-port " + std::to_string(radio.comPort())), "ok");
  EXPECT_TRUE(eventually(
      [&] {
        const auto state = stationState();
        return state && state->portOpen;
      },
      10s))
      << "kavu opened the port that appeared";
  EXPECT_EQ(ask("msgbox 500"), "none");
  expectIcon(IconState::Receive, "once the port is open");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
}

TEST_F(StationTest, IconAmberWhenTheRadioRefusesTheTransmitCommand) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  // An older radio, as sim-radio --no-transmit-command plays it: echo on the bus, then NG.
  Bytes answer = kTransmit4;
  for (std::uint8_t byte : {0xFE, 0xFE, 0xE0, 0x04, 0xFA, 0xFD}) answer.push_back(byte);
  radio.write(answer);
  expectIcon(IconState::RadioRefused, "after NG");
  // The radio takes the next command: the icon shows the state again.
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(Bytes{0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD});
  expectIcon(IconState::Receive, "after the next command was taken");
}

}  // namespace
}  // namespace kavu::winetest
