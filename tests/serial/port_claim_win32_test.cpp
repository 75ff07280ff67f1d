// The claim by which kavu's tools see the devices kavu has open: held exactly while the device is
// open, named after the device (not the COM name), taken before the line is set up by whichever
// thread opens the device, and let go on every way out (close, a failed open, the port's end). A
// name taken by anything else counts as held.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "serial/port_claim_name.h"
#include "serial/port_claim_win32.h"
#include "serial/serial_port_win32.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

using namespace std::chrono_literals;

constexpr ULONG_PTR kPending = 0x103;    // STATUS_PENDING
constexpr ULONG_PTR kCancelled = 0x120;  // any status but success and pending

// A device identity of this test process alone, so that runs side by side never meet.
std::wstring testIdentity(const wchar_t* name) {
  return L"\\Device\\KavuTest" + decimalUtf16(GetCurrentProcessId()) + L"\\" + name;
}

template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Devices are plain events with the identity the test gives; reads wait until cancelled; opening,
// configuring and writing fail on request. Each configure notes whether the claim was there.
class StandInDriver : public SerialDeviceCalls {
 public:
  explicit StandInDriver(std::wstring identity) : identity(std::move(identity)) {}

  const std::wstring identity;
  bool opens = true;
  bool configures = true;
  std::atomic<int> failingWrites{0};  // the next writes fail as when the device went away
  std::atomic<int> configuredClaimed{0};
  std::atomic<int> configuredUnclaimed{0};

