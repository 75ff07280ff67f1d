#pragma once
// The COM ports present on this machine, as Windows announces them, and a scanner that finds them
// on a thread of its own.

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "win32/unique_handle_win32.h"

namespace kavu {

// Asked between the values read: true ends the reading early (with what was found so far).
using StopRequested = std::function<bool()>;

// Sorted, unique port numbers (1 for COM1) of the serial devices present now: the values of
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which every serial driver (USB adapters included) fills
// while its device is there. When that key cannot be read, the COMn names of the DOS device
// namespace instead. Empty when neither gives anything.
[[nodiscard]] std::vector<int> presentComPorts(const StopRequested& stopRequested = {});

// The port numbers announced in the values of an open key laid out as SERIALCOMM (in the order
// read, duplicates kept); nullopt when the key cannot be queried. Ends after as many values as
// the key had when the reading began, at the first that cannot be read, or when asked to stop.
[[nodiscard]] std::optional<std::vector<int>> comPortsAnnouncedIn(
    HKEY key, const StopRequested& stopRequested = {});

// Finds the present ports on a thread of its own, so that the window's thread never waits for
// the registry: a machine (or a Wine prefix) can announce thousands of values, each a call into
// the registry. The thread reads SERIALCOMM again whenever a driver changes it, so the COM port
// list is current before the user opens it, and also when asked (at each drop-down, for a
// machine where the key cannot be watched). The window shows what the last scan found at once
// and is told when a scan has found something else.
class PresentPortScanner {
 public:
  // Scans once before it returns: the list at start-up is made from that scan.
  PresentPortScanner();
  // Stops a scan in progress and waits for the thread.
  ~PresentPortScanner();
  PresentPortScanner(const PresentPortScanner&) = delete;
  PresentPortScanner& operator=(const PresentPortScanner&) = delete;

  // A scan that finds other ports than the one before it posts `message` to `window`.
  void notifyTo(HWND window, UINT message);
  // Asks for a scan; those asked while one runs make one more after it.
  void requestScan();
  // The ports the last finished scan found.
  [[nodiscard]] std::vector<int> latest() const;

 private:
  void run();
  void publish(std::vector<int> found);

  mutable std::mutex mutex_;
  std::vector<int> latest_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  std::atomic<bool> stopping_{false};
  win32::UniqueHandle wake_;  // set by requestScan and at the end
  std::thread thread_;        // last: it starts once everything it uses is made
};

}  // namespace kavu
