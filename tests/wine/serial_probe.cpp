// serial_probe.exe: drives Win32SerialPort from commands on stdin, one answer line per command,
// so that native tests can run the real port under Wine against a pseudo-terminal.
//
// The port lives on the thread of a hidden message-only window with an ordinary message loop: its
// "data received" notification is posted to that window and answered there, as in the program.
// A second thread only reads stdin and posts each line to the window.
//
// Commands and answers:
//   port N            ok | fail <PortError>        commport        N
//   settings TEXT     ok | fail <PortError>        isopen          yes | no
//   open | close      ok | fail <PortError>        write HEX       ok | fail <PortError>
//   drained           data [HEX]: what the OnComm handler has taken out since the last "drained"
//   events            N: OnComm calls so far       posts           N: notifications received
//   buffered          N: bytes waiting in the port's receive buffer
//   received          N: bytes the port has read from the line since it opened
//   hold on|off       while on, notifications are counted but not answered; "off" answers one
//   input             data [HEX]: reads Input directly
//   seam-access-denied   ok: the next open fails as if another program held the port
//   quit              ok, then the probe ends

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "serial/serial_port_win32.h"

namespace {

using kavu::PortError;
using kavu::Win32SerialPort;

constexpr UINT kDataReceivedMessage = WM_APP + 1;
constexpr UINT kCommandMessage = WM_APP + 2;

const char* errorName(PortError error) {
  switch (error) {
    case PortError::None:
      return "None";
    case PortError::NotOpen:
      return "NotOpen";
    case PortError::NotFound:
      return "NotFound";
    case PortError::AccessDenied:
      return "AccessDenied";
    case PortError::InvalidArgument:
      return "InvalidArgument";
    case PortError::TimedOut:
      return "TimedOut";
    case PortError::DeviceGone:
      return "DeviceGone";
    case PortError::Failed:
      return "Failed";
  }
  return "Unknown";
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// The real device calls, except that an open can be made to fail as if another program held
// the port.
class DenyingCalls : public kavu::SerialDeviceCalls {
 public:
  HANDLE open(const std::wstring& path) override {
    if (std::exchange(denyNextOpen, false)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return SerialDeviceCalls::open(path);
  }
  bool denyNextOpen = false;
};

class Probe {
 public:
  Probe() : calls_(std::make_shared<DenyingCalls>()), port_(calls_) {
    port_.setOnComm([this] {
      ++events_;
      if (port_.commEvent() != kavu::kCommEventDataReceived) return;
      if (auto data = port_.input()) drained_.insert(drained_.end(), data->begin(), data->end());
    });
  }

  void attach(HWND window) { port_.notifyTo(window, kDataReceivedMessage); }

  void dataReceived() {
    ++posts_;
    if (holding_) {
      heldNotification_ = true;
      return;
    }
    port_.deliverCommEvent();
  }

  // Returns false when the probe should end.
  bool run(const std::string& line) {
    std::string_view text(line);
    std::size_t blank = text.find(' ');
    std::string_view command = text.substr(0, blank);
    std::string_view argument = blank == std::string_view::npos ? "" : text.substr(blank + 1);
    answer(execute(command, argument));
    return command != "quit";
  }

 private:
  std::string execute(std::string_view command, std::string_view argument) {
    if (command == "port") return result(port_.setCommPort(portNumber(argument)));
    if (command == "commport") return std::to_string(port_.commPort().value_or(-1));
    if (command == "settings") return result(port_.setSettings(argument));
    if (command == "open") return result(port_.setPortOpen(true));
    if (command == "close") return result(port_.setPortOpen(false));
    if (command == "isopen") return port_.portOpen().value_or(false) ? "yes" : "no";
    if (command == "write") return write(argument);
    if (command == "drained") return dataAnswer(std::exchange(drained_, {}));
    if (command == "input") return dataAnswer(port_.input().value_or(std::vector<std::uint8_t>{}));
    if (command == "events") return std::to_string(events_);
    if (command == "posts") return std::to_string(posts_);
    if (command == "buffered") return std::to_string(port_.receivedCount());
    if (command == "received") return std::to_string(port_.receivedTotal());
    if (command == "hold") return hold(argument == "on");
    if (command == "seam-access-denied") {
      calls_->denyNextOpen = true;
      return "ok";
    }
    if (command == "quit") return "ok";
    return "error unknown command";
  }

  static std::string dataAnswer(const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() ? "data" : "data " + toHex(bytes);
  }

  std::string write(std::string_view hex) {
    auto bytes = fromHex(hex);
    if (!bytes) return "error bad hex";
    return result(port_.output(*bytes));
  }

  std::string hold(bool on) {
    holding_ = on;
    if (!on && std::exchange(heldNotification_, false)) port_.deliverCommEvent();
    return "ok";
  }

  // Numbers that do not fit the port number's type become 0, which the port refuses.
  static std::int16_t portNumber(std::string_view text) {
    std::string digits(text);
    char* end = nullptr;
    long value = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || value < INT16_MIN || value > INT16_MAX) return 0;
    return static_cast<std::int16_t>(value);
  }

  std::string result(bool ok) const {
    return ok ? "ok" : std::string("fail ") + errorName(port_.lastError());
  }

  static void answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  bool holding_ = false;
  bool heldNotification_ = false;
  int events_ = 0;
  int posts_ = 0;
  std::vector<std::uint8_t> drained_;
  std::shared_ptr<DenyingCalls> calls_;
  Win32SerialPort port_;
};

LRESULT CALLBACK probeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* probe = reinterpret_cast<Probe*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (probe != nullptr && message == kDataReceivedMessage) {
    probe->dataReceived();
    return 0;
  }
  if (probe != nullptr && message == kCommandMessage) {
    auto* line = reinterpret_cast<std::string*>(lParam);
    bool goOn = probe->run(*line);
    delete line;
    if (!goOn) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createMessageWindow(Probe& probe) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = probeWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"kavuSerialProbe";
  if (!RegisterClassW(&windowClass)) return nullptr;
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr)
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&probe));
  return window;
}

// Posts every stdin line to the window; end of input is taken as "quit".
void forwardStdin(HWND window) {
  char buffer[1 << 16];
  for (;;) {
    std::string* line = new std::string;
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) {
      *line = "quit";
    } else {
      *line = buffer;
      while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    }
    bool last = *line == "quit";
    if (!PostMessageW(window, kCommandMessage, 0, reinterpret_cast<LPARAM>(line))) {
      delete line;
      return;
    }
    if (last) return;
  }
}

}  // namespace

int main() {
  Probe probe;
  HWND window = createMessageWindow(probe);
  if (window == nullptr) {
    std::fputs("error no window\n", stdout);
    return 1;
  }
  probe.attach(window);
  std::thread(forwardStdin, window).detach();
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return 0;
}
