#include "driver/radio_end.h"

#include <random>
#include <span>
#include <stdexcept>

namespace kavu::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadLimit = 64 * 1024;
constexpr std::size_t kFloodChunk = 4096;
// How often the reader looks at the stop flag while the line is quiet.
constexpr auto kQuietLook = 20ms;
constexpr auto kSpeedLookInterval = 200us;

}  // namespace

Bytes transmitFrame(std::uint8_t radioAddress, bool transmit) {
  return {0xFE, 0xFE, radioAddress, 0xE0, 0x1C, 0x00, static_cast<std::uint8_t>(transmit), 0xFD};
}

RadioEnd::RadioEnd(winetest::PtyRadio& line, std::uint8_t address)
    : line_(line), address_(address), bus_(sim::BusOptions{address, true, true}) {
  thread_ = std::thread(&RadioEnd::serve, this);
}

RadioEnd::~RadioEnd() {
  setTalking(0);
  stop_ = true;
  thread_.join();
}

void RadioEnd::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(sendMutex_);
  line_.write(bytes);
}

void RadioEnd::setTalking(int bytesPerSecond) {
  if (talker_.joinable()) {
    stopTalking_ = true;
    talker_.join();
  }
  stopTalking_ = false;
  if (bytesPerSecond > 0) talker_ = std::thread(&RadioEnd::talk, this, bytesPerSecond);
}

namespace {

// Ten decimal digits, two to a byte, the lowest first: how CI-V gives a frequency in hertz.
Bytes frequencyDigits(std::uint64_t hertz) {
  Bytes digits;
  for (int i = 0; i < 5; ++i) {
    const auto low = static_cast<std::uint8_t>(hertz % 10);
    const auto high = static_cast<std::uint8_t>((hertz / 10) % 10);
    digits.push_back(static_cast<std::uint8_t>(high << 4 | low));
    hertz /= 100;
  }
  return digits;
}

constexpr std::uint8_t kTransceiveFrequency = 0x00;
constexpr std::uint8_t kTransceiveMode = 0x01;
constexpr std::uint8_t kModeUsb = 0x01;
constexpr std::uint8_t kFilter1 = 0x01;
constexpr int kFramesPerModeFrame = 40;
constexpr std::uint64_t kTuningStartHertz = 14'074'000;
constexpr std::uint64_t kTuningStepHertz = 10;

}  // namespace

void RadioEnd::talk(int bytesPerSecond) {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  std::uint64_t hertz = kTuningStartHertz;
  for (int n = 0; !stopTalking_; ++n) {
    Bytes frame{sim::kPreamble, sim::kPreamble, sim::kBroadcast, address_};
    if (n % kFramesPerModeFrame == kFramesPerModeFrame - 1) {
      frame.insert(frame.end(), {kTransceiveMode, kModeUsb, kFilter1});
    } else {
      hertz += kTuningStepHertz;
      frame.push_back(kTransceiveFrequency);
      const Bytes digits = frequencyDigits(hertz);
      frame.insert(frame.end(), digits.begin(), digits.end());
    }
    frame.push_back(sim::kEndOfMessage);
    std::this_thread::sleep_until(next);
    try {
      send(frame);
    } catch (const std::runtime_error&) {
      return;  // the program stopped reading; the frames' waits say so
    }
    ++framesTalked_;
    next += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frame.size()) / bytesPerSecond));
  }
}

void RadioEnd::serve() {
  while (!stop_) {
    const Bytes got = line_.readSome(kReadLimit, kQuietLook);
    if (got.empty()) continue;
    const Nanoseconds at = driverNow();
    const sim::BusOutput out = bus_.feed(got);
    if (answering_ && !out.send.empty()) {
      try {
        send(out.send);
      } catch (const std::runtime_error&) {
        // The program does not read its line: the next frames still count.
      }
    }
    if (out.frames.empty()) continue;
    {
      std::lock_guard lock(mutex_);
      for (const sim::Frame& frame : out.frames) arrivals_.push_back({at, frame.bytes});
    }
    arrived_.notify_all();
  }
}

std::size_t RadioEnd::frameCount() const {
  std::lock_guard lock(mutex_);
  return arrivals_.size();
}

std::optional<Arrival> RadioEnd::waitForFrame(std::size_t index, std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, within, [&] { return arrivals_.size() > index; })) {
    return std::nullopt;
  }
  return arrivals_[index];
}

std::optional<Arrival> RadioEnd::waitForFrameLike(std::size_t index, const Bytes& bytes,
                                                  std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  std::optional<Arrival> found;
  auto look = [&] {
    for (; index < arrivals_.size(); ++index) {
      if (arrivals_[index].bytes == bytes) {
        found = arrivals_[index];
        return true;
      }
    }
    return false;
  };
  arrived_.wait_for(lock, within, look);
  return found;
}

std::vector<Arrival> RadioEnd::framesFrom(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= arrivals_.size()) return {};
  return {arrivals_.begin() + static_cast<std::ptrdiff_t>(index), arrivals_.end()};
}

NoiseFlood::NoiseFlood(winetest::PtyRadio& line, std::size_t bytes, unsigned seed) {
  thread_ = std::thread([this, &line, bytes, seed] {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes chunk;
    try {
      for (std::size_t left = bytes; left > 0; left -= chunk.size()) {
        chunk.resize(std::min(left, kFloodChunk));
        for (std::uint8_t& b : chunk) b = static_cast<std::uint8_t>(byte(random));
        line.write(chunk);
      }
      sent_ = true;
    } catch (const std::runtime_error&) {
      failed_ = true;
    }
  });
}

NoiseFlood::~NoiseFlood() {
  thread_.join();
}

LineSpeedWatch::LineSpeedWatch(const winetest::PtyRadio& line)
    : line_(line), initial_(line.lineState().speed) {
  thread_ = std::thread([this] {
    try {
      while (!stop_) {
        if (line_.lineState().speed != initial_) {
          changedAt_ = driverNow();
          return;
        }
        std::this_thread::sleep_for(kSpeedLookInterval);
      }
    } catch (const std::runtime_error&) {
      // The line went away: the port was never seen open.
    }
  });
}

LineSpeedWatch::~LineSpeedWatch() {
  stop_ = true;
  thread_.join();
}

std::optional<Nanoseconds> LineSpeedWatch::changedAt(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (changedAt_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  if (changedAt_ == 0) return std::nullopt;
  return changedAt_.load();
}

}  // namespace kavu::bench
