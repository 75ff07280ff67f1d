// The Win32 serial port layer under Wine, against a pseudo-terminal standing in for the radio.
// serial_probe.exe (Windows build) drives the port; see its header comment for the commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "wine/eventually.h"
#include "wine/process.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

const Bytes kReceiveFrame = {0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
const Bytes kTransmitFrame = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kRadioAnswer = {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};

constexpr auto kArrival = 10s;  // for things that happen at once, on a machine under load

std::string hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

std::filesystem::path probeProgram() {
  return windowsBuildDir() / "serial_probe.exe";
}

class SerialPortUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = whyWineCannotRun(probeProgram())) GTEST_SKIP() << *why;
    radio_ = std::make_unique<PtyRadio>();
    WineProcess::Options options;
    options.log = std::filesystem::current_path() / "serial_probe.wine.log";
    probe_ = std::make_unique<WineProcess>(probeProgram(), std::vector<std::string>{}, options);
    ASSERT_EQ(probe_->readLine(60s), "ready") << "serial_probe.exe did not start under wine";
    ASSERT_EQ(ask("port " + std::to_string(radio_->comPort())), "ok");
  }

  std::string ask(const std::string& command) {
    return probe_->ask(command).value_or("<no answer to \"" + command.substr(0, 40) + "\">");
  }

  std::string write(const Bytes& bytes) { return ask("write " + hex(bytes)); }

  // Asks until the answer is the expected one or the time is up; gives the last answer.
  std::string askUntil(const std::string& command, const std::string& expected,
                       std::chrono::milliseconds within = kArrival) {
    auto deadline = std::chrono::steady_clock::now() + within;
    std::string answer;
    do {
      answer = ask(command);
    } while (answer != expected && std::chrono::steady_clock::now() < deadline);
    return answer;
  }

  // Collects what the probe's OnComm handler drained until `expected` bytes are in, or the time
  // is up.
  std::string drainedUntil(std::size_t expected) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + kArrival;
    while (all.size() < 2 * expected && std::chrono::steady_clock::now() < deadline) {
      std::string answer = ask("drained");
      if (answer.rfind("data", 0) != 0) return answer;
      if (answer.size() > 5) all += answer.substr(5);
    }
    return all;
  }

  std::unique_ptr<PtyRadio> radio_;
  std::unique_ptr<WineProcess> probe_;
};

TEST_F(SerialPortUnderWine, FramesGoOutByteExactAndInOrder) {
  ASSERT_EQ(ask("open"), "ok");
  ASSERT_EQ(write(kReceiveFrame), "ok");
  EXPECT_EQ(radio_->read(8, kArrival), kReceiveFrame) << "all three 00 bytes, nothing added";

  for (const Bytes& frame : {kTransmitFrame, kReceiveFrame, kTransmitFrame}) {
    ASSERT_EQ(write(frame), "ok");
  }
  EXPECT_EQ(radio_->read(24, kArrival), concat({kTransmitFrame, kReceiveFrame, kTransmitFrame}));
}

TEST_F(SerialPortUnderWine, OpensWithTheRecordedSettingsAndNoFlowControl) {
  ASSERT_EQ(ask("settings 4800,e,7,2"), "ok");
  for (const char* refused :
       {"", "9600,n,8", "9600,x,8,1", "9600,n,9,1", "9600, n,8,1", "0,n,8,1"}) {
    EXPECT_EQ(ask(std::string("settings ") + refused), "fail InvalidArgument") << refused;
  }
  ASSERT_EQ(ask("open"), "ok");

  // A Linux pseudo-terminal keeps the speed and the stop bits but always reads back 8 data bits
  // without parity, so those two cannot be seen from here.
  LineState line = radio_->lineState();
  EXPECT_EQ(line.speed, B4800);
  EXPECT_TRUE(line.twoStopBits);
  EXPECT_FALSE(line.hardwareFlowControl);
  EXPECT_FALSE(line.softwareFlowControl);
}

TEST_F(SerialPortUnderWine, RefusedPortNumbersLeaveThePreviousOne) {
  std::string previous = std::to_string(radio_->comPort());
  for (const char* refused : {"0", "-1", "256", "70000"}) {
    EXPECT_EQ(ask(std::string("port ") + refused), "fail InvalidArgument") << refused;
    EXPECT_EQ(ask("commport"), previous) << refused;
  }
  EXPECT_EQ(ask("isopen"), "no") << "writing CommPort does not open the port";
}

