// Win32SerialPort against a driver that misbehaves: it keeps requests and never completes them,
// ignores cancelling, completes them just as they are cancelled, refuses to signal, holds an open
// or a read inside the call, fails reads. Whatever it does, the window's thread waits only with
// deadlines, and their sum for one output stays within outputBoundMs(); and the line is read
// again after any read error that leaves the device usable.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_port_win32.h"

namespace kavu {
namespace {

enum class Write {
  Completes,
  FailsAtOnce,
  NeverCompletes,
  ComesBackWhenCancelled,
  CompletesWhenCancelled,  // it went out while the port gave up on it
};

// How the driver ends one read.
enum class Read {
  Waits,           // until cancelled, as on a silent line
  FailsAtOnce,     // ReadFile itself fails
  EndsWithError,   // ReadFile is pending and then completes with an error
  BringsAnAnswer,  // completes at once with the radio's echo-less FB answer
};

using UniqueHandle = Win32SerialPort::UniqueHandle;

constexpr ULONG_PTR kPending = 0x103;     // STATUS_PENDING
constexpr ULONG_PTR kCancelled = 0x120;   // any status but success and pending
constexpr ULONG_PTR kReadFailed = 0x121;  // a read that ended with `readError`

const std::vector<std::uint8_t> kAnswer = {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};

// A stand-in driver. Devices are plain events, so that closing them is real; like a serial port,
// a device opens only while no other handle to it is open. Reads never complete on their own;
// writes do as scripted. Every wait the port makes on the thread that built the driver (the
// test's, standing for the window's) is recorded with its deadline. The search for a lost device
// runs in place, so that what it finds never depends on how the machine schedules threads, unless
// a test holds opens in the call.
class MisbehavingDriver : public SerialDeviceCalls {
 public:
  std::vector<Write> writes;  // one per write, in order; then every write completes
  bool readsComeBackWhenCancelled = true;
  bool readsHoldTheCall = false;  // a read returns only when its device is closed
  bool signalFails = false;
  std::deque<Read> reads;  // one per read, in order; then every read waits
  DWORD readError = ERROR_OPERATION_ABORTED;
  bool devicesAnswer = true;  // whether a device opened now answers a look at its state
  UniqueHandle openGate;      // while set up and not signalled, an open waits in the call

  ~MisbehavingDriver() override {
    if (openGate) SetEvent(openGate.get());
  }

  HANDLE open(const std::wstring&) override {
    if (openGate) WaitForSingleObject(openGate.get(), INFINITE);
    std::lock_guard lock(mutex_);
    ++opens;
    if (!openDevices_.empty()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    const HANDLE device = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    openDevices_[device] = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!devicesAnswer) silentDevices_.insert(device);
    return device;
  }
  void close(HANDLE device) override {
    std::lock_guard lock(mutex_);
    if (auto found = openDevices_.find(device); found != openDevices_.end()) {
      SetEvent(found->second.get());  // a read held in the call returns
      closedMarks_.push_back(std::move(found->second));
      openDevices_.erase(found);
    }
    silentDevices_.erase(device);
    CloseHandle(device);
  }
  bool runApart(std::function<void()> work) override {
    if (!openGate) {
      work();
      return true;
    }
    return SerialDeviceCalls::runApart(std::move(work));
  }
  std::size_t openDevices() {
    std::lock_guard lock(mutex_);
    return openDevices_.size();
  }
  DWORD configureFails = ERROR_SUCCESS;  // else the error with which the line settings are refused
  bool configure(HANDLE, const LineSettings&, DWORD) override {
    if (configureFails == ERROR_SUCCESS) return true;
    SetLastError(configureFails);
    return false;
  }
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
        return keep(pending, {how == Write::ComesBackWhenCancelled, true, false, size});
      case Write::CompletesWhenCancelled:
        return keep(pending, {true, true, true, size});
    }
    return FALSE;
  }

