#include "app/watched_port.h"

#include <gtest/gtest.h>

#include "fakes/fake_serial_port.h"

namespace kavu {
namespace {

using test::FakeSerialPort;
using Bytes = std::vector<std::uint8_t>;
using enum RadioAnswer;

const Bytes kTransmit = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kReceive = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
const Bytes kEchoTransmit = kTransmit;
const Bytes kOk = {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kNg = {0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};

Bytes join(const Bytes& a, const Bytes& b) {
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  return both;
}

class WatchedPortTest : public ::testing::Test {
 protected:
  WatchedPortTest() {
    watched.onStatusChange = [this] { ++changes; };
  }
  bool open() { return watched.setPortOpen(true); }
  bool write(const Bytes& bytes) { return watched.output(bytes); }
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
  EXPECT_EQ(port.writes, (std::vector<Bytes>{kTransmit}));
  EXPECT_EQ(port.log, (std::vector<std::string>{"Open", "Output", "Input"}));
}

TEST_F(WatchedPortTest, RemembersTheAnswerToTheLastTransmitCommand) {
  struct Step {
    const char* what;
    Bytes written;  // empty: nothing written in this step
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
    if (!step.written.empty()) {
      ASSERT_TRUE(write(step.written)) << step.what;
    }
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

TEST_F(WatchedPortTest, BroadcastCommandsConcludeNothing) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(write(Bytes{0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
  (void)receive(Bytes{0xFE, 0xFE, 0xE0, 0x00, 0xFA, 0xFD});
  (void)receive(kNg);
  EXPECT_EQ(watched.lastAnswer(), None);
}

}  // namespace
}  // namespace kavu
