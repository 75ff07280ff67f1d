#include "transmit/radio_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using enum RadioAnswer;

constexpr std::uint8_t kRadio = 0x94;
constexpr std::uint8_t kUs = 0xE0;

const Bytes kOk = {0xFE, 0xFE, kUs, kRadio, 0xFB, 0xFD};
const Bytes kNg = {0xFE, 0xFE, kUs, kRadio, 0xFA, 0xFD};
const Bytes kEcho = {0xFE, 0xFE, kRadio, kUs, 0x1C, 0x00, 0x01, 0xFD};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(RadioAnswer, PicksTheRadiosAnswerToOurCommand) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> sentTo;  // nullopt: no command sent
    std::vector<Bytes> reads;
    std::vector<RadioAnswer> answers;  // in the order they are concluded
  };
  const Case cases[] = {
      {"OK", kRadio, {kOk}, {Accepted}},
      {"NG", kRadio, {kNg}, {Refused}},
      {"our echo alone", kRadio, {kEcho}, {}},
      {"echo, then NG", kRadio, {join({kEcho, kNg})}, {Refused}},
      {"echo and OK in separate reads", kRadio, {kEcho, kOk}, {Accepted}},
      {"split across reads", kRadio, {{0xFE}, {0xFE, kUs}, {kRadio, 0xFB}, {0xFD}}, {Accepted}},
      {"answer to another controller", kRadio, {{0xFE, 0xFE, 0xE1, kRadio, 0xFB, 0xFD}}, {}},
      {"answer from another radio", kRadio, {{0xFE, 0xFE, kUs, 0xA4, 0xFA, 0xFD}}, {}},
      {"between other stations", kRadio, {{0xFE, 0xFE, 0xA4, 0xE1, 0xFB, 0xFD}}, {}},
      {"a reply with data", kRadio, {{0xFE, 0xFE, kUs, kRadio, 0x1C, 0x00, 0x01, 0xFD}}, {}},
      {"collision inside the answer", kRadio, {{0xFE, 0xFE, kUs, kRadio, 0xFA, 0xFC, 0xFD}}, {}},
      {"one preamble byte only", kRadio, {{0xFE, kUs, kRadio, 0xFB, 0xFD}}, {}},
      {"end without start", kRadio, {{kUs, kRadio, 0xFB, 0xFD}}, {}},
      {"frame cut off by a new one",
       kRadio,
       {{0xFE, 0xFE, kUs, kRadio, 0xFE, 0xFE}, kNg},
       {Refused}},
      {"extra preamble bytes",
       kRadio,
       {{0xFE, 0xFE, 0xFE, 0xFE, kUs, kRadio, 0xFB, 0xFD}},
       {Accepted}},
      {"noise around the answer",
       kRadio,
       {{0x00, 0x13, 0xFD, 0xFB, 0xFA}, kNg, {0xFF, 0x00}},
       {Refused}},
      {"a run too long for a frame, then the answer",
       kRadio,
       {Bytes(200, 0x01), {0xFD}, kOk},
       {Accepted}},
      {"one answer per command", kRadio, {kOk, kNg}, {Accepted}},
      {"no command sent", std::nullopt, {kOk}, {}},
      {"broadcast address",
       kCivBroadcastAddress,
       {{0xFE, 0xFE, kUs, kCivBroadcastAddress, 0xFB, 0xFD}, kOk},
       {}},
  };
  for (const Case& c : cases) {
    RadioAnswerRecogniser recogniser;
    if (c.sentTo) recogniser.commandSent(*c.sentTo, kUs);
    std::vector<RadioAnswer> answers;
    for (const Bytes& read : c.reads) {
      if (auto answer = recogniser.received(read)) answers.push_back(*answer);
    }
    EXPECT_EQ(answers, c.answers) << c.what;
  }
}

TEST(RadioAnswer, EachCommandWaitsForItsOwnAnswer) {
  RadioAnswerRecogniser recogniser;
  recogniser.commandSent(kRadio, kUs);
  EXPECT_EQ(recogniser.received(kNg), Refused);
  EXPECT_EQ(recogniser.received(kOk), std::nullopt) << "no command outstanding";
  recogniser.commandSent(kRadio, kUs);
  EXPECT_EQ(recogniser.received(join({kEcho, kOk})), Accepted);
  // A frame half received when the next command goes out is still completed.
  EXPECT_EQ(recogniser.received({kOk.begin(), kOk.begin() + 3}), std::nullopt);
  recogniser.commandSent(kRadio, kUs);
  EXPECT_EQ(recogniser.received({kOk.begin() + 3, kOk.end()}), Accepted);
}

}  // namespace
}  // namespace kavu

namespace kavu {
namespace {

// The time an answer may take: the command, its echo and the answer on the line at its speed and
// framing, rounded up to the millisecond, plus the radio's turnaround.
TEST(RadioAnswerBound, CoversTheLineTimeAndTheRadiosTurnaroundAtEachRate) {
  struct Case {
    const char* settings;
    std::uint32_t lineMs;  // 22 characters at this rate and framing
  };
  const Case cases[] = {
      {"300,n,8,1", 734},   {"1200,n,8,1", 184}, {"2400,n,8,1", 92},   {"4800,n,8,1", 46},
      {"9600,n,8,1", 23},   {"19200,n,8,1", 12}, {"38400,n,8,1", 6},   {"57600,n,8,1", 4},
      {"115200,n,8,1", 2},  {"9600,e,8,1", 26},  {"9600,n,8,2", 26},   {"9600,e,8,2", 28},
      {"9600,n,5,1.5", 18}, {"50,n,8,1", 4400},  {"4000000,n,8,1", 1},
  };
  for (const Case& c : cases) {
    const auto line = parseLineSettings(c.settings);
    ASSERT_TRUE(line) << c.settings;
    EXPECT_EQ(answerDueWithinMs(*line), c.lineMs + kRadioTurnaroundMs) << c.settings;
  }
  EXPECT_EQ(answerDueWithinMs(LineSettings{}), 323u) << "a few hundred ms at 9600 baud";
}

}  // namespace
}  // namespace kavu
