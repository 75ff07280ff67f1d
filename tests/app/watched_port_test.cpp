#include "app/watched_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

#include "fakes/fake_serial_port.h"

namespace kavu {
namespace {

using test::FakeSerialPort;
using Bytes = std::vector<std::uint8_t>;
using enum RadioAnswer;

// A transmit command from us (E0) to `radio`, as the serial link hands it over.
TransmitWish command(std::uint8_t radio, bool transmit) {
  return {TransmitTarget{SerialRoute{1, LineSettings{}}, radio, 0xE0}, transmit};
}

const TransmitWish kTransmit = command(0x94, true);
const TransmitWish kReceive = command(0x94, false);
const Bytes kEchoTransmit = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kOk = {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kNg = {0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};

Bytes join(const Bytes& a, const Bytes& b) {
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  return both;
}

// What a step hands the port: nothing, a transmit command, or other bytes.
using Written = std::variant<std::monostate, TransmitWish, Bytes>;

class WatchedPortTest : public ::testing::Test {
 protected:
  WatchedPortTest() {
    watched.onStatusChange = [this] { ++changes; };
  }
  bool open() { return watched.setPortOpen(true); }
  bool write(const TransmitWish& wish) {
    return watched.outputCommand(
        wish, buildTransmitFrame(wish.target.radio, wish.target.controller, wish.transmit));
  }
  bool write(const Bytes& bytes) { return watched.output(bytes); }
  // Writes what the step hands over, if anything; true when that went out.
  bool write(const Written& written) {
    if (const auto* wish = std::get_if<TransmitWish>(&written)) return write(*wish);
    if (const auto* bytes = std::get_if<Bytes>(&written)) return write(*bytes);
    return true;
  }
  Bytes receive(const Bytes& bytes) {
    port.received = bytes;
    return watched.input().value_or(Bytes{});
  }

  FakeSerialPort port;
  WatchedPort watched{port};
  int changes = 0;
};

TEST_F(WatchedPortTest, WorksWhileOpenAndTheLastWriteWentOut) {
  EXPECT_FALSE(watched.working()) << "a port not yet opened";
  EXPECT_FALSE(write(kTransmit));
  EXPECT_FALSE(watched.working());
  EXPECT_EQ(changes, 0);

  ASSERT_TRUE(open());
  EXPECT_TRUE(watched.working());
  EXPECT_TRUE(write(kTransmit));
  EXPECT_EQ(changes, 1) << "nothing changed with the write";

  port.failing = {FakeSerialPort::Op::Output};  // unplugged, busy, stuck
  EXPECT_FALSE(write(kReceive));
  EXPECT_FALSE(watched.working());
  port.failing.clear();
  EXPECT_TRUE(write(kReceive));
  EXPECT_TRUE(watched.working()) << "the next write that goes out";

  port.failing = {FakeSerialPort::Op::Close};
  EXPECT_FALSE(watched.setPortOpen(false));
  EXPECT_TRUE(watched.working()) << "a close that failed left the port open";
  port.failing.clear();
  ASSERT_TRUE(watched.setPortOpen(false));
  EXPECT_FALSE(watched.working());
  port.number = 9;  // not present
  EXPECT_FALSE(open());
  EXPECT_FALSE(watched.working());
  EXPECT_EQ(changes, 4);
}

TEST_F(WatchedPortTest, HandsEverythingOnUnchanged) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(kTransmit));
  const Bytes incoming = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD,
                          0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD, 0x00, 0x13};
  EXPECT_EQ(receive(incoming), incoming);
  EXPECT_TRUE(port.received.empty());
  EXPECT_EQ(port.writes, (std::vector<Bytes>{kEchoTransmit}));
  EXPECT_EQ(port.log, (std::vector<std::string>{"Open", "Output", "Input"}));
}

TEST_F(WatchedPortTest, RemembersTheAnswerToTheLastTransmitCommand) {
  struct Step {
    const char* what;
    Written written;
    Bytes received;
    RadioAnswer answer;
  };
  const Step steps[] = {
      {"transmit, echo and NG", kTransmit, {}, None},
      {"the answer arrives", {}, kNg, Refused},
      {"transmit again: still refused until answered", kTransmit, kEchoTransmit, Refused},
      {"answered OK", {}, kOk, Accepted},
      {"receive: a new state, no answer yet", kReceive, {}, None},
      {"refused again", {}, kNg, Refused},
      {"the state changes: refusal forgotten", kTransmit, {}, None},
      {"an answer nobody asked for", {}, join(kOk, kOk), Accepted},
      {"a frame that is no transmit command", Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}, kNg,
       Accepted},
  };
  ASSERT_TRUE(open());
  for (const Step& step : steps) {
    ASSERT_TRUE(write(step.written)) << step.what;
    if (!step.received.empty()) (void)receive(step.received);
    EXPECT_EQ(watched.lastAnswer(), step.answer) << step.what;
  }
}

