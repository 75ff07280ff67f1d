#include "send_args.h"

#include "request_outcome.h"

#include "kavu_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kavu::send {
namespace {

ParseResult parse(std::initializer_list<std::string_view> arguments) {
  const std::vector<std::string_view> list(arguments);
  return parseArguments(list);
}

std::string joined(std::initializer_list<std::string_view> arguments) {
  std::string text;
  for (std::string_view argument : arguments) text.append(argument).append(" ");
  return text;
}

Request request(std::int32_t command, std::int32_t state,
                Addressing addressing = Addressing::Caption, Delivery delivery = Delivery::Send,
                std::uint32_t timeoutMs = kDefaultTimeoutMs) {
  return {command, state, addressing, delivery, timeoutMs};
}

Request status(bool json = false, std::uint32_t timeoutMs = kDefaultTimeoutMs) {
  Request asked = request(0, 0, Addressing::Caption, Delivery::Send, timeoutMs);
  asked.action = Action::Status;
  asked.json = json;
  return asked;
}

TEST(KavuSendArguments, ParsesCommandsAndOptions) {
  struct Case {
    std::initializer_list<std::string_view> arguments;
    Request expected;
  };
  const Case cases[] = {
      {{"on"}, request(0, 1)},
      {{"off"}, request(0, 0)},
      {{"exit"}, request(1, 0)},
      {{"raw", "0", "2"}, request(0, 2)},
      {{"raw", "-1", "-2147483648"}, request(-1, INT32_MIN)},
      {{"raw", "2147483647", "0"}, request(INT32_MAX, 0)},
      {{"raw", "0x1C", "0XfF"}, request(0x1C, 0xFF)},
      {{"raw", "0xFFFFFFFF", "0x80000000"}, request(-1, INT32_MIN)},
      {{"raw", "0x00000001", "0x7fffffff"}, request(1, INT32_MAX)},
      {{"--broadcast", "on"}, request(0, 1, Addressing::Broadcast)},
      {{"off", "--post"}, request(0, 0, Addressing::Caption, Delivery::Post)},
      {{"--post", "--broadcast", "on"}, request(0, 1, Addressing::Broadcast, Delivery::Post)},
      {{"--timeout", "250", "on"}, request(0, 1, Addressing::Caption, Delivery::Send, 250)},
      {{"on", "--timeout=1"}, request(0, 1, Addressing::Caption, Delivery::Send, 1)},
      {{"raw", "--timeout", "7", "1", "-5"},
       request(1, -5, Addressing::Caption, Delivery::Send, 7)},
      {{"--timeout", "2147483647", "exit"},
       request(1, 0, Addressing::Caption, Delivery::Send, 2147483647u)},
      // Commands are words a user types, in any case.
      {{"ON"}, request(0, 1)},
      {{"Off"}, request(0, 0)},
      {{"eXit"}, request(1, 0)},
      {{"RAW", "0", "1"}, request(0, 1)},
      {{"status"}, status()},
      {{"Status", "--json"}, status(true)},
      {{"--timeout", "50", "STATUS"}, status(false, 50)},
      {{"--json", "on"},
       [] {
         Request on = request(0, 1);
         on.json = true;
         return on;
       }()},
      {{"off", "--one-way", "--post"},
       [] {
         Request off = request(0, 0, Addressing::Caption, Delivery::Post);
         off.oneWay = true;
         return off;
       }()},
  };
  for (const Case& c : cases) {
    const ParseResult result = parse(c.arguments);
    const Request* parsed = std::get_if<Request>(&result);
    ASSERT_NE(parsed, nullptr) << joined(c.arguments);
    EXPECT_EQ(*parsed, c.expected) << joined(c.arguments);
  }
}

TEST(KavuSendArguments, RefusesBadArgumentsWithAReason) {
  struct Case {
    std::initializer_list<std::string_view> arguments;
    std::string_view reasonMentions;
  };
  const Case cases[] = {
      {{}, "no command"},
      {{"--post"}, "no command"},
      {{"ONE"}, "'ONE'"},
      {{"--one-way", "exit"}, "--one-way goes with on and off"},
      {{"status", "--one-way"}, "--one-way goes with on and off"},
      {{"raw", "0", "2", "--one-way"}, "--one-way goes with on and off"},
      {{"status", "--post"}, "do not go with it"},
      {{"--broadcast", "status"}, "do not go with it"},
      {{"status", "now"}, "unexpected argument"},
      {{"key"}, "unknown command"},
      {{"on", "off"}, "'off'"},
      {{"exit", "1"}, "unexpected argument"},
      {{"raw"}, "raw takes two values"},
      {{"raw", "0"}, "raw takes two values"},
      {{"raw", "0", "1", "2"}, "raw takes two values"},
      {{"raw", "2147483648", "0"}, "'2147483648'"},
      {{"raw", "0", "-2147483649"}, "'-2147483649'"},
      {{"raw", "0x100000000", "0"}, "'0x100000000'"},
      {{"raw", "0x", "0"}, "'0x'"},
      {{"raw", "0x-1", "0"}, "'0x-1'"},
      {{"raw", "0x+1", "0"}, "'0x+1'"},
      {{"raw", "+1", "0"}, "'+1'"},
      {{"raw", " 1", "0"}, "' 1'"},
      {{"raw", "1 ", "0"}, "'1 '"},
      {{"raw", "1.0", "0"}, "'1.0'"},
      {{"raw", "", "0"}, "''"},
      {{"raw", "0", "12abc"}, "'12abc'"},
      {{"--timeout"}, "--timeout needs a value"},
      {{"on", "--timeout"}, "--timeout needs a value"},
      {{"--timeout", "0", "on"}, "'0'"},
      {{"--timeout", "-5", "on"}, "'-5'"},
      {{"--timeout", "0x10", "on"}, "'0x10'"},
      {{"--timeout=", "on"}, "''"},
      {{"--timeout", "2147483648", "on"}, "'2147483648'"},
      {{"--timeouts=5", "on"}, "unknown option"},
      {{"--wait", "on"}, "'--wait'"},
      {{"-p", "on"}, "unknown command"},
  };
  for (const Case& c : cases) {
    const ParseResult result = parse(c.arguments);
    const UsageError* error = std::get_if<UsageError>(&result);
    ASSERT_NE(error, nullptr) << joined(c.arguments);
    EXPECT_NE(error->reason.find(c.reasonMentions), std::string::npos)
        << joined(c.arguments) << "-> " << error->reason;
    EXPECT_EQ(error->reason.find('\n'), std::string::npos) << "one line: " << error->reason;
  }
}

TEST(KavuSendArguments, HelpWinsOverEverythingElse) {
  for (const auto& arguments : {std::initializer_list<std::string_view>{"--help"},
                                {"-h"},
                                {"/?"},
                                {"/?", "--version"},
                                {"on", "--help"},
                                {"--wait", "-h"},
                                {"raw", "x", "--help"}}) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse(arguments))) << joined(arguments);
  }
}