TEST_F(SerialPortUnderWine, OpenPortRefusesNewValuesAndASecondOpen) {
  ASSERT_EQ(ask("open"), "ok");
  EXPECT_EQ(ask("port 3"), "fail Failed");
  EXPECT_EQ(ask("settings 19200,n,8,1"), "fail Failed");
  EXPECT_EQ(ask("open"), "fail Failed");
  EXPECT_EQ(ask("isopen"), "yes");
  EXPECT_EQ(ask("commport"), std::to_string(radio_->comPort()));

  EXPECT_EQ(ask("close"), "ok");
  EXPECT_EQ(ask("isopen"), "no");
  EXPECT_EQ(ask("close"), "ok") << "closing a closed port succeeds";
}

TEST_F(SerialPortUnderWine, WritingWhileClosedFailsAndSendsNothing) {
  EXPECT_EQ(write(kTransmitFrame), "fail NotOpen");
  ASSERT_EQ(ask("open"), "ok");
  ASSERT_EQ(ask("close"), "ok");
  EXPECT_EQ(write(kTransmitFrame), "fail NotOpen");

  // The first bytes the radio ever sees are the ones written after the port opened again.
  ASSERT_EQ(ask("open"), "ok");
  ASSERT_EQ(write(kReceiveFrame), "ok");
  EXPECT_EQ(radio_->read(8, kArrival), kReceiveFrame);
}

TEST_F(SerialPortUnderWine, MissingPortFailsToOpen) {
  ASSERT_EQ(ask("port 255"), "ok");
  EXPECT_EQ(ask("open"), "fail NotFound");
  EXPECT_EQ(ask("isopen"), "no");
}

TEST_F(SerialPortUnderWine, PortHeldByAnotherProgramFailsToOpen) {
  // Wine lets a second program open a port that is open already, so "busy" comes from the seam.
  ASSERT_EQ(ask("seam-access-denied"), "ok");
  EXPECT_EQ(ask("open"), "fail AccessDenied");
  EXPECT_EQ(ask("isopen"), "no");
  EXPECT_EQ(ask("open"), "ok") << "the next open reaches the device again";
}

TEST_F(SerialPortUnderWine, ReceivedDataIsDrainedThroughThePostedEvent) {
  ASSERT_EQ(ask("open"), "ok");
  radio_->write(kRadioAnswer);
  EXPECT_EQ(drainedUntil(kRadioAnswer.size()), hex(kRadioAnswer));
  EXPECT_EQ(ask("buffered"), "0") << "nothing piles up";
  EXPECT_EQ(ask("input"), "data");

  radio_->write(kRadioAnswer);
  EXPECT_EQ(drainedUntil(kRadioAnswer.size()), hex(kRadioAnswer)) << "and again next time";
}

TEST_F(SerialPortUnderWine, NotificationsCoalesceUntilTheWindowAnswers) {
  ASSERT_EQ(ask("open"), "ok");
  ASSERT_EQ(ask("hold on"), "ok");
  const Bytes chunks[] = {kRadioAnswer, pattern(100, 1), kRadioAnswer};
  std::size_t total = 0;
  for (const Bytes& chunk : chunks) {
    radio_->write(chunk);
    total += chunk.size();
    ASSERT_EQ(askUntil("buffered", std::to_string(total)), std::to_string(total));
  }
  EXPECT_EQ(ask("posts"), "1") << "one notification outstanding at a time";
  EXPECT_EQ(ask("events"), "0");

  ASSERT_EQ(ask("hold off"), "ok");
  EXPECT_EQ(ask("events"), "1");
  EXPECT_EQ(ask("drained"), "data " + hex(concat({chunks[0], chunks[1], chunks[2]})));
  EXPECT_EQ(ask("buffered"), "0");
}

TEST_F(SerialPortUnderWine, FloodingRadioKeepsOnlyTheNewestBytes) {
  constexpr std::size_t kLimit = 64 * 1024;
  ASSERT_EQ(ask("open"), "ok");
  ASSERT_EQ(ask("hold on"), "ok");
  Bytes flood = pattern(kLimit + 16 * 1024, 3);
  radio_->write(flood);
  std::string all = std::to_string(flood.size());
  ASSERT_EQ(askUntil("received", all), all);
  EXPECT_EQ(ask("buffered"), std::to_string(kLimit));
  EXPECT_EQ(ask("posts"), "1");

  ASSERT_EQ(ask("hold off"), "ok");
  Bytes newest(flood.end() - kLimit, flood.end());
  EXPECT_EQ(ask("drained"), "data " + hex(newest));
}