TEST_F(WatchedPortTest, AReopenForgetsTheAnswer) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(kTransmit));
  (void)receive(kNg);
  ASSERT_EQ(watched.lastAnswer(), Refused);
  const int before = changes;
  ASSERT_TRUE(watched.setPortOpen(false));
  EXPECT_EQ(watched.lastAnswer(), Refused) << "closed: the port state tells";
  ASSERT_TRUE(open());
  EXPECT_EQ(watched.lastAnswer(), None);
  EXPECT_EQ(changes, before + 2);
}

// A timer the test fires itself.
class FakeAnswerTimer : public AnswerTimer {
 public:
  void start(std::uint32_t milliseconds) override { running = milliseconds; }
  void stop() override { running.reset(); }
  std::optional<std::uint32_t> running;
};

class AnswerTimingTest : public WatchedPortTest {
 protected:
  AnswerTimingTest() { watched.useAnswerTimer(&timer); }
  // The timer fires, if it runs.
  void timeUp() {
    if (timer.running) {
      timer.running.reset();
      watched.answerDue();
    }
  }
  FakeAnswerTimer timer;
};

const TransmitWish kBroadcastTransmit = command(0x00, true);
const TransmitWish kTransmitToA4 = command(0xA4, true);
const Bytes kOkFromA4 = {0xFE, 0xFE, 0xE0, 0xA4, 0xFB, 0xFD};

// Each step: what is written or received, whether the time given to the answer then runs out,
// and the answer that stands afterwards.
TEST_F(AnswerTimingTest, ARadioThatDoesNotAnswerInTimeIsNoAnswer) {
  struct Step {
    const char* what;
    Written written;
    Bytes received;
    bool timeUp;
    RadioAnswer answer;
    bool awaited;
  };
  const Step steps[] = {
      {"transmit: answer awaited", kTransmit, {}, false, None, true},
      {"only our own echo comes back", {}, kEchoTransmit, false, None, true},
      {"time up: no answer", {}, {}, true, Missing, false},
      {"a late OK still counts", {}, kOk, false, Accepted, false},
      {"receive: awaited again", kReceive, {}, false, None, true},
      {"OK in time", {}, kOk, false, Accepted, false},
      {"the timer, stopped, does not fire", {}, {}, true, Accepted, false},
      {"receive again: the OK holds while the next is awaited",
       kReceive,
       {},
       false,
       Accepted,
       true},
      {"no answer this time", {}, {}, true, Missing, false},
      {"the next command forgets it", kReceive, {}, false, None, true},
      {"NG in time", {}, kNg, false, Refused, false},
      {"to another radio, which stays silent", kTransmitToA4, kNg, true, Missing, false},
      {"an answer from a radio not asked", {}, kOk, false, Missing, false},
      {"the radio asked answers", {}, kOkFromA4, false, Accepted, false},
      {"broadcast: nothing awaited, nothing missing", kBroadcastTransmit, {}, true, None, false},
  };
  ASSERT_TRUE(open());
  for (const Step& step : steps) {
    ASSERT_TRUE(write(step.written)) << step.what;
    if (!step.received.empty()) (void)receive(step.received);
    if (step.timeUp) timeUp();
    EXPECT_EQ(watched.lastAnswer(), step.answer) << step.what;
    EXPECT_EQ(watched.answerAwaited(), step.awaited) << step.what;
    EXPECT_EQ(timer.running.has_value(), step.awaited) << step.what;
  }
}