TEST(KavuSendArguments, VersionIsTheProjectsOneLine) {
  for (const auto& arguments : {std::initializer_list<std::string_view>{"--version"},
                                {"on", "--version"},
                                {"--version", "bad"}}) {
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse(arguments))) << joined(arguments);
  }
  EXPECT_EQ(versionText(), "kavu " + std::string(kVersion));
  EXPECT_EQ(versionText().find('\n'), std::string_view::npos);
}

// Only requests for a transmit state are followed by the question whether the frame was written.
TEST(KavuSendArguments, TransmitRequestsAskForTheirFrame) {
  struct Case {
    std::initializer_list<std::string_view> arguments;
    bool asks;
  };
  const Case cases[] = {
      {{"on"}, true},
      {{"off"}, true},
      {{"--post", "on"}, true},
      {{"raw", "0", "1"}, true},
      {{"raw", "0", "0"}, true},
      {{"raw", "0", "2"}, false},
      {{"raw", "1", "1"}, false},
      {{"exit"}, false},
      {{"status"}, false},
  };
  for (const Case& c : cases) {
    const ParseResult result = parse(c.arguments);
    const Request* parsed = std::get_if<Request>(&result);
    ASSERT_NE(parsed, nullptr) << joined(c.arguments);
    EXPECT_EQ(asksForFrame(*parsed), c.asks) << joined(c.arguments);
  }
}

TEST(KavuSendOutcomes, EachOutcomeHasItsOwnDocumentedStatus) {
  const Outcome outcomes[] = {Outcome::Delivered,   Outcome::Failed,   Outcome::BadArguments,
                              Outcome::NoWindow,    Outcome::TimedOut, Outcome::NotWritten,
                              Outcome::Unconfirmed, Outcome::Refused,  Outcome::NoAnswer,
                              Outcome::Overtaken};
  std::vector<int> seen;
  std::vector<std::string_view> names;
  for (Outcome outcome : outcomes) {
    const int status = exitStatus(outcome);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), status), 0) << status;
    seen.push_back(status);
    EXPECT_EQ(std::count(names.begin(), names.end(), outcomeName(outcome)), 0) << status;
    names.push_back(outcomeName(outcome));
    const std::string line = "\n  " + std::to_string(status) + "  ";
    EXPECT_NE(helpText().find(line), std::string_view::npos) << "status " << status;
  }
  EXPECT_EQ(exitStatus(Outcome::Delivered), 0) << "old scripts test for 0 alone";
  EXPECT_EQ(exitStatus(Outcome::CannotKey), exitStatus(Outcome::NotWritten));
  EXPECT_NE(outcomeName(Outcome::CannotKey), outcomeName(Outcome::NotWritten));
}

TEST(KavuSendOutcomes, HelpFitsAnEightyColumnConsole) {
  std::string_view help = helpText();
  for (std::size_t end; !help.empty(); help.remove_prefix(end + 1)) {
    end = std::min(help.find('\n'), help.size() - 1);
    EXPECT_LE(help.substr(0, end).size(), 79u) << help.substr(0, end);
  }
}

