#pragma once
// The simulated radio's side of the CI-V bus: it takes the bytes that arrive, finds the frames in
// them, keeps the transmit state, and says what to print and what to send back. No I/O here, so
// the behaviour is tested without a terminal; sim-radio's main only moves bytes and lines.
//
// Printed lines. End-to-end tests and scripts match on them, so the form is kept stable:
//
//   <KIND>  <details>
//
// KIND is padded with spaces to 7 characters and followed by one space, so details start in
// column 9. Hex bytes are two upper-case digits separated by single spaces. For a frame:
//
//   <KIND> to <TT> from <SS>   <all bytes of the frame>[   <note>]
//
//   TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD
//   TX OFF  to 04 from E0   FE FE 04 E0 1C 00 00 FD   answered FB
//   TX READ to 04 from E0   FE FE 04 E0 1C 00 FD   answered 1C 00 00
//   TX BAD  to 04 from E0   FE FE 04 E0 1C 00 07 FD   answered FA
//   CMD 03  to 04 from E0   FE FE 04 E0 03 FD   answered FA
//   OK      to E0 from 04   FE FE E0 04 FB FD
//   NG      to E0 from 04   FE FE E0 04 FA FD
//   TX ON   to 70 from E0   FE FE 70 E0 1C 00 01 FD   ignored, not for 04
//   ID READ to 04 from E0   FE FE 04 E0 19 00 FD   answered 19 00 04
//   ID READ to 00 from E0   FE FE 00 E0 19 00 FD   answered 19 00 04
//   ID READ to 04 from E0   FE FE 04 E0 19 00 FD   not understood: line at 9600 baud, radio at
//   19200
//
// Kinds of frames: TX ON / TX OFF (command 1C 00 with data 01 / 00), TX READ (1C 00 without data:
// a request for the state), TX BAD (1C 00 with any other data), ID READ (19 00 without data: read
// the transceiver ID), OK (FB), NG (FA), and CMD <cc> for every other command, 1C with another
// sub-command included. Notes: "answered <bytes after the
// addresses>" when --answer sent a reply, "ignored, not for <own address>" for a frame addressed to
// another station (neither the own address nor the broadcast address 00), "not understood: line at
// <L> baud, radio at <B>" when the radio's CI-V baud rate (BusOptions::baud) is not the line's.
// Only frames for this radio, at its baud rate, change its transmit state.
//
// The ID request is answered as Icom radios answer it: from the own address, with the radio's ID
// (here its address), FE FE E0 04 19 00 04 FD; the broadcast form (to 00) is answered the same way,
// so a controller learns the address of every radio on the bus that knows the request.
//
// For bytes that belong to no frame:
//
//   NOISE   3 bytes   41 42 43
//   BROKEN  5 bytes   FE FE 04 E0 1C   cut off by a new preamble
//
// NOISE collects bytes outside frames, at most 16 to a line; a run ends at the next preamble or at
// flush() (the program calls it when the line has been quiet for a moment). BROKEN is a frame that
// was begun and discarded, with one of the reasons "cut off by a new preamble", "too short" (FD
// before the command byte), "too long" (no FD within kMaxFrameBytes), "jammed" (the collision code
// FC inside a frame), "line lost" (the line went away in the middle of it).
//
// The program adds lines of its own in the same form (PTY, GONE, FLOOD, EXIT); see main.cpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavu::sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kPreamble = 0xFE;
inline constexpr std::uint8_t kEndOfMessage = 0xFD;
inline constexpr std::uint8_t kJammer = 0xFC;
inline constexpr std::uint8_t kOk = 0xFB;
inline constexpr std::uint8_t kNg = 0xFA;
inline constexpr std::uint8_t kBroadcast = 0x00;
inline constexpr std::uint8_t kTransmitCommand = 0x1C;
inline constexpr std::uint8_t kTransmitStateSubCommand = 0x00;
inline constexpr std::uint8_t kReadIdCommand = 0x19;
inline constexpr std::uint8_t kReadIdSubCommand = 0x00;

