#pragma once
// How kavu tells its own tools which COM devices it has open. Windows refuses a second open of a
// port, but Wine lets another program open a port that kavu holds and change its line settings,
// after which kavu's frames go out at the wrong speed. So while kavu has a device open it holds a
// named object for that device in the session's namespace, and kavu-probe looks for that object
// before it touches the line. The object exists exactly as long as a handle to it is open: a kavu
// that ends or crashes releases it with its last handle.
//
// The claim is named after the device, not the COM name (port_claim_name.h): under Wine two COM
// names can lead to one device, and a port mapped by Wine itself (COM1 to /dev/ttyS0) may be the
// one another program was given by a mapping of its own. Whoever opens the device takes the claim
// before setting up the line, under the device's line lock, which kavu-probe holds while it checks
// the claim and sets its rate: so the probe either set its rate before kavu set up the line, or
// sees the claim and leaves the line alone.
//
// A name that is taken by anything but a free claim counts as held: an object of another kind or
// one that cannot be opened was not made by a kavu that let go, and a tool that took it for free
// could retune kavu's line. Another program that makes the name first only keeps kavu-probe away.

#include <windows.h>

#include <string>

#include "win32/unique_handle_win32.h"

namespace kavu {

// What two COM names for one device share: on Windows the device behind the DOS name
// (QueryDosDeviceW: "\Device\Serial0"); under Wine, which gives every COM name a device name of
// its own, the path of the file it opened ("\dev\pts\3", links followed). The COM name ("COM5")
// when the system tells neither.
[[nodiscard]] std::wstring comDeviceIdentity(HANDLE device, int portNumber);

class PortClaim {
 public:
  // How long whoever takes a claim or changes a line waits for the other to finish.
  static constexpr DWORD kLineLockWaitMs = 500;

  PortClaim() = default;
  // Announces the device as held; taken under its line lock (waited for `lockWaitMs`, then taken
  // without it: a holder that keeps it that long is stuck or not a kavu tool). An empty claim when
  // the object cannot be made: the port works all the same, and a name that is taken in a way kavu
  // cannot use counts as held for the tools anyway.
  [[nodiscard]] static PortClaim take(const std::wstring& identity,
                                      DWORD lockWaitMs = kLineLockWaitMs);
  // True while a program holds the claim of that device, or the name is taken otherwise.
  [[nodiscard]] static bool isHeld(const std::wstring& identity);

  [[nodiscard]] bool held() const { return static_cast<bool>(object_); }

 private:
  explicit PortClaim(HANDLE object) : object_(object) {}
  win32::UniqueHandle object_;
};

// The line lock of a device, held for the time of a check and a change; released when it ends.
class LineLock {
 public:
  // Waits up to `waitMs`; acquired() tells whether it was had.
  LineLock(const std::wstring& identity, DWORD waitMs);
  ~LineLock();
  LineLock(const LineLock&) = delete;
  LineLock& operator=(const LineLock&) = delete;

  [[nodiscard]] bool acquired() const { return acquired_; }

 private:
  win32::UniqueHandle mutex_;
  bool acquired_ = false;
};

}  // namespace kavu
