#include "civ_reader.h"

namespace kavu::probe {
namespace {

// To, from and command at the least.
constexpr std::size_t kShortestContent = 3;
constexpr std::size_t kPreambleLength = 2;

}  // namespace

void CivReader::push(std::span<const std::uint8_t> bytes, std::vector<CivFrame>& frames) {
  for (std::uint8_t byte : bytes) pushOne(byte, frames);
}

void CivReader::reset() {
  discardFrame();
  sawOnePreamble_ = false;
}

void CivReader::discardFrame() {
  noise_ += frame_.size();
  frame_.clear();
}

void CivReader::pushOne(std::uint8_t byte, std::vector<CivFrame>& frames) {
  if (frame_.empty()) {
    if (byte != kPreamble) {
      if (sawOnePreamble_) ++noise_;  // a lone FE is no preamble
      sawOnePreamble_ = false;
      ++noise_;
      return;
    }
    if (!sawOnePreamble_) {
      sawOnePreamble_ = true;
      return;
    }
    sawOnePreamble_ = false;
    frame_ = {kPreamble, kPreamble};
    return;
  }
  if (byte == kPreamble) {
    if (frame_.size() == kPreambleLength) return;  // more preamble
    // Cut off: this FE may begin the next frame's preamble.
    discardFrame();
    sawOnePreamble_ = true;
    return;
  }
  frame_.push_back(byte);
  if (byte == kCollision) {
    discardFrame();
    return;
  }
  if (byte == kEndOfMessage) {
    const std::size_t content = frame_.size() - kPreambleLength - 1;
    if (content < kShortestContent) {
      discardFrame();
      return;
    }
    CivFrame frame;
    frame.to = frame_[kPreambleLength];
    frame.from = frame_[kPreambleLength + 1];
    frame.body.assign(frame_.begin() + kPreambleLength + 2, frame_.end() - 1);
    frames.push_back(std::move(frame));
    frame_.clear();
    return;
  }
  if (frame_.size() >= kMaxFrameBytes) discardFrame();
}

std::vector<std::uint8_t> requestFrame(std::uint8_t to, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> frame;
  frame.reserve(body.size() + 5);
  for (std::uint8_t byte : {kPreamble, kPreamble, to, kController}) frame.push_back(byte);
  for (std::uint8_t byte : body) frame.push_back(byte);
  frame.push_back(kEndOfMessage);
  return frame;
}

}  // namespace kavu::probe
