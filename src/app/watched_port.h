#pragma once
// The serial port as the rest of the program uses it, watched on the way through: whether the port
// works (open, and its last write went out) and how the radio answered our last transmit command.
// Every operation is handed on unchanged, its result too; the received bytes are only looked at
// before they are returned. The window's icon is made from what is watched here.

#include <functional>

#include "serial/serial_port.h"
#include "transmit/radio_answer.h"

namespace kavu {

class WatchedPort : public SerialPort {
 public:
  explicit WatchedPort(SerialPort& port) : port_(port) {}

  // Open, and no write has failed since it was opened or since the last write that went out.
  bool working() const { return working_; }
  // The radio's answer to the last transmit command: None until it answers, and again after a
  // command with the other transmit state (a new state has had no answer yet) or a reopen.
  RadioAnswer lastAnswer() const { return lastAnswer_; }
  // Called whenever working() or lastAnswer() changes.
  std::function<void()> onStatusChange;

  bool setCommPort(std::int16_t number) override { return port_.setCommPort(number); }
  std::optional<std::int16_t> commPort() override { return port_.commPort(); }
  bool setSettings(std::string_view settings) override { return port_.setSettings(settings); }
  std::optional<bool> portOpen() override { return port_.portOpen(); }
  bool setPortOpen(bool open) override;
  bool output(std::span<const std::uint8_t> bytes) override;
  std::optional<std::vector<std::uint8_t>> input() override;
  std::optional<std::int16_t> commEvent() override { return port_.commEvent(); }
  void setOnComm(std::function<void()> handler) override { port_.setOnComm(std::move(handler)); }
  PortError lastError() const override { return port_.lastError(); }

 private:
  [[nodiscard]] RadioAnswer noteTransmitCommand(std::span<const std::uint8_t> frame);
  void update(bool working, RadioAnswer answer);

  SerialPort& port_;
  bool working_ = false;
  RadioAnswer lastAnswer_ = RadioAnswer::None;
  std::optional<std::uint8_t> lastState_;  // data byte of the last transmit command written
  RadioAnswerRecogniser recogniser_;
};

}  // namespace kavu
