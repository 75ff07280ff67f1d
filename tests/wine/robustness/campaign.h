#pragma once
// The robustness campaign's parts: its options and findings, the simulated radio and the prefix's
// Wine server it runs against, and the campaign itself, whose scenarios are in the files beside
// this one (main.cpp tells what each does).

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wine/eventually.h"
#include "wine/process.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/wine_session.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest::robustness {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSkipped = 77;
constexpr std::uint8_t kRadioAddress = 0x04;
constexpr std::uint8_t kUniversalAddress = 0x00;
constexpr const char* kGreen = "#00FF00";
constexpr const char* kRed = "#FF0000";

// Identifiers of kavu's controls and messages, as the window has them.
using product::kCheck1;
using product::kCombo1;
using product::kLabel3;
using product::kText1;
constexpr unsigned kBnClicked = 0;
constexpr unsigned kStnClicked = 0;
constexpr unsigned kCbnSelChange = 1;
constexpr unsigned kEnKillFocus = 0x200;
constexpr unsigned kWmDestroy = 0x0002;
constexpr unsigned kWmSetRedraw = 0x000B;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmNcDestroy = 0x0082;
constexpr unsigned kWmDpiChanged = 0x02E0;
constexpr unsigned kWmTimer = 0x0113;

struct Options {
  bool shortMode = false;
  unsigned long long seed = 1;
  long long messages = 100'000;
  long long burst = 10'000;
  std::size_t flood = 1 << 20;
  fs::path workDir;
  std::vector<std::string> only;  // scenarios to run; all when empty

  [[nodiscard]] bool runs(const std::string& scenario) const {
    return only.empty() || std::find(only.begin(), only.end(), scenario) != only.end();
  }
};

