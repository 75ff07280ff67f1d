#pragma once
// Finds CI-V frames in what a port gives back, across as many reads as the bytes come in. A frame
// is FE FE (more FE are more preamble), to, from, command, data..., FD; bytes outside frames, a
// frame cut off by a new preamble, one with the collision code FC, and one too long to be CI-V
// are counted as noise, since they are what a wrong baud rate or a device that is no radio gives.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavu::probe {

inline constexpr std::uint8_t kPreamble = 0xFE;
inline constexpr std::uint8_t kEndOfMessage = 0xFD;
inline constexpr std::uint8_t kCollision = 0xFC;
inline constexpr std::uint8_t kOk = 0xFB;
inline constexpr std::uint8_t kNg = 0xFA;
inline constexpr std::uint8_t kController = 0xE0;
inline constexpr std::uint8_t kReadIdCommand = 0x19;
inline constexpr std::uint8_t kReadIdSubCommand = 0x00;
inline constexpr std::uint8_t kTransmitCommand = 0x1C;
inline constexpr std::uint8_t kTransmitStateSubCommand = 0x00;

// Longer than any CI-V frame (memory contents are the longest, some 40 bytes).
inline constexpr std::size_t kMaxFrameBytes = 64;

struct CivFrame {
  std::uint8_t to = 0;
  std::uint8_t from = 0;
  std::vector<std::uint8_t> body;  // command, sub-command and data: everything before FD

  friend bool operator==(const CivFrame&, const CivFrame&) = default;
};

class CivReader {
 public:
  // Takes the next bytes; complete frames are appended to `frames`.
  void push(std::span<const std::uint8_t> bytes, std::vector<CivFrame>& frames);
  // Bytes that belonged to no complete frame so far.
  [[nodiscard]] std::size_t noiseBytes() const { return noise_; }
  // Forgets a begun frame (after a request has been answered or given up).
  void reset();

 private:
  void pushOne(std::uint8_t byte, std::vector<CivFrame>& frames);
  void discardFrame();

  std::vector<std::uint8_t> frame_;  // preamble included
  bool sawOnePreamble_ = false;
  std::size_t noise_ = 0;
};

// FE FE <to> E0 <body...> FD.
[[nodiscard]] std::vector<std::uint8_t> requestFrame(std::uint8_t to,
                                                     std::span<const std::uint8_t> body);

}  // namespace kavu::probe
