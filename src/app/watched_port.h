#pragma once
// The serial port as the rest of the program uses it, watched on the way through: whether the port
// works (open, and its last write went out) and why not, the last transmit command tried, and how
// the radio answered it, in time or not at all. Every operation is handed on unchanged, its result
// too. A transmit command is known by the wish the serial link hands over with it, never read back
// out of the bytes; the received bytes are only looked at before they are returned. The window's
// icon and the status that other programs can ask for are made from what is watched here.

#include <cstdint>
#include <functional>

#include "serial/line_settings.h"
#include "serial/serial_port.h"
#include "transmit/command_port.h"
#include "transmit/radio_answer.h"

namespace kavu {

// Wakes the watch once a radio's answer is due: WatchedPort::answerDue() after the time given.
// On Windows a timer of the main window; tests fire it themselves.
class AnswerTimer {
 public:
  virtual ~AnswerTimer() = default;
  // A start replaces the one before.
  virtual void start(std::uint32_t milliseconds) = 0;
  virtual void stop() = 0;
};

enum class FrameKind : std::uint8_t { None, Receive, Transmit };

// The last transmit command handed to the port, whether it went out or not.
struct LastFrame {
  FrameKind kind = FrameKind::None;
  bool written = false;
  std::uint8_t radio = 0;  // its destination address

  friend bool operator==(const LastFrame&, const LastFrame&) = default;
};

// Told of every transmit command handed to the port and of the answer to the one awaited.
class FrameObserver {
 public:
  // `answerAwaited`: the frame went to a radio's own address and its answer is now awaited.
  virtual void frameTried(const LastFrame& frame, bool answerAwaited) = 0;
  // The awaited answer came (OK or NG), or none can come any more (Missing: its time is up, or
  // the port closed, changed or lost its device first).
  virtual void frameAnswered(RadioAnswer answer) = 0;

 protected:
  ~FrameObserver() = default;
};

class WatchedPort final : public CommandPort {
 public:
  explicit WatchedPort(SerialPort& port) : port_(port) {}

  // Open, and no write has failed since it was opened or since the last write that went out.
  bool working() const { return working_; }
  // Why the port does not work: the failure of the last open or write (a write refused because
  // the port is closed tells why the open before it failed); NotOpen for a port that was closed or
  // never opened; None while it works.
  PortError problem() const { return working_ ? PortError::None : problem_; }
  // The radio's answer to the last transmit command: None until it answers, and again after a
  // command with the other transmit state or to another radio (it has had no answer yet), a
  // reopen, a new port number or radio address. Missing once a command to a radio's own address has
  // had neither OK nor NG within answerDueWithinMs, until the next answer or the next command.
  RadioAnswer lastAnswer() const { return lastAnswer_; }
  // A command to a radio's own address is out and its answer not yet in, nor overdue. Broadcast
  // commands (address 0) are answered by no radio, so nothing is awaited after them.
  bool answerAwaited() const { return awaited_; }
  LastFrame lastFrame() const { return lastFrame_; }
  // Transmit commands handed to the port so far, written or not; tells a caller whether its
  // request led to one.
  std::uint32_t framesTried() const { return framesTried_; }
  // How long an answer may take at the line settings in effect.
  std::uint32_t answerDueMs() const { return answerDueWithinMs(line_); }

  // Where the watch is woken when an answer is due; without one, no answer is ever found missing.
  void useAnswerTimer(AnswerTimer* timer);
  // The time given to the last command's answer is up.
  void answerDue();

  // Called whenever working() or lastAnswer() changes.
  std::function<void()> onStatusChange;
  // Called when the radio answers the last transmit command written (OK or NG), with that command,
  // and when an answer awaited can no longer come (Missing: its time is up, or the port closed,
  // changed or lost its device first).
  std::function<void(const LastFrame& command, RadioAnswer answer)> onAnswer;

  // Where each transmit command and its answer are told; none when null.
  void observeFrames(FrameObserver* observer) { frames_ = observer; }

  // An answer belongs to the radio it came from: a new radio address forgets it (and any answer
  // still awaited), as a new port number does.
  void radioAddressChanged();
  // The port's reader found the device gone (the cable pulled): not working, DeviceGone, at once
  // rather than at the next write.
  void deviceGone();

  bool setCommPort(std::int16_t number) override;
  std::optional<std::int16_t> commPort() override { return port_.commPort(); }
  bool setSettings(std::string_view settings) override;
  std::optional<LineSettings> settings() override { return port_.settings(); }
  std::optional<bool> portOpen() override { return port_.portOpen(); }
  bool setPortOpen(bool open) override;
  // Bytes that are no transmit command: only whether they went out is watched.
  bool output(std::span<const std::uint8_t> bytes) override;
  bool outputCommand(const TransmitWish& wish, const CivFrame& frame) override;
  std::optional<std::vector<std::uint8_t>> input() override;
  std::optional<std::int16_t> commEvent() override { return port_.commEvent(); }
  void setOnComm(std::function<void()> handler) override { port_.setOnComm(std::move(handler)); }
  PortError lastError() const override { return port_.lastError(); }

 private:
  // A write's outcome: working once it went out, else why not; `answer` stands after it.
  void noteWrite(bool written, RadioAnswer answer);
  [[nodiscard]] RadioAnswer noteTransmitCommand(const TransmitWish& wish);
  void awaitAnswer(bool awaited);
  // Stops waiting for an answer that can no longer come.
  void abandonAnswer();
  void forgetAnswer();
  void update(bool working, RadioAnswer answer);

  SerialPort& port_;
  AnswerTimer* timer_ = nullptr;
  FrameObserver* frames_ = nullptr;
  bool working_ = false;
  PortError problem_ = PortError::NotOpen;
  PortError openProblem_ = PortError::None;  // why the last open failed, until one succeeds
  RadioAnswer lastAnswer_ = RadioAnswer::None;
  bool awaited_ = false;
  LastFrame lastFrame_;
  std::uint32_t framesTried_ = 0;
  LineSettings line_;                 // a new port's settings until others are accepted
  std::optional<bool> lastTransmit_;  // the state of the last transmit command written
  std::uint8_t lastRadio_ = 0;        // and its radio
  LastFrame answeredFrame_;           // the command the recogniser awaits the answer to
  RadioAnswerRecogniser recogniser_;
};

}  // namespace kavu
