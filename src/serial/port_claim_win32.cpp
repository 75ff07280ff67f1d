#include "serial/port_claim_win32.h"

#include <vector>

#include "serial/port_claim_name.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

std::wstring comName(int portNumber) {
  return L"COM" + decimalUtf16(portNumber);
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The unix path Wine opened for the device, links followed.
std::wstring openedPath(HANDLE device) {
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 1024 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(device, FileNameInfo, info,
                                    static_cast<DWORD>(buffer.size()))) {
    return {};
  }
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// The first device the DOS name leads to.
std::wstring dosDeviceTarget(int portNumber) {
  std::vector<wchar_t> buffer(1024);
  if (QueryDosDeviceW(comName(portNumber).c_str(), buffer.data(),
                      static_cast<DWORD>(buffer.size())) == 0) {
    return {};
  }
  return std::wstring(buffer.data());
}

std::wstring wideName(const std::string& name) {
  return utf16(name);
}

}  // namespace

std::wstring comDeviceIdentity(HANDLE device, int portNumber) {
  std::wstring identity;
  try {
    identity = underWine() ? openedPath(device) : dosDeviceTarget(portNumber);
  } catch (...) {
    identity.clear();
  }
  // A bare separator names no device.
  if (identity.empty() || identity == L"\\") return comName(portNumber);
  return identity;
}

PortClaim PortClaim::take(const std::wstring& identity, DWORD lockWaitMs) {
  const std::wstring name = wideName(portClaimName(utf8(identity)));
  const LineLock lock(identity, lockWaitMs);
  // An event nobody waits on: only its existence says something. Two handles to one name (a
  // device reopened before the old handle was let go) keep it alive until the last one closes.
  return PortClaim(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

bool PortClaim::isHeld(const std::wstring& identity) {
  const std::wstring name = wideName(portClaimName(utf8(identity)));
  const HANDLE object = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (object == nullptr) return GetLastError() != ERROR_FILE_NOT_FOUND;
  CloseHandle(object);
  return true;
}

// A mutex, so that a holder that ends or crashes inside gives it up (the next waiter gets it
// abandoned, which is as good). Always released on the thread that acquired it.
LineLock::LineLock(const std::wstring& identity, DWORD waitMs)
    : mutex_(CreateMutexW(nullptr, FALSE, wideName(lineLockName(utf8(identity))).c_str())) {
  if (!mutex_) return;
  const DWORD waited = WaitForSingleObject(mutex_.get(), waitMs);
  acquired_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

LineLock::~LineLock() {
  if (acquired_) ReleaseMutex(mutex_.get());
}

}  // namespace kavu
