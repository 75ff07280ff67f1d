#pragma once
// A serial port in memory: records every frame written (and the wish handed over with each
// transmit command), lets a test make any operation fail.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/line_settings.h"
#include "serial/serial_port.h"
#include "transmit/command_port.h"

namespace kavu::test {

class FakeSerialPort : public CommandPort {
 public:
  enum class Op {
    SetCommPort,
    CommPort,
    SetSettings,
    Settings,
    PortOpen,
    Open,
    Close,
    Output,
    Input,
    CommEvent
  };

  // Operations that fail from now on.
  std::vector<Op> failing;
  // Port numbers that exist; opening any other fails.
  std::vector<std::int16_t> presentPorts{1, 2, 3, 4};

  std::int16_t number = 1;
  std::string settingsText = "9600,n,8,1";
  bool open = false;
  std::vector<std::vector<std::uint8_t>> writes;  // one entry per output call that succeeded
  std::vector<TransmitWish> commands;             // the wish of every transmit command handed over
  std::vector<std::string> log;                   // every operation tried, in order
  // Where every frame written goes as "COM<n> <settings> <hex bytes>", shared by the ports of a
  // test that stand for one serial line each.
  std::vector<std::string>* wire = nullptr;
  std::vector<std::uint8_t> received;
  std::int16_t event = 0;
  std::function<void()> onComm;

  bool fails(Op op) const {
    for (Op f : failing) {
      if (f == op) return true;
    }
    return false;
  }

  bool setCommPort(std::int16_t n) override {
    log.push_back("CommPort=" + std::to_string(n));
    if (fails(Op::SetCommPort) || n < 1) return fail(PortError::InvalidArgument);
    number = n;
    return true;
  }
  std::optional<std::int16_t> commPort() override {
    log.push_back("CommPort?");
    if (fails(Op::CommPort)) return std::nullopt;
    return number;
  }
  bool setSettings(std::string_view text) override {
    log.push_back("Settings=" + std::string(text));
    if (fails(Op::SetSettings) || !parseLineSettings(text)) return fail(PortError::InvalidArgument);
    settingsText = std::string(text);
    return true;
  }
  std::optional<LineSettings> settings() override {
    if (fails(Op::Settings)) return std::nullopt;
    return parseLineSettings(settingsText);
  }
  std::optional<bool> portOpen() override {
    log.push_back("PortOpen?");
    if (fails(Op::PortOpen)) return std::nullopt;
    return open;
  }
  bool setPortOpen(bool wanted) override {
    log.push_back(wanted ? "Open" : "Close");
    if (fails(wanted ? Op::Open : Op::Close)) return fail(PortError::Failed);
    if (wanted && !isPresent(number)) return fail(PortError::NotFound);
    open = wanted;
    return true;
  }
  bool output(std::span<const std::uint8_t> bytes) override {
    log.push_back("Output");
    if (fails(Op::Output)) return fail(PortError::Failed);
    if (!open) return fail(PortError::NotOpen);
    if (!isPresent(number)) return fail(PortError::DeviceGone);
    writes.emplace_back(bytes.begin(), bytes.end());
    if (wire) wire->push_back(wireEntry(bytes));
    return true;
  }
  bool outputCommand(const TransmitWish& wish, const CivFrame& frame) override {
    commands.push_back(wish);
    return output(frame);
  }
  std::optional<std::vector<std::uint8_t>> input() override {
    log.push_back("Input");
    if (fails(Op::Input)) return std::nullopt;
    return std::exchange(received, {});
  }
  std::optional<std::int16_t> commEvent() override {
    if (fails(Op::CommEvent)) return std::nullopt;
    return event;
  }
  void setOnComm(std::function<void()> handler) override { onComm = std::move(handler); }
  PortError lastError() const override { return error; }

  PortError error = PortError::None;

 private:
  bool fail(PortError why) {
    error = why;
    return false;
  }
  std::string wireEntry(std::span<const std::uint8_t> bytes) const {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string entry = "COM" + std::to_string(number) + " " + settingsText;
    for (std::uint8_t byte : bytes) {
      entry += ' ';
      entry += kDigits[byte >> 4];
      entry += kDigits[byte & 0xF];
    }
    return entry;
  }
  bool isPresent(std::int16_t n) const {
    for (auto p : presentPorts) {
      if (p == n) return true;
    }
    return false;
  }
};

}  // namespace kavu::test
