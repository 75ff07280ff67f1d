#pragma once
// One kavu per user session. Two windows would share one caption, and the host, which finds kavu
// by its caption, could reach the one without the port; so a second start hands over to the
// first and ends. A kavu that is closing is no first to hand over to: a start meanwhile (a
// script that ends kavu and starts it again, an operator who closes and reopens) waits until it
// has gone, port released, and runs itself.

#include <windows.h>

namespace kavu {

class SingleInstance {
 public:
  // Opens the session's named object and takes it if no other kavu has it; create it before the
  // window, so that two starts at the same moment cannot both go on.
  SingleInstance();
  // Releases the object: the last step, after the window has gone and the port is closed.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Turn {
    Run,         // the object was free, or the kavu that had it was closing and has now gone
    HandedOver,  // another kavu goes on running; its window has been brought to the front
    GaveUp,      // another kavu holds the object but shows no window that stays: stuck
  };
  // Waits a bounded time for a kavu that is starting or closing.
  [[nodiscard]] Turn takeTurn();

 private:
  [[nodiscard]] bool tryTake(DWORD waitMs);

  HANDLE object_ = nullptr;
  bool owned_ = false;
  bool otherAccount_ = false;  // the object exists but belongs to another account
};

}  // namespace kavu
