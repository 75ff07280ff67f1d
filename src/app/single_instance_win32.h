#pragma once
// One kavu per user session. Two windows would share one caption, and the host, which finds kavu
// by its caption, could reach the one without the port; so a second start hands over to the
// first and ends.

#include <windows.h>

namespace kavu {

class SingleInstance {
 public:
  // Takes the session's named object; create it before the window, so that two starts at the same
  // moment cannot both go on.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another kavu of this session holds the object.
  [[nodiscard]] bool first() const { return first_; }

 private:
  HANDLE object_ = nullptr;
  bool first_ = true;
};

// Brings the running kavu's window to the front, restored if it is minimized. Waits a while for
// it, since the other kavu may still be starting; false when no window came.
bool bringRunningKavuToFront();

}  // namespace kavu
