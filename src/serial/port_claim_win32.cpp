#include "serial/port_claim_win32.h"

#include "win32/utf_win32.h"

namespace kavu {

std::wstring portClaimName(int portNumber) {
  return L"Local\\kavu.port.COM" + decimalUtf16(portNumber);
}

PortClaim PortClaim::take(int portNumber) {
  // An event nobody waits on: only its existence says something. Two handles to one name (a
  // port reopened before the old device was let go) keep it alive until the last one closes.
  return PortClaim(CreateEventW(nullptr, TRUE, FALSE, portClaimName(portNumber).c_str()));
}

bool PortClaim::isHeld(int portNumber) {
  const HANDLE object = OpenEventW(SYNCHRONIZE, FALSE, portClaimName(portNumber).c_str());
  if (object == nullptr) {
    // Not there, or there under another kind of object of that name, which no kavu makes; a
    // claim that cannot be read for lack of rights is held by someone.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  CloseHandle(object);
  return true;
}

}  // namespace kavu
