// The robustness campaign: kavu.exe under Wine, end to end against the simulated radio.
//
//   kavu_robustness_campaign [--short] [--seed N] [--messages N] [--burst N] [--flood BYTES]
//                            [--work-dir DIR] [--only SCENARIO]...
//
// kavu runs in Wine desktops of its own on a private X display, with tools/sim-radio (for the
// flood, a PtyRadio) behind its COM port, and probe.exe plays the host. Scenarios:
//
//   forged      messages that only the system should send, and forged control notifications
//   storm       random messages: random identifiers and arguments, the host's own identifier
//               with random arguments among them
//   bursts      N sent, then N posted transmit requests
//   registry    odd stored radio addresses between requests, the store deleted under kavu's feet
//   stuck line  the radio stops reading and the line fills up; then it reads again
//   unplug      the line goes away and comes back before the next request, and during one
//               (the request while it is away is refused, the one after it is back carried out)
//   start-up    odd stored values (empty, 64 KiB long, wrong value types, non-ASCII) at start
//   missing     the COM port leads nowhere
//   busy        another program holds the COM port
//   flood       the radio sends 1 MiB
//
// Invariants, checked in every mode: kavu keeps running and answering and can be found by its
// caption; every request the window took has its frame on the line, in order, and no other frame
// arrives; the indicator shows the state of the last frame written, never one whose frame was
// refused; the store holds what the campaign stored, changed only by the writes kavu is meant to
// make. The figures (requests handled, frames lost, the longest answer to a host request, the
// working-set growth during the flood, crashes) are printed as a table; --short runs smaller
// numbers and asserts nothing about time. Exit status: 0 when every invariant held, 1 when one
// did not, 77 when Wine, Xvfb or the Windows build is missing. --only runs the scenarios named
// (forged, storm, bursts, registry, stuck, unplug, start-up, missing, busy, flood) and leaves out
// the rest; the main run's kavu starts in any case.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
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
#include "wine/xvfb_display.h"