// Longer than any CI-V frame a radio takes (memory contents are the longest, some 40 bytes), short
// enough that a missing FD is noticed soon.
inline constexpr std::size_t kMaxFrameBytes = 64;
inline constexpr std::size_t kNoiseBytesPerLine = 16;

// A complete frame: one or more preamble bytes, to, from, command, data..., FD.
struct Frame {
  Bytes bytes;
  std::size_t preambleLength = 2;

  std::uint8_t to() const { return bytes[preambleLength]; }
  std::uint8_t from() const { return bytes[preambleLength + 1]; }
  std::uint8_t command() const { return bytes[preambleLength + 2]; }
  // The bytes after the command, without FD: sub-command and data.
  std::span<const std::uint8_t> payload() const;
};

enum class BrokenReason { CutOff, TooShort, TooLong, Jammed, LineLost };

// What the parser found: a frame, a run of noise, or a begun frame it threw away.
struct ParserEvent {
  enum class Kind { Frame, Noise, Broken };
  Kind kind = Kind::Noise;
  Frame frame;                                 // Kind::Frame
  Bytes bytes;                                 // Kind::Noise and Kind::Broken: the discarded bytes
  BrokenReason reason = BrokenReason::CutOff;  // Kind::Broken
};

// Splits the byte stream into frames. A frame starts at FE FE (further FE bytes right after it are
// more preamble) and ends at FD; a preamble inside a frame starts a new frame, so the parser is in
// step again at the next frame whatever came before.
class CivParser {
 public:
  void push(std::uint8_t byte, std::vector<ParserEvent>& events);
  // Ends a pending run of noise; a begun frame waits for the rest of its bytes.
  void flush(std::vector<ParserEvent>& events);
  // The line went away: pending noise is ended and a begun frame is discarded.
  void reset(std::vector<ParserEvent>& events);

 private:
  enum class State { Idle, OnePreamble, InFrame };
  void pushInFrame(std::uint8_t byte, std::vector<ParserEvent>& events);
  void addNoise(std::uint8_t byte, std::vector<ParserEvent>& events);
  void emitNoise(std::vector<ParserEvent>& events);
  void emitBroken(BrokenReason reason, std::vector<ParserEvent>& events);
  bool inPreamble() const;

  State state_ = State::Idle;
  Bytes frame_;
  Bytes noise_;
};

struct BusOptions {
  std::uint8_t address = 0x04;
  bool echo = false;    // send every received byte straight back, as the shared bus line does
  bool answer = false;  // reply FB / FA (the state to TX READ, the ID to ID READ) for this radio
  // An older radio without the transmit command: 1C 00 is refused (FA) like any unknown command.
  bool withoutTransmitCommand = false;
  // The radio's CI-V baud rate: frames that come while the line runs at another rate are not
  // understood (a radio hears such bytes garbled). 0: any rate.
  std::uint32_t baud = 0;
};

// What one call to CivBus produced.
struct BusOutput {
  Bytes send;                      // echo and answers, in the order they go on the line
  std::vector<std::string> lines;  // one per frame or discarded run, in arrival order
  std::vector<Frame> frames;       // the complete frames, for callers that count them
};

class CivBus {
 public:
  explicit CivBus(BusOptions options) : options_(options) {}

  BusOutput feed(std::span<const std::uint8_t> received);
  BusOutput flush();
  // The line went away (a replug): nothing begun on it will be finished. The transmit state stays.
  BusOutput lineLost();
  bool transmitting() const { return transmitting_; }
  // The line's baud rate as the program at the other end has set it; 0 when unknown.
  void setLineSpeed(std::uint32_t baud) { lineSpeed_ = baud; }

 private:
  void handle(const ParserEvent& event, BusOutput& out);
  // The reply's bytes after the addresses, empty when the frame gets no reply.
  Bytes act(const Frame& frame);
  bool isForUs(const Frame& frame) const;
  bool hearsTheLine() const;

  BusOptions options_;
  CivParser parser_;
  bool transmitting_ = false;
  std::uint32_t lineSpeed_ = 0;
};

// The printed forms (see the top of this file).
std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string frameKind(const Frame& frame);
std::string frameLine(const Frame& frame, const std::string& note);
std::string discardLine(const ParserEvent& event);

}  // namespace kavu::sim
