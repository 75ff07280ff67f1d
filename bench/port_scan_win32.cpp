// How long the window's thread is held when the user opens the COM port list on a machine that
// announces many serial values: reading SERIALCOMM there (what each drop-down cost while the list
// was read on the window's thread) against what a drop-down costs with the port scanner (the last
// scan's ports, and a request for the next scan). A host request that arrives meanwhile waits that
// long. Prints figures; checks nothing.
//
//   kavu-bench-port-scan [ROUNDS]     (under Wine: the prefix's SERIALCOMM gets the values for
//                                      the run, volatile, and loses them at the end)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/present_ports_win32.h"

namespace {

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// `count` values in SERIALCOMM for the object's lifetime, as that many drivers would add them.
class AnnouncedValues {
 public:
  explicit AnnouncedValues(int count) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
    for (int i = 0; i < count; ++i) {
      std::wstring name = L"\\Device\\KavuBench" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                          std::to_wstring(i);
      const std::wstring data = L"COM" + std::to_wstring(i % 250 + 1);
      if (RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) ==
          ERROR_SUCCESS) {
        names_.push_back(std::move(name));
      }
    }
    RegCloseKey(key);
  }
  ~AnnouncedValues() {
    for (const auto& name : names_)
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSerialComm, name.c_str());
  }
  AnnouncedValues(const AnnouncedValues&) = delete;
  AnnouncedValues& operator=(const AnnouncedValues&) = delete;
  std::size_t count() const { return names_.size(); }

 private:
  std::vector<std::wstring> names_;
};

template <typename Act>
std::vector<double> microseconds(int rounds, Act act) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    act();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

void print(const char* what, std::size_t values, const std::vector<double>& times) {
  std::printf("%-28s %6zu values  p50 %9.1f us  p99 %9.1f us  max %9.1f us\n", what, values,
              percentile(times, 0.5), percentile(times, 0.99), times.empty() ? 0 : times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? (std::max)(1, std::atoi(argv[1])) : 200;
  for (int count : {0, 300, 2000}) {
    const AnnouncedValues values(count);
    const std::size_t announced = values.count();
    print("read on the window's thread", announced,
          microseconds(rounds, [] { (void)kavu::presentComPorts(); }));
    kavu::PresentPortScanner scanner;
    print("with the port scanner", announced, microseconds(rounds, [&scanner] {
            (void)scanner.latest();
            scanner.requestScan();
          }));
  }
  return 0;
}