namespace kavu::winetest {
namespace {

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

std::string hex(unsigned long long value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// "name=value" fields of a storm answer.
std::string fieldValue(const std::string& line, const std::string& name) {
  for (const std::string& field : fieldsOf(line)) {
    if (field.rfind(name + "=", 0) == 0) return field.substr(name.size() + 1);
  }
  return {};
}

long long numberOr(const std::string& text, long long fallback) {
  try {
    return text.empty() ? fallback : std::stoll(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

// A line of the campaign's log, with the seconds since it started.
void say(const std::string& text) {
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
// (see above) as soon as its PTY line is read, before kavu can open it.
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
std::optional<pid_t> linuxProcessOf(pid_t group, const std::string& program = "kavu.exe") {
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

long long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return numberOr(fieldsOf(line).at(1), -1);
  }
  return -1;
}

bool processRuns(pid_t pid) {
  return kill(pid, 0) == 0;
}

// Ended but not yet collected: it still answers kill(pid, 0).
bool processIsZombie(pid_t pid) {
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
std::vector<StoredValue> oddKinds(const std::string& number) {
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
  std::unique_ptr<WineProcess> probe_;
  std::unique_ptr<PtyRadio> lease_;  // the COM port sim-radio sits behind
  fs::path link_;
  std::unique_ptr<WineProcess> kavu_;
  std::optional<pid_t> kavuPid_;
  int desktops_ = 0;
  std::string desktop_;  // the Wine desktop kavu runs in

  // What the line and the indicator should show: the frames due since the radio started, in
  // order, and whether the last one written was a transmit frame.
  std::vector<ExpectedFrame> due_;
  bool red_ = false;
  bool owed_ = false;  // a receive request was refused while red: kavu sends it by itself
  bool portOpen_ = true;
  bool lineStuck_ = false;
};

std::string Campaign::ask(const std::string& line, std::chrono::milliseconds within) {
  std::optional<std::string> answer = probe_->ask(line, within);
  if (!answer) throw std::runtime_error("the probe did not answer \"" + line.substr(0, 60) + "\"");
  return *answer;
}

void Campaign::store(const StoredValue& value) {
  const std::string answer = ask("reg-set-as " + value.section + " " + value.key + " " +
                                 value.type + " " + std::to_string(value.count) + " " + value.text);
  if (answer != "ok") throw std::runtime_error("cannot store " + value.key + ": " + answer);
}

void Campaign::storeBaseline(int comPort) {
  if (ask("reg-clear") != "ok") throw std::runtime_error("cannot clear the store");
  store("Icom", "code", std::to_string(kRadioAddress));
  store("Com", "ComPort", std::to_string(comPort));
  store("Com", "Settings", "9600,n,8,1");
  store("Win", "Min", "0");
  store("Win", "Top", "0");
}

// A desktop of its own for each run: the prefix's default desktop may have been made without a
// display.
void Campaign::startKavu(const std::string& name) {
  kavu_.reset();  // one that hung, so that it lets go of the port first
  desktop_ = "kavu-robust-" + std::to_string(getpid()) + "-" + std::to_string(++desktops_);
  const std::string& desktop = desktop_;
  WineProcess::Options options;
  options.display = display_->name();
  // One log a run: a later run of the same scenario must not overwrite the log of one that failed.
  options.log = options_.workDir / ("kavu-" + name + "-" + std::to_string(desktops_) + ".log");
  kavu_ = std::make_unique<WineProcess>(
      "explorer",
      std::vector<std::string>{"/desktop=" + desktop + ",1024x768",
                               windowsPath(windowsBuildDir() / "kavu.exe")},
      options);
  ++figures_.kavuRuns;
  if (ask("desktop " + desktop + " 30000") != "ok" || ask("wait-window 30000") != "ok") {
    throw std::runtime_error("kavu's window did not come up (" + name + ")");
  }
  eventually([&] { return (kavuPid_ = linuxProcessOf(kavu_->pid())).has_value(); }, 10s);
  red_ = false;
  owed_ = false;
  portOpen_ = true;
}

// A window that has gone may have gone with its program (kavu ended or crashed) or with the Wine
// desktop it was shown on: Wine closes a desktop by itself once it believes only its own
// process is left on it, and every window on it goes. The finding says which.
std::string Campaign::whyGone(const std::string& alive) {
  if (alive != "gone") return "";
  const bool kavuRuns = processRuns(kavuProcess()) && !processIsZombie(kavuProcess());
  const bool desktopOpens = ask("desktop " + desktop_ + " 0") == "ok";
  const bool explorerRuns = linuxProcessOf(kavu_->pid(), "explorer.exe").has_value();
  return std::string("; kavu.exe ") + (kavuRuns ? "still runs" : "has ended") + ", its desktop " +
         (desktopOpens ? "is still there" : "has been closed") + ", the desktop's explorer " +
         (explorerRuns ? "still runs" : "has ended");
}

pid_t Campaign::kavuProcess() {
  return kavuPid_.value_or(-1);
}

// Whether kavu still answers (a kavu that ended or hung counts as a crash, and the caller starts
// a new one) and can be found by its caption.
bool Campaign::kavuAnswers(const std::string& scenario) {
  const std::string alive = ask("alive 3000");
  findings_.check(alive == "ok",
                  scenario + ": kavu's window answers (" + alive + whyGone(alive) + ")");
  if (alive != "ok") {
    ++figures_.crashes;
    return false;
  }
  const std::string found = ask("found");
  findings_.check(found == "ok", scenario + ": kavu's window is found by its caption (" +
                                     found.substr(0, 40) + ")");
  return true;
}

// The exit request ends kavu; a keyed transmitter is released first, which is one more frame.
void Campaign::stopKavu(const std::string& scenario) {
  if (ask("alive 3000") == "ok") {
    if (red_ && portOpen_) due_.push_back({false, due_.empty() ? kRadioAddress : due_.back().to});
    (void)ask("send 1 0");
    findings_.check(eventually([&] { return !processRuns(kavuProcess()); }, 15s),
                    scenario + ": kavu ends on the exit request");
  }
  // The Wine desktop kavu ran in stays up a while after the program has gone; it is ended.
  kill(-kavu_->pid(), SIGKILL);
  [[maybe_unused]] auto status = kavu_->waitForExit(5s);
  kavu_.reset();
  kavuPid_.reset();
}

// One sent host request; `expectAccepted` says whether the port should take its frame. Gives
// the microseconds the window took to answer.
long long Campaign::request(bool transmit, bool expectAccepted, std::uint8_t to,
                            const std::string& scenario) {
  const std::vector<std::string> answer =
      fieldsOf(ask(std::string("send-timed 0 ") + (transmit ? "1" : "0")));
  findings_.check(answer.size() == 3 && answer[0] == "ok",
                  scenario + ": the window answers the request");
  const long long microseconds = answer.size() == 3 ? numberOr(answer[2], 0) : 0;
  noteRequestTime(microseconds);
  ++figures_.hostRequests;
  if (transmit || expectAccepted) {
    owed_ = false;
  } else if (red_) {
    owed_ = true;
  }
  if (expectAccepted) {
    due_.push_back({transmit, to});
    red_ = transmit;
  }
  expectIndicator(scenario);
  return microseconds;
}

// A receive request that the port refused while the radio was keyed is owed: kavu writes it by
// itself, about once a second, once the line takes frames again, and the indicator turns green.
void Campaign::owedReceiveArrives(SimRadio& radio, const std::string& scenario) {
  if (!owed_) return;
  owed_ = false;
  due_.push_back({false, due_.empty() ? kRadioAddress : due_.back().to});
  red_ = false;
  eventually([&] { return radio.frames().size() >= due_.size(); }, 10s);
  expectIndicator(scenario + ": the owed receive frame");
}

// The colour settles on the expected one (the indicator repaints after the request has been
// answered) and no other comes soon after, as it would after a refused request taken for done.
void Campaign::expectIndicator(const std::string& scenario) {
  const std::string wanted = std::string("ok ") + (red_ ? kRed : kGreen);
  std::string seen;
  const bool settled = eventually([&] { return (seen = ask("indicator")) == wanted; }, 3s);
  const bool stayed =
      settled && !eventually([&] { return (seen = ask("indicator")) != wanted; }, 150ms);
  findings_.check(stayed, scenario + ": the indicator shows " + (red_ ? "red" : "green") +
                              " (the screen has " + seen + ")");
}

void Campaign::takeRequests(const std::string& states, std::uint8_t to) {
  if (states == "-") return;
  for (char state : states) due_.push_back({state == '1', to});
  if (!states.empty()) red_ = states.back() == '1';
}

// Every due frame has come, in order, and nothing else.
void Campaign::checkFrames(SimRadio& radio, const std::string& scenario, bool last) {
  const std::size_t due = due_.size();
  eventually([&] { return radio.frames().size() >= due; },
             std::chrono::milliseconds(5000 + static_cast<long long>(due) / 2));
  // A frame that should not come would come right behind the due ones.
  eventually([&] { return radio.frames().size() > due; }, 200ms);
  const std::vector<RadioFrame>& got = radio.frames();
  std::size_t same = 0;
  while (same < due && same < got.size() && got[same].transmit == due_[same].transmit &&
         got[same].to == due_[same].to) {
    ++same;
  }
  const long long lost =
      static_cast<long long>(due) - static_cast<long long>(std::min(due, got.size()));
  const long long extra = got.size() > due ? static_cast<long long>(got.size() - due) : 0;
  std::ostringstream what;
  what << scenario << ": " << due << " frames due, " << got.size() << " arrived, the first " << same
       << " as due";
  findings_.check(same == due && got.size() == due, what.str());
  if (last) {
    figures_.framesDue += static_cast<long long>(due);
    figures_.framesLost += lost;
    figures_.framesUnexpected += extra;
  }
  findings_.check(radio.broken() == 0 && radio.other() == 0,
                  scenario + ": the radio saw no broken or unknown frames");
}

// After kavu has crashed, which of the last requests it carried out is unknown: the frames that
// arrived are taken as due from here on, and the new kavu starts green.
void Campaign::resynchronise(SimRadio& radio) {
  std::size_t arrived = radio.frames().size();
  while (eventually([&] { return radio.frames().size() != arrived; }, 500ms)) {
    arrived = radio.frames().size();
  }
  due_.clear();
  for (const RadioFrame& frame : radio.frames()) due_.push_back({frame.transmit, frame.to});
  red_ = false;
  owed_ = false;
}

// ---- The main run: one kavu, one radio ----------------------------------------------------------

void Campaign::mainRun() {
  say("main run: sim-radio on COM" + std::to_string(lease_->comPort()));
  storeBaseline(lease_->comPort());
  SimRadio radio(link_, options_.workDir / "radio-main.log", 1500ms);
  due_.clear();
  startKavu("main");
  const std::string stored = digest();

  if (options_.runs("forged")) forged(radio);
  if (options_.runs("storm")) storm(radio);
  if (options_.runs("bursts")) bursts(radio);
  findings_.check(digest() == stored, "storm and bursts: the store is as it was");
  if (options_.runs("registry")) registryBetweenRequests(radio);
  if (options_.runs("stuck")) stuckLine(radio);
  if (options_.runs("unplug")) unplugged(radio);
  stopKavu("main run");
  checkFrames(radio, "main run", true);
}

// Messages that only the system sends, with the arguments a forger would give them, and control
// notifications that do not come from the control they name.
void Campaign::forged(SimRadio& radio) {
  say("forged messages");
  const std::string stored = digest();
  struct Forgery {
    std::string how;
    unsigned id;
    unsigned long long wParam;
    unsigned long long lParam;
    std::string label;
  };
  const std::vector<Forgery> forgeries = {
      {"send", kWmDestroy, 0, 0, "WM_DESTROY sent"},
      {"post", kWmDestroy, 0, 0, "WM_DESTROY posted"},
      {"send", kWmNcDestroy, 0, 0, "WM_NCDESTROY sent"},
      {"post", kWmNcDestroy, 0, 0, "WM_NCDESTROY posted"},
      {"send", kWmDpiChanged, 0x00C000C0, 0x10, "WM_DPICHANGED with a bad rectangle"},
      {"post", kWmTimer, 1, 0x7FF012345670, "WM_TIMER with a bad timer procedure"},
      {"send", kWmSetRedraw, 0, 0, "WM_SETREDRAW off"},
      {"send", kWmCommand, kCheck1 | (kBnClicked << 16), 0x1234, "a click on Run minimized"},
      {"send", kWmCommand, kLabel3 | (kStnClicked << 16), 0x1234, "a click on the indicator"},
      {"send", kWmCommand, kCombo1 | (kCbnSelChange << 16), 0x1234, "a new COM port"},
      {"send", kWmCommand, kText1 | (kEnKillFocus << 16), 0x1234, "the settings field left"},
  };
  for (const Forgery& forgery : forgeries) {
    const std::string scenario = "forged " + forgery.label;
    (void)ask("raw " + forgery.how + " " + std::to_string(forgery.id) + " " + hex(forgery.wParam) +
              " " + hex(forgery.lParam));
    if (!kavuAnswers(scenario)) {
      startKavu("after-" + std::to_string(desktops_));
      resynchronise(radio);
      continue;
    }
    // The host's requests still key and unkey the radio, the indicator follows, and nothing
    // else happened: no other frame, no stored setting changed.
    request(!red_, true, kRadioAddress, scenario);
    request(!red_, true, kRadioAddress, scenario);
    checkFrames(radio, scenario);
    findings_.check(digest() == stored, scenario + ": the store is as it was");
  }
  (void)ask("settext forged caption");
  (void)kavuAnswers("forged WM_SETTEXT");
}

void Campaign::storm(SimRadio& radio) {
  say("storm: " + std::to_string(options_.messages) + " random messages");
  constexpr long long kChunk = 10'000;
  for (long long done = 0; done < options_.messages; done += kChunk) {
    const long long count = std::min(kChunk, options_.messages - done);
    const std::string answer = ask("storm " + std::to_string(count) + " " +
                                       std::to_string(options_.seed * 1000 + done / kChunk),
                                   10min);
    if (answer.rfind("ok ", 0) != 0) throw std::runtime_error("storm: " + answer);
    figures_.randomMessages +=
        numberOr(fieldValue(answer, "sent"), 0) + numberOr(fieldValue(answer, "posted"), 0);
    figures_.hostRequests += numberOr(fieldValue(answer, "requests"), 0);
    figures_.longestMessageUs =
        std::max(figures_.longestMessageUs, numberOr(fieldValue(answer, "maxus"), 0));
    noteRequestTime(numberOr(fieldValue(answer, "maxrequestus"), 0));
    say("  " + answer.substr(0, answer.find(" states=")));
    const std::string timedOut = fieldValue(answer, "timedout");
    findings_.check(timedOut == "0", "storm: every sent message was answered (" + timedOut +
                                         " timed out, see the probe's log)");
    takeRequests(fieldValue(answer, "states"), kRadioAddress);
    const std::string stopped = fieldValue(answer, "stopped");
    findings_.check(stopped == "-1", "storm: kavu went on to the end of the storm (it stopped at " +
                                         stopped + ", the probe's log names the last messages)");
    if (!kavuAnswers("storm")) {
      startKavu("after-storm-" + std::to_string(desktops_));
      resynchronise(radio);
    }
  }
  expectIndicator("storm");
  checkFrames(radio, "storm");
}

void Campaign::bursts(SimRadio& radio) {
  for (const std::string how : {"send", "post"}) {
    say("burst: " + std::to_string(options_.burst) + " " + how);
    const std::vector<std::string> answer =
        fieldsOf(ask("burst " + how + " " + std::to_string(options_.burst) + " " +
                         std::to_string(options_.seed + (how == "post" ? 2 : 1)),
                     10min));
    if (answer.size() != 4 || answer[0] != "ok") throw std::runtime_error("burst failed");
    findings_.check(numberOr(answer[1], 0) == options_.burst,
                    "burst " + how + ": the window took every request (" + answer[1] + ")");
    figures_.hostRequests += numberOr(answer[1], 0);
    if (how == "send") noteRequestTime(numberOr(answer[2], 0));
    takeRequests(answer[3], kRadioAddress);
    checkFrames(radio, "burst " + how);
    (void)kavuAnswers("burst " + how);
    expectIndicator("burst " + how);
  }
}

// The radio address the store holds when a request comes; nullopt: kavu cannot read it, sends
// nothing and leaves the indicator.
struct AddressCase {
  StoredValue value;
  std::optional<std::uint8_t> address;
};

void Campaign::registryBetweenRequests(SimRadio& radio) {
  say("registry between requests");
  const auto code = [](std::string type, std::size_t count, std::string text) {
    return StoredValue{"Icom", "Code", std::move(type), count, std::move(text), ""};
  };
  const std::vector<AddressCase> cases = {
      {code("sz", 0, ""), std::nullopt},
      {code("sz", 65536, "9"), std::nullopt},
      {code("sz", 65536, " "), std::nullopt},  // blanks only
      {code("dword", 0, "\x04"), std::nullopt},
      {code("qword", 0, "\x04"), std::nullopt},
      {code("binary", 0, "4"), std::nullopt},
      {code("multi", 0, "4"), std::nullopt},
      {code("expand", 0, "4"), std::nullopt},
      {code("none", 0, ""), std::nullopt},
      {code("sz", 0, "\xEF\xBC\x94"), std::nullopt},  // fullwidth 4
      {code("sz", 0, "4\xC2\xA0"), std::nullopt},     // 4 and a no-break space
      {code("sz", 0, "256"), std::nullopt},
      {code("sz", 0, "-1"), std::nullopt},
      {code("sz", 0, "40000"), std::nullopt},
      {code("sz", 0, " 4 "), kRadioAddress},
      {code("sz", 0, "0x04"), kRadioAddress},
      {code("sz", 0, "3.5"), kRadioAddress},
      {code("sz", 0, "\xC3\x9C"), std::nullopt},  // a letter outside ASCII
  };
  for (const AddressCase& c : cases) {
    store(c.value);
    const std::string scenario = "stored address " + c.value.type + " \"" +
                                 c.value.text.substr(0, 8) + "\"" +
                                 (c.value.count ? " x" + std::to_string(c.value.count) : "");
    // A receive request while keyed reaches the keyed radio whatever the store holds.
    const std::uint8_t keyed = due_.empty() ? kRadioAddress : due_.back().to;
    request(!red_, c.address.has_value() || red_, c.address.value_or(keyed), scenario);
    (void)kavuAnswers(scenario);
  }
  // The store deleted under kavu's feet: the default address, 0; then a new store. A receive goes
  // to the keyed radio whatever the store says; a transmit to the address it gives.
  const auto to = [&](std::uint8_t stored) {
    return red_ && !due_.empty() ? due_.back().to : stored;
  };
  (void)ask("reg-clear");
  request(!red_, true, to(kUniversalAddress), "store deleted");
  storeBaseline(lease_->comPort());
  request(!red_, true, to(kRadioAddress), "store made again");
  const std::string stored = digest();
  request(!red_, true, to(kRadioAddress), "requests write nothing");
  findings_.check(digest() == stored, "registry between requests: kavu wrote nothing");
  checkFrames(radio, "registry between requests");
}

// The radio stops reading: its line fills up until it takes nothing more. The campaign fills it
// itself, through the terminal's other end, so that the line is full before kavu's next request:
// with kavu's own frames that would take some 1,800 requests (a pseudo-terminal holds about
// 14 KiB), and the one that found the last few bytes of room would go out in part, a broken frame
// that the radio throws away. What the campaign wrote reaches the radio as noise once it reads.
void Campaign::stuckLine(SimRadio& radio) {
  say("stuck line");
  radio.freeze();
  const int line = open(radio.device().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line < 0) throw std::runtime_error("cannot open " + radio.device());
  const std::vector<std::uint8_t> zeros(4096, 0);
  long long filled = 0;
  // Full when a round finds no room, twice in a row: the kernel moves bytes on between buffers.
  int quiet = 0;
  while (quiet < 2) {
    long long round = 0;
    for (std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
      for (;;) {
        const ssize_t n = write(line, zeros.data(), size);
        if (n <= 0) break;
        round += n;
      }
    }
    filled += round;
    quiet = round == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(50ms);
  }
  close(line);
  say("  the line holds " + std::to_string(filled) + " bytes");

  const int requests = options_.shortMode ? 3 : 10;
  for (int i = 0; i < requests; ++i) {
    lineStuck_ = true;
    request(!red_, false, kRadioAddress, "stuck line");
    lineStuck_ = false;
    (void)kavuAnswers("stuck line");
  }
  radio.thaw();
  owedReceiveArrives(radio, "line moving again");
  // Once the radio reads again, the next request goes out, and none of the refused ones does.
  eventually([&] { return radio.frames().size() >= due_.size(); }, 10s);
  request(!red_, true, kRadioAddress, "line moving again");
  request(!red_, true, kRadioAddress, "line moving again");
  checkFrames(radio, "stuck line");
}

void Campaign::unplugged(SimRadio& radio) {
  say("unplugged and replugged");
  // Back before the next request: the write finds the old handle dead and opens the port again.
  int downs = radio.lineDowns();
  int ups = radio.lineUps();
  radio.unplug();
  eventually([&] { return radio.lineDowns() > downs && radio.lineUps() > ups; }, 10s);
  request(!red_, true, kRadioAddress, "replugged before the request");
  request(!red_, true, kRadioAddress, "replugged before the request");
  (void)kavuAnswers("replugged before the request");
  checkFrames(radio, "replugged before the request");

  // A request while the line is away is refused; the port stays open without its device, and the
  // first request once the line is back finds the device again and is carried out.
  downs = radio.lineDowns();
  ups = radio.lineUps();
  radio.unplug();
  eventually([&] { return radio.lineDowns() > downs; }, 10s);
  request(!red_, false, kRadioAddress, "request while unplugged");
  (void)kavuAnswers("request while unplugged");
  eventually([&] { return radio.lineUps() > ups; }, 10s);
  owedReceiveArrives(radio, "line back");
  request(!red_, true, kRadioAddress, "request after the replug");
  (void)kavuAnswers("request after the replug");
  checkFrames(radio, "request after the replug");
}

// ---- Start-up with odd stored values ------------------------------------------------------------

void Campaign::oddValuesAtStartUp() {
  say("odd values at start-up");
  const std::vector<StoredValue> codes = oddKinds("4");
  const std::vector<StoredValue> settings = oddKinds("9600,n,8,1");
  const std::vector<StoredValue> boxes = oddKinds("0");
  const std::vector<StoredValue> ports = oddKinds(std::to_string(lease_->comPort()));
  const auto as = [](StoredValue value, const std::string& section, const std::string& key) {
    value.section = section;
    value.key = key;
    return value;
  };
  // Every entry but the port odd, one kind a run; in the short mode one run mixes the kinds.
  std::vector<std::pair<std::string, std::vector<StoredValue>>> runs;
  if (options_.shortMode) {
    runs.push_back({"mixed",
                    {as(codes[2], "Icom", "code"), as(settings[1], "Com", "Settings"),
                     as(boxes[6], "Win", "Min"), as(boxes[0], "Win", "Top")}});
  } else {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      runs.push_back({codes[i].label,
                      {as(codes[i], "Icom", "code"), as(settings[i], "Com", "Settings"),
                       as(boxes[i], "Win", "Min"), as(boxes[i], "Win", "Top")}});
    }
  }
  for (const auto& [name, values] : runs) oddValueRun(name, values, true);
  // The port odd: kavu cannot know where the radio is, and says nothing.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (options_.shortMode && i != 3) continue;
    oddValueRun("port " + ports[i].label, {as(ports[i], "Com", "ComPort")}, false);
  }
}

// Start-up rewrites the radio address, with 0 when the stored one cannot be read, and writes
// nothing else (the odd boxes are not rewritten: only a value read as not 0 is).
void Campaign::oddValueRun(const std::string& name, const std::vector<StoredValue>& values,
                           bool portReadable) {
  const std::string scenario = "start-up with " + name;
  say("  " + scenario);
  storeBaseline(lease_->comPort());
  bool addressOdd = false;
  for (const StoredValue& value : values) {
    store(value);
    addressOdd = addressOdd || value.key == "code";
  }
  store("Icom", "code", addressOdd ? "0" : std::to_string(kRadioAddress));
  const std::string expected = digest();
  for (const StoredValue& value : values) {
    if (value.key == "code") store(value);
  }

  SimRadio radio(link_, options_.workDir / "radio-startup.log", 1500ms);
  due_.clear();
  startKavu("startup");
  const std::uint8_t to = addressOdd ? kUniversalAddress : kRadioAddress;
  if (kavuAnswers(scenario)) {
    expectIndicator(scenario);
    request(true, portReadable, to, scenario);
    request(false, portReadable, to, scenario);
    request(true, portReadable, to, scenario);
    portOpen_ = portReadable;
  }
  stopKavu(scenario);
  checkFrames(radio, scenario, true);
  findings_.check(digest() == expected, scenario + ": only the radio address was rewritten");
}

// ---- The port missing or busy -------------------------------------------------------------------

void Campaign::missingPort() {
  say("missing port");
  storeBaseline(lease_->comPort());
  due_.clear();
  startKavu("missing");
  if (kavuAnswers("missing port")) {
    request(true, false, kRadioAddress, "missing port");
    // The device appears: a failed open is not retried, the port stays closed.
    SimRadio radio(link_, options_.workDir / "radio-missing.log", 1500ms);
    request(true, false, kRadioAddress, "missing port, device there now");
    portOpen_ = false;
    stopKavu("missing port");
    checkFrames(radio, "missing port", true);
  } else {
    stopKavu("missing port");
  }
}

// Another program holds the port. Wine lets a second program open a serial port that one has
// open already, so the campaign holds the terminal exclusively (TIOCEXCL) from the Linux side:
// an open by a process without CAP_SYS_ADMIN then fails, and main() has dropped that capability
// for everything the campaign starts, the wineserver (which opens devices for Wine programs)
// included. A wineserver that was running before the campaign may still have it; the scenario
// cannot be made then, and says so.
void Campaign::busyPort() {
  say("busy port");
  storeBaseline(lease_->comPort());
  SimRadio radio(link_, options_.workDir / "radio-busy.log", 1500ms);
  due_.clear();
  const int held = open(radio.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (held < 0 || ioctl(held, TIOCEXCL) != 0) throw std::runtime_error("cannot hold the line");
  const std::string tried = ask("hold-port " + std::to_string(lease_->comPort()));
  if (tried == "ok") {
    (void)ask("release-port");
    notes_.push_back("busy port: not made, the prefix's wineserver opens even exclusive terminals");
  } else {
    notes_.push_back("busy port: Wine reports error " + tried.substr(tried.find(' ') + 1) +
                     " to a program that opens it");
    startKavu("busy");
    if (kavuAnswers("busy port")) {
      request(true, false, kRadioAddress, "busy port");
      request(false, false, kRadioAddress, "busy port");
      portOpen_ = false;
    }
    stopKavu("busy port");
  }
  ioctl(held, TIOCNXCL);
  close(held);
  checkFrames(radio, "busy port", true);
}

// ---- The flood ----------------------------------------------------------------------------------

void Campaign::flood() {
  say("flood: " + std::to_string(options_.flood) + " bytes from the radio");
  PtyRadio radio;
  storeBaseline(radio.comPort());
  startKavu("flood");
  const Bytes transmit = {0xFE, 0xFE, kRadioAddress, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
  const Bytes receive = {0xFE, 0xFE, kRadioAddress, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
  long long lost = 0;
  const auto keyAndUnkey = [&] {
    for (bool state : {true, false}) {
      const std::vector<std::string> answer =
          fieldsOf(ask(state ? "send-timed 0 1" : "send-timed 0 0"));
      if (answer.size() == 3) noteRequestTime(numberOr(answer[2], 0));
      ++figures_.hostRequests;
      if (radio.read(8, 5s) != (state ? transmit : receive)) ++lost;
    }
  };
  for (int i = 0; i < 20; ++i) keyAndUnkey();  // warm: what the first requests allocate is no leak
  const pid_t pid = kavuProcess();
  const long long before = residentKiB(pid);
  long long highest = before;
  std::mt19937 random(static_cast<unsigned>(options_.seed));
  Bytes chunk(4096);
  std::size_t sent = 0;
  while (sent < options_.flood) {
    for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random());
    const std::size_t size = std::min(chunk.size(), options_.flood - sent);
    radio.write(std::span<const std::uint8_t>(chunk.data(), size));
    sent += size;
    if (sent % (64 * 1024) == 0) keyAndUnkey();
    highest = std::max(highest, residentKiB(pid));
  }
  eventually([&] { return radio.unreadByProgram() == 0; }, 20s);
  keyAndUnkey();
  highest = std::max(highest, residentKiB(pid));
  figures_.floodBytes = static_cast<long long>(sent);
  figures_.baseKiB = before;
  figures_.floodGrowthKiB = highest - before;
  figures_.framesLost += lost;
  say("  working set " + std::to_string(before) + " KiB before, at most " +
      std::to_string(highest) + " KiB during");
  findings_.check(lost == 0,
                  "flood: every request's frame arrived (" + std::to_string(lost) + " did not)");
  findings_.check(radio.unreadByProgram() == 0, "flood: kavu read everything the radio sent");
  (void)kavuAnswers("flood");
  red_ = false;
  stopKavu("flood");
}

// ---- The whole campaign -------------------------------------------------------------------------

void Campaign::printFigures() const {
  const auto ms = [](long long us) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << static_cast<double>(us) / 1000.0 << " ms";
    return out.str();
  };
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"random messages", std::to_string(figures_.randomMessages)},
      {"host requests handled", std::to_string(figures_.hostRequests)},
      {"frames due", std::to_string(figures_.framesDue)},
      {"frames lost (goal 0)", std::to_string(figures_.framesLost)},
      {"frames not due", std::to_string(figures_.framesUnexpected)},
      {"longest answer to a host request (goal < 500 ms)", ms(figures_.longestRequestUs)},
      {"  with the line moving", ms(figures_.movingRequestUs)},
      {"  with the line stuck", ms(figures_.stuckRequestUs)},
      {"longest answer to a random message", ms(figures_.longestMessageUs)},
      {"flood from the radio", std::to_string(figures_.floodBytes) + " bytes"},
      {"working-set growth during the flood (goal < 1024 KiB)",
       std::to_string(figures_.floodGrowthKiB) + " KiB (from " + std::to_string(figures_.baseKiB) +
           " KiB)"},
      {"crashes and hangs (goal 0)", std::to_string(figures_.crashes)},
      {"kavu runs", std::to_string(figures_.kavuRuns)},
      {"invariants broken", std::to_string(findings_.failures().size())},
  };
  std::cout << "\n| Figure | Value |\n|---|---|\n";
  for (const auto& [name, value] : rows) std::cout << "| " << name << " | " << value << " |\n";
  std::cout << std::flush;
}

int Campaign::run() {
  for (const char* program : {"kavu.exe", "probe.exe"}) {
    if (auto why = whyWineCannotRun(windowsBuildDir() / program)) {
      std::cout << "skipped: " << *why << std::endl;
      return kSkipped;
    }
  }
  if (!XvfbDisplay::available()) {
    std::cout << "skipped: Xvfb is not installed (scripts/setup.sh)" << std::endl;
    return kSkipped;
  }
  fs::create_directories(options_.workDir);
  if (!prepareWinePrefix()) throw std::runtime_error("no Wine prefix");
  wineServer_ = std::make_unique<CampaignWineServer>();
  display_ = std::make_unique<XvfbDisplay>();
  WineProcess::Options probeOptions;
  probeOptions.display = display_->name();
  probeOptions.log = options_.workDir / "probe.log";
  probe_ = std::make_unique<WineProcess>(windowsBuildDir() / "probe.exe",
                                         std::vector<std::string>{}, probeOptions);
  lease_ = std::make_unique<PtyRadio>();
  lease_->unplug();  // sim-radio takes its place behind the COM port
  link_ = winePrefix() / "kavu-ports" / ("com" + std::to_string(lease_->comPort()));

  try {
    mainRun();
    if (options_.runs("start-up")) oddValuesAtStartUp();
    if (options_.runs("missing")) missingPort();
    if (options_.runs("busy")) busyPort();
    if (options_.runs("flood")) flood();
  } catch (const std::exception& error) {
    findings_.check(false, std::string("the campaign could not go on: ") + error.what());
  }
  if (kavu_) stopKavu("end");
  (void)ask("reg-clear");
  printFigures();
  for (const std::string& note : notes_) std::cout << "note: " << note << "\n";
  for (const std::string& failure : findings_.failures())
    std::cout << "FAILED: " << failure << "\n";
  return findings_.failures().empty() ? 0 : 1;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  options.workDir = fs::temp_directory_path() / ("kavu-robustness-" + std::to_string(getpid()));
  bool countsGiven[3] = {false, false, false};
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> text;
    if (name == "--short") {
      options.shortMode = true;
    } else if (name == "--seed" && (text = value())) {
      options.seed = std::stoull(*text);
    } else if (name == "--messages" && (text = value())) {
      options.messages = std::stoll(*text);
      countsGiven[0] = true;
    } else if (name == "--burst" && (text = value())) {
      options.burst = std::stoll(*text);
      countsGiven[1] = true;
    } else if (name == "--flood" && (text = value())) {
      options.flood = std::stoull(*text);
      countsGiven[2] = true;
    } else if (name == "--work-dir" && (text = value())) {
      options.workDir = *text;
    } else if (name == "--only" && (text = value())) {
      options.only.push_back(*text);
    } else {
      std::cerr << "usage: kavu_robustness_campaign [--short] [--seed N] [--messages N] "
                   "[--burst N] [--flood BYTES] [--work-dir DIR] [--only SCENARIO]...\n";
      return std::nullopt;
    }
  }
  if (options.shortMode) {
    if (!countsGiven[0]) options.messages = 3'000;
    if (!countsGiven[1]) options.burst = 300;
    if (!countsGiven[2]) options.flood = 256 * 1024;
  }
  return options;
}

}  // namespace
}  // namespace kavu::winetest

int main(int argc, char** argv) {
  std::optional<kavu::winetest::Options> options = kavu::winetest::parseOptions(argc, argv);
  if (!options) return 2;
  // For the busy port (see busyPort): nothing started from here may open an exclusive terminal.
  // Without the right to drop it (not root), the programs never had the capability.
  prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0);
  try {
    return kavu::winetest::Campaign(*options).run();
  } catch (const std::exception& error) {
    std::cerr << "kavu_robustness_campaign: " << error.what() << "\n";
    return 1;
  }
}