inline std::string hex(unsigned long long value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

inline std::vector<std::string> fieldsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// "name=value" fields of a storm answer.
inline std::string fieldValue(const std::string& line, const std::string& name) {
  for (const std::string& field : fieldsOf(line)) {
    if (field.rfind(name + "=", 0) == 0) return field.substr(name.size() + 1);
  }
  return {};
}

inline long long numberOr(const std::string& text, long long fallback) {
  try {
    return text.empty() ? fallback : std::stoll(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

// A line of the campaign's log, with the seconds since it started.
inline void say(const std::string& text) {
  static const auto start = Clock::now();
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 100;
  std::cout << "[" << std::setw(5) << tenths / 10 << "." << tenths % 10 << " s] " << text
            << std::endl;
}

// ---- What the campaign found --------------------------------------------------------------------

struct Figures {
  long long randomMessages = 0;
  long long hostRequests =
      0;  // host requests the window took: answered when sent, queued when posted
  long long framesDue = 0;
  long long framesLost = 0;        // due, never arrived
  long long framesUnexpected = 0;  // arrived, not due (or out of order)
  long long longestRequestUs = 0;  // the longest wait for the window's answer to a host request
  long long longestMessageUs = 0;  // the same for any message of the storm
  long long stuckRequestUs = 0;    // the longest answer while the line was stuck
  long long movingRequestUs = 0;   // and while it was not
  long long floodBytes = 0;
  long long floodGrowthKiB = 0;
  long long baseKiB = 0;
  long long crashes = 0;  // kavu ended or stopped answering without being asked to
  long long kavuRuns = 0;
};

class Findings {
 public:
  void check(bool held, const std::string& what) {
    if (held) return;
    failures_.push_back(what);
    std::cout << "  FAILED: " << what << std::endl;
  }
  [[nodiscard]] const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::vector<std::string> failures_;
};

// ---- The simulated radio ------------------------------------------------------------------------

struct RadioFrame {
  bool transmit = false;
  std::uint8_t to = 0;
};

struct ExpectedFrame {
  bool transmit = false;
  std::uint8_t to = 0;
};

// sim-radio behind the COM port, echoing and answering like a radio on a CI-V bus. What arrived
// is read back from its log, one line a frame. Each new line is held as a controlling terminal
// (see CampaignWineServer) as soon as its PTY line is read, before kavu can open it.
class SimRadio {
 public:
  SimRadio(const fs::path& link, const fs::path& log, std::chrono::milliseconds away) : log_(log) {
    std::error_code ignored;
    fs::remove(log_, ignored);
    const int errors =
        open((log_.string() + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = spawn({{KAVU_SIM_RADIO, "--link", link.string(), "--echo", "--answer", "--quiet",
                   "--log", log_.string(), "--away", std::to_string(away.count())},
                  environmentWith({}, {}),
                  {-1, -1, errors},
                  true});
    if (errors >= 0) close(errors);
    if (!eventually([&] { return update(), lineUps_ > 0; }, 10s)) {
      throw std::runtime_error("sim-radio did not bring its line up");
    }
  }
  ~SimRadio() {
    thaw();
    endProcess(pid_, true, SIGTERM, 5s);
    endProcess(holder_, false, SIGKILL, 5s);
  }
  SimRadio(const SimRadio&) = delete;
  SimRadio& operator=(const SimRadio&) = delete;

  // Takes the line away; it comes back after the time given at the start.
  void unplug() { kill(pid_, SIGUSR1); }
  // The radio stops reading (and answering) / goes on.
  void freeze() { kill(pid_, SIGSTOP); }
  void thaw() { kill(pid_, SIGCONT); }

  const std::vector<RadioFrame>& frames() {
    update();
    return frames_;
  }
  int lineUps() { return update(), lineUps_; }
  int lineDowns() { return update(), lineDowns_; }
  long long broken() { return update(), broken_; }
  long long other() { return update(), other_; }
  const std::string& device() { return update(), device_; }

 private:
  void update() {
    std::ifstream in(log_);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      offset_ = in.tellg();
      take(line);
    }
  }

  void take(const std::string& line) {
    std::string kind = line.substr(0, 7);
    kind.erase(kind.find_last_not_of(' ') + 1);
    if (kind == "TX ON" || kind == "TX OFF") {
      RadioFrame frame;
      frame.transmit = kind == "TX ON";
      frame.to = static_cast<std::uint8_t>(std::stoul(line.substr(11, 2), nullptr, 16));
      frames_.push_back(frame);
    } else if (kind == "PTY") {
      ++lineUps_;
      device_ = fieldsOf(line).at(1);
      endProcess(holder_, false, SIGKILL, 5s);
      holder_ = holdAsControllingTerminal(device_);
    } else if (kind == "GONE") {
      ++lineDowns_;
    } else if (kind == "BROKEN") {
      ++broken_;
    } else if (kind != "NOISE" && kind != "EXIT" && kind != "FLOOD") {
      ++other_;
      std::cout << "  radio: " << line << std::endl;
    }
  }

  fs::path log_;
  pid_t pid_ = -1;
  pid_t holder_ = -1;
  std::streamoff offset_ = 0;
  std::vector<RadioFrame> frames_;
  int lineUps_ = 0;
  int lineDowns_ = 0;
  long long broken_ = 0;
  long long other_ = 0;
  std::string device_;
};

// ---- The prefix's Wine server ------------------------------------------------------------------

// The prefix's wineserver for the whole campaign, started here in the foreground. A server that
// starts itself leads a session of its own, and a pseudo-terminal it opens for kavu becomes its
// controlling terminal unless a holder has taken it first. sim-radio makes a new terminal at each
// replug, and kavu can open it before the campaign has read the PTY line and started the holder
// (under load it does); when that line went away, the server got SIGHUP, and Wine's handler for it
// (a dump of every object) ended the server, leaving kavu and the probe waiting for ever. A server
// that leads no session never gets a controlling terminal.
class CampaignWineServer {
 public:
  CampaignWineServer() {
    const std::vector<std::string> environment = wineEnvironment({"DISPLAY"});
    // One that is still running (the prefix's set-up, an earlier run) is let end first.
    (void)runToEnd({"wineserver", "-w"}, environment, 60s);
    pid_ = spawn({{"wineserver", "-f", "-p"}, environment, {-1, -1, -1}, true});
    if (!eventually([&] { return serves(); }, 20s)) {
      endProcess(pid_, false, SIGKILL, 5s);
      throw std::runtime_error("the campaign's wineserver did not come up");
    }
  }
  // Wine's own services (services.exe, winedevice.exe, explorer.exe ...) outlive a server that is
  // only terminated, some hundred megabytes a run: the server is asked to end every process of the
  // prefix first, and terminated only if it does not go by itself.
  ~CampaignWineServer() {
    (void)runToEnd({"wineserver", "-k"}, wineEnvironment({"DISPLAY"}), 20s);
    endProcess(pid_, false, SIGTERM, 10s);
  }
  CampaignWineServer(const CampaignWineServer&) = delete;
  CampaignWineServer& operator=(const CampaignWineServer&) = delete;

 private:
  // The server works in a directory named after the prefix's device and inode numbers.
  [[nodiscard]] bool serves() const {
    struct stat prefix {};
    if (stat(winePrefix().c_str(), &prefix) != 0) return false;
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx",
                  static_cast<unsigned long long>(prefix.st_dev),
                  static_cast<unsigned long long>(prefix.st_ino));
    std::error_code error;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", error);
    return !error && cwd.filename() == name;
  }

  pid_t pid_ = -1;
};

// ---- kavu.exe -----------------------------------------------------------------------------------

// The Linux process that runs kavu.exe (or another program) under Wine: the one of that name in
// the process group of the Wine desktop that started it.
inline std::optional<pid_t> linuxProcessOf(pid_t group, const std::string& program = "kavu.exe") {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (text.substr(open + 1, close - open - 1) != program) continue;
    const std::vector<std::string> rest = fieldsOf(text.substr(close + 1));
    // state, ppid, pgrp
    if (rest.size() > 2 && std::stol(rest[2]) == group) return std::stoi(name);
  }
  return std::nullopt;
}

inline long long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return numberOr(fieldsOf(line).at(1), -1);
  }
  return -1;
}

inline bool processRuns(pid_t pid) {
  return kill(pid, 0) == 0;
}

// Ended but not yet collected: it still answers kill(pid, 0).
inline bool processIsZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  const std::vector<std::string> rest =
      close == std::string::npos ? std::vector<std::string>{} : fieldsOf(text.substr(close + 1));
  return !rest.empty() && rest[0] == "Z";
}

