#pragma once
// A radio on a pseudo-terminal for programs running under Wine.
//
// The test holds the master side; a COM port of the project's Wine prefix leads to the slave:
// COMn -> <prefix>/kavu-ports/comN -> /dev/pts/M. The first link is the port's mapping, made once
// per prefix for every port by scripts/wine-com-port.sh, as a user maps a radio's device; the
// second is the radio's. Each radio takes a COM number of its own between kFirstPort and
// kLastPort, under a lock file, so that tests in parallel processes never share one.
//
// "Unplugging" closes the pseudo-terminal and removes the link, as when a USB serial adapter is
// pulled: Wine then fails every operation on a handle that is still open. "Replugging" makes a
// new pseudo-terminal behind the same COM port.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kavu::winetest {

using Bytes = std::vector<std::uint8_t>;

// The line as the program under test has set it up, read back from the terminal. Linux
// pseudo-terminals ignore the character size and parity bits, so those are not here.
struct LineState {
  speed_t speed = 0;  // B9600 and so on
  bool twoStopBits = false;
  bool hardwareFlowControl = false;  // CRTSCTS
  bool softwareFlowControl = false;  // IXON or IXOFF
};

class PtyRadio {
 public:
  static constexpr int kFirstPort = 10;
  static constexpr int kLastPort = 49;
  // The ports that kavu's window lists. They lead nowhere while no radio has them.
  static constexpr int kFirstListedPort = 1;
  static constexpr int kLastListedPort = 4;

  // Throws std::runtime_error when no pseudo-terminal or no COM port can be had.
  PtyRadio();
  // Behind that COM port (waits while another test has it).
  explicit PtyRadio(int comPort);
  ~PtyRadio();
  PtyRadio(const PtyRadio&) = delete;
  PtyRadio& operator=(const PtyRadio&) = delete;

  // The COM port number that leads to this radio (COM10 and up).
  [[nodiscard]] int comPort() const { return port_; }

  // Reads until `count` bytes have come or the time is up; gives what came.
  [[nodiscard]] Bytes read(std::size_t count, std::chrono::milliseconds within);
  // Reads until what came ends with `tail` or the time is up; gives everything that came.
  [[nodiscard]] Bytes readThrough(const Bytes& tail, std::chrono::milliseconds within);
  // Waits until anything has come or the time is up; gives what has come by then, at most `limit`
  // bytes, so that a reader can tell when each piece arrived.
  [[nodiscard]] Bytes readSome(std::size_t limit, std::chrono::milliseconds within);
  // Sends bytes to the program as the radio; blocks while the line is full.
  void write(std::span<const std::uint8_t> bytes);
  // Bytes sent by the radio that wait in the terminal's input queue for the program to read.
  // Bytes the kernel still holds on their way into that queue are not counted, so 0 does not
  // prove that the program has read everything.
  [[nodiscard]] std::size_t unreadByProgram() const;

  [[nodiscard]] LineState lineState() const;

  void unplug();
  void replug();

 private:
  void plug();
  void mapComPort(int comPort);

  int port_ = 0;
  int portLock_ = -1;
  int master_ = -1;
  int slave_ = -1;
  pid_t terminalHolder_ = -1;
  std::filesystem::path link_;
};

}  // namespace kavu::winetest
