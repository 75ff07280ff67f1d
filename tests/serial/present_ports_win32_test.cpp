// The present ports against the real registry (under Wine in the cross build): a COM name that a
// driver announces in SERIALCOMM is found, with the same rules as the portable name parser.

#include "serial/present_ports_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kavu {
namespace {

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One value in SERIALCOMM for the test's lifetime, as a driver adds it while its device is there.
class AnnouncedDevice {
 public:
  AnnouncedDevice(const std::wstring& comName) {
    device_ = L"\\Device\\KavuTest" + std::to_wstring(GetCurrentProcessId()) + L"_" + comName;
    HKEY key = nullptr;
    ok_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (!ok_) return;
    ok_ = RegSetValueExW(
              key, device_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(comName.c_str()),
              static_cast<DWORD>((comName.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  AnnouncedDevice(const AnnouncedDevice&) = delete;
  AnnouncedDevice& operator=(const AnnouncedDevice&) = delete;
  ~AnnouncedDevice() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSerialComm, device_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::wstring device_;
  bool ok_ = false;
};

bool contains(const std::vector<int>& ports, int port) {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

TEST(PresentPortsWin32, FindsWhatSerialCommAnnounces) {
  AnnouncedDevice com77(L"COM77");
  AnnouncedDevice com77Again(L"com77");
  AnnouncedDevice printer(L"LPT9");
  AnnouncedDevice tooHigh(L"COM256");
  ASSERT_TRUE(com77.ok() && com77Again.ok() && printer.ok() && tooHigh.ok());

  std::vector<int> ports = presentComPorts();
  EXPECT_TRUE(contains(ports, 77));
  EXPECT_FALSE(contains(ports, 256));
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end()) << "unique";
  for (int port : ports) EXPECT_TRUE(port >= 1 && port <= 255) << port;
}

TEST(PresentPortsWin32, GoneWhenTheDeviceIsGone) {
  {
    AnnouncedDevice com78(L"COM78");
    ASSERT_TRUE(contains(presentComPorts(), 78));
  }
  EXPECT_FALSE(contains(presentComPorts(), 78));
}

}  // namespace
}  // namespace kavu
