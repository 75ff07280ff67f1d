#pragma once
// How kavu tells its own tools which COM ports it has open. Windows refuses a second open of a
// port, but Wine lets another program open a port that kavu holds and change its line settings,
// after which kavu's frames go out at the wrong speed. So while kavu has a port's device open it
// holds a named object for that port in the session's namespace, and kavu-probe looks for that
// object before it opens the port. The object exists exactly as long as a handle to it is open:
// a kavu that ends or crashes releases it with its last handle.

#include <string>

#include "win32/unique_handle_win32.h"

namespace kavu {

// "Local\kavu.port.COM5": one name per port number, the same in every program.
[[nodiscard]] std::wstring portClaimName(int portNumber);

class PortClaim {
 public:
  PortClaim() = default;
  // Announces the port as held; an empty claim when the object cannot be made (the port itself
  // works all the same, only the tools cannot see it).
  [[nodiscard]] static PortClaim take(int portNumber);
  // True while a program holds the claim of that port.
  [[nodiscard]] static bool isHeld(int portNumber);

  [[nodiscard]] bool held() const { return static_cast<bool>(object_); }

 private:
  explicit PortClaim(HANDLE object) : object_(object) {}
  win32::UniqueHandle object_;
};

}  // namespace kavu