  HANDLE open(const std::wstring&) override {
    if (!opens) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  std::wstring identify(HANDLE, int) override { return identity; }
  bool configure(HANDLE, const LineSettings&, DWORD) override {
    ++(PortClaim::isHeld(identity) ? configuredClaimed : configuredUnclaimed);
    return configures;
  }
  BOOL write(HANDLE, const void*, DWORD size, OVERLAPPED* pending) override {
    if (failingWrites > 0) {
      --failingWrites;
      SetLastError(ERROR_BAD_COMMAND);
      return FALSE;
    }
    pending->Internal = 0;
    pending->InternalHigh = size;
    return TRUE;
  }
  BOOL read(HANDLE, void*, DWORD, OVERLAPPED* pending) override {
    pending->Internal = kPending;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  BOOL cancel(HANDLE, OVERLAPPED* pending) override {
    if (pending != nullptr && pending->Internal == kPending) {
      pending->Internal = kCancelled;
      SetEvent(pending->hEvent);
    }
    return TRUE;
  }
  BOOL result(HANDLE, OVERLAPPED* pending, DWORD* transferred) override {
    if (pending->Internal == 0) {
      *transferred = static_cast<DWORD>(pending->InternalHigh);
      return TRUE;
    }
    SetLastError(pending->Internal == kPending ? ERROR_IO_INCOMPLETE : ERROR_OPERATION_ABORTED);
    return FALSE;
  }
};

TEST(PortClaim, HeldWhileAHandleToItIsOpen) {
  const std::wstring device = testIdentity(L"one");
  EXPECT_FALSE(PortClaim::isHeld(device));
  {
    PortClaim first = PortClaim::take(device);
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(PortClaim::isHeld(device));
    EXPECT_FALSE(PortClaim::isHeld(testIdentity(L"two"))) << "one device's claim is not another's";
    {
      // A reopen before the old device was let go holds the name twice.
      const PortClaim second = PortClaim::take(device);
      EXPECT_TRUE(second.held());
    }
    EXPECT_TRUE(PortClaim::isHeld(device)) << "the first holder still has it";
  }
  EXPECT_FALSE(PortClaim::isHeld(device));
}

// Another program that makes the name first, of any kind, keeps the tools away from the device;
// it never makes them take it for free.
TEST(PortClaim, ANameTakenOtherwiseCountsAsHeld) {
  const std::wstring device = testIdentity(L"foreign");
  const std::wstring name = utf16(portClaimName(utf8(device)));
  for (const auto make : {+[](const wchar_t* n) { return CreateMutexW(nullptr, FALSE, n); },
                          +[](const wchar_t* n) { return CreateSemaphoreW(nullptr, 0, 1, n); },
                          +[](const wchar_t* n) { return CreateEventW(nullptr, TRUE, TRUE, n); }}) {
    const win32::UniqueHandle foreign(make(name.c_str()));
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(PortClaim::isHeld(device));
    {
      const PortClaim kavus = PortClaim::take(device);
      EXPECT_TRUE(PortClaim::isHeld(device)) << "while kavu has the device";
    }
    EXPECT_TRUE(PortClaim::isHeld(device)) << "the name is still taken";
  }
  EXPECT_FALSE(PortClaim::isHeld(device));
}

// What kavu-probe does around a change of rate: while it holds the line lock no claim is made;
// kavu's claim follows once it lets go.
TEST(PortClaim, TakenOnlyOutsideTheLineLock) {
  const std::wstring device = testIdentity(L"locked");
  std::atomic<bool> claimed{false};
  std::thread kavu;
  {
    const LineLock probe(device, 0);
    ASSERT_TRUE(probe.acquired());
    kavu = std::thread([&] {
      const PortClaim claim = PortClaim::take(device, INFINITE);
      claimed = true;
      while (claimed) std::this_thread::sleep_for(5ms);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(PortClaim::isHeld(device)) << "no claim while the probe changes the line";
    EXPECT_FALSE(claimed);
  }
  EXPECT_TRUE(eventually([&] { return claimed.load(); }));
  EXPECT_TRUE(PortClaim::isHeld(device));
  claimed = false;
  kavu.join();
  const LineLock again(device, 0);
  EXPECT_TRUE(again.acquired()) << "taking the claim let go of the lock";
}

TEST(PortClaim, TheSerialPortHoldsTheDevicesClaimExactlyWhileItIsOpen) {
  auto driver = std::make_shared<StandInDriver>(testIdentity(L"port"));
  auto port = std::make_unique<Win32SerialPort>(driver);
  ASSERT_TRUE(port->setCommPort(203));
  EXPECT_FALSE(PortClaim::isHeld(driver->identity)) << "a closed port claims nothing";

  ASSERT_TRUE(port->setPortOpen(true));
  EXPECT_TRUE(PortClaim::isHeld(driver->identity));
  EXPECT_FALSE(PortClaim::isHeld(L"COM203")) << "the device is claimed, not its COM name";
  ASSERT_TRUE(port->setPortOpen(false));
  EXPECT_FALSE(PortClaim::isHeld(driver->identity)) << "closing lets it go";

  driver->configures = false;
  EXPECT_FALSE(port->setPortOpen(true));
  EXPECT_FALSE(PortClaim::isHeld(driver->identity))
      << "a device that could not be set up was let go";
  driver->configures = true;
  driver->opens = false;
  EXPECT_FALSE(port->setPortOpen(true));
  EXPECT_FALSE(PortClaim::isHeld(driver->identity)) << "a port that did not open claims nothing";

  driver->opens = true;
  ASSERT_TRUE(port->setPortOpen(true));
  port.reset();
  EXPECT_FALSE(PortClaim::isHeld(driver->identity)) << "the port's end lets it go";
}

// The line is set up only once the tools can see the claim: by the window's open, and by the
// search for a lost device on its own thread.
TEST(PortClaim, TakenBeforeTheLineIsSetUpByWhicheverThreadOpens) {
  auto driver = std::make_shared<StandInDriver>(testIdentity(L"race"));
  Win32SerialPort port(driver);
  ASSERT_TRUE(port.setCommPort(204));
  ASSERT_TRUE(port.setPortOpen(true));
  EXPECT_EQ(driver->configuredClaimed, 1);

  const std::uint8_t frame[] = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
  driver->failingWrites = 1;  // the device went away and is back at once
  EXPECT_TRUE(eventually([&] { return port.output(frame); })) << "the search found the device";
  EXPECT_EQ(driver->configuredClaimed, 2);
  EXPECT_EQ(driver->configuredUnclaimed, 0) << "a line set up before the claim was made";
  EXPECT_TRUE(PortClaim::isHeld(driver->identity));
}

TEST(PortClaim, ADeviceThatTellsNothingIsNamedByItsComName) {
  const win32::UniqueHandle notADevice(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(comDeviceIdentity(notADevice.get(), 209), L"COM209");
}

}  // namespace
}  // namespace kavu
