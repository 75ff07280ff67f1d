#pragma once
// The settings store in the Windows registry: HKEY_CURRENT_USER\Software\KAVU\<section>, one REG_SZ
// value per key. The registry already matches key and value names without regard to case, and it
// is per user and outlives the program, so the store adds only the text encoding and the mapping of
// what the registry answers onto Value / Missing / Failed /
// TooLong.
//
// What a lookup gives:
// - the section's key or the value does not exist: Missing;
// - a REG_SZ value: its text, converted from UTF-16 to UTF-8. The text ends at the first NUL; data
//   without a terminating NUL is taken whole, and an odd trailing byte (half a UTF-16 unit) is
//   dropped. A lone surrogate, which no UTF-8 text can hold, becomes U+FFFD;
// - a value of any other type (REG_DWORD, REG_BINARY, REG_MULTI_SZ, and REG_EXPAND_SZ too: its text
//   means something only after expansion, and this program never writes one), or a registry that
//   refuses the read: Failed;
// - a REG_SZ value of more than 256 KiB, far beyond any text this program stores: TooLong, found
//   from the size the registry reports, without reading it.
//
// A write creates the key path as needed and stores a NUL-terminated REG_SZ. A value or name that
// is not valid UTF-8, or that holds a NUL (which a REG_SZ text or a name cannot carry), is refused
// (write returns false; a lookup of such a name is Failed) rather than stored altered: the
// program's texts come from its own controls, so such a text is a fault to report, not one to keep.
//
// Section names are single key names: an empty section, or one with a backslash (which would
// address a key further down), is refused like an unreadable store.
//
// There is no cache: every lookup asks the registry, so a write is seen by the next lookup. What
// is kept is the open key of each section read so far, since the host's every transmit request
// reads the radio address and opening and closing the key would cost two more requests to the
// registry each time; a kept key that has been deleted is dropped and the path opened again.

#include <windows.h>

#include <map>
#include <string>
#include <string_view>

#include "settings/setting_names.h"
#include "settings/settings_store.h"
#include "win32/unique_handle_win32.h"

namespace kavu {

class RegistryStore : public SettingsStore {
 public:
  // Software\<application>; the application's name is ASCII, so widening each character is its
  // UTF-16 form.
  [[nodiscard]] static std::wstring defaultPath() {
    return L"Software\\" + std::wstring(setting::kApplication.begin(), setting::kApplication.end());
  }

  // The store lives under `root`\`path`; tests pass a scratch path and delete it afterwards.
  explicit RegistryStore(HKEY root = HKEY_CURRENT_USER, std::wstring path = defaultPath());
  ~RegistryStore() override;
  RegistryStore(RegistryStore&& other) noexcept;
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  StoredEntry lookup(std::string_view section, std::string_view key) override;
  [[nodiscard]] bool write(std::string_view section, std::string_view key,
                           std::string_view value) override;

 private:
  HKEY root_;
  std::wstring path_;
  std::map<std::wstring, win32::UniqueKey> openSections_;  // by full path
};

}  // namespace kavu
