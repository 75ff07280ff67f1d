#include "civ_bus.h"

#include <algorithm>
#include <cstdio>

namespace kavu::sim {
namespace {

// Bytes before FD that a frame needs at the least: to, from, command.
constexpr std::size_t kAddressesAndCommand = 3;
constexpr std::size_t kKindWidth = 7;

std::string hexByte(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
  return text;
}

std::string padded(std::string kind) {
  if (kind.size() < kKindWidth) kind.resize(kKindWidth, ' ');
  return kind + ' ';
}

const char* reasonText(BrokenReason reason) {
  switch (reason) {
    case BrokenReason::CutOff:
      return "cut off by a new preamble";
    case BrokenReason::TooShort:
      return "too short";
    case BrokenReason::TooLong:
      return "too long";
    case BrokenReason::Jammed:
      return "jammed";
    case BrokenReason::LineLost:
      return "line lost";
  }
  return "";
}

bool isTransmitState(const Frame& frame) {
  const auto payload = frame.payload();
  return frame.command() == kTransmitCommand && !payload.empty() &&
         payload[0] == kTransmitStateSubCommand;
}

bool isReadId(const Frame& frame) {
  const auto payload = frame.payload();
  return frame.command() == kReadIdCommand && payload.size() == 1 &&
         payload[0] == kReadIdSubCommand;
}

enum class TransmitRequest { Off, On, Read, Bad };

TransmitRequest transmitRequest(const Frame& frame) {
  const auto payload = frame.payload();
  if (payload.size() == 1) return TransmitRequest::Read;
  if (payload.size() == 2 && payload[1] == 0x00) return TransmitRequest::Off;
  if (payload.size() == 2 && payload[1] == 0x01) return TransmitRequest::On;
  return TransmitRequest::Bad;
}

}  // namespace

std::span<const std::uint8_t> Frame::payload() const {
  const std::size_t first = preambleLength + kAddressesAndCommand;
  return std::span<const std::uint8_t>(bytes).subspan(first, bytes.size() - first - 1);
}

// ---- parser ----

bool CivParser::inPreamble() const {
  return std::all_of(frame_.begin(), frame_.end(), [](std::uint8_t b) { return b == kPreamble; });
}

void CivParser::push(std::uint8_t byte, std::vector<ParserEvent>& events) {
  switch (state_) {
    case State::Idle:
      if (byte == kPreamble) {
        frame_ = {byte};
        state_ = State::OnePreamble;
      } else {
        addNoise(byte, events);
      }
      return;
    case State::OnePreamble:
      if (byte == kPreamble) {
        // Only a whole preamble ends a run of noise: a lone FE belongs to the run.
        emitNoise(events);
        frame_.push_back(byte);
        state_ = State::InFrame;
      } else {
        // A single FE is no preamble: it and this byte are noise.
        state_ = State::Idle;
        frame_.clear();
        addNoise(kPreamble, events);
        addNoise(byte, events);
      }
      return;
    case State::InFrame:
      pushInFrame(byte, events);
      return;
  }
}

void CivParser::pushInFrame(std::uint8_t byte, std::vector<ParserEvent>& events) {
  if (byte == kPreamble) {
    if (inPreamble()) {
      frame_.push_back(byte);
      return;
    }
    emitBroken(BrokenReason::CutOff, events);
    frame_ = {byte};
    state_ = State::OnePreamble;
    return;
  }
  frame_.push_back(byte);
  if (byte == kJammer) {
    emitBroken(BrokenReason::Jammed, events);
    return;
  }
  if (byte == kEndOfMessage) {
    const auto preamble = static_cast<std::size_t>(
        std::find_if(frame_.begin(), frame_.end(), [](std::uint8_t b) { return b != kPreamble; }) -
        frame_.begin());
    if (frame_.size() < preamble + kAddressesAndCommand + 1) {
      emitBroken(BrokenReason::TooShort, events);
      return;
    }
    ParserEvent event;
    event.kind = ParserEvent::Kind::Frame;
    event.frame = Frame{std::move(frame_), preamble};
    events.push_back(std::move(event));
    frame_.clear();
    state_ = State::Idle;
    return;
  }
  if (frame_.size() >= kMaxFrameBytes) emitBroken(BrokenReason::TooLong, events);
}

void CivParser::addNoise(std::uint8_t byte, std::vector<ParserEvent>& events) {
  noise_.push_back(byte);
  if (noise_.size() >= kNoiseBytesPerLine) emitNoise(events);
}

void CivParser::emitNoise(std::vector<ParserEvent>& events) {
  if (noise_.empty()) return;
  ParserEvent event;
  event.kind = ParserEvent::Kind::Noise;
  event.bytes = std::move(noise_);
  events.push_back(std::move(event));
  noise_.clear();
}

void CivParser::emitBroken(BrokenReason reason, std::vector<ParserEvent>& events) {
  ParserEvent event;
  event.kind = ParserEvent::Kind::Broken;
  event.bytes = std::move(frame_);
  event.reason = reason;
  events.push_back(std::move(event));
  frame_.clear();
  state_ = State::Idle;
}

void CivParser::flush(std::vector<ParserEvent>& events) {
  emitNoise(events);
}

void CivParser::reset(std::vector<ParserEvent>& events) {
  emitNoise(events);
  if (!frame_.empty()) emitBroken(BrokenReason::LineLost, events);
  state_ = State::Idle;
}

// ---- printed forms ----

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += hexByte(byte);
  }
  return text;
}

