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

// A watch on SERIALCOMM: its event is set when a value is added, changed or removed, or when the
// key itself goes. Without the key (a machine without serial devices) there is nothing to watch.
// The watch belongs to the thread that arms it, which must outlive it.
class SerialCommWatch {
 public:
  SerialCommWatch();
  // Watches (again) from now on; false when the key cannot be watched.
  bool arm();
  // The event was set: the key is opened anew at the next arm, so that a key deleted and made
  // again is watched.
  void changed() { key_.reset(); }
  [[nodiscard]] HANDLE event() const { return changed_.get(); }

 private:
  win32::UniqueHandle changed_;
  win32::UniqueKey key_{nullptr};
};

// Finds the present ports off the window's thread, so that it never waits for the registry: a
// machine (or a Wine prefix) can announce thousands of values, each a call into the registry. A
// scan runs on a thread of its own that ends with it. The owner's thread (the window's) watches
// SERIALCOMM: its message loop waits on changeEvent() too and calls keyChanged() when it is set,
// so the COM port list is current before the user opens it. A scan is also made when asked (at
// each drop-down, for a machine where the key cannot be watched). The window shows what the last
// scan found at once and is told when a scan has found something else.
class PresentPortScanner {
 public:
  // Scans once before it returns, on the calling thread: the list at start-up is made from that
  // scan. The watch is armed there too, and belongs to that thread.
  PresentPortScanner();
  // Stops a scan in progress and waits for its thread.
  ~PresentPortScanner();
  PresentPortScanner(const PresentPortScanner&) = delete;
  PresentPortScanner& operator=(const PresentPortScanner&) = delete;

  // A scan that finds other ports than the one before it posts `message` to `window`.
  void notifyTo(HWND window, UINT message);
  // Asks for a scan; those asked while one runs make one more after it.
  void requestScan();
  // Set when a driver has changed SERIALCOMM; null when no event could be made. To be waited on
  // by the thread that made the scanner.
  [[nodiscard]] HANDLE changeEvent() const { return watch_.event(); }
  // changeEvent() was set: watches again and scans.
  void keyChanged();
  // The ports the last finished scan found.
  [[nodiscard]] std::vector<int> latest() const;

 private:
  void scanWhileAsked();
  void publish(std::vector<int> found);

  SerialCommWatch watch_;  // armed and re-armed on the owner's thread only
  bool watching_ = false;
  mutable std::mutex mutex_;
  std::vector<int> latest_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  std::atomic<bool> stopping_{false};
  bool scanning_ = false;   // a scan's thread runs
  bool scanAgain_ = false;  // asked while it ran
  std::thread thread_;      // the last scan's; joined before the next starts
};

}  // namespace kavu
