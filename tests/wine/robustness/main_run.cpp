// The main run: one kavu, one radio, through forged and random messages, bursts, odd stored
// addresses, a stuck line and an unplugged one.

#include "wine/robustness/campaign.h"

namespace kavu::winetest::robustness {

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

}  // namespace kavu::winetest::robustness
