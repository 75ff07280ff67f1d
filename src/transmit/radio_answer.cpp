#include "transmit/radio_answer.h"

#include "transmit/civ_frame.h"

namespace kavu {

namespace {

// Start bit, data bits, parity bit and stop bits, in half bits so that 1.5 stop bits count exactly.
std::uint32_t halfBitsPerCharacter(const LineSettings& line) {
  const std::uint32_t parity = line.parity == Parity::None ? 0 : 2;
  const std::uint32_t stop = line.stopBits == StopBits::One            ? 2
                             : line.stopBits == StopBits::OnePointFive ? 3
                                                                       : 4;
  return 2 + 2u * line.dataBits + parity + stop;
}

}  // namespace

std::uint32_t answerDueWithinMs(const LineSettings& line) {
  const std::uint64_t baud = line.baudRate > 0 ? line.baudRate : 1;
  const std::uint64_t halfBits =
      std::uint64_t{kBytesOnTheLineForAnAnswer} * halfBitsPerCharacter(line);
  const std::uint64_t lineMs = (halfBits * 1000 + 2 * baud - 1) / (2 * baud);  // rounded up
  return static_cast<std::uint32_t>(lineMs) + kRadioTurnaroundMs;
}

void RadioAnswerRecogniser::commandSent(std::uint8_t radio, std::uint8_t controller) {
  if (radio == kCivBroadcastAddress) {
    expected_.reset();
    return;
  }
  expected_ = Expected{radio, controller};
}

std::optional<RadioAnswer> RadioAnswerRecogniser::received(std::span<const std::uint8_t> bytes) {
  std::optional<RadioAnswer> answer;
  for (std::uint8_t byte : bytes) {
    switch (parse_) {
      case Parse::Idle:
        if (byte == kCivPreamble) parse_ = Parse::Preamble;
        break;
      case Parse::Preamble:
        parse_ = byte == kCivPreamble ? Parse::Body : Parse::Idle;
        body_.clear();
        break;
      case Parse::Body:
        if (byte == kCivPreamble) {
          // More preamble bytes before a frame are allowed; inside one they start a new frame.
          if (!body_.empty()) parse_ = Parse::Preamble;
        } else if (byte == kCivEndOfMessage) {
          parse_ = Parse::Idle;
          if (auto ended = frameEnded()) answer = ended;
        } else if (byte == kCivCollision || body_.size() == kLongestBody) {
          parse_ = Parse::Idle;
        } else {
          body_.push_back(byte);
        }
        break;
    }
  }
  return answer;
}

std::optional<RadioAnswer> RadioAnswerRecogniser::frameEnded() {
  if (!expected_ || body_.size() != 3) return std::nullopt;
  const std::uint8_t to = body_[0], from = body_[1], code = body_[2];
  if (to != expected_->controller || from != expected_->radio) return std::nullopt;
  if (code != kCivOk && code != kCivNg) return std::nullopt;
  expected_.reset();
  return code == kCivOk ? RadioAnswer::Accepted : RadioAnswer::Refused;
}

}  // namespace kavu
