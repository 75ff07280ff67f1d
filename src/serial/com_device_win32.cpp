#include "serial/com_device_win32.h"

#include "win32/utf_win32.h"

namespace kavu {
namespace {

BYTE dcbParity(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return EVENPARITY;
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Mark:
      return MARKPARITY;
    case Parity::Space:
      return SPACEPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

BYTE dcbStopBits(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OnePointFive:
      return ONE5STOPBITS;
    case StopBits::Two:
      return TWOSTOPBITS;
    case StopBits::One:
      break;
  }
  return ONESTOPBIT;
}

// The line parameters, and everything that could wait for or drive a modem line switched off.
void describeLine(DCB& dcb, const LineSettings& settings) {
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = settings.baudRate;
  dcb.ByteSize = settings.dataBits;
  dcb.Parity = dcbParity(settings.parity);
  dcb.StopBits = dcbStopBits(settings.stopBits);
  dcb.fBinary = TRUE;
  dcb.fParity = settings.parity == Parity::None ? FALSE : TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
}

bool setLine(HANDLE device, const LineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  bool known = GetCommState(device, &dcb) != FALSE;
  DCB reported = dcb;
  describeLine(dcb, settings);
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if (SetCommState(device, &dcb)) return true;
  if (!known) return false;
  describeLine(reported, settings);
  if (reported.fRtsControl == RTS_CONTROL_HANDSHAKE || reported.fRtsControl == RTS_CONTROL_TOGGLE) {
    reported.fRtsControl = RTS_CONTROL_DISABLE;
  }
  if (reported.fDtrControl == DTR_CONTROL_HANDSHAKE) reported.fDtrControl = DTR_CONTROL_DISABLE;
  return SetCommState(device, &reported) != FALSE;
}

void dropModemLines(HANDLE device) {
  // Devices without modem lines (a pseudo-terminal under Wine) refuse these; nothing to drop.
  [[maybe_unused]] BOOL dtr = EscapeCommFunction(device, CLRDTR);
  [[maybe_unused]] BOOL rts = EscapeCommFunction(device, CLRRTS);
}

}  // namespace

std::wstring comDevicePath(int number) {
  return L"\\\\.\\COM" + decimalUtf16(number);
}

HANDLE openComDevice(const std::wstring& path, ComIo io) {
  const DWORD flags = io == ComIo::Overlapped ? FILE_FLAG_OVERLAPPED : 0;
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

bool applyLineSettings(HANDLE device, const LineSettings& settings) {
  if (!setLine(device, settings)) return false;
  dropModemLines(device);
  return true;
}

bool answersAsSerialPort(HANDLE device) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  return GetCommState(device, &dcb) != FALSE;
}

PortError openErrorKind(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PortError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return PortError::AccessDenied;
    default:
      return PortError::Failed;
  }
}

DeviceError openError(DWORD error) {
  const PortError kind = openErrorKind(error);
  switch (kind) {
    case PortError::NotFound:
      return {kind, "there is no such port: " + systemErrorText(error)};
    case PortError::AccessDenied:
      return {kind, "another program holds the port: " + systemErrorText(error)};
    default:
      return {kind, systemErrorText(error)};
  }
}

PortError lineSettingsErrorKind(DWORD error) {
  return error == ERROR_INVALID_FUNCTION ? PortError::NotFound : PortError::Failed;
}

DeviceError lineSettingsError(DWORD error) {
  const PortError kind = lineSettingsErrorKind(error);
  if (kind == PortError::NotFound) {
    return {kind, "the port's device is not there: " + systemErrorText(error)};
  }
  return {kind, "it is not a serial port: " + systemErrorText(error)};
}

bool isLineTimeout(DWORD error) {
  return error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT || error == ERROR_TIMEOUT ||
         error == ERROR_COUNTER_TIMEOUT;
}

DWORD characterTimeMs(const LineSettings& settings) {
  DWORD bits = 1 + settings.dataBits + (settings.parity == Parity::None ? 0 : 1) +
               (settings.stopBits == StopBits::One ? 1 : 2);
  return (bits * 1000 + settings.baudRate - 1) / settings.baudRate;
}

std::string systemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  for (DWORD i = 0; buffer && i < length; ++i) {
    text += buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?';
  }
  LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return (text.empty() ? "system error" : text) + " (error " + std::to_string(error) + ")";
}

}  // namespace kavu