std::string frameKind(const Frame& frame) {
  if (frame.command() == kOk) return "OK";
  if (frame.command() == kNg) return "NG";
  if (isReadId(frame)) return "ID READ";
  if (!isTransmitState(frame)) return "CMD " + hexByte(frame.command());
  switch (transmitRequest(frame)) {
    case TransmitRequest::Off:
      return "TX OFF";
    case TransmitRequest::On:
      return "TX ON";
    case TransmitRequest::Read:
      return "TX READ";
    case TransmitRequest::Bad:
      break;
  }
  return "TX BAD";
}

std::string frameLine(const Frame& frame, const std::string& note) {
  std::string line = padded(frameKind(frame)) + "to " + hexByte(frame.to()) + " from " +
                     hexByte(frame.from()) + "   " + hexBytes(frame.bytes);
  if (!note.empty()) line += "   " + note;
  return line;
}

std::string discardLine(const ParserEvent& event) {
  const bool noise = event.kind == ParserEvent::Kind::Noise;
  std::string line = padded(noise ? "NOISE" : "BROKEN") + std::to_string(event.bytes.size()) +
                     (event.bytes.size() == 1 ? " byte   " : " bytes   ") + hexBytes(event.bytes);
  if (!noise) line += std::string("   ") + reasonText(event.reason);
  return line;
}

// ---- bus behaviour ----

BusOutput CivBus::feed(std::span<const std::uint8_t> received) {
  BusOutput out;
  std::vector<ParserEvent> events;
  for (std::uint8_t byte : received) {
    // The echo of a byte is on the line before any answer to the frame that it ends.
    if (options_.echo) out.send.push_back(byte);
    parser_.push(byte, events);
    for (const ParserEvent& event : events) handle(event, out);
    events.clear();
  }
  return out;
}

BusOutput CivBus::flush() {
  BusOutput out;
  std::vector<ParserEvent> events;
  parser_.flush(events);
  for (const ParserEvent& event : events) handle(event, out);
  return out;
}

BusOutput CivBus::lineLost() {
  BusOutput out;
  std::vector<ParserEvent> events;
  parser_.reset(events);
  for (const ParserEvent& event : events) handle(event, out);
  return out;
}

bool CivBus::isForUs(const Frame& frame) const {
  return frame.to() == options_.address || frame.to() == kBroadcast;
}

bool CivBus::hearsTheLine() const {
  return options_.baud == 0 || lineSpeed_ == options_.baud;
}

void CivBus::handle(const ParserEvent& event, BusOutput& out) {
  if (event.kind != ParserEvent::Kind::Frame) {
    out.lines.push_back(discardLine(event));
    return;
  }
  const Frame& frame = event.frame;
  out.frames.push_back(frame);
  if (!hearsTheLine()) {
    out.lines.push_back(frameLine(frame, "not understood: line at " + std::to_string(lineSpeed_) +
                                             " baud, radio at " + std::to_string(options_.baud)));
    return;
  }
  if (!isForUs(frame)) {
    out.lines.push_back(frameLine(frame, "ignored, not for " + hexByte(options_.address)));
    return;
  }
  const Bytes reply = act(frame);
  if (!options_.answer || reply.empty()) {
    out.lines.push_back(frameLine(frame, ""));
    return;
  }
  out.send.insert(out.send.end(), {kPreamble, kPreamble, frame.from(), options_.address});
  out.send.insert(out.send.end(), reply.begin(), reply.end());
  out.send.push_back(kEndOfMessage);
  out.lines.push_back(frameLine(frame, "answered " + hexBytes(reply)));
}

Bytes CivBus::act(const Frame& frame) {
  // Acknowledgements are never answered: two radios would otherwise answer each other forever.
  if (frame.command() == kOk || frame.command() == kNg) return {};
  if (isReadId(frame)) return {kReadIdCommand, kReadIdSubCommand, options_.address};
  if (!isTransmitState(frame) || options_.withoutTransmitCommand) return {kNg};
  switch (transmitRequest(frame)) {
    case TransmitRequest::Off:
      transmitting_ = false;
      return {kOk};
    case TransmitRequest::On:
      transmitting_ = true;
      return {kOk};
    case TransmitRequest::Read:
      return {kTransmitCommand, kTransmitStateSubCommand,
              static_cast<std::uint8_t>(transmitting_ ? 0x01 : 0x00)};
    case TransmitRequest::Bad:
      break;
  }
  return {kNg};
}

}  // namespace kavu::sim
