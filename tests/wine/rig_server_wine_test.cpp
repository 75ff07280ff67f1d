// kavu's rig server link under Wine against real rig servers on this computer's loopback:
// Hamlib's rigctld (its dummy rig tracks PTT; a second rigctld in front of it is a network hop
// that can go away while the rig stays keyed), and servers that misbehave. link_probe.exe
// (Windows build) drives the link; see its header comment for the commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "wine/eventually.h"
#include "wine/process.h"
#include "wine/rig_servers.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrival = 20s;  // for things that happen at once, on a machine under load

std::filesystem::path probeProgram() {
  return windowsBuildDir() / "link_probe.exe";
}

// One link_probe.exe serves the whole suite, and each test gives it a link of its own. The tests
// send it text commands through ask() and compare its replies, while the rig's real state is read
// from the server directly. TearDown drops the link so that no connection, or unkey still owed,
// carries over to the next test.
class RigServerLinkUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves probe_ null when something needed is missing; SetUp makes the same checks again and
    // turns that into a skip with its reason.
    if (whyWineCannotRun(probeProgram()) || !onPath("rigctld")) return;
    WineProcess::Options options;
    options.log = std::filesystem::current_path() / "link_probe.wine.log";
    probe_ = new WineProcess(probeProgram(), {}, options);
    // A probe that never says "ready" is discarded, so each test fails at once in SetUp instead of
    // waiting on a program that does not answer.
    if (probe_->readLine(60s) != "ready") {
      delete probe_;
      probe_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete probe_;
    probe_ = nullptr;
  }
  void SetUp() override {
    if (auto why = whyWineCannotRun(probeProgram())) GTEST_SKIP() << *why;
    if (!onPath("rigctld")) GTEST_SKIP() << "rigctld is not installed (scripts/setup.sh)";
    // Comes after both skips: by now the programs are there, so a null probe means that it failed
    // to start.
    ASSERT_NE(probe_, nullptr) << "link_probe.exe did not start under wine";
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped or failed SetUp too, when there may be no probe.
    if (probe_ != nullptr) (void)ask("drop");
  }

  static std::string ask(const std::string& command) {
    // A missing answer becomes a text that matches no expected reply, so the comparison fails and
    // names the command, cut to 40 characters.
    return probe_->ask(command).value_or("<no answer to \"" + command.substr(0, 40) + "\">");
  }
  static std::string linkTo(std::uint16_t port) {
    return ask("link rigctld:127.0.0.1:" + std::to_string(port));
  }
  // Whether the events reported from now on come to include `wanted`.
  static bool eventuallyEvent(const std::string& wanted, std::string& seen) {
    return eventually(
        [&] {
          // Replies are joined over the polls, so events that arrive before the wanted one are
          // kept for the failure message. Text that the caller's string already holds counts as
          // well: to wait for the same event twice, start with a fresh string.
          seen += ask("events");
          return seen.find(wanted) != std::string::npos;
        },
        kArrival);
  }
  static bool eventuallyWorking() {
    // Any reply other than "yes" is the reason why the link does not work, which is why failing
    // assertions print it.
    return eventually([] { return ask("working") == "yes"; }, kArrival);
  }
  static bool eventuallyPtt(const Rigctld& rig, const std::string& state) {
    return eventually([&] { return rig.ptt() == state; }, kArrival);
  }

  static WineProcess* probe_;
};

WineProcess* RigServerLinkUnderWine::probe_ = nullptr;

TEST_F(RigServerLinkUnderWine, KeysAndUnkeysTheRigWithAndWithoutAVfo) {
  // With --vfo, rigctld expects a VFO in its commands, so the link has to phrase them differently
  // in the second round.
  for (const char* vfoOption : {"", "--vfo"}) {
    SCOPED_TRACE(vfoOption);
    std::vector<std::string> arguments = {"-m", "1", "-P", "RIG"};
    if (*vfoOption != '\0') arguments.emplace_back(vfoOption);
    Rigctld rig(arguments);
    ASSERT_TRUE(rig.start());
    ASSERT_EQ(linkTo(rig.port()), "ok");
    ASSERT_TRUE(eventuallyWorking()) << ask("working");
    std::string seen;
    EXPECT_EQ(ask("on"), "sent");
    EXPECT_TRUE(eventuallyEvent("answer on done", seen)) << seen;
    // Read once, without waiting: "done" is the server's confirmation, so the rig must have
    // changed by then.
    EXPECT_EQ(rig.ptt(), "1");
    EXPECT_EQ(ask("off"), "sent");
    EXPECT_TRUE(eventuallyEvent("answer off done", seen)) << seen;
    EXPECT_EQ(rig.ptt(), "0");
    // Drops the link while its server still runs; the next round has a new rigctld on another
    // port.
    EXPECT_EQ(ask("drop"), "ok");
  }
}

