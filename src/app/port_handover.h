#pragma once
// kavu's second message of its own, "KAVU_PORT": kavu-probe asks kavu to let go of its serial
// port while it searches that port for the radio, and to take the port back afterwards on the
// settings then stored. A program sends it to kavu's main window with
//   wParam 1 (step aside), lParam its own process id: kavu releases a keyed radio as it does before
//     it closes, closes the port, and waits;
//   wParam 2 (take back), lParam the same process id: kavu reads port, line settings and radio
//     address from the store again, shows them, and opens the port.
// The answer is the station's state in the form of "KAVU_STATUS" (station_status.h) once done, and
// 0 when the request is refused: any other wParam, a process that is not running on this desktop
// as kavu's own user, a second asker while one waits, a take-back by anyone but the asker. kavu
// takes the port back by itself as soon as the asker ends without saying so.

#include <cstdint>
#include <functional>
#include <string_view>

namespace kavu {

class Form1;

inline constexpr std::string_view kPortMessageName = "KAVU_PORT";
inline constexpr std::uint64_t kPortStepAside = 1;
inline constexpr std::uint64_t kPortTakeBack = 2;

// The platform's view of the program that asked: whether it may ask, and whether it still runs.
class AskerWatch {
 public:
  virtual ~AskerWatch() = default;
  // Starts watching process `processId` when it runs in this session as kavu's user; false (and
  // nothing watched) otherwise.
  [[nodiscard]] virtual bool watch(std::uint32_t processId) = 0;
  // Whether the watched process still runs.
  [[nodiscard]] virtual bool running() = 0;
  virtual void stop() = 0;
};

class PortHandover {
 public:
  // `packedStatus` gives the station's state as KAVU_STATUS answers it.
  PortHandover(Form1& form, AskerWatch& asker, std::function<std::uint32_t()> packedStatus)
      : form_(form), asker_(asker), packedStatus_(std::move(packedStatus)) {}

  // The window's answer to the message.
  [[nodiscard]] std::uint32_t answer(std::uint64_t wParam, std::uint64_t lParam);
  // While kavu stands aside, about twice a second: the port is taken back once the asker is gone.
  void checkAsker();
  [[nodiscard]] bool standingAside() const { return askerId_ != 0; }
  // Told when kavu starts or stops standing aside (the window's timer for checkAsker follows it).
  std::function<void()> onStandingAsideChange;

 private:
  void takeBack();

  Form1& form_;
  AskerWatch& asker_;
  std::function<std::uint32_t()> packedStatus_;
  std::uint32_t askerId_ = 0;
};

}  // namespace kavu