// What the last request kavu tells of, after the one kavu-send sent, means for the script.
TEST(KavuSendOutcomes, ARequestIsJudgedByItsOwnRecord) {
  using enum RequestAnswer;
  const HostRequest before{41, FrameKind::Receive, true, Accepted};
  const StationStatus missing{3, false, false, PortError::NotFound};
  const StationStatus working{3, true, true};
  struct Case {
    const char* what;
    HostRequest after;
    bool oneWay;
    std::optional<Outcome> outcome;  // nullopt: ask again
    const char* reasonMentions;
  };
  const Case cases[] = {
      {"not handled yet", before, false, std::nullopt, ""},
      {"OK", {42, FrameKind::Transmit, true, Accepted}, false, Outcome::Delivered, ""},
      {"broadcast: none can come",
       {42, FrameKind::Transmit, true, None},
       false,
       Outcome::Delivered,
       ""},
      {"answer awaited", {42, FrameKind::Transmit, true, Awaited}, false, std::nullopt, ""},
      {"awaited, one-way", {42, FrameKind::Transmit, true, Awaited}, true, Outcome::Delivered, ""},
      {"NG", {42, FrameKind::Transmit, true, Refused}, false, Outcome::Refused, "NG"},
      {"no answer",
       {42, FrameKind::Transmit, true, Missing},
       false,
       Outcome::NoAnswer,
       "COM3: the frame was written, but no radio answered"},
      {"no answer, one-way",
       {42, FrameKind::Transmit, true, Missing},
       true,
       Outcome::Delivered,
       ""},
      {"overtaken by a click",
       {42, FrameKind::Transmit, true, Overtaken},
       false,
       Outcome::Overtaken,
       "before the radio answered"},
      {"another program's request too",
       {43, FrameKind::Transmit, true, Accepted},
       false,
       Outcome::Overtaken,
       "together with this one"},
      {"no frame: the address", {42}, false, Outcome::NotWritten, "cannot be used"},
      {"not written",
       {42, FrameKind::Transmit, false, None},
       true,
       Outcome::NotWritten,
       "COM3 could not be written: the port is missing"},
  };
  Request on;
  on.state = 1;
  for (const Case& c : cases) {
    on.oneWay = c.oneWay;
    const auto verdict = judgeRequest(on, before, c.after, c.after.written ? working : missing);
    ASSERT_EQ(verdict.has_value(), c.outcome.has_value()) << c.what;
    if (!verdict) continue;
    EXPECT_EQ(verdict->outcome, *c.outcome) << c.what;
    EXPECT_NE(verdict->reason.find(c.reasonMentions), std::string::npos)
        << c.what << ": " << verdict->reason;
    EXPECT_EQ(verdict->reason.empty(), verdict->outcome == Outcome::Delivered) << c.what;
  }
  // The count wraps at 16 bits.
  const auto wrapped = judgeRequest(on, HostRequest{65535},
                                    HostRequest{0, FrameKind::Transmit, true, Accepted}, working);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->outcome, Outcome::Delivered);

  EXPECT_EQ(judgeStation(working).outcome, Outcome::Delivered);
  const Verdict cannot = judgeStation(missing);
  EXPECT_EQ(cannot.outcome, Outcome::CannotKey);
  EXPECT_EQ(cannot.reason,
            "kavu cannot key now: COM3: the port is missing (is the cable plugged in?)");
}

TEST(KavuSendOutcomes, JsonTellsTheOutcomeOnEveryPath) {
  const StationStatus station{3, true, true};
  Request on;
  on.state = 1;
  Request status;
  status.action = Action::Status;
  const HostRequest record{7, FrameKind::Transmit, true, RequestAnswer::Refused};
  EXPECT_EQ(
      outcomeJson({Outcome::BadArguments, "no command \"x\""}, nullptr, std::nullopt, std::nullopt),
      R"({"outcome":"bad arguments","exitStatus":2,"reason":"no command \"x\""})");
  EXPECT_EQ(
      outcomeJson({Outcome::NoWindow, "no kavu window is open"}, &on, std::nullopt, std::nullopt),
      R"({"outcome":"no kavu","exitStatus":3,"reason":"no kavu window is open"})");
  EXPECT_EQ(outcomeJson({Outcome::Refused, "NG"}, &on, record, station),
            R"({"outcome":"refused","exitStatus":7,"reason":"NG","request":{"number":7,)"
            R"("frame":"transmit","written":true,"radioAnswer":"NG"},"station":)" +
                statusJson(station) + "}");
  const std::string state = outcomeJson({}, &status, std::nullopt, station);
  EXPECT_TRUE(state.starts_with(R"({"port":3,"portName":"COM3",)")) << state;
  EXPECT_TRUE(state.ends_with(R"(,"outcome":"done","exitStatus":0,"reason":""})")) << state;
}

}  // namespace
}  // namespace kavu::send
