#pragma once
// A COM device on the Win32 communications API, the one way kavu and its tools open and set up
// a port: \\.\COMn opened exclusively, as any program that uses a port opens it; line settings
// with DTR and RTS held low, so that neither opening nor retuning the port can key a radio whose
// interface keys the transmitter from either line; and the system's failures as our kinds with
// the system's words.

#include <windows.h>

#include <cstdint>
#include <string>

#include "serial/line_settings.h"
#include "serial/serial_port.h"

namespace kavu {

enum class ComIo {
  Overlapped,  // every read and write is an overlapped request
  Waited,      // reads and writes return when done or when the device's time-outs end them
};

[[nodiscard]] std::wstring comDevicePath(int number);

// Exclusive CreateFileW: the device, or INVALID_HANDLE_VALUE with GetLastError().
[[nodiscard]] HANDLE openComDevice(const std::wstring& path, ComIo io);

// The line parameters with every kind of flow control off and both modem lines dropped. Where a
// driver refuses to hold DTR and RTS low (a device without modem lines), they are left as the
// driver reports them, unless it would drive them by handshake, and the rest is set. False with
// GetLastError() when the device refuses the line settings.
[[nodiscard]] bool applyLineSettings(HANDLE device, const LineSettings& settings);

// Whether the device answers as a serial port at all; false with GetLastError().
[[nodiscard]] bool answersAsSerialPort(HANDLE device);

// A failure of the system, as our kind and in words.
struct DeviceError {
  PortError kind = PortError::Failed;
  std::string words;
};

// Why CreateFileW refused the device: the kind alone allocates nothing, for the threads that may
// not fail; the error also gives the words.
[[nodiscard]] PortError openErrorKind(DWORD error);
[[nodiscard]] DeviceError openError(DWORD error);
// Why an open device refused its line settings. Wine opens a port mapped to a device that is not
// there (an unplugged adapter) and only refuses its line settings, with "invalid function": the
// device is missing.
[[nodiscard]] PortError lineSettingsErrorKind(DWORD error);
[[nodiscard]] DeviceError lineSettingsError(DWORD error);

// Failures that mean "the line did not move in time", as opposed to a device that went away.
[[nodiscard]] bool isLineTimeout(DWORD error);

// Milliseconds one character takes on the line, rounded up: start bit, data, parity, stop bits.
[[nodiscard]] DWORD characterTimeMs(const LineSettings& settings);

// The system's words for `error`, in ASCII so that any console shows them, with its number.
[[nodiscard]] std::string systemErrorText(DWORD error);

}  // namespace kavu
