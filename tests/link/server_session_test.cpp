/*
 * Drives the rigctld and flrig sessions without a socket or a clock: a session returns the bytes
 * to send, and the tests hand it the time and the server's bytes. Both follow the same order:
 * greeting, an answer that makes the session ready, then commands and their answers. What hear
 * returns separates an answer, which may be a refusal, from a fault, which means the bytes make no
 * sense at that point. The rigctld session lets several commands wait for answers at once, the
 * flrig session one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/flrig_session.h"
#include "link/rigctld_session.h"

namespace kavu::link {
namespace {

// An arbitrary fixed time in milliseconds; deadlines are checked as offsets from it, so no test
// has to wait.
constexpr std::int64_t kNow = 1000;

// rigctld: what one connection sends and what it makes of the server's bytes.
struct RigctldCase {
  const char* what;
  std::string vfoAnswer;         // the server's answer to \chk_vfo
  std::vector<bool> commands;    // PTT commands sent, in order
  std::string expectedCommands;  // all bytes sent after the greeting
  // Each element goes to one call of hear, so a row can split one answer over several reads or
  // join several answers in one.
  std::vector<std::string> reads;
  // An answer holds the state its command asked for, whether the server accepted it, and the error
  // text, empty on success.
  std::vector<ServerAnswer> answers;
  // Whether any of the reads reported a fault; answers completed before it are still expected in
  // `answers`.
  bool faulted;
};

// The reply to \chk_vfo fixes the form of every later command: 0 or RPRT -11 gives "T 1", while 1
// or CHKVFO 1 gives "T currVFO 1". A report does not name its command, so reports are matched in
// sending order: after true and false, two RPRT 0 lines yield an answer for true, then one for
// false. A line without its end is merely waited for, as with "RPRT 0", until it grows far too
// long, as the 100000 bytes do.
TEST(RigctldSession, AsksForTheVfoOnceAndReadsEachAnswer) {
  const RigctldCase cases[] = {
      {"plain server",
       "0\n",
       {true, false},
       "T 1\nT 0\n",
       {"RPRT 0\nRPRT 0\n"},
       {{true, true, ""}, {false, true, ""}},
       false},
      {"server wanting a VFO",
       "1\n",
       {true},
       "T currVFO 1\n",
       {"RPRT 0\n"},
       {{true, true, ""}},
       false},
      {"older server's answer",
       "CHKVFO 1\n",
       {false},
       "T currVFO 0\n",
       {"RPRT 0\r\n"},
       {{false, true, ""}},
       false},
      {"server that does not know the question",
       "RPRT -11\n",
       {true},
       "T 1\n",
       {"RPRT 0\n"},
       {{true, true, ""}},
       false},
      {"refused",
       "0\n",
       {true},
       "T 1\n",
       {"RPRT -1\n"},
       {{true, false, "RPRT -1 (invalid parameter)"}},
       false},
      {"unknown error code",
       "0\n",
       {true},
       "T 1\n",
       {"RPRT -99\n"},
       {{true, false, "RPRT -99"}},
       false},
      {"answer in pieces",
       "0\n",
       {true},
       "T 1\n",
       {"RP", "RT", " 0", "\n"},
       {{true, true, ""}},
       false},
      {"not yet all of it", "0\n", {true}, "T 1\n", {"RPRT 0"}, {}, false},
      {"garbage", "0\n", {true}, "T 1\n", {"\x01\x02\xff\n"}, {}, true},
      {"a value where a report belongs", "0\n", {true}, "T 1\n", {"1\n"}, {}, true},
      {"a positive report", "0\n", {true}, "T 1\n", {"RPRT 3\n"}, {}, true},
      {"unasked", "0\n", {}, "", {"RPRT 0\n"}, {}, true},
      {"more answers than commands",
       "0\n",
       {true},
       "T 1\n",
       {"RPRT 0\nRPRT 0\n"},
       {{true, true, ""}},
       true},
      {"a flood without line ends", "0\n", {true}, "T 1\n", {std::string(100000, 'x')}, {}, true},
  };
  for (const RigctldCase& c : cases) {
    SCOPED_TRACE(c.what);
    RigctldSession session;
    EXPECT_EQ(session.greeting(kNow), "\\chk_vfo\n");
    EXPECT_FALSE(session.ready());
    const Heard greeted = session.hear(c.vfoAnswer);
    // The message is evaluated only when the assertion fails, and then the fault has a value to
    // dereference.
    ASSERT_FALSE(greeted.fault) << *greeted.fault;
    EXPECT_TRUE(greeted.nowReady);
    ASSERT_TRUE(session.ready());
    std::string sent;
    // All commands go out before any answer is read, so the first row has two of them waiting
    // together.
    for (bool transmit : c.commands) sent += session.command(transmit, kNow);
    EXPECT_EQ(sent, c.expectedCommands);
    std::vector<ServerAnswer> answers;
    bool faulted = false;
    for (const std::string& read : c.reads) {
      const Heard heard = session.hear(read);
      // Answers are gathered even from a read that also faults: with one command and two reports
      // in one read, the first report counts and the second is the fault.
      answers.insert(answers.end(), heard.answers.begin(), heard.answers.end());
      faulted = faulted || heard.fault.has_value();
      if (heard.fault) {
        EXPECT_FALSE(heard.fault->empty());
      }
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(faulted, c.faulted);
  }
}

// RPRT 0 is refused here although RPRT -11 is accepted above: a bare success does not say whether
// a VFO is wanted.
TEST(RigctldSession, AGreetingThatIsNotRigctldsIsAFault) {
  for (const char* answer : {"2\n", "RPRT 0\n", "hello\n", "\n"}) {
    SCOPED_TRACE(answer);
    RigctldSession session;
    (void)session.greeting(kNow);
    EXPECT_TRUE(session.hear(answer).fault);
    EXPECT_FALSE(session.ready());
  }
}

TEST(RigctldSession, TheOldestUnansweredCommandSetsTheDeadline) {
  RigctldSession session;
  (void)session.greeting(kNow);
  EXPECT_EQ(session.answerDueAtMs(), kNow + kAnswerDeadlineMs);
  (void)session.hear("0\n");
  EXPECT_EQ(session.answerDueAtMs(), std::nullopt);
  (void)session.command(true, kNow + 10);
  (void)session.command(false, kNow + 20);
  // With commands at 1010 and 1020, the deadline counts from 1010; the first report settles that
  // command and moves the start to 1020.
  EXPECT_EQ(session.answerDueAtMs(), kNow + 10 + kAnswerDeadlineMs);
  (void)session.hear("RPRT 0\n");
  EXPECT_EQ(session.answerDueAtMs(), kNow + 20 + kAnswerDeadlineMs);
  // A server that falls far behind takes no more commands.
  for (std::size_t i = 1; i < RigctldSession::kMaxUnanswered; ++i)
    (void)session.command(true, kNow);
  // One command was still unanswered and the loop added kMaxUnanswered - 1, so the count stands
  // exactly at the limit.
  EXPECT_FALSE(session.ready());
}

// The length is computed from the body, so each answer built here is consistent. The field is
// spelled with a small l in "length", which the session has to accept.
std::string httpAnswer(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\n" +
         "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The value is empty, and that still counts as success.
const std::string kDone =
    "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value></value>\r\n"
    "</param></params></methodResponse>\r\n";
// The expected error text is built from the faultString member alone; the code -1 does not appear
// in it.
const std::string kFault =
    "<?xml version=\"1.0\"?>\r\n<methodResponse><fault>\r\n\t<value><struct><member><name>"
    "faultCode</name><value><i4>-1</i4></value></member><member><name>faultString</name><value>"
    "rig.set_ptt: no rig</value></member></struct></value>\r\n</fault></methodResponse>\r\n";

// A session whose greeting flrig has answered.
FlrigSession greetedFlrig() {
  FlrigSession session({LinkKind::Flrig, "127.0.0.1", 12345});
  (void)session.greeting(kNow);
  const Heard heard = session.hear(httpAnswer(
      "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value>1.4.7</value>\r\n"
      "</param></params></methodResponse>\r\n"));
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns a session.
  EXPECT_TRUE(heard.nowReady);
  EXPECT_FALSE(heard.fault);
  return session;
}

TEST(FlrigSession, AsksTheVersionFirstThenSendsSetPttAsAnHttpPost) {
  FlrigSession fresh({LinkKind::Flrig, "127.0.0.1", 12345});
  const std::string version =
      "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>main.get_version</methodName>"
      "</methodCall>\r\n";
  EXPECT_EQ(fresh.greeting(kNow),
            "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:12345\r\nUser-Agent: kavu\r\n"
            "Content-Type: text/xml\r\nContent-Length: " +
                std::to_string(version.size()) + "\r\n\r\n" + version);
  EXPECT_FALSE(fresh.ready());
  EXPECT_EQ(fresh.answerDueAtMs(), kNow + kAnswerDeadlineMs);
  EXPECT_TRUE(fresh.hear(httpAnswer("<html>hi</html>")).fault) << "not flrig";

  // A new session is needed, since the one above has just faulted on its greeting.
  FlrigSession session = greetedFlrig();
  ASSERT_TRUE(session.ready());
  const std::string request = session.command(true, kNow);
  const std::string body =
      "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>rig.set_ptt</methodName><params><param>"
      "<value><int>1</int></value></param></params></methodCall>\r\n";
  EXPECT_EQ(request,
            "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:12345\r\nUser-Agent: kavu\r\n"
            "Content-Type: text/xml\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_FALSE(session.ready());  // one request at a time
  EXPECT_EQ(session.answerDueAtMs(), kNow + kAnswerDeadlineMs);
}

// An XML-RPC fault is a proper answer that refuses the command, so the session goes on; an HTTP
// error status or a malformed message is a fault of the connection. Unlike rigctld's reports, a
// complete answer followed by extra bytes in the same read yields no answer at all, only the
// fault.
TEST(FlrigSession, ReadsResultsFaultsAndWhatIsNotAnAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<ServerAnswer> answers;
    bool faulted;
  };
  const std::string done = httpAnswer(kDone);
  // The cuts of the row in pieces fall at awkward places: 5 is inside the HTTP version, and 65 is
  // two letters into Content-length, which starts after 17 + 22 + 24 = 63 bytes.
  const Case cases[] = {
      {"done", {done}, {{false, true, ""}}, false},
      {"in pieces",
       {done.substr(0, 5), done.substr(5, 60), done.substr(65)},
       {{false, true, ""}},
       false},
      {"not yet all of it", {done.substr(0, done.size() - 1)}, {}, false},
      {"fault", {httpAnswer(kFault)}, {{false, false, "fault: rig.set_ptt: no rig"}}, false},
      {"HTTP error", {httpAnswer("", "500 Internal Server Error")}, {}, true},
      {"not HTTP", {"SSH-2.0-OpenSSH\r\n\r\n"}, {}, true},
      {"no length", {"HTTP/1.1 200 OK\r\n\r\n" + kDone}, {}, true},
      {"a length too large", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n"}, {}, true},
      {"two lengths",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx"},
       {},
       true},
      {"not XML-RPC", {httpAnswer("<html>hi</html>")}, {}, true},
      {"more than the answer", {done + "HTTP/1.1"}, {}, true},
      {"a head without end", {std::string(5000, 'x')}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own session, so that a fault or a half-read answer cannot spill into the
    // next.
    FlrigSession session = greetedFlrig();
    (void)session.command(false, kNow);
    std::vector<ServerAnswer> answers;
    bool faulted = false;
    for (const std::string& read : c.reads) {
      const Heard heard = session.hear(read);
      answers.insert(answers.end(), heard.answers.begin(), heard.answers.end());
      faulted = faulted || heard.fault.has_value();
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(faulted, c.faulted);
    // Once an answer is complete, even a refusal, the single request slot is free again.
    if (!c.answers.empty()) {
      EXPECT_TRUE(session.ready());
    }
  }
  // Greeted but with no command sent, so even one byte cannot be the start of an answer.
  FlrigSession idle = greetedFlrig();
  EXPECT_TRUE(idle.hear("x").fault) << "bytes nobody asked for";
}

}  // namespace
}  // namespace kavu::link
