#include "app/station_status.h"

#include <array>

namespace kavu {
namespace {

// Each field's codes on the wire, in the order of the codes: the layout does not follow the
// enums' own order, so that a new enum value cannot shift a published code.
constexpr std::array kProblemCodes{
    PortError::None,         PortError::NotOpen,         PortError::NotFound,
    PortError::AccessDenied, PortError::InvalidArgument, PortError::TimedOut,
    PortError::DeviceGone,   PortError::Failed};
constexpr std::array kFrameCodes{FrameKind::None, FrameKind::Receive, FrameKind::Transmit};
constexpr std::array kAnswerCodes{RadioAnswer::None, RadioAnswer::Accepted, RadioAnswer::Refused,
                                  RadioAnswer::Missing};
constexpr std::array kRequestAnswerCodes{RequestAnswer::None,    RequestAnswer::Accepted,
                                         RequestAnswer::Refused, RequestAnswer::Missing,
                                         RequestAnswer::Awaited, RequestAnswer::Overtaken};
constexpr std::array kIconCodes{IconState::Receive, IconState::Transmit, IconState::PortDown,
                                IconState::RadioRefused, IconState::NoAnswer};

template <typename Value, std::size_t Count>
std::uint32_t codeOf(const std::array<Value, Count>& codes, Value value, std::uint32_t otherwise) {
  for (std::size_t code = 0; code < Count; ++code) {
    if (codes[code] == value) return static_cast<std::uint32_t>(code);
  }
  return otherwise;
}

template <typename Value, std::size_t Count>
std::optional<Value> valueOf(const std::array<Value, Count>& codes, std::uint32_t code) {
  if (code >= Count) return std::nullopt;
  return codes[code];
}

struct Field {
  int shift;
  int width;
  [[nodiscard]] constexpr std::uint32_t put(std::uint32_t value) const {
    return (value & ((1u << width) - 1)) << shift;
  }
  [[nodiscard]] constexpr std::uint32_t get(std::uint32_t packed) const {
    return (packed >> shift) & ((1u << width) - 1);
  }
};

constexpr Field kPort{0, 8};
constexpr Field kOpen{8, 1};
constexpr Field kWorking{9, 1};
constexpr Field kProblem{10, 3};
constexpr Field kFrame{13, 2};
constexpr Field kWritten{15, 1};
constexpr Field kIndicator{16, 1};
constexpr Field kAnswer{17, 3};
constexpr Field kAwaited{20, 1};
constexpr Field kIcon{21, 3};
constexpr Field kTried{24, 4};
constexpr Field kMark{28, 4};

constexpr Field kRequestNumber{0, 16};
constexpr Field kRequestFrame{16, 2};
constexpr Field kRequestWritten{18, 1};
constexpr Field kRequestAnswer{19, 3};
constexpr Field kRequestUnused{22, 6};

constexpr int kHighestPort = 255;

}  // namespace

std::string_view frameText(FrameKind kind) {
  switch (kind) {
    case FrameKind::None:
      return "none";
    case FrameKind::Receive:
      return "receive";
    case FrameKind::Transmit:
      return "transmit";
  }
  return "none";
}

std::string_view requestAnswerText(RequestAnswer answer) {
  switch (answer) {
    case RequestAnswer::None:
      return "none";
    case RequestAnswer::Awaited:
      return "awaited";
    case RequestAnswer::Accepted:
      return "OK";
    case RequestAnswer::Refused:
      return "NG";
    case RequestAnswer::Missing:
      return "no answer";
    case RequestAnswer::Overtaken:
      return "overtaken";
  }
  return "none";
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

std::string_view answerText(RadioAnswer answer) {
  switch (answer) {
    case RadioAnswer::None:
      return "none";
    case RadioAnswer::Accepted:
      return "OK";
    case RadioAnswer::Refused:
      return "NG";
    case RadioAnswer::Missing:
      return "no answer";
  }
  return "none";
}

std::string_view iconText(IconState icon) {
  switch (icon) {
    case IconState::Receive:
      return "receive";
    case IconState::Transmit:
      return "transmit";
    case IconState::PortDown:
      return "port not working";
    case IconState::RadioRefused:
      return "NG";
    case IconState::NoAnswer:
      return "no answer";
  }
  return "receive";
}

// Short names of the problems for scripts.
std::string_view problemKey(PortError problem) {
  switch (problem) {
    case PortError::None:
      return "none";
    case PortError::NotOpen:
      return "not open";
    case PortError::NotFound:
      return "missing";
    case PortError::AccessDenied:
      return "in use";
    case PortError::InvalidArgument:
      return "settings refused";
    case PortError::TimedOut:
      return "timed out";
    case PortError::DeviceGone:
      return "device gone";
    case PortError::Failed:
      return "failed";
  }
  return "failed";
}

std::string quoted(std::string_view text) {
  return jsonString(text);
}

std::string_view yesNo(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::uint32_t packStationStatus(const StationStatus& status) {
  const auto port =
      static_cast<std::uint32_t>(status.port >= 1 && status.port <= kHighestPort ? status.port : 0);
  return kPort.put(port) | kOpen.put(status.portOpen) | kWorking.put(status.portWorking) |
         kProblem.put(codeOf(kProblemCodes, status.problem, 7)) |
         kFrame.put(codeOf(kFrameCodes, status.lastFrame, 0)) |
         kWritten.put(status.lastFrameWritten) | kIndicator.put(status.indicatorTransmit) |
         kAnswer.put(codeOf(kAnswerCodes, status.answer, 0)) | kAwaited.put(status.answerAwaited) |
         kIcon.put(codeOf(kIconCodes, status.icon, 0)) | kTried.put(status.framesTried) |
         kMark.put(kStatusFormatMark);
}

std::optional<StationStatus> unpackStationStatus(std::uint64_t answer) {
  if (answer > 0xFFFF'FFFFu) return std::nullopt;
  const auto packed = static_cast<std::uint32_t>(answer);
  if (kMark.get(packed) != kStatusFormatMark) return std::nullopt;
  const auto problem = valueOf(kProblemCodes, kProblem.get(packed));
  const auto frame = valueOf(kFrameCodes, kFrame.get(packed));
  const auto radio = valueOf(kAnswerCodes, kAnswer.get(packed));
  const auto icon = valueOf(kIconCodes, kIcon.get(packed));
  if (!problem || !frame || !radio || !icon) return std::nullopt;
  StationStatus status;
  status.port = static_cast<int>(kPort.get(packed));
  status.portOpen = kOpen.get(packed) != 0;
  status.portWorking = kWorking.get(packed) != 0;
  status.problem = *problem;
  status.lastFrame = *frame;
  status.lastFrameWritten = kWritten.get(packed) != 0;
  status.indicatorTransmit = kIndicator.get(packed) != 0;
  status.answer = *radio;
  status.answerAwaited = kAwaited.get(packed) != 0;
  status.icon = *icon;
  status.framesTried = static_cast<std::uint8_t>(kTried.get(packed));
  return status;
}

std::uint32_t packHostRequest(const HostRequest& request) {
  return kRequestNumber.put(request.number) |
         kRequestFrame.put(codeOf(kFrameCodes, request.frame, 0)) |
         kRequestWritten.put(request.written) |
         kRequestAnswer.put(codeOf(kRequestAnswerCodes, request.answer, 0)) |
         kMark.put(kRequestFormatMark);
}

std::optional<HostRequest> unpackHostRequest(std::uint64_t answer) {
  if (answer > 0xFFFF'FFFFu) return std::nullopt;
  const auto packed = static_cast<std::uint32_t>(answer);
  if (kMark.get(packed) != kRequestFormatMark || kRequestUnused.get(packed) != 0) {
    return std::nullopt;
  }
  const auto frame = valueOf(kFrameCodes, kRequestFrame.get(packed));
  const auto radio = valueOf(kRequestAnswerCodes, kRequestAnswer.get(packed));
  if (!frame || !radio) return std::nullopt;
  return HostRequest{kRequestNumber.get(packed), *frame, kRequestWritten.get(packed) != 0, *radio};
}

StationStatus stationStatus(WatchedPort& port, Colour indicator) {
  StationStatus status;
  const auto number = port.commPort();
  status.port = number && *number >= 1 && *number <= kHighestPort ? *number : 0;
  status.portOpen = port.portOpen().value_or(false);
  status.portWorking = port.working();
  status.problem = port.problem();
  const LastFrame frame = port.lastFrame();
  status.lastFrame = frame.kind;
  status.lastFrameWritten = frame.written;
  status.indicatorTransmit = indicator == kTransmitRed;
  status.answer = port.lastAnswer();
  status.answerAwaited = port.answerAwaited();
  status.icon = iconStateFor(indicator, port.working(), port.lastAnswer());
  status.framesTried = static_cast<std::uint8_t>(port.framesTried() % 16);
  return status;
}

namespace {

// A server's trouble as the kind of port failure the status carries.
PortError asPortError(link::LinkProblem problem) {
  switch (problem) {
    case link::LinkProblem::None:
      return PortError::None;
    case link::LinkProblem::Connecting:
      return PortError::NotOpen;
    case link::LinkProblem::NotThere:
      return PortError::NotFound;
    case link::LinkProblem::NoAnswer:
      return PortError::TimedOut;
    case link::LinkProblem::Closed:
      return PortError::DeviceGone;
    case link::LinkProblem::NotItsProtocol:
      return PortError::InvalidArgument;
    case link::LinkProblem::Failed:
      return PortError::Failed;
  }
  return PortError::Failed;
}

std::string linkName(const StationStatus& status, std::string_view server) {
  return server.empty() ? portName(status.port) : std::string(server);
}

std::string_view problemWords(const StationStatus& status, std::string_view server) {
  return server.empty() ? problemText(status.problem) : serverProblemText(status.problem);
}

}  // namespace

StationStatus stationStatus(const LinkWatch& server, Colour indicator) {
  StationStatus status;
  status.portOpen = server.working();
  status.portWorking = server.working();
  status.problem = server.working() ? PortError::None : asPortError(server.problemKind());
  const LastFrame frame = server.lastFrame();
  status.lastFrame = frame.kind;
  status.lastFrameWritten = frame.written;
  status.indicatorTransmit = indicator == kTransmitRed;
  status.answer = server.lastAnswer();
  status.answerAwaited = server.answerAwaited();
  status.icon = iconStateFor(indicator, server.working(), server.lastAnswer());
  status.framesTried = static_cast<std::uint8_t>(server.framesTried() % 16);
  return status;
}

std::string portName(int port) {
  if (port < 1 || port > kHighestPort) return "kavu's port";
  return "COM" + std::to_string(port);
}

std::string_view problemText(PortError problem) {
  switch (problem) {
    case PortError::None:
      return "";
    case PortError::NotOpen:
      return "the port is not open";
    case PortError::NotFound:
      return "the port is missing (is the cable plugged in?)";
    case PortError::AccessDenied:
      return "another program holds the port (close it, then choose the port again in kavu)";
    case PortError::InvalidArgument:
      return "the port does not take kavu's line settings (check Settings)";
    case PortError::TimedOut:
      return "the port did not take the frame in time";
    case PortError::DeviceGone:
      return "the device went away (is the cable plugged in?)";
    case PortError::Failed:
      return "the port could not be used";
  }
  return "the port could not be used";
}

std::string_view serverProblemText(PortError problem) {
  switch (problem) {
    case PortError::None:
      return "";
    case PortError::NotOpen:
      return "connecting to the server";
    case PortError::NotFound:
      return "no server there (nothing listens, or the host name does not resolve)";
    case PortError::TimedOut:
      return "the server does not answer";
    case PortError::DeviceGone:
      return "the server closed the connection";
    case PortError::InvalidArgument:
      return "the server's answers are not its protocol's";
    case PortError::AccessDenied:
    case PortError::Failed:
      return "the connection to the server failed";
  }
  return "the connection to the server failed";
}

std::string statusLine(const StationStatus& status, std::string_view server) {
  std::string line = linkName(status, server);
  const bool viaServer = !server.empty();
  line += status.portWorking             ? " working"
          : status.portOpen || viaServer ? " not working"
                                         : " not open";
  const bool saidAlready = status.problem == PortError::NotOpen && !status.portOpen && !viaServer;
  if (!status.portWorking && status.problem != PortError::None && !saidAlready) {
    line.append(": ").append(problemWords(status, server));
  }
  line.append("; last frame: ").append(frameText(status.lastFrame));
  if (status.lastFrame != FrameKind::None) {
    line += status.lastFrameWritten ? ", written" : ", not written";
  }
  line.append("; indicator: ").append(status.indicatorTransmit ? "transmit" : "receive");
  line += "; radio answer: ";
  if (status.answerAwaited && status.answer == RadioAnswer::None) {
    line += "awaited";
  } else {
    line += answerText(status.answer);
    if (status.answerAwaited) line += ", the next one awaited";
  }
  line.append("; icon: ").append(iconText(status.icon));
  return line;
}

std::string statusJson(const StationStatus& status, std::string_view server) {
  return "{" + statusJsonFields(status, server) + "}";
}

std::string statusJsonFields(const StationStatus& status, std::string_view server) {
  std::string json;
  json.append("\"port\":").append(std::to_string(status.port));
  json.append(",\"portName\":").append(quoted(linkName(status, server)));
  json.append(",\"portOpen\":").append(yesNo(status.portOpen));
  json.append(",\"portWorking\":").append(yesNo(status.portWorking));
  json.append(",\"problem\":").append(quoted(problemKey(status.problem)));
  json.append(",\"problemText\":").append(quoted(problemWords(status, server)));
  json.append(",\"lastFrame\":").append(quoted(frameText(status.lastFrame)));
  json.append(",\"lastFrameWritten\":").append(yesNo(status.lastFrameWritten));
  json.append(",\"indicator\":").append(quoted(status.indicatorTransmit ? "transmit" : "receive"));
  json.append(",\"radioAnswer\":").append(quoted(answerText(status.answer)));
  json.append(",\"answerAwaited\":").append(yesNo(status.answerAwaited));
  json.append(",\"icon\":").append(quoted(iconText(status.icon)));
  return json;
}

std::string notWrittenReason(const StationStatus& status, std::string_view server) {
  const PortError why = status.problem != PortError::None ? status.problem : PortError::Failed;
  if (!server.empty()) {
    return std::string(server) +
           " did not take the command: " + std::string(serverProblemText(why));
  }
  return portName(status.port) + " could not be written: " + std::string(problemText(why));
}

}  // namespace kavu
