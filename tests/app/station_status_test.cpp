#include "app/station_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_serial_port.h"

namespace kavu {
namespace {

using test::FakeSerialPort;

// The published layout, by literal numbers: another program reads these bits, so they may never
// move.
TEST(StationStatus, PacksIntoTheDocumentedBits) {
  struct Case {
    const char* what;
    StationStatus status;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {"nothing at all", {}, 0x5000'0000},
      {"COM3, working, transmit written, OK, transmit icon, 5 frames",
       {3, true, true, PortError::None, FrameKind::Transmit, true, true, RadioAnswer::Accepted,
        false, IconState::Transmit, 5},
       0x5000'0000 | 5u << 24 | 1u << 21 | 1u << 17 | 1u << 16 | 1u << 15 | 2u << 13 | 1u << 9 |
           1u << 8 | 3},
      {"COM4 missing, receive not written",
       {4, false, false, PortError::NotFound, FrameKind::Receive, false, false, RadioAnswer::None,
        false, IconState::PortDown, 1},
       0x5000'0000 | 1u << 24 | 2u << 21 | 1u << 13 | 2u << 10 | 4},
      {"COM255, no answer, awaiting the next",
       {255, true, true, PortError::None, FrameKind::Receive, true, false, RadioAnswer::Missing,
        true, IconState::NoAnswer, 15},
       0x5000'0000 | 15u << 24 | 4u << 21 | 1u << 20 | 3u << 17 | 1u << 15 | 1u << 13 | 1u << 9 |
           1u << 8 | 255},
      {"NG, another program holds the port",
       {1, true, false, PortError::AccessDenied, FrameKind::Transmit, false, true,
        RadioAnswer::Refused, false, IconState::PortDown, 0},
       0x5000'0000 | 2u << 21 | 2u << 17 | 1u << 16 | 2u << 13 | 3u << 10 | 1u << 8 | 1},
      {"each other problem's code",
       {2, false, false, PortError::DeviceGone, FrameKind::None, false, false, RadioAnswer::None,
        false, IconState::PortDown, 0},
       0x5000'0000 | 2u << 21 | 6u << 10 | 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packStationStatus(c.status), c.packed) << c.what;
    EXPECT_EQ(unpackStationStatus(c.packed), c.status) << c.what;
  }
  // The port numbers that fit, and the problem codes one by one.
  const std::pair<PortError, std::uint32_t> problems[] = {
      {PortError::None, 0},         {PortError::NotOpen, 1},         {PortError::NotFound, 2},
      {PortError::AccessDenied, 3}, {PortError::InvalidArgument, 4}, {PortError::TimedOut, 5},
      {PortError::DeviceGone, 6},   {PortError::Failed, 7}};
  for (const auto& [problem, code] : problems) {
    StationStatus status;
    status.problem = problem;
    EXPECT_EQ((packStationStatus(status) >> 10) & 7, code) << code;
  }
  StationStatus outside;
  outside.port = 256;
  EXPECT_EQ(packStationStatus(outside) & 0xFF, 0u) << "a number beyond 255 is told as none";
}

TEST(StationStatus, OnlyAnAnswerInTheFormatIsTakenForOne) {
  const std::uint64_t notAnswers[] = {
      0,                       // a window that does not know the message
      1,                       //
      0x4000'0003,             // another format mark
      0x1'5000'0003,           // more than 32 bits
      0x5000'0000 | 3u << 13,  // a frame kind that does not exist
      0x5000'0000 | 4u << 17,  // an answer code that does not exist
      0x5000'0000 | 5u << 21,  // an icon that does not exist
  };
  for (std::uint64_t answer : notAnswers) {
    EXPECT_FALSE(unpackStationStatus(answer)) << std::hex << answer;
  }
}

TEST(StationStatus, AnswersOnlyTheQuestionsItKnows) {
  int statusAsked = 0, requestAsked = 0;
  auto status = [&] {
    ++statusAsked;
    return StationStatus{7};
  };
  auto request = [&] {
    ++requestAsked;
    return HostRequest{9};
  };
  EXPECT_EQ(answerStatusQuery(kStatusQueryStation, 0, status, request), 0x5000'0007u);
  EXPECT_EQ(answerStatusQuery(kStatusQueryLastRequest, 0, status, request), 0x6000'0009u);
  EXPECT_EQ(answerStatusQuery(0, 0, status, request), 0u);
  EXPECT_EQ(answerStatusQuery(3, 0, status, request), 0u);
  EXPECT_EQ(answerStatusQuery(kStatusQueryStation, 1, status, request), 0u) << "lParam must be 0";
  EXPECT_EQ(answerStatusQuery(kStatusQueryLastRequest, 1, status, request), 0u);
  EXPECT_EQ(answerStatusQuery(0xFFFF'FFFF'0000'0001u, 0, status, request), 0u);
  EXPECT_EQ(statusAsked, 1) << "the state is looked at only for its question";
  EXPECT_EQ(requestAsked, 1) << "the request only for its own";
}

// The second answer's layout, by literal numbers, as the first's.
TEST(StationStatus, LastHostRequestPacksIntoTheDocumentedBits) {
  struct Case {
    const char* what;
    HostRequest request;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {"before the first request", {}, 0x6000'0000},
      {"request 1: no frame", {1}, 0x6000'0001},
      {"request 2: transmit written, OK",
       {2, FrameKind::Transmit, true, RequestAnswer::Accepted},
       0x6000'0000 | 1u << 19 | 1u << 18 | 2u << 16 | 2},
      {"receive not written",
       {3, FrameKind::Receive, false, RequestAnswer::None},
       0x6000'0000 | 1u << 16 | 3},
      {"NG",
       {4, FrameKind::Transmit, true, RequestAnswer::Refused},
       0x6000'0000 | 2u << 19 | 1u << 18 | 2u << 16 | 4},
      {"no answer",
       {5, FrameKind::Receive, true, RequestAnswer::Missing},
       0x6000'0000 | 3u << 19 | 1u << 18 | 1u << 16 | 5},
      {"awaited",
       {65535, FrameKind::Transmit, true, RequestAnswer::Awaited},
       0x6000'0000 | 4u << 19 | 1u << 18 | 2u << 16 | 65535},
      {"overtaken",
       {6, FrameKind::Transmit, true, RequestAnswer::Overtaken},
       0x6000'0000 | 5u << 19 | 1u << 18 | 2u << 16 | 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packHostRequest(c.request), c.packed) << c.what;
    EXPECT_EQ(unpackHostRequest(c.packed), c.request) << c.what;
  }
  EXPECT_EQ(packHostRequest(HostRequest{65536 + 3}) & 0xFFFF, 3u) << "the number modulo 65536";
  const std::uint64_t notAnswers[] = {
      0,
      0x5000'0001,
      0x1'6000'0001,
      0x6000'0000 | 3u << 16,
      0x6000'0000 | 6u << 19,
      0x6000'0000 | 1u << 22,
  };
  for (std::uint64_t answer : notAnswers) {
    EXPECT_FALSE(unpackHostRequest(answer)) << std::hex << answer;
  }
}

TEST(StationStatus, ComesFromTheWatchedPortAndTheIndicator) {
  FakeSerialPort port;
  WatchedPort watched(port);
  port.number = 3;
  ASSERT_TRUE(watched.setPortOpen(true));
  const TransmitWish transmit{TransmitTarget{SerialRoute{3, LineSettings{}}, 0x94, 0xE0}, true};
  ASSERT_TRUE(watched.outputCommand(transmit, buildTransmitFrame(0x94, 0xE0, true)));
  StationStatus expected{3,
                         true,
                         true,
                         PortError::None,
                         FrameKind::Transmit,
                         true,
                         true,
                         RadioAnswer::None,
                         true,
                         IconState::Transmit,
                         1};
  EXPECT_EQ(stationStatus(watched, kTransmitRed), expected);
  watched.answerDue();
  expected.answer = RadioAnswer::Missing;
  expected.answerAwaited = false;
  expected.icon = IconState::NoAnswer;
  EXPECT_EQ(stationStatus(watched, kTransmitRed), expected);
}

TEST(StationStatus, SaysInWordsWhatIsWrong) {
  struct Case {
    StationStatus status;
    const char* line;
    const char* notWritten;
  };
  const Case cases[] = {
      {{3, true, true, PortError::None, FrameKind::Transmit, true, true, RadioAnswer::Accepted,
        false, IconState::Transmit, 1},
       "COM3 working; last frame: transmit, written; indicator: transmit; radio answer: OK; icon: "
       "transmit",
       "COM3 could not be written: the port could not be used"},
      {{4, false, false, PortError::NotFound, FrameKind::Transmit, false, false, RadioAnswer::None,
        false, IconState::PortDown, 1},
       "COM4 not open: the port is missing (is the cable plugged in?); last frame: transmit, not "
       "written; indicator: receive; radio answer: none; icon: port not working",
       "COM4 could not be written: the port is missing (is the cable plugged in?)"},
      {{1, true, true, PortError::None, FrameKind::Receive, true, false, RadioAnswer::Missing,
        false, IconState::NoAnswer, 2},
       "COM1 working; last frame: receive, written; indicator: receive; radio answer: no answer; "
       "icon: no answer",
       "COM1 could not be written: the port could not be used"},
      {{1, true, true, PortError::None, FrameKind::Receive, true, false, RadioAnswer::None, true,
        IconState::Receive, 2},
       "COM1 working; last frame: receive, written; indicator: receive; radio answer: awaited; "
       "icon: receive",
       ""},
      {{2, true, true, PortError::None, FrameKind::Transmit, true, true, RadioAnswer::Refused, true,
        IconState::RadioRefused, 2},
       "COM2 working; last frame: transmit, written; indicator: transmit; radio answer: NG, the "
       "next one awaited; icon: NG",
       ""},
      {{5, true, false, PortError::DeviceGone, FrameKind::Receive, false, true, RadioAnswer::None,
        false, IconState::PortDown, 9},
       "COM5 not working: the device went away (is the cable plugged in?); last frame: receive, "
       "not written; indicator: transmit; radio answer: none; icon: port not working",
       "COM5 could not be written: the device went away (is the cable plugged in?)"},
      {{0, false, false, PortError::NotOpen, FrameKind::None, false, false, RadioAnswer::None,
        false, IconState::PortDown, 0},
       "kavu's port not open; last frame: none; indicator: receive; radio answer: none; icon: port "
       "not working",
       "kavu's port could not be written: the port is not open"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusLine(c.status), c.line);
    if (*c.notWritten) {
      EXPECT_EQ(notWrittenReason(c.status), c.notWritten);
    }
  }
}

TEST(StationStatus, ThroughARigServerNamesTheServerAndItsTrouble) {
  const std::string server = "rigctld 127.0.0.1:4532";
  struct Case {
    PortError problem;
    const char* line;
  };
  const Case cases[] = {
      {PortError::NotFound,
       "rigctld 127.0.0.1:4532 not working: no server there (nothing listens, or the host name "
       "does not resolve); last frame: receive, not written; indicator: transmit; radio answer: "
       "none; icon: port not working"},
      {PortError::NotOpen,
       "rigctld 127.0.0.1:4532 not working: connecting to the server; last frame: receive, not "
       "written; indicator: transmit; radio answer: none; icon: port not working"},
      {PortError::TimedOut,
       "rigctld 127.0.0.1:4532 not working: the server does not answer; last frame: receive, not "
       "written; indicator: transmit; radio answer: none; icon: port not working"},
  };
  for (const Case& c : cases) {
    const StationStatus status{0,
                               false,
                               false,
                               c.problem,
                               FrameKind::Receive,
                               false,
                               true,
                               RadioAnswer::None,
                               false,
                               IconState::PortDown,
                               3};
    EXPECT_EQ(statusLine(status, server), c.line);
  }
  const StationStatus down{0,
                           false,
                           false,
                           PortError::DeviceGone,
                           FrameKind::Receive,
                           false,
                           true,
                           RadioAnswer::None,
                           false,
                           IconState::PortDown,
                           3};
  EXPECT_EQ(notWrittenReason(down, server),
            "rigctld 127.0.0.1:4532 did not take the command: the server closed the connection");
  EXPECT_NE(statusJson(down, server).find(R"("portName":"rigctld 127.0.0.1:4532")"),
            std::string::npos);
}

TEST(StationStatus, JsonNamesEveryField) {
  const StationStatus status{4,
                             false,
                             false,
                             PortError::NotFound,
                             FrameKind::Transmit,
                             false,
                             false,
                             RadioAnswer::None,
                             false,
                             IconState::PortDown,
                             1};
  EXPECT_EQ(
      statusJson(status),
      R"x({"port":4,"portName":"COM4","portOpen":false,"portWorking":false,)x"
      R"x("problem":"missing","problemText":"the port is missing (is the cable plugged in?)",)x"
      R"x("lastFrame":"transmit","lastFrameWritten":false,"indicator":"receive",)x"
      R"x("radioAnswer":"none","answerAwaited":false,"icon":"port not working"})x");
}

}  // namespace
}  // namespace kavu
