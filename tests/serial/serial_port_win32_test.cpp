// Win32SerialPort against a driver that misbehaves: it keeps requests and never completes them,
// ignores cancelling, or refuses to signal. Whatever it does, the window's thread waits only with
// deadlines, and their sum for one output stays within outputBoundMs().

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serial/serial_port_win32.h"

namespace kavu {
namespace {

enum class Write { Completes, FailsAtOnce, NeverCompletes, ComesBackWhenCancelled };

constexpr ULONG_PTR kPending = 0x103;    // STATUS_PENDING
constexpr ULONG_PTR kCancelled = 0x120;  // any status but success and pending

// A stand-in driver. Devices are plain events, so that closing them is real. Reads never
// complete on their own; writes do as scripted. Every wait the port makes on the thread that
// built the driver (the test's, standing for the window's) is recorded with its deadline.
class MisbehavingDriver : public SerialDeviceCalls {
 public:
  std::vector<Write> writes;  // one per write, in order; then every write completes
  bool readsComeBackWhenCancelled = true;
  bool signalFails = false;

  HANDLE open(const std::wstring&) override {
    ++opens;
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  bool configure(HANDLE, const LineSettings&, DWORD) override { return true; }
  void purge(HANDLE) override {}

  BOOL write(HANDLE, const void*, DWORD size, OVERLAPPED* pending) override {
    std::lock_guard lock(mutex_);
    const Write how = writes.empty() ? Write::Completes : writes.front();
    if (!writes.empty()) writes.erase(writes.begin());
    switch (how) {
      case Write::Completes:
        pending->Internal = 0;
        pending->InternalHigh = size;
        SetEvent(pending->hEvent);
        return TRUE;
      case Write::FailsAtOnce:
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
      case Write::NeverCompletes:
      case Write::ComesBackWhenCancelled:
        return keep(pending, how == Write::ComesBackWhenCancelled, true);
    }
    return FALSE;
  }

  BOOL read(HANDLE, void*, DWORD, OVERLAPPED* pending) override {
    std::lock_guard lock(mutex_);
    return keep(pending, readsComeBackWhenCancelled, false);
  }

  BOOL result(HANDLE, OVERLAPPED* pending, DWORD* transferred) override {
    if (pending->Internal == kPending) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (pending->Internal != 0) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    *transferred = static_cast<DWORD>(pending->InternalHigh);
    return TRUE;
  }

  BOOL cancel(HANDLE, OVERLAPPED* pending) override {
    std::lock_guard lock(mutex_);
    for (auto& [request, cancellable] : kept_) {
      if ((pending == nullptr || pending == request) && cancellable &&
          request->Internal == kPending) {
        request->Internal = kCancelled;
        SetEvent(request->hEvent);
      }
    }
    return TRUE;
  }

  DWORD wait(std::span<const HANDLE> handles, DWORD milliseconds) override {
    if (GetCurrentThreadId() == windowThread_) {
      std::lock_guard lock(mutex_);
      deadlines.push_back(milliseconds);
    }
    return SerialDeviceCalls::wait(handles, milliseconds);
  }

  bool signal(HANDLE event) override { return !signalFails && SerialDeviceCalls::signal(event); }

  // The driver gives back, late, every write it kept: their memory must still be there.
  void completeKeptWrites() {
    std::lock_guard lock(mutex_);
    for (auto& [request, cancellable] : kept_) {
      if (request->Internal == kPending && isWrite_[request]) {
        request->Internal = 0;
        SetEvent(request->hEvent);
      }
    }
  }

  int opens = 0;
  std::vector<DWORD> deadlines;  // of the waits on the window's thread

 private:
  BOOL keep(OVERLAPPED* pending, bool cancellable, bool isWrite) {
    pending->Internal = kPending;
    kept_[pending] = cancellable;
    isWrite_[pending] = isWrite;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }

  std::mutex mutex_;
  std::map<OVERLAPPED*, bool> kept_;
  std::map<OVERLAPPED*, bool> isWrite_;
  DWORD windowThread_ = GetCurrentThreadId();
};

const std::vector<std::uint8_t> kFrame = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};

DWORD sum(const std::vector<DWORD>& deadlines) {
  DWORD total = 0;
  for (DWORD each : deadlines) total += each;
  return total;
}

struct OutputCase {
  const char* name;
  const char* settings;
  std::vector<Write> writes;
  bool ok;
  PortError error;
  int opens;         // by the open and the output together
  std::size_t kept;  // writes the driver holds after the output
};

TEST(SerialPortWithAMisbehavingDriver, OneOutputKeepsTheWindowWithinTheBound) {
  const std::vector<OutputCase> cases = {
      {"write completes", "9600,n,8,1", {Write::Completes}, true, PortError::None, 1, 0},
      {"write never completes, even cancelled",
       "9600,n,8,1",
       {Write::NeverCompletes},
       false,
       PortError::DeviceGone,
       1,
       1},
      {"write ignores its time-out but comes back cancelled",
       "9600,n,8,1",
       {Write::ComesBackWhenCancelled},
       false,
       PortError::TimedOut,
       1,
       0},
      {"device gone, reopened, and the retry never completes",
       "9600,n,8,1",
       {Write::FailsAtOnce, Write::NeverCompletes},
       false,
       PortError::DeviceGone,
       2,
       1},
      {"device gone, reopened, and the retry ignores its time-out",
       "300,e,7,2",
       {Write::FailsAtOnce, Write::ComesBackWhenCancelled},
       false,
       PortError::TimedOut,
       2,
       0},
      {"device gone twice",
       "9600,n,8,1",
       {Write::FailsAtOnce, Write::FailsAtOnce},
       false,
       PortError::DeviceGone,
       2,
       0},
      {"slow line, write never completes",
       "50,n,8,2",
       {Write::NeverCompletes},
       false,
       PortError::DeviceGone,
       1,
       1},
  };
  for (const OutputCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto driver = std::make_shared<MisbehavingDriver>();
    Win32SerialPort port(driver);
    ASSERT_TRUE(port.setSettings(row.settings));
    ASSERT_TRUE(port.setPortOpen(true));
    driver->writes = row.writes;
    driver->deadlines.clear();

    EXPECT_EQ(port.output(kFrame), row.ok);
    if (!row.ok) {
      EXPECT_EQ(port.lastError(), row.error);
    }
    EXPECT_EQ(driver->opens, row.opens);
    for (DWORD deadline : driver->deadlines) EXPECT_NE(deadline, INFINITE);
    EXPECT_LE(sum(driver->deadlines),
              Win32SerialPort::outputBoundMs(*parseLineSettings(row.settings), kFrame.size()));
    EXPECT_EQ(port.retiredCount(), row.kept) << "a kept write keeps its OVERLAPPED and buffer";
    EXPECT_EQ(port.portOpen(), std::optional<bool>(true)) << "a lost device leaves the port open";

    // The driver completes what it kept, late; the port lets go of it then, and the next write
    // finds the device again.
    driver->completeKeptWrites();
    EXPECT_EQ(port.retiredCount(), 0u);
    EXPECT_TRUE(port.output(kFrame));
  }
}

struct CloseCase {
  const char* name;
  bool readsComeBackWhenCancelled;
  bool signalFails;
};

TEST(SerialPortWithAMisbehavingDriver, ClosingWaitsForTheReaderWithADeadline) {
  const std::vector<CloseCase> cases = {
      {"read comes back when cancelled", true, false},
      {"read never comes back", false, false},
      {"stop event cannot be set; cancelling wakes the reader", true, true},
      {"stop event cannot be set and the read never comes back", false, true},
  };
  for (const CloseCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto driver = std::make_shared<MisbehavingDriver>();
    driver->readsComeBackWhenCancelled = row.readsComeBackWhenCancelled;
    driver->signalFails = row.signalFails;
    {
      Win32SerialPort port(driver);
      ASSERT_TRUE(port.setPortOpen(true));
      driver->deadlines.clear();
      EXPECT_TRUE(port.setPortOpen(false));
      EXPECT_EQ(port.portOpen(), std::optional<bool>(false));
      ASSERT_FALSE(driver->deadlines.empty());
      for (DWORD deadline : driver->deadlines) EXPECT_NE(deadline, INFINITE);
      EXPECT_LE(sum(driver->deadlines), Win32SerialPort::kReaderStopWaitMs);

      // The port opens again at once; a reader left behind does not hold it up.
      EXPECT_TRUE(port.setPortOpen(true));
      driver->signalFails = false;
    }
  }
}

}  // namespace
}  // namespace kavu
