/*
 * Checks how a stored setting becomes the choice between a COM port and a network server, and how
 * an address is written back. parseLinkChoice is fed literal texts and its whole result is
 * compared: kind, server address and problem text. Accepted texts leave the problem empty, while
 * refused ones fall back to the COM port and explain themselves. The last test closes the circle
 * by parsing what linkText wrote.
 */
#include "link/link_choice.h"

#include <gtest/gtest.h>

namespace kavu::link {
namespace {

TEST(LinkChoice, ReadsEveryFormAUserMayStore) {
  struct Case {
    const char* stored;
    LinkKind kind;
    const char* host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"", LinkKind::ComPort, "", 0},
      {"   ", LinkKind::ComPort, "", 0},
      {"rigctld", LinkKind::Rigctld, "127.0.0.1", 4532},
      {" RigCtlD \r\n", LinkKind::Rigctld, "127.0.0.1", 4532},
      {"rigctld:192.168.1.20:4534", LinkKind::Rigctld, "192.168.1.20", 4534},
      {"rigctld:shack-pc", LinkKind::Rigctld, "shack-pc", 4532},
      {"rigctld:[::1]:4532", LinkKind::Rigctld, "[::1]", 4532},
      {"rigctld:[fe80::1]", LinkKind::Rigctld, "[fe80::1]", 4532},
      {"flrig", LinkKind::Flrig, "127.0.0.1", 12345},
      {"FLRIG:localhost:1", LinkKind::Flrig, "localhost", 1},
      {"flrig:radio.example.org:65535", LinkKind::Flrig, "radio.example.org", 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const LinkChoice choice = parseLinkChoice(c.stored);
    EXPECT_EQ(choice.problem, "");
    EXPECT_EQ(choice.kind, c.kind);
    // For a COM port the host and port in the row are fillers and are not compared.
    if (c.kind != LinkKind::ComPort) {
      EXPECT_EQ(choice.server.kind, c.kind);
      EXPECT_EQ(choice.server.host, c.host);
      EXPECT_EQ(choice.server.port, c.port);
    }
  }
}

// The port rows mark the limits: 0 and 65536 are refused where 1 and 65535 passed above, and
// 00000004532 is refused although its value would be 4532.
TEST(LinkChoice, ABadValueSaysWhatIsWrongAndKeepsTheComPort) {
  const char* const bad[] = {
      "COM3",
      "rigctl",
      "rigctld4532",
      "rigctld:",
      "rigctld::4532",
      "rigctld:host:",
      "rigctld:host:0",
      "rigctld:host:65536",
      "rigctld:host:4532x",
      "rigctld:host:-1",
      "rigctld:ho st:4532",
      "rigctld:-host:4532",
      "flrig:host;calc.exe:12345",
      "flrig:[::1",
      "flrig:[]:1",
      "rigctld:host:00000004532",
      "rigctld:a:b:c",
  };
  for (const char* stored : bad) {
    SCOPED_TRACE(stored);
    const LinkChoice choice = parseLinkChoice(stored);
    EXPECT_EQ(choice.kind, LinkKind::ComPort);
    EXPECT_NE(choice.problem.find(stored), std::string::npos) << choice.problem;
    EXPECT_NE(choice.problem.find("COM port"), std::string::npos) << choice.problem;
  }
  // The host is made of plain letters, so only its length can be the ground for refusal.
  const std::string longHost(254, 'a');
  EXPECT_EQ(parseLinkChoice("rigctld:" + longHost).kind, LinkKind::ComPort);
}

TEST(LinkChoice, NamesAndStoredTextRoundTrip) {
  const ServerAddress rig{LinkKind::Rigctld, "127.0.0.1", 4532};
  const ServerAddress fl{LinkKind::Flrig, "[::1]", 12345};
  EXPECT_EQ(serverName(rig), "rigctld 127.0.0.1:4532");
  EXPECT_EQ(serverName(fl), "flrig [::1]:12345");
  for (const ServerAddress& server : {rig, fl}) {
    // The brackets around ::1 must survive both ways, or its colons would run into the one before
    // the port.
    EXPECT_EQ(parseLinkChoice(linkText(server)).server, server);
  }
}

}  // namespace
}  // namespace kavu::link