  BOOL read(HANDLE device, void* bytes, DWORD size, OVERLAPPED* pending) override {
    HANDLE closed = nullptr;
    {
      std::lock_guard lock(mutex_);
      ++readCalls;
      if (auto found = openDevices_.find(device); found != openDevices_.end()) {
        closed = found->second.get();
      }
      if (!reads.empty()) {
        const Read how = reads.front();
        reads.pop_front();
        if (how != Read::Waits) return scriptedRead(how, bytes, size, pending);
      }
      if (!readsHoldTheCall || closed == nullptr) {
        return keep(pending, {readsComeBackWhenCancelled, false, false, 0});
      }
      SetEvent(readEntered.get());
    }
    WaitForSingleObject(closed, INFINITE);
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }

  BOOL result(HANDLE, OVERLAPPED* pending, DWORD* transferred) override {
    if (pending->Internal == kPending) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (pending->Internal != 0) {
      SetLastError(pending->Internal == kReadFailed ? readError : ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    *transferred = static_cast<DWORD>(pending->InternalHigh);
    return TRUE;
  }

  BOOL cancel(HANDLE, OVERLAPPED* pending) override {
    std::lock_guard lock(mutex_);
    for (auto& [request, how] : kept_) {
      if ((pending == nullptr || pending == request) && how.cancellable &&
          request->Internal == kPending) {
        request->Internal = how.completesWhenCancelled ? 0 : kCancelled;
        request->InternalHigh = how.completesWhenCancelled ? how.size : 0;
        SetEvent(request->hEvent);
      }
    }
    return TRUE;
  }

  DWORD wait(std::span<const HANDLE> handles, DWORD milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      if (GetCurrentThreadId() == windowThread_) {
        deadlines.push_back(milliseconds);
      } else if (handles.size() == 1 && milliseconds != INFINITE) {
        readerPauses.push_back(milliseconds);  // the reader waits on its stop event alone
      }
    }
    return SerialDeviceCalls::wait(handles, milliseconds);
  }

  bool clearErrors(HANDLE device) override {
    std::lock_guard lock(mutex_);
    return openDevices_.contains(device) && !silentDevices_.contains(device);
  }

  bool signal(HANDLE event) override { return !signalFails && SerialDeviceCalls::signal(event); }

  // The driver gives back, late, every write it kept: their memory must still be there.
  void completeKeptWrites() {
    std::lock_guard lock(mutex_);
    for (auto& [request, how] : kept_) {
      if (request->Internal == kPending && how.isWrite) {
        request->Internal = 0;
        SetEvent(request->hEvent);
      }
    }
  }

  int opens = 0;
  std::atomic<int> readCalls = 0;
  std::vector<DWORD> deadlines;     // of the waits on the window's thread
  std::vector<DWORD> readerPauses;  // of the reader's waits for nothing but its stop
  UniqueHandle readEntered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // a read holds the call

 private:
  struct Kept {
    bool cancellable;
    bool isWrite;
    bool completesWhenCancelled;
    DWORD size;
  };

  BOOL scriptedRead(Read how, void* bytes, DWORD size, OVERLAPPED* pending) {
    switch (how) {
      case Read::FailsAtOnce:
        SetLastError(readError);
        return FALSE;
      case Read::EndsWithError:
        pending->Internal = kReadFailed;
        SetEvent(pending->hEvent);
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
      case Read::BringsAnAnswer:
        if (size < kAnswer.size()) break;
        std::copy(kAnswer.begin(), kAnswer.end(), static_cast<std::uint8_t*>(bytes));
        pending->Internal = 0;
        pending->InternalHigh = kAnswer.size();
        SetEvent(pending->hEvent);
        return TRUE;
      case Read::Waits:
        break;
    }
    return keep(pending, {readsComeBackWhenCancelled, false, false, 0});
  }

  BOOL keep(OVERLAPPED* pending, Kept how) {
    pending->Internal = kPending;
    kept_[pending] = how;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }

  std::mutex mutex_;
  std::map<OVERLAPPED*, Kept> kept_;
  std::map<HANDLE, UniqueHandle> openDevices_;  // each with the event its closing sets
  std::vector<UniqueHandle> closedMarks_;       // set for reads still held in the call
  std::set<HANDLE> silentDevices_;              // open, but gone for a look at their state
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
      {"write completes just as it is cancelled",
       "9600,n,8,1",
       {Write::CompletesWhenCancelled},
       true,
       PortError::None,
       1,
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

// Polls `holds` until it is true or the time is up.
bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A driver being re-enumerated holds CreateFileW: the requests that find the device gone are
// answered within the bound all the same, and the first one after the open has ended uses it.
TEST(SerialPortWithAMisbehavingDriver, AnOpenHeldByTheDriverKeepsNoRequestWaiting) {
  auto driver = std::make_shared<MisbehavingDriver>();
  Win32SerialPort port(driver);
  ASSERT_TRUE(port.setPortOpen(true));
  driver->openGate.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  driver->writes = {Write::FailsAtOnce};
  const DWORD bound = Win32SerialPort::outputBoundMs(LineSettings{}, kFrame.size());
  for (int request = 0; request < 2; ++request) {
    SCOPED_TRACE(request == 0 ? "the request that finds the device gone" : "the next one");
    driver->deadlines.clear();
    EXPECT_FALSE(port.output(kFrame));
    EXPECT_EQ(port.lastError(), PortError::DeviceGone);
    for (DWORD deadline : driver->deadlines) EXPECT_NE(deadline, INFINITE);
    EXPECT_LE(sum(driver->deadlines), bound);
  }
  EXPECT_EQ(port.portOpen(), std::optional<bool>(true));

  SetEvent(driver->openGate.get());
  EXPECT_TRUE(eventually([&] { return port.output(kFrame); }));
  EXPECT_EQ(driver->opens, 2) << "one search at a time, taken up by the later requests";
  EXPECT_EQ(driver->openDevices(), 1u);
}

TEST(SerialPortWithAMisbehavingDriver, ClosingDuringAHeldOpenLeavesNothingOpen) {
  auto driver = std::make_shared<MisbehavingDriver>();
  Win32SerialPort port(driver);
  ASSERT_TRUE(port.setPortOpen(true));
  driver->openGate.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  driver->writes = {Write::FailsAtOnce};
  EXPECT_FALSE(port.output(kFrame));
  EXPECT_TRUE(port.setPortOpen(false));
  SetEvent(driver->openGate.get());
  // What the search opens once the driver lets it go is closed again: the port is free.
  EXPECT_TRUE(eventually([&] { return driver->opens == 2 && driver->openDevices() == 0; }));
  EXPECT_FALSE(port.output(kFrame));
  EXPECT_EQ(port.lastError(), PortError::NotOpen);
  driver->openGate.reset();
  EXPECT_TRUE(port.setPortOpen(true));
}

// A reader that does not stop in time must not keep its device open: the port could then not be
// opened again (a serial port opens once), although no other program holds it.
TEST(SerialPortWithAMisbehavingDriver, AReaderHeldInTheDriverDoesNotKeepThePort) {
  auto driver = std::make_shared<MisbehavingDriver>();
  driver->readsHoldTheCall = true;
  Win32SerialPort port(driver);
  ASSERT_TRUE(port.setPortOpen(true));
  ASSERT_EQ(WaitForSingleObject(driver->readEntered.get(), 10000), WAIT_OBJECT_0);
  driver->deadlines.clear();
  EXPECT_TRUE(port.setPortOpen(false));
  for (DWORD deadline : driver->deadlines) EXPECT_NE(deadline, INFINITE);
  EXPECT_LE(sum(driver->deadlines), Win32SerialPort::kReaderStopWaitMs);
  EXPECT_EQ(driver->openDevices(), 0u);

  EXPECT_TRUE(port.setPortOpen(true)) << "the same port opens again at once";
  EXPECT_EQ(port.lastError(), PortError::None);
  EXPECT_TRUE(port.output(kFrame));
}

struct ReadErrorCase {
  const char* name;
  Read fault;
  DWORD error;
  bool deviceGone;  // the device no longer answers a look at its state; writes still go out
};

// One read error must not end the reading: the radio's answers and whatever it sends would pile
// up unseen for as long as writes went out. The reader reads again while the device answers; one
// that no longer answers is looked for again by the next write, and the reading goes on on the
// device found.
TEST(SerialPortWithAMisbehavingDriver, TheLineIsReadAgainAfterAReadError) {
  const std::vector<ReadErrorCase> cases = {
      {"read aborted", Read::EndsWithError, ERROR_OPERATION_ABORTED, false},
      {"line error reported by the driver", Read::EndsWithError, ERROR_CRC, false},
      {"read refused at once", Read::FailsAtOnce, ERROR_GEN_FAILURE, false},
      {"device gone while reading", Read::EndsWithError, ERROR_BAD_COMMAND, true},
      {"device gone, read refused", Read::FailsAtOnce, ERROR_DEVICE_NOT_CONNECTED, true},
  };
  const DWORD bound = Win32SerialPort::outputBoundMs(LineSettings{}, kFrame.size());
  for (const ReadErrorCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto driver = std::make_shared<MisbehavingDriver>();
    driver->readError = row.error;
    driver->devicesAnswer = !row.deviceGone;
    driver->reads = {row.fault, Read::BringsAnAnswer};
    Win32SerialPort port(driver);
    ASSERT_TRUE(port.setPortOpen(true));
    driver->devicesAnswer = true;  // for a device opened from here on

    if (row.deviceGone) {
      // Writes still go out until the reader's verdict is in; the first write after it opens the
      // device again.
      EXPECT_TRUE(eventually([&] {
        driver->deadlines.clear();
        const bool written = port.output(kFrame);
        for (DWORD deadline : driver->deadlines) EXPECT_NE(deadline, INFINITE);
        EXPECT_LE(sum(driver->deadlines), bound);
        return written && driver->opens == 2;
      })) << "a device found gone by the reader is looked for again";
    } else {
      EXPECT_TRUE(port.output(kFrame));
    }
    EXPECT_TRUE(eventually([&] { return port.receivedTotal() == kAnswer.size(); }))
        << "the answer after the fault is read";
    EXPECT_EQ(driver->opens, row.deviceGone ? 2 : 1);
    EXPECT_EQ(driver->openDevices(), 1u);
    EXPECT_EQ(port.portOpen(), std::optional<bool>(true));
  }
}

// A read error that does not go away (a driver that fails every read at once) makes the reader
// pause before each new read, longer while it lasts, so that it cannot spin on the processor.
TEST(SerialPortWithAMisbehavingDriver, AReadErrorThatLastsDoesNotSpin) {
  auto driver = std::make_shared<MisbehavingDriver>();
  driver->readError = ERROR_GEN_FAILURE;
  driver->reads.assign(8, Read::FailsAtOnce);
  Win32SerialPort port(driver);
  ASSERT_TRUE(port.setPortOpen(true));
  ASSERT_TRUE(eventually([&] { return driver->readCalls >= 9; }));
  EXPECT_TRUE(port.setPortOpen(false));
  ASSERT_GE(driver->readerPauses.size(), 8u) << "a pause after every failed read";
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_GE(driver->readerPauses[i], 10u);
    EXPECT_LE(driver->readerPauses[i], 1000u);
    if (i > 0) {
      EXPECT_GE(driver->readerPauses[i], driver->readerPauses[i - 1]);
    }
  }
  EXPECT_GT(driver->readerPauses[7], driver->readerPauses[0]) << "longer while it lasts";
}

// Wine opens a port mapped to an absent device and refuses only its line settings, with "invalid
// function": that is a missing device (an unplugged adapter), not a port that cannot be used.
TEST(SerialPortWithAMisbehavingDriver,
     LineSettingsRefusedAsAnInvalidFunctionMeanTheDeviceIsMissing) {
  const struct {
    DWORD error;
    PortError expected;
  } cases[] = {
      {ERROR_INVALID_FUNCTION, PortError::NotFound},
      {ERROR_INVALID_PARAMETER, PortError::Failed},
      {ERROR_GEN_FAILURE, PortError::Failed},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.error);
    auto driver = std::make_shared<MisbehavingDriver>();
    driver->configureFails = row.error;
    Win32SerialPort port(driver);
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_EQ(port.lastError(), row.expected);
    EXPECT_EQ(driver->openDevices(), 0u) << "the refused device is closed again";
  }
}

}  // namespace
}  // namespace kavu
