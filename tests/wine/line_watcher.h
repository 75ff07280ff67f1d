#pragma once
// The radios at the far end of one pseudo-terminal line, as real ones hear it: every frame kavu
// writes is read as it comes, with the line speed it came at, and each CI-V address keeps the
// transmit state that its radio, which hears only frames at its own speed, would be in.
//
// The speed of the line is looked at before each short wait for bytes and again after it. A frame
// that comes while it changed may have been written at either speed: a radio at either hears it.
// So a frame written just before a change (the unkey before a new speed applies) or just after
// one (a reopen that sets the speed and writes at once) is heard however late this thread runs,
// and a frame written long after the change is heard at the new speed only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wine/pty_radio.h"

namespace kavu::winetest {

class LineWatcher {
 public:
  struct Frame {
    Bytes bytes;
    speed_t speedBefore;  // the line's speed just before the frame came
    speed_t speedAfter;   // and just after
  };

  LineWatcher(PtyRadio& radio, speed_t radiosSpeed)
      : radio_(radio), radiosSpeed_(radiosSpeed), thread_([this] { run(); }) {}
  ~LineWatcher() {
    stop_ = true;
    thread_.join();
  }
  LineWatcher(const LineWatcher&) = delete;
  LineWatcher& operator=(const LineWatcher&) = delete;

  // Every frame so far.
  [[nodiscard]] std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Whether the radio at `address` transmits; nullopt while it has heard no transmit command.
  [[nodiscard]] std::optional<bool> transmitting(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    auto found = keyed_.find(address);
    if (found == keyed_.end()) return std::nullopt;
    return found->second;
  }
  // "04:on 10:off": every radio's state, for failure messages.
  [[nodiscard]] std::string radios() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& [address, on] : keyed_) {
      constexpr char kDigits[] = "0123456789ABCDEF";
      if (!text.empty()) text += ' ';
      text += {kDigits[address >> 4], kDigits[address & 0xF]};
      text += on ? ":on" : ":off";
    }
    return text.empty() ? "none heard" : text;
  }

  void unplug() {
    std::lock_guard lock(lineMutex_);
    radio_.unplug();
    plugged_ = false;
  }
  void replug() {
    std::lock_guard lock(lineMutex_);
    radio_.replug();
    plugged_ = true;
  }
  // Bytes from the radio's end to kavu.
  void answer(const Bytes& bytes) {
    std::lock_guard lock(lineMutex_);
    radio_.write(bytes);
  }
  // The radio at `address` refuses the next `count` receive commands it hears: it answers NG at
  // once, as a radio on the bus does, and stays as it was.
  void refuseReceives(std::uint8_t address, int count) {
    std::lock_guard lock(mutex_);
    refusals_[address] = count;
  }

 private:
  void run() {
    bool known = false;  // whether `before` is this line's
    speed_t before = 0;
    while (!stop_) {
      std::unique_lock line(lineMutex_);
      if (!plugged_) {
        line.unlock();
        known = false;  // a new line comes with a speed of its own
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const speed_t start = radio_.lineState().speed;
      const Bytes bytes = radio_.readSome(64, std::chrono::milliseconds(1));
      const speed_t after = radio_.lineState().speed;
      line.unlock();
      if (!bytes.empty()) take(bytes, known ? before : start, after);
      before = after;
      known = true;
    }
  }

  void take(const Bytes& bytes, speed_t before, speed_t after) {
    std::vector<Bytes> replies;
    {
      std::lock_guard lock(mutex_);
      for (std::uint8_t byte : bytes) {
        pending_.push_back(byte);
        if (byte != 0xFD) continue;
        if (auto reply = hear(Frame{pending_, before, after})) replies.push_back(*reply);
        pending_.clear();
      }
    }
    for (const Bytes& reply : replies) answer(reply);
  }

  // FE FE <to> E0 1C 00 <state> FD. The radio's NG when it refuses the command.
  std::optional<Bytes> hear(const Frame& heard) {
    frames_.push_back(heard);
    const Bytes& frame = heard.bytes;
    const bool transmitCommand = frame.size() == 8 && frame[0] == 0xFE && frame[1] == 0xFE &&
                                 frame[3] == 0xE0 && frame[4] == 0x1C && frame[5] == 0x00;
    const bool atOurSpeed = heard.speedBefore == radiosSpeed_ || heard.speedAfter == radiosSpeed_;
    if (!transmitCommand || !atOurSpeed) return std::nullopt;
    if (int& refusals = refusals_[frame[2]]; frame[6] == 0 && refusals > 0) {
      --refusals;
      return Bytes{0xFE, 0xFE, 0xE0, frame[2], 0xFA, 0xFD};
    }
    keyed_[frame[2]] = frame[6] != 0;
    return std::nullopt;
  }

  PtyRadio& radio_;
  const speed_t radiosSpeed_;
  mutable std::mutex mutex_;
  std::mutex lineMutex_;
  bool plugged_ = true;  // under lineMutex_
  std::vector<Frame> frames_;
  std::map<std::uint8_t, bool> keyed_;
  std::map<std::uint8_t, int> refusals_;  // receive commands still to refuse, by address
  Bytes pending_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kavu::winetest