TEST_F(RigServerLinkUnderWine, AServerStartedLaterIsJoinedWithoutBeingAsked) {
  // The constructor only picks a port. Until start() is called nothing listens there, so
  // connections are refused.
  Rigctld rig({"-m", "1", "-P", "RIG"});
  // "ok" means that the link was taken, not that it is connected; the connection is made and
  // retried in the background.
  ASSERT_EQ(linkTo(rig.port()), "ok");
  EXPECT_TRUE(eventually(
      [] { return ask("working").find("connection refused") != std::string::npos; }, kArrival))
      << ask("working");
  EXPECT_EQ(ask("on"), "not sent");
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(eventuallyWorking()) << ask("working");
  EXPECT_EQ(rig.ptt(), "0") << "a transmit wish the server never had stays unsent";
  EXPECT_EQ(ask("on"), "sent");
  EXPECT_TRUE(eventuallyPtt(rig, "1"));
  EXPECT_EQ(ask("off"), "sent");
  EXPECT_TRUE(eventuallyPtt(rig, "0"));
}

TEST_F(RigServerLinkUnderWine, AnUnkeyOwedWhileTheServerWasAwayIsSentWhenItIsBack) {
  Rigctld rig({"-m", "1", "-P", "RIG"});
  ASSERT_TRUE(rig.start());
  Rigctld hop({"-m", "2", "-r", "127.0.0.1:" + std::to_string(rig.port())});
  ASSERT_TRUE(hop.start());
  ASSERT_EQ(linkTo(hop.port()), "ok");
  ASSERT_TRUE(eventuallyWorking()) << ask("working");
  EXPECT_EQ(ask("on"), "sent");
  ASSERT_TRUE(eventuallyPtt(rig, "1"));

  hop.kill();
  // The loss has to be noticed first. An "off" given while the link still believed in its
  // connection could be reported as "sent", which is the case of the next test.
  EXPECT_TRUE(eventually([] { return ask("working") != "yes"; }, kArrival));
  EXPECT_EQ(ask("off"), "not sent");
  EXPECT_EQ(rig.ptt(), "1") << "the rig behind the hop stays keyed while the hop is away";

  // Same port as before, so the link's retries find the hop without a new link command.
  ASSERT_TRUE(hop.start());
  EXPECT_TRUE(eventuallyPtt(rig, "0")) << "the owed unkey went out without another request";
  EXPECT_TRUE(eventuallyWorking());
}

TEST_F(RigServerLinkUnderWine, AServerGoneAfterTheUnkeyWasSentGetsItAgain) {
  // The hop takes the unkey and goes before rigctld behind it confirms it: the link cannot know
  // that the rig heard it, so the next connection sends it again.
  Rigctld rig({"-m", "1", "-P", "RIG"});
  ASSERT_TRUE(rig.start());
  Rigctld hop({"-m", "2", "-r", "127.0.0.1:" + std::to_string(rig.port())});
  ASSERT_TRUE(hop.start());
  ASSERT_EQ(linkTo(hop.port()), "ok");
  ASSERT_TRUE(eventuallyWorking());
  EXPECT_EQ(ask("on"), "sent");
  ASSERT_TRUE(eventuallyPtt(rig, "1"));
  rig.kill();  // the hop still accepts, but its rig is gone: the unkey is not confirmed
  // "sent" because the link's own connection, to the hop, is still up; only the rig behind the hop
  // is gone.
  EXPECT_EQ(ask("off"), "sent");
  std::string seen;
  EXPECT_TRUE(eventually(
      [&] {
        seen += ask("events");
        // How the failure shows depends on what the hop does without its rig: it may refuse, stay
        // silent or close. Each of these leaves the unkey unconfirmed.
        return seen.find("answer off refused") != std::string::npos ||
               seen.find("no-answer") != std::string::npos ||
               seen.find("not-working") != std::string::npos;
      },
      kArrival))
      << seen;
  ASSERT_TRUE(rig.start());  // the dummy rig comes back unkeyed; keying it again by hand:
  // Without this the rig would already read "0", and the last check would pass with no unkey sent.
  // "RPRT 0" is rigctld's report of success.
  ASSERT_EQ(askLine(rig.port(), "T 1"), "RPRT 0");
  // Breaks the link's connection, as the resend is tied to a new one.
  hop.kill();
  ASSERT_TRUE(hop.start());
  EXPECT_TRUE(eventuallyPtt(rig, "0")) << "the unconfirmed unkey went out on the new connection";
}

TEST_F(RigServerLinkUnderWine, ExitWhileKeyedUnkeysFirst) {
  Rigctld rig({"-m", "1", "-P", "RIG"});
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(linkTo(rig.port()), "ok");
  ASSERT_TRUE(eventuallyWorking());
  EXPECT_EQ(ask("on"), "sent");
  ASSERT_TRUE(eventuallyPtt(rig, "1"));
  // One command does both, so the link is dropped right behind the unkey, with no pause in which a
  // test could wait for the answer.
  EXPECT_EQ(ask("off-and-drop"), "sent");
  EXPECT_TRUE(eventuallyPtt(rig, "0"));
}

