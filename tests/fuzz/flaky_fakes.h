#pragma once
// A serial port and a settings store whose operations fail at random, the fuzz input deciding
// which call fails, and a journal of every operation tried, in order, with its outcome.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fakes/fake_serial_port.h"
#include "settings/conversions.h"
#include "settings/memory_store.h"

namespace kavu::fuzz {

// Decides, call by call, whether an operation fails: `rate` in 256ths (0 never fails). An input
// that has run out fails nothing more.
class FailureSource {
 public:
  explicit FailureSource(FuzzedDataProvider& input) : input_(input) {}
  void setRate(std::uint8_t rate) { rate_ = rate; }
  bool nextFails() {
    if (rate_ == 0) return false;
    const bool fails = input_.ConsumeIntegral<std::uint8_t>() >= 256 - rate_;
    if (fails) ++injected_;
    return fails;
  }
  // How many failures were made so far; an operation can also fail of itself (a missing port).
  int injected() const { return injected_; }

 private:
  FuzzedDataProvider& input_;
  unsigned rate_ = 0;
  int injected_ = 0;
};

struct JournalEntry {
  std::string what;  // "Open", "PortOpen?", "read com/settings", "write icom/code", ...
  bool ok = false;
  bool answer = false;  // what a successful "PortOpen?" said
};

using Journal = std::vector<JournalEntry>;

class FlakyPort : public test::FakeSerialPort {
 public:
  FlakyPort(FailureSource& failures, Journal& journal) : failures_(failures), journal_(journal) {}

  bool setCommPort(std::int16_t n) override {
    return attempt(Op::SetCommPort, "CommPort=", [&] { return FakeSerialPort::setCommPort(n); });
  }
  std::optional<std::int16_t> commPort() override {
    return attempt(Op::CommPort, "CommPort?", [&] { return FakeSerialPort::commPort(); });
  }
  bool setSettings(std::string_view text) override {
    return attempt(Op::SetSettings, "Settings=", [&] { return FakeSerialPort::setSettings(text); });
  }
  std::optional<bool> portOpen() override {
    auto answer = attempt(Op::PortOpen, "PortOpen?", [&] { return FakeSerialPort::portOpen(); });
    journal_.back().answer = answer.value_or(false);
    return answer;
  }
  bool setPortOpen(bool wanted) override {
    return attempt(wanted ? Op::Open : Op::Close, wanted ? "Open" : "Close",
                   [&] { return FakeSerialPort::setPortOpen(wanted); });
  }
  bool output(std::span<const std::uint8_t> bytes) override {
    return attempt(Op::Output, "Output", [&] { return FakeSerialPort::output(bytes); });
  }
  std::optional<std::vector<std::uint8_t>> input() override {
    return attempt(Op::Input, "Input", [&] { return FakeSerialPort::input(); });
  }
  std::optional<std::int16_t> commEvent() override {
    return attempt(Op::CommEvent, "CommEvent", [&] { return FakeSerialPort::commEvent(); });
  }

 private:
  template <typename Call>
  std::invoke_result_t<Call&> attempt(Op op, const char* what, Call&& call) {
    failing.clear();
    if (failures_.nextFails()) failing.push_back(op);
    auto result = call();
    journal_.push_back({what, static_cast<bool>(result)});
    return result;
  }

  FailureSource& failures_;
  Journal& journal_;
};

// The platform's store: a read that fails is Failed, a write that fails changes nothing.
class FlakyStore : public MemoryStore {
 public:
  FlakyStore(FailureSource& failures, Journal& journal) : failures_(failures), journal_(journal) {}

  StoredEntry lookup(std::string_view section, std::string_view key) override {
    const bool fails = failures_.nextFails();
    journal_.push_back({"read " + name(section, key), !fails});
    return fails ? StoredEntry::failed() : MemoryStore::lookup(section, key);
  }
  bool write(std::string_view section, std::string_view key, std::string_view value) override {
    const bool fails = failures_.nextFails();
    journal_.push_back({"write " + name(section, key), !fails});
    return !fails && MemoryStore::write(section, key, value);
  }

 private:
  static std::string name(std::string_view section, std::string_view key) {
    return asciiLower(section) + "/" + asciiLower(key);
  }

  FailureSource& failures_;
  Journal& journal_;
};

}  // namespace kavu::fuzz