TEST_F(SerialPortUnderWine, LineThatNeverDrainsTimesOutAndRecovers) {
  ASSERT_EQ(ask("settings 115200,n,8,1"), "ok");
  ASSERT_EQ(ask("open"), "ok");
  // The radio stops reading: the pseudo-terminal fills up and then takes nothing more.
  const std::string block = "write " + hex(pattern(1024, 5));
  std::string answer = "ok";
  for (int i = 0; i < 256 && answer == "ok"; ++i) answer = ask(block);
  ASSERT_EQ(answer, "fail TimedOut");
  EXPECT_EQ(ask("isopen"), "yes") << "a stuck line is not a lost port";

  // The radio reads again: after whatever was still stuck in the line, the next frame goes out.
  auto reading = std::async(std::launch::async,
                            [this] { return radio_->readThrough(kTransmitFrame, kArrival); });
  EXPECT_EQ(write(kTransmitFrame), "ok");
  Bytes got = reading.get();
  ASSERT_GE(got.size(), kTransmitFrame.size());
  EXPECT_EQ(Bytes(got.end() - 8, got.end()), kTransmitFrame);
}

TEST_F(SerialPortUnderWine, WriteAfterUnplugAndReplugReopensThePort) {
  ASSERT_EQ(ask("open"), "ok");
  ASSERT_EQ(write(kReceiveFrame), "ok");
  ASSERT_EQ(radio_->read(8, kArrival), kReceiveFrame);

  radio_->unplug();
  radio_->replug();
  // The port looks for the device on a thread of its own and gives each write a short while for
  // it: on a loaded machine the first write may come too early, and a failed one sends nothing.
  EXPECT_TRUE(eventually([&] { return write(kTransmitFrame) == "ok"; }));
  EXPECT_EQ(radio_->read(8, kArrival), kTransmitFrame);
  EXPECT_TRUE(radio_->read(1, std::chrono::milliseconds(200)).empty()) << "one frame only";
  EXPECT_EQ(ask("isopen"), "yes");

  radio_->write(kRadioAnswer);
  EXPECT_EQ(drainedUntil(kRadioAnswer.size()), hex(kRadioAnswer)) << "receiving works again too";
}

TEST_F(SerialPortUnderWine, WriteWhileUnpluggedFailsAndTheNextWriteAfterReplugWorks) {
  ASSERT_EQ(ask("open"), "ok");
  radio_->unplug();
  EXPECT_EQ(write(kTransmitFrame), "fail DeviceGone");
  EXPECT_EQ(write(kTransmitFrame), "fail DeviceGone") << "still away";
  EXPECT_EQ(ask("isopen"), "yes") << "the port stays open while its device is away";

  radio_->replug();
  ASSERT_TRUE(eventually([&] { return write(kTransmitFrame) == "ok"; })) << "no reopen by the user";
  EXPECT_EQ(radio_->read(8, kArrival), kTransmitFrame);
  ASSERT_EQ(ask("close"), "ok");
  EXPECT_EQ(write(kTransmitFrame), "fail NotOpen");
}

TEST(WineHarness, XvfbStartsOnAFreeDisplay) {
  if (!XvfbDisplay::available()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh)";
  XvfbDisplay first;
  XvfbDisplay second;
  EXPECT_NE(first.name(), second.name());
  ASSERT_TRUE(onPath("xdpyinfo"));
  EXPECT_EQ(runToEnd({"xdpyinfo", "-display", first.name()}, environmentWith({}, {}), 20s), 0);
}

// Every Wine program the harness starts gets the environment scripts/wine-env.sh defines, with
// the caller's entries over it and the variables the script removes removed.
TEST(WineHarness, WineProgramsGetTheEnvironmentOfWineEnv) {
  if (!onPath("wine")) GTEST_SKIP() << "wine is not installed (scripts/setup.sh)";
  setenv("WINELOADERNOEXEC", "1", 1);
  const std::vector<std::string> environment =
      wineEnvironment({"DISPLAY"}, {"WINEDEBUG=+timestamp", "KAVU_MARK=1"});
  unsetenv("WINELOADERNOEXEC");
  auto count = [&](const std::string& prefix) {
    return std::count_if(environment.begin(), environment.end(),
                         [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
  };
  const struct {
    std::string entry;
    long times;
  } cases[] = {
      {"WINEPREFIX=" + winePrefix().string(), 1},
      {"WINEPREFIX=", 1},
      {"WINEDLLOVERRIDES=mscoree,mshtml=", 1},
      {"WINEARCH=win", 1},
      {"WINEDEBUG=+timestamp", 1},  // the caller's, not the script's -all
      {"WINEDEBUG=", 1},
      {"KAVU_MARK=1", 1},
      {"WINELOADERNOEXEC=", 0},
      {"DISPLAY=", 0},
  };
  for (const auto& wanted : cases) EXPECT_EQ(count(wanted.entry), wanted.times) << wanted.entry;
  EXPECT_TRUE(std::filesystem::exists(winePrefix() / "dosdevices"));
}

}  // namespace
}  // namespace kavu::winetest