TEST_F(RigServerLinkUnderWine, TheServersRefusalIsTheAnswerWithItsWords) {
  Rigctld rig({"-m", "1"});  // the dummy rig of rigctld 4.5 refuses PTT without -P RIG
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(linkTo(rig.port()), "ok");
  ASSERT_TRUE(eventuallyWorking());
  EXPECT_EQ(ask("on"), "sent");
  std::string seen;
  EXPECT_TRUE(eventuallyEvent("answer on refused RPRT -1 (invalid parameter)", seen)) << seen;
  EXPECT_EQ(ask("working"), "yes") << "a refusal is the radio's answer, not a broken link";
}

TEST_F(RigServerLinkUnderWine, ServersThatCannotBeUsedEachSayWhy) {
  // Both servers live through the whole table and are used twice, once as rigctld and once as
  // flrig.
  BadServer silent(BadServer::Kind::Silent);
  BadServer flood(BadServer::Kind::Flood);
  // Nothing is started on this port, so connecting to it is refused.
  const std::uint16_t nobody = freeLoopbackPort();
  struct Case {
    const char* what;
    std::string link;
    const char* words;
  };
  // The words are fragments of the link's message. Those with an address stop at the colon because
  // the port differs from run to run. The top-level domain .invalid is reserved and never
  // resolves.
  const Case cases[] = {
      {"accepts and never answers", "rigctld:127.0.0.1:" + std::to_string(silent.port()),
       "no answer from rigctld 127.0.0.1:"},
      {"answers garbage without end", "rigctld:127.0.0.1:" + std::to_string(flood.port()),
       "rigctld's"},
      {"refuses the connection", "rigctld:127.0.0.1:" + std::to_string(nobody),
       "(connection refused)"},
      {"a host name that does not resolve", "rigctld:no-such-host.invalid:4532",
       "the host name no-such-host.invalid does not resolve"},
      {"flrig that never answers", "flrig:127.0.0.1:" + std::to_string(silent.port()),
       "no answer from flrig 127.0.0.1:"},
      {"flrig answering garbage", "flrig:127.0.0.1:" + std::to_string(flood.port()), "flrig's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ask("link " + c.link), "ok");
    std::string working;
    EXPECT_TRUE(eventually(
        [&] {
          working = ask("working");
          return working.find(c.words) != std::string::npos;
        },
        kArrival))
        << working;
    std::string seen;
    EXPECT_TRUE(eventuallyEvent("not-working", seen)) << seen;
    // "answer o" begins both "answer on" and "answer off", so one search rules out either.
    EXPECT_EQ(seen.find("answer o"), std::string::npos)
        << "nothing was taken as an answer: " << seen;
    EXPECT_EQ(ask("drop"), "ok");
  }
}

TEST_F(RigServerLinkUnderWine, FlrigKeysTheRadioAndGetsAnOwedUnkeyWhenItIsBack) {
  if (!onPath("flrig")) GTEST_SKIP() << "flrig is not installed (scripts/setup.sh)";
  if (!XvfbDisplay::available()) GTEST_SKIP() << "no Xvfb";
  // Declared before flrig and so destroyed after it: flrig never outlives the display it draws on.
  XvfbDisplay display;
  Flrig flrig(KAVU_SIM_RADIO, std::filesystem::current_path() / "rig-server-flrig");
  ASSERT_TRUE(flrig.start(display.name())) << "flrig did not serve XML-RPC";
  // Without an address the link has to use its defaults, which must lead to Flrig::kPort on this
  // computer.
  ASSERT_EQ(ask("link flrig"), "ok");
  ASSERT_TRUE(eventuallyWorking()) << ask("working");
  // Reads what the simulated radio logged, not what flrig says, so it shows that the command went
  // all the way through.
  const auto radioIs = [&](const char* state) {
    return eventually([&] { return flrig.radioTransmit() == state; }, kArrival);
  };
  std::string seen;
  EXPECT_EQ(ask("on"), "sent");
  EXPECT_TRUE(eventuallyEvent("answer on done", seen)) << seen;
  EXPECT_TRUE(radioIs("on"));
  EXPECT_EQ(ask("off"), "sent");
  EXPECT_TRUE(eventuallyEvent("answer off done", seen)) << seen;
  EXPECT_TRUE(radioIs("off"));

  // flrig goes while the radio is keyed; the radio stays keyed until flrig is back.
  EXPECT_EQ(ask("on"), "sent");
  // The last logged command was "off", so "on" here can only come from the new request.
  ASSERT_TRUE(radioIs("on"));
  flrig.kill();
  EXPECT_TRUE(eventually([] { return ask("working") != "yes"; }, kArrival));
  EXPECT_EQ(ask("off"), "not sent");
  // Only flrig is restarted. The simulated radio has run on, with its log, so "off" below needs a
  // new command.
  ASSERT_TRUE(flrig.start(display.name()));
  EXPECT_TRUE(radioIs("off")) << "the owed unkey went out without another request";
}

}  // namespace
}  // namespace kavu::winetest
