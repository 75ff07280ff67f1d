#include "civ_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavu::sim {
namespace {

// "FE FE 04 E0" -> the bytes; tables stay readable as the bus is written down.
Bytes hex(std::string_view text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes repeated(std::uint8_t byte, std::size_t count) {
  return Bytes(count, byte);
}

// Everything the bus produced for `input` fed at once, then a quiet moment.
BusOutput feedAll(CivBus& bus, const Bytes& input) {
  BusOutput out = bus.feed(input);
  BusOutput tail = bus.flush();
  out.lines.insert(out.lines.end(), tail.lines.begin(), tail.lines.end());
  out.send.insert(out.send.end(), tail.send.begin(), tail.send.end());
  return out;
}

BusOutput feedBytewise(CivBus& bus, const Bytes& input) {
  BusOutput out;
  for (std::uint8_t byte : input) {
    BusOutput one = bus.feed(std::span<const std::uint8_t>(&byte, 1));
    out.lines.insert(out.lines.end(), one.lines.begin(), one.lines.end());
    out.send.insert(out.send.end(), one.send.begin(), one.send.end());
  }
  BusOutput tail = bus.flush();
  out.lines.insert(out.lines.end(), tail.lines.begin(), tail.lines.end());
  return out;
}

struct LineCase {
  const char* name;
  Bytes input;
  std::vector<std::string> lines;
};

const std::vector<LineCase>& lineCases() {
  static const std::vector<LineCase> cases = {
      {"transmit on",
       hex("FE FE 04 E0 1C 00 01 FD"),
       {"TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD"}},
      {"transmit off",
       hex("FE FE 04 E0 1C 00 00 FD"),
       {"TX OFF  to 04 from E0   FE FE 04 E0 1C 00 00 FD"}},
      {"state request",
       hex("FE FE 04 E0 1C 00 FD"),
       {"TX READ to 04 from E0   FE FE 04 E0 1C 00 FD"}},
      {"transmit with another data byte",
       hex("FE FE 04 E0 1C 00 07 FD"),
       {"TX BAD  to 04 from E0   FE FE 04 E0 1C 00 07 FD"}},
      {"transmit with two data bytes",
       hex("FE FE 04 E0 1C 00 01 01 FD"),
       {"TX BAD  to 04 from E0   FE FE 04 E0 1C 00 01 01 FD"}},
      {"other command", hex("FE FE 04 E0 03 FD"), {"CMD 03  to 04 from E0   FE FE 04 E0 03 FD"}},
      {"ID request", hex("FE FE 04 E0 19 00 FD"), {"ID READ to 04 from E0   FE FE 04 E0 19 00 FD"}},
      {"19 with data is another command",
       hex("FE FE 04 E0 19 01 FD"),
       {"CMD 19  to 04 from E0   FE FE 04 E0 19 01 FD"}},
      {"1C with another sub-command",
       hex("FE FE 04 E0 1C 01 01 FD"),
       {"CMD 1C  to 04 from E0   FE FE 04 E0 1C 01 01 FD"}},
      {"OK and NG for us",
       hex("FE FE 04 E0 FB FD FE FE 04 E0 FA FD"),
       {"OK      to 04 from E0   FE FE 04 E0 FB FD", "NG      to 04 from E0   FE FE 04 E0 FA FD"}},
      {"frame for another station",
       hex("FE FE 70 E0 1C 00 01 FD"),
       {"TX ON   to 70 from E0   FE FE 70 E0 1C 00 01 FD   ignored, not for 04"}},
      {"broadcast",
       hex("FE FE 00 E0 1C 00 01 FD"),
       {"TX ON   to 00 from E0   FE FE 00 E0 1C 00 01 FD"}},
      {"longer preamble",
       hex("FE FE FE 04 E0 1C 00 01 FD"),
       {"TX ON   to 04 from E0   FE FE FE 04 E0 1C 00 01 FD"}},
      {"noise before a frame",
       hex("41 42 43 FE FE 04 E0 1C 00 01 FD"),
       {"NOISE   3 bytes   41 42 43", "TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD"}},
      {"a single FE is noise", hex("41 FE 42"), {"NOISE   3 bytes   41 FE 42"}},
      {"one byte of noise", hex("FD"), {"NOISE   1 byte   FD"}},
      {"noise split into lines of 16",
       repeated(0x55, 20),
       {"NOISE   16 bytes   " + std::string("55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55"),
        "NOISE   4 bytes   55 55 55 55"}},
      {"frame cut off by the next",
       hex("FE FE 04 E0 1C FE FE 04 E0 1C 00 01 FD"),
       {"BROKEN  5 bytes   FE FE 04 E0 1C   cut off by a new preamble",
        "TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD"}},
      {"end before the command",
       hex("FE FE 04 E0 FD FE FE 04 E0 1C 00 00 FD"),
       {"BROKEN  5 bytes   FE FE 04 E0 FD   too short",
        "TX OFF  to 04 from E0   FE FE 04 E0 1C 00 00 FD"}},
      {"jammer code",
       hex("FE FE 04 E0 FC FE FE 04 E0 1C 00 01 FD"),
       {"BROKEN  5 bytes   FE FE 04 E0 FC   jammed",
        "TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD"}},
      {"longest frame taken",
       hex("FE FE 04 E0 1A") + repeated(0x01, kMaxFrameBytes - 6) + hex("FD"),
       {"CMD 1A  to 04 from E0   " +
        hexBytes(hex("FE FE 04 E0 1A") + repeated(0x01, kMaxFrameBytes - 6) + hex("FD"))}},
      {"frame without end is dropped, parser in step again at the next",
       hex("FE FE 04 E0 1A") + repeated(0x01, kMaxFrameBytes - 5) +
           hex("FD FE FE 04 E0 1C 00 01 FD"),
       {"BROKEN  64 bytes   " +
            hexBytes(hex("FE FE 04 E0 1A") + repeated(0x01, kMaxFrameBytes - 5)) + "   too long",
        "NOISE   1 byte   FD", "TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD"}},
  };
  return cases;
}

TEST(CivBusLines, EachFrameAndEachDiscardedRunGivesItsLine) {
  for (const LineCase& c : lineCases()) {
    CivBus bus(BusOptions{});
    EXPECT_EQ(feedAll(bus, c.input).lines, c.lines) << c.name;
  }
}

struct AnswerCase {
  const char* name;
  BusOptions options;
  Bytes input;
  Bytes sent;
  bool transmitting;
};

constexpr BusOptions kAnswering{0x04, false, true};

const std::vector<AnswerCase>& answerCases() {
  static const std::vector<AnswerCase> cases = {
      {"silent unless asked to answer", BusOptions{}, hex("FE FE 04 E0 1C 00 01 FD"), {}, true},
      {"transmit on is acknowledged", kAnswering, hex("FE FE 04 E0 1C 00 01 FD"),
       hex("FE FE E0 04 FB FD"), true},
      {"transmit off after on", kAnswering, hex("FE FE 04 E0 1C 00 01 FD FE FE 04 E0 1C 00 00 FD"),
       hex("FE FE E0 04 FB FD FE FE E0 04 FB FD"), false},
      {"state request answered with the state", kAnswering,
       hex("FE FE 04 E0 1C 00 01 FD FE FE 04 E0 1C 00 FD"),
       hex("FE FE E0 04 FB FD FE FE E0 04 1C 00 01 FD"), true},
      {"unknown command refused", kAnswering, hex("FE FE 04 E0 03 FD"), hex("FE FE E0 04 FA FD"),
       false},
      {"bad transmit data refused, state kept", kAnswering,
       hex("FE FE 04 E0 1C 00 01 FD FE FE 04 E0 1C 00 07 FD"),
       hex("FE FE E0 04 FB FD FE FE E0 04 FA FD"), true},
      {"frame for another station ignored", kAnswering, hex("FE FE 70 E0 1C 00 01 FD"), {}, false},
      {"broadcast obeyed and answered from the own address", kAnswering,
       hex("FE FE 00 E0 1C 00 01 FD"), hex("FE FE E0 04 FB FD"), true},
      {"ID request answered with the own address as ID", kAnswering, hex("FE FE 04 E0 19 00 FD"),
       hex("FE FE E0 04 19 00 04 FD"), false},
      {"broadcast ID request answered from the own address", kAnswering,
       hex("FE FE 00 E0 19 00 FD"), hex("FE FE E0 04 19 00 04 FD"), false},
      {"ID request for another station ignored",
       kAnswering,
       hex("FE FE 94 E0 19 00 FD"),
       {},
       false},
      {"answer goes to the sender", kAnswering, hex("FE FE 04 E1 1C 00 01 FD"),
       hex("FE FE E1 04 FB FD"), true},
      {"acknowledgements are not answered",
       kAnswering,
       hex("FE FE 04 E0 FB FD FE FE 04 E0 FA FD"),
       {},
       false},
      {"broken frames are not answered", kAnswering, hex("FE FE 04 E0 1C 00 01 FC"), {}, false},
      {"other own address", BusOptions{0x94, false, true},
       hex("FE FE 04 E0 1C 00 01 FD FE FE 94 E0 1C 00 01 FD"), hex("FE FE E0 94 FB FD"), true},
      {"an older radio refuses the transmit command and stays on receive",
       BusOptions{0x04, false, true, true}, hex("FE FE 04 E0 1C 00 01 FD FE FE 04 E0 1C 00 FD"),
       hex("FE FE E0 04 FA FD FE FE E0 04 FA FD"), false},
      {"echo sends every byte back", BusOptions{0x04, true, false},
       hex("41 FE FE 04 E0 1C 00 01 FD 42"), hex("41 FE FE 04 E0 1C 00 01 FD 42"), true},
      {"echo of a frame comes before its answer", BusOptions{0x04, true, true},
       hex("FE FE 04 E0 1C 00 01 FD 42"), hex("FE FE 04 E0 1C 00 01 FD FE FE E0 04 FB FD 42"),
       true},
  };
  return cases;
}

TEST(CivBusAnswers, RepliesAndTransmitStateFollowTheFrames) {
  for (const AnswerCase& c : answerCases()) {
    CivBus bus(c.options);
    EXPECT_EQ(hexBytes(feedAll(bus, c.input).send), hexBytes(c.sent)) << c.name;
    EXPECT_EQ(bus.transmitting(), c.transmitting) << c.name;
  }
}

TEST(CivBusAnswers, AnsweredFramesSayWhatWasSent) {
  CivBus bus(kAnswering);
  const std::vector<std::string> expected = {
      "TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD   answered FB",
      "TX READ to 04 from E0   FE FE 04 E0 1C 00 FD   answered 1C 00 01",
      "CMD 03  to 04 from E0   FE FE 04 E0 03 FD   answered FA",
      "TX OFF  to 70 from E0   FE FE 70 E0 1C 00 00 FD   ignored, not for 04",
  };
  EXPECT_EQ(feedAll(bus, hex("FE FE 04 E0 1C 00 01 FD FE FE 04 E0 1C 00 FD FE FE 04 E0 03 FD "
                             "FE FE 70 E0 1C 00 00 FD"))
                .lines,
            expected);
}

// --baud: the radio understands only frames that come while the line runs at its rate; the echo
// of the bus is electrical and comes back at any rate.
TEST(CivBusAnswers, OnlyAtItsBaudRate) {
  struct Case {
    const char* name;
    std::uint32_t radioBaud;
    std::uint32_t lineSpeed;
    bool echo;
    Bytes sent;
    std::vector<std::string> lines;
  };
  const Bytes request = hex("FE FE 04 E0 19 00 FD");
  const std::vector<Case> cases = {
      {"at its rate",
       19200,
       19200,
       false,
       hex("FE FE E0 04 19 00 04 FD"),
       {"ID READ to 04 from E0   FE FE 04 E0 19 00 FD   answered 19 00 04"}},
      {"at another rate: silent",
       19200,
       9600,
       false,
       {},
       {"ID READ to 04 from E0   FE FE 04 E0 19 00 FD   not understood: line at 9600 baud, radio "
        "at 19200"}},
      {"at another rate, echoing: only the echo",
       19200,
       4800,
       true,
       request,
       {"ID READ to 04 from E0   FE FE 04 E0 19 00 FD   not understood: line at 4800 baud, radio "
        "at 19200"}},
      {"line speed unknown",
       19200,
       0,
       false,
       {},
       {"ID READ to 04 from E0   FE FE 04 E0 19 00 FD   not understood: line at 0 baud, radio at "
        "19200"}},
      {"no --baud: any rate",
       0,
       1200,
       false,
       hex("FE FE E0 04 19 00 04 FD"),
       {"ID READ to 04 from E0   FE FE 04 E0 19 00 FD   answered 19 00 04"}},
  };
  for (const Case& c : cases) {
    CivBus bus(BusOptions{.address = 0x04, .echo = c.echo, .answer = true, .baud = c.radioBaud});
    bus.setLineSpeed(c.lineSpeed);
    const BusOutput out = feedAll(bus, request);
    EXPECT_EQ(hexBytes(out.send), hexBytes(c.sent)) << c.name;
    EXPECT_EQ(out.lines, c.lines) << c.name;
  }
  CivBus bus(BusOptions{.address = 0x04, .answer = true, .baud = 19200});
  bus.setLineSpeed(9600);
  (void)feedAll(bus, hex("FE FE 04 E0 1C 00 01 FD"));
  EXPECT_FALSE(bus.transmitting()) << "a frame not understood changes nothing";
}

// The line delivers bytes in whatever pieces it likes; the outcome must not depend on them.
TEST(CivBus, OutcomeDoesNotDependOnHowBytesArrive) {
  const BusOptions echoAndAnswer{0x04, true, true};
  std::vector<std::pair<const char*, Bytes>> inputs;
  for (const LineCase& c : lineCases()) inputs.emplace_back(c.name, c.input);
  for (const AnswerCase& c : answerCases()) inputs.emplace_back(c.name, c.input);
  for (const auto& [name, input] : inputs) {
    CivBus whole(echoAndAnswer);
    CivBus bytewise(echoAndAnswer);
    const BusOutput a = feedAll(whole, input);
    const BusOutput b = feedBytewise(bytewise, input);
    EXPECT_EQ(a.lines, b.lines) << name;
    EXPECT_EQ(hexBytes(a.send), hexBytes(b.send)) << name;
    EXPECT_EQ(whole.transmitting(), bytewise.transmitting()) << name;
  }
}

TEST(CivBus, QuietMomentEndsNoiseButNotABegunFrame) {
  CivBus bus(BusOptions{});
  EXPECT_TRUE(bus.feed(hex("41 42")).lines.empty());
  EXPECT_EQ(bus.flush().lines, std::vector<std::string>{"NOISE   2 bytes   41 42"});
  EXPECT_TRUE(bus.feed(hex("FE FE 04 E0")).lines.empty());
  EXPECT_TRUE(bus.flush().lines.empty());
  EXPECT_EQ(bus.feed(hex("1C 00 01 FD")).lines,
            std::vector<std::string>{"TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD"});
}

TEST(CivBus, LostLineDropsTheBegunFrameAndKeepsTheTransmitState) {
  CivBus bus(kAnswering);
  (void)bus.feed(hex("FE FE 04 E0 1C 00 01 FD FE FE 04 E0 1C"));
  const BusOutput lost = bus.lineLost();
  EXPECT_EQ(lost.lines, std::vector<std::string>{"BROKEN  5 bytes   FE FE 04 E0 1C   line lost"});
  EXPECT_TRUE(lost.send.empty());
  EXPECT_TRUE(bus.transmitting());
  EXPECT_EQ(
      bus.feed(hex("00 00 FD FE FE 04 E0 1C 00 00 FD")).lines,
      (std::vector<std::string>{"NOISE   3 bytes   00 00 FD",
                                "TX OFF  to 04 from E0   FE FE 04 E0 1C 00 00 FD   answered FB"}));
  EXPECT_FALSE(bus.transmitting());
}

}  // namespace
}  // namespace kavu::sim
