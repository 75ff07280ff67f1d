// kavu-probe's look for a rig server: what it makes of each server's answer, what it says and
// what --save stores.

#include <gtest/gtest.h>

#include <string>

#include "server_probe.h"

namespace kavu::probe {
namespace {

const link::ServerAddress kRigctld{link::LinkKind::Rigctld, "127.0.0.1", 4532};
const link::ServerAddress kFlrig{link::LinkKind::Flrig, "127.0.0.1", 12345};

// Promises exactly the bytes it sends, so answerComplete takes the reply as whole. The flrig case
// that is not all there writes its own header instead: it promises 99 bytes and gives 2.
std::string http(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(ProbeServer, ReadsTheRadioEachServerNames) {
  struct Case {
    const char* what;
    link::LinkKind kind;
    std::string answer;
    bool complete;
    std::optional<std::string> radio;
  };
  // The dump gives the model before the maker, while the expected name puts the maker first. Its
  // closing RPRT line marks the end: the cut at 40 characters stops in the model line, just after
  // "IC", and must read as unfinished, yet the SSH text with an RPRT line counts as finished and
  // names no radio.
  const std::string caps =
      "Caps dump for model: 3073\nModel name:\tIC-7300\nMfg name:\tIcom\nBackend version:\t1\n"
      "RPRT 0\n";
  const Case cases[] = {
      {"rigctld", link::LinkKind::Rigctld, caps, true, "Icom IC-7300"},
      {"rigctld, not all yet", link::LinkKind::Rigctld, caps.substr(0, 40), false, std::nullopt},
      {"another program on rigctld's port", link::LinkKind::Rigctld, "SSH-2.0\nRPRT 0\n", true,
       std::nullopt},
      {"flrig", link::LinkKind::Flrig,
       http("<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value>IC-7300"
            "</value>\r\n</param></params></methodResponse>\r\n"),
       true, "IC-7300"},
      {"flrig, a string value", link::LinkKind::Flrig,
       http("<methodResponse><params><param><value><string>FT-991A</string></value></param>"
            "</params></methodResponse>"),
       true, "FT-991A"},
      {"flrig, not all yet", link::LinkKind::Flrig,
       "HTTP/1.1 200 OK\r\nContent-length: 99\r\n\r\nab", false, std::nullopt},
      {"a web server on flrig's port", link::LinkKind::Flrig, http("<html></html>"), true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answerComplete(c.kind, c.answer), c.complete);
    // A partial answer is checked only for being partial; its nullopt radio is not compared.
    if (c.complete) {
      EXPECT_EQ(radioName(c.kind, c.answer), c.radio);
    }
  }
  // Compared whole, newline included, because the newline ends a rigctld command. Of flrig's
  // question only the method call is looked for.
  EXPECT_EQ(radioQuestion(kRigctld), "\\dump_caps\n");
  EXPECT_NE(radioQuestion(kFlrig).find("<methodName>rig.get_xcvr</methodName>"), std::string::npos);
}

TEST(ProbeServer, TellsOfTheServerAndSavesItOnlyWhenNoRadioIsOnAComPort) {
  const std::vector<FoundServer> servers = {{kRigctld, "Icom IC-7300"}};
  SearchResult inUse;
  inUse.ports.push_back({3, PortReport::Outcome::InUse});
  EXPECT_EQ(serverLines(servers, inUse),
            (std::vector<std::string>{
                "rigctld 127.0.0.1:4532 answers: it serves Icom IC-7300",
                "A COM port is in use by another program, and rigctld 127.0.0.1:4532 answers: kavu "
                "can key the radio through it (kavu-probe --save stores Com\\Link = "
                "rigctld:127.0.0.1:4532)."}));
  EXPECT_EQ(serverSetting(servers, inUse), (SavedEntry{"Com", "Link", "rigctld:127.0.0.1:4532"}));

  // One radio, even a default one, is enough to withhold the setting and the advice about --save,
  // leaving just the line that says the server answers.
  SearchResult radioFound;
  radioFound.radios.push_back(FoundRadio{});
  EXPECT_EQ(serverSetting(servers, radioFound), std::nullopt);
  EXPECT_EQ(serverLines(servers, radioFound).size(), 1u);
  EXPECT_TRUE(serverLines({}, inUse).empty());
}

}  // namespace
}  // namespace kavu::probe
