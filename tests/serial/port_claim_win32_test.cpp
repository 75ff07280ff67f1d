// The claim by which kavu's tools see the ports kavu has open: held exactly while the port's
// device is open, per port number, and let go on every way out (close, a failed open, the port's
// end).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "serial/port_claim_win32.h"
#include "serial/serial_port_win32.h"

namespace kavu {
namespace {

constexpr ULONG_PTR kPending = 0x103;    // STATUS_PENDING
constexpr ULONG_PTR kCancelled = 0x120;  // any status but success and pending

// Devices are plain events; reads wait until cancelled; opening and configuring fail on request.
class StandInDriver : public SerialDeviceCalls {
 public:
  bool opens = true;
  bool configures = true;

  HANDLE open(const std::wstring&) override {
    if (!opens) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  bool configure(HANDLE, const LineSettings&, DWORD) override { return configures; }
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
  BOOL result(HANDLE, OVERLAPPED* pending, DWORD*) override {
    SetLastError(pending->Internal == kPending ? ERROR_IO_INCOMPLETE : ERROR_OPERATION_ABORTED);
    return FALSE;
  }
};

TEST(PortClaim, NamedPerPortInTheSessionsNamespace) {
  EXPECT_EQ(portClaimName(5), L"Local\\kavu.port.COM5");
  EXPECT_EQ(portClaimName(255), L"Local\\kavu.port.COM255");
}

TEST(PortClaim, HeldWhileAHandleToItIsOpen) {
  EXPECT_FALSE(PortClaim::isHeld(201));
  {
    PortClaim first = PortClaim::take(201);
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(PortClaim::isHeld(201));
    EXPECT_FALSE(PortClaim::isHeld(202)) << "one port's claim is not another's";
    {
      // A reopen before the old device was let go holds the name twice.
      const PortClaim second = PortClaim::take(201);
      EXPECT_TRUE(second.held());
    }
    EXPECT_TRUE(PortClaim::isHeld(201)) << "the first holder still has it";
  }
  EXPECT_FALSE(PortClaim::isHeld(201));
}

TEST(PortClaim, TheSerialPortHoldsItExactlyWhileItsDeviceIsOpen) {
  auto driver = std::make_shared<StandInDriver>();
  auto port = std::make_unique<Win32SerialPort>(driver);
  ASSERT_TRUE(port->setCommPort(203));
  EXPECT_FALSE(PortClaim::isHeld(203)) << "a closed port claims nothing";

  ASSERT_TRUE(port->setPortOpen(true));
  EXPECT_TRUE(PortClaim::isHeld(203));
  ASSERT_TRUE(port->setPortOpen(false));
  EXPECT_FALSE(PortClaim::isHeld(203)) << "closing lets it go";

  driver->configures = false;
  EXPECT_FALSE(port->setPortOpen(true));
  EXPECT_FALSE(PortClaim::isHeld(203)) << "a device that could not be set up was let go";
  driver->configures = true;
  driver->opens = false;
  EXPECT_FALSE(port->setPortOpen(true));
  EXPECT_FALSE(PortClaim::isHeld(203)) << "a port that did not open claims nothing";

  driver->opens = true;
  ASSERT_TRUE(port->setPortOpen(true));
  port.reset();
  EXPECT_FALSE(PortClaim::isHeld(203)) << "the port's end lets it go";
}

}  // namespace
}  // namespace kavu