// A value for reg-set-as: section, key, type (sz, expand, multi, dword, qword, binary, none), the
// length a text is repeated to (0: once) and the text.
struct StoredValue {
  std::string section;
  std::string key;
  std::string type = "sz";
  std::size_t count = 0;
  std::string text;
  std::string label;  // how the report names it
};

// The odd values of the start-up scenario, one kind a run. `number` is a plain number of that
// kind's form, so that the kind itself is what is odd, not the number.
inline std::vector<StoredValue> oddKinds(const std::string& number) {
  return {
      {"", "", "sz", 0, "", "empty"},
      {"", "", "sz", 65536, "x" + number, "64 KiB long"},
      {"", "", "dword", 0, "\x01", "REG_DWORD"},
      {"", "", "binary", 0, number, "REG_BINARY"},
      {"", "", "multi", 0, number, "REG_MULTI_SZ"},
      {"", "", "expand", 0, number, "REG_EXPAND_SZ"},
      {"", "", "sz", 0, "\xEF\xBC\x94\xC2\xA0\xD9\xA4",
       "non-ASCII"},  // fullwidth 4, nbsp, Arabic 4
  };
}

class Campaign {
 public:
  explicit Campaign(Options options) : options_(std::move(options)) {}

  int run();

 private:
  // Talking to the probe.
  std::string ask(const std::string& line, std::chrono::milliseconds within = 60s);
  void store(const StoredValue& value);
  void store(const std::string& section, const std::string& key, const std::string& text) {
    store({section, key, "sz", 0, text, ""});
  }
  void storeBaseline(int comPort);
  std::string digest() { return ask("reg-dump"); }

  // kavu.
  void startKavu(const std::string& name);
  void stopKavu(const std::string& scenario);
  [[nodiscard]] bool kavuAnswers(const std::string& scenario);
  [[nodiscard]] pid_t kavuProcess();
  [[nodiscard]] std::string whyGone(const std::string& alive);

  // Host requests.
  long long request(bool transmit, bool expectAccepted, std::uint8_t to,
                    const std::string& scenario);
  void expectIndicator(const std::string& scenario);
  void takeRequests(const std::string& states, std::uint8_t to);
  void owedReceiveArrives(SimRadio& radio, const std::string& scenario);
  // `last`: the radio's last check, whose numbers go into the figures.
  void checkFrames(SimRadio& radio, const std::string& scenario, bool last = false);
  void resynchronise(SimRadio& radio);
  void noteRequestTime(long long microseconds) {
    figures_.longestRequestUs = std::max(figures_.longestRequestUs, microseconds);
    long long& longest = lineStuck_ ? figures_.stuckRequestUs : figures_.movingRequestUs;
    longest = std::max(longest, microseconds);
  }

  // Scenarios.
  void mainRun();
  void forged(SimRadio& radio);
  void storm(SimRadio& radio);
  void bursts(SimRadio& radio);
  void registryBetweenRequests(SimRadio& radio);
  void stuckLine(SimRadio& radio);
  void unplugged(SimRadio& radio);
  void oddValuesAtStartUp();
  void oddValueRun(const std::string& name, const std::vector<StoredValue>& values,
                   bool portReadable);
  void missingPort();
  void busyPort();
  void flood();

  void printFigures() const;

  Options options_;
  Findings findings_;
  std::vector<std::string> notes_;  // what the reader of the figures should know
  Figures figures_;
  std::unique_ptr<CampaignWineServer> wineServer_;  // first made, last ended
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<WineSession> session_;  // the probe, and kavu in its desktops
  std::unique_ptr<PtyRadio> lease_;       // the COM port sim-radio sits behind
  fs::path link_;
  std::optional<pid_t> kavuPid_;
  int desktops_ = 0;     // kavu's starts
  std::string desktop_;  // the Wine desktop kavu runs in

  // What the line and the indicator should show: the frames due since the radio started, in
  // order, and whether the last one written was a transmit frame.
  std::vector<ExpectedFrame> due_;
  bool red_ = false;
  bool owed_ = false;  // a receive request was refused while red: kavu sends it by itself
  bool portOpen_ = true;
  bool lineStuck_ = false;
};

}  // namespace kavu::winetest::robustness