// onAnswer hears every end of an awaited answer, with the command it belonged to: the answer, or
// Missing once none can come (the close of the window waits on it).
TEST_F(AnswerTimingTest, TellsTheAnswerAndThatNoneCanComeWithItsCommand) {
  std::vector<std::pair<LastFrame, RadioAnswer>> told;
  watched.onAnswer = [&](const LastFrame& command, RadioAnswer answer) {
    told.emplace_back(command, answer);
  };
  const LastFrame receive94{FrameKind::Receive, true, 0x94};
  const std::function<void()> ends[] = {
      [&] { timeUp(); },
      [&] { ASSERT_TRUE(watched.setPortOpen(false)); },
      [&] { watched.deviceGone(); },
      [&] { ASSERT_TRUE(watched.setCommPort(7)); },
      [&] { (void)receive(kOk); },
  };
  const RadioAnswer heard[] = {Missing, Missing, Missing, Missing, Accepted};
  for (std::size_t i = 0; i < std::size(ends); ++i) {
    SCOPED_TRACE(i);
    told.clear();
    port.presentPorts = {1, 7};
    ASSERT_TRUE(open());
    ASSERT_TRUE(write(kReceive));
    EXPECT_TRUE(told.empty());
    ends[i]();
    timeUp();
    ASSERT_EQ(told.size(), 1u) << "one end, told once";
    EXPECT_EQ(told[0].first, receive94);
    EXPECT_EQ(told[0].second, heard[i]);
    ASSERT_TRUE(watched.setCommPort(1));
  }
  told.clear();
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(kBroadcastTransmit));
  timeUp();
  EXPECT_TRUE(told.empty()) << "nothing was awaited from the broadcast address";
}

TEST_F(AnswerTimingTest, TheTimeGivenFollowsTheLineSettings) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(kTransmit));
  EXPECT_EQ(timer.running, 323u) << "9600,n,8,1 until others are set";
  ASSERT_TRUE(watched.setPortOpen(false));
  EXPECT_FALSE(timer.running) << "a closed port gets no answer";
  EXPECT_FALSE(watched.setSettings("9600,x,8,1"));
  ASSERT_TRUE(watched.setSettings("1200,n,8,1"));
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(kTransmit));
  EXPECT_EQ(timer.running, 484u);
  EXPECT_EQ(watched.answerDueMs(), 484u);
}

TEST_F(AnswerTimingTest, NothingIsAwaitedAfterAFrameThatWasNotWritten) {
  ASSERT_TRUE(open());
  port.failing = {FakeSerialPort::Op::Output};
  EXPECT_FALSE(write(kTransmit));
  EXPECT_FALSE(timer.running);
  timeUp();
  EXPECT_EQ(watched.lastAnswer(), None);
  EXPECT_TRUE(port.writes.empty()) << "the watch never writes";
}

TEST_F(WatchedPortTest, RecordsTheLastFrameAndWhyThePortDoesNotWork) {
  struct Step {
    const char* what;
    std::function<void()> act;
    LastFrame frame;
    std::uint32_t tried;
    PortError problem;
  };
  const Step steps[] = {
      {"never opened", [] {}, {}, 0, PortError::NotOpen},
      {"the device is missing",
       [this] {
         port.number = 9;
         (void)open();
       },
       {},
       0,
       PortError::NotFound},
      {"a frame while it is missing",
       [this] { (void)write(kTransmit); },
       {FrameKind::Transmit, false, 0x94},
       1,
       PortError::NotFound},
      {"opened",
       [this] {
         port.number = 1;
         (void)open();
       },
       {FrameKind::Transmit, false, 0x94},
       1,
       PortError::None},
      {"written",
       [this] { (void)write(kReceive); },
       {FrameKind::Receive, true, 0x94},
       2,
       PortError::None},
      {"another frame than a transmit command",
       [this] {
         (void)write(Bytes{0xFE, 0xFD});
       },
       {FrameKind::Receive, true, 0x94},
       2,
       PortError::None},
      {"closed",
       [this] { (void)watched.setPortOpen(false); },
       {FrameKind::Receive, true, 0x94},
       2,
       PortError::NotOpen},
      {"a frame while closed",
       [this] { (void)write(kTransmitToA4); },
       {FrameKind::Transmit, false, 0xA4},
       3,
       PortError::NotOpen},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(watched.lastFrame(), step.frame) << step.what;
    EXPECT_EQ(watched.framesTried(), step.tried) << step.what;
    EXPECT_EQ(watched.problem(), step.problem) << step.what;
  }
}

TEST_F(WatchedPortTest, BroadcastCommandsConcludeNothing) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(kBroadcastTransmit));
  (void)receive(Bytes{0xFE, 0xFE, 0xE0, 0x00, 0xFA, 0xFD});
  (void)receive(kNg);
  EXPECT_EQ(watched.lastAnswer(), None);
}

}  // namespace
}  // namespace kavu
