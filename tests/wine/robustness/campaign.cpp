// The campaign's own steps: talking to the probe, starting and stopping kavu, host requests
// and what they must leave on the line and the indicator; and the whole campaign in order.

#include "wine/robustness/campaign.h"

namespace kavu::winetest::robustness {

std::string Campaign::ask(const std::string& line, std::chrono::milliseconds within) {
  std::optional<std::string> answer = session_->tryAsk(line, within);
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
  desktop_ = session_->newDesktop("kavu-robust");
  ++desktops_;
  WineSession::Launch how;
  how.desktop = desktop_;
  // One log a run: a later run of the same scenario must not overwrite the log of one that failed.
  how.log = options_.workDir / ("kavu-" + name + "-" + std::to_string(desktops_) + ".log");
  const std::string started = session_->launch(how);
  ++figures_.kavuRuns;
  if (started != "ok") {
    throw std::runtime_error("kavu's window did not come up (" + name + "): " + started);
  }
  const pid_t explorer = session_->kavu()->pid();
  eventually([&] { return (kavuPid_ = linuxProcessOf(explorer)).has_value(); }, 10s);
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
  const bool explorerRuns = linuxProcessOf(session_->kavu()->pid(), "explorer.exe").has_value();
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
  kill(-session_->kavu()->pid(), SIGKILL);
  [[maybe_unused]] auto status = session_->kavu()->waitForExit(5s);
  session_->endKavu();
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
  if (auto why = whyKavuCannotRun()) {
    std::cout << "skipped: " << *why << std::endl;
    return kSkipped;
  }
  if (!XvfbDisplay::available()) {
    std::cout << "skipped: Xvfb is not installed (scripts/setup.sh)" << std::endl;
    return kSkipped;
  }
  fs::create_directories(options_.workDir);
  if (!prepareWinePrefix()) throw std::runtime_error("no Wine prefix");
  wineServer_ = std::make_unique<CampaignWineServer>();
  display_ = std::make_unique<XvfbDisplay>();
  session_ = std::make_unique<WineSession>(*display_, options_.workDir / "probe.log");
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
  if (session_->kavu()) stopKavu("end");
  (void)ask("reg-clear");
  printFigures();
  for (const std::string& note : notes_) std::cout << "note: " << note << "\n";
  for (const std::string& failure : findings_.failures())
    std::cout << "FAILED: " << failure << "\n";
  return findings_.failures().empty() ? 0 : 1;
}

}  // namespace kavu::winetest::robustness
