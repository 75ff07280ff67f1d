// Runs of their own: start-up with odd stored values, the port missing or busy, and the flood
// from the radio.

#include "wine/robustness/campaign.h"

namespace kavu::winetest::robustness {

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

}  // namespace kavu::winetest::robustness
