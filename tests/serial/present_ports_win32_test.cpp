// The present ports against the real registry (under Wine in the cross build): a COM name that a
// driver announces in SERIALCOMM is found, with the same rules as the portable name parser. A key
// of the test's own stands in for SERIALCOMM where the key must misbehave (deleted while read);
// the scanner finds the ports on a thread that lives only while it scans, and tells a window.

#include "serial/present_ports_win32.h"

#include <tlhelp32.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// A key laid out as SERIALCOMM under HKCU, the test's own, so that it can be deleted while read.
class StandInKey {
 public:
  StandInKey() {
    path_ = L"Software\\KavuTest\\PresentPorts" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS;
    key_ = key;
  }
  StandInKey(const StandInKey&) = delete;
  StandInKey& operator=(const StandInKey&) = delete;
  ~StandInKey() {
    if (key_) RegCloseKey(key_);
    deleteKey();
  }
  bool ok() const { return ok_; }
  HKEY get() const { return key_; }
  bool add(const std::wstring& name, DWORD type, const std::wstring& data) {
    return RegSetValueExW(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  // Deleted under the open handle, as a driver's clean-up or another program may do.
  void deleteKey() { RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str()); }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
  bool ok_ = false;
};

TEST(PresentPortsWin32, ReadsEveryValueAndSkipsWhatIsNoComName) {
  StandInKey key;
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key.add(L"\\Device\\Serial0", REG_SZ, L"COM3"));
  ASSERT_TRUE(key.add(L"\\Device\\Long", REG_SZ, std::wstring(200, L'7')));  // too long to read
  ASSERT_TRUE(key.add(L"\\Device\\Expand", REG_EXPAND_SZ, L"COM5"));
  ASSERT_TRUE(key.add(L"\\Device\\VCP0", REG_SZ, L"COM100"));
  const auto ports = comPortsAnnouncedIn(key.get());
  ASSERT_TRUE(ports.has_value());
  std::vector<int> sorted = *ports;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{3, 100}));
}

// A key deleted while it is read answers ERROR_KEY_DELETED for every index: the reading ends at
// once with what it had, instead of asking index after index for ever.
TEST(PresentPortsWin32, AKeyDeletedWhileReadEndsTheReading) {
  StandInKey key;
  ASSERT_TRUE(key.ok());
  constexpr int kValues = 50;
  for (int i = 0; i < kValues; ++i) {
    ASSERT_TRUE(
        key.add(L"\\Device\\Serial" + std::to_wstring(i), REG_SZ, L"COM" + std::to_wstring(i + 1)));
  }
  int asked = 0;
  // Asked before each value: the key goes after the first, and a reading that goes on long
  // after the values the key had is stopped here, so that the test ends either way.
  const auto ports = comPortsAnnouncedIn(key.get(), [&] {
    if (++asked == 2) key.deleteKey();
    return asked > 100 * kValues;
  });
  ASSERT_TRUE(ports.has_value());
  EXPECT_LE(asked, kValues + 1) << "the reading went on past the values the key had";
  EXPECT_EQ(ports->size(), 1u) << "what was read before the key went is kept";
}

TEST(PresentPortsWin32, AStopEndsTheReading) {
  StandInKey key;
  ASSERT_TRUE(key.ok());
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(
        key.add(L"\\Device\\Serial" + std::to_wstring(i), REG_SZ, L"COM" + std::to_wstring(i + 1)));
  }
  int asked = 0;
  const auto ports = comPortsAnnouncedIn(key.get(), [&] { return ++asked > 3; });
  ASSERT_TRUE(ports.has_value());
  EXPECT_EQ(ports->size(), 3u);
  EXPECT_EQ(asked, 4);
}

// The scanner's window: counts the scanner's messages.
class ScanWindow {
 public:
  static constexpr UINT kMessage = WM_APP + 7;
  ScanWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KavuScanTestWindow";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, windowClass.hInstance, nullptr);
  }
  ~ScanWindow() { DestroyWindow(window_); }
  ScanWindow(const ScanWindow&) = delete;
  ScanWindow& operator=(const ScanWindow&) = delete;
  HWND get() const { return window_; }
  // Waits, with a deadline, for the scanner's message, watching for it as kavu's message loop
  // does: the scanner's change event is waited on here and handed back.
  bool awaitMessage(PresentPortScanner& scanner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HANDLE watch = scanner.changeEvent();
    while (std::chrono::steady_clock::now() < deadline) {
      MSG message{};
      while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
        if (message.message == kMessage) return true;
      }
      if (MsgWaitForMultipleObjects(watch ? 1 : 0, &watch, FALSE, 100, QS_POSTMESSAGE) ==
          WAIT_OBJECT_0) {
        if (watch) scanner.keyChanged();
      }
    }
    return false;
  }

 private:
  HWND window_ = nullptr;
};

// A driver that adds or removes its value is seen without a request; a request scans too.
TEST(PresentPortsWin32, TheScannerTellsTheWindowWhatItFound) {
  ScanWindow window;
  ASSERT_NE(window.get(), nullptr);
  PresentPortScanner scanner;
  scanner.notifyTo(window.get(), ScanWindow::kMessage);
  EXPECT_FALSE(contains(scanner.latest(), 81));
  {
    AnnouncedDevice com81(L"COM81");
    ASSERT_TRUE(com81.ok());
    ASSERT_TRUE(window.awaitMessage(scanner)) << "a port plugged in was not seen";
    EXPECT_TRUE(contains(scanner.latest(), 81));
  }
  ASSERT_TRUE(window.awaitMessage(scanner)) << "a port pulled out was not seen";
  EXPECT_FALSE(contains(scanner.latest(), 81));

  scanner.requestScan();  // nothing changed: nothing to tell
  AnnouncedDevice com82(L"COM82");
  ASSERT_TRUE(com82.ok());
  scanner.requestScan();
  ASSERT_TRUE(window.awaitMessage(scanner));
  EXPECT_TRUE(contains(scanner.latest(), 82));
}

// The threads of this process now; 0 when they cannot be counted.
int threadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

bool threadsComeBackTo(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threadsOfThisProcess() != count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
    Sleep(1);
  }
  return true;
}

// Under Wine a thread holds about a megabyte for as long as it lives: the scanner has one only
// while it scans, also when a change of the key or a request wakes it.
TEST(PresentPortsWin32, TheScannerHoldsNoThreadWhileNothingIsScanned) {
  const int before = threadsOfThisProcess();
  ASSERT_GT(before, 0);
  ScanWindow window;
  ASSERT_NE(window.get(), nullptr);
  PresentPortScanner scanner;
  scanner.notifyTo(window.get(), ScanWindow::kMessage);
  EXPECT_EQ(threadsOfThisProcess(), before) << "a thread after the first scan";
  {
    AnnouncedDevice com83(L"COM83");
    ASSERT_TRUE(com83.ok());
    ASSERT_TRUE(window.awaitMessage(scanner));
    EXPECT_TRUE(threadsComeBackTo(before)) << "the thread stayed after a change was scanned";
    scanner.requestScan();
    scanner.requestScan();  // asked while one runs: one more after it
  }
  ASSERT_TRUE(window.awaitMessage(scanner)) << "a port pulled out was not seen";
  EXPECT_FALSE(contains(scanner.latest(), 83));
  EXPECT_TRUE(threadsComeBackTo(before)) << "the thread stayed after the requests were scanned";
}

}  // namespace
}  // namespace kavu
