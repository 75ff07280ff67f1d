#include "settings/registry_store_win32.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "win32/utf_win32.h"

namespace kavu {
namespace {

// A value can change between the size query and the read; each retry uses the size the registry
// reported last, and the buffer never shrinks, so a value that keeps alternating between sizes is
// read within two retries. The bound only stops a value that keeps growing.
constexpr int kMaxReadAttempts = 8;

// Names and REG_SZ texts travel as NUL-terminated strings: a NUL inside would cut a name short
// (and address another entry) or a text short (and read back as less than was written).
std::optional<std::wstring> utf16WithoutNul(std::string_view text) {
  std::optional<std::wstring> wide = utf16FromUtf8(text);
  if (!wide || wide->find(L'\0') != std::wstring::npos) return std::nullopt;
  return wide;
}

std::optional<std::wstring> sectionPath(const std::wstring& base, std::string_view section) {
  std::optional<std::wstring> name = utf16WithoutNul(section);
  if (!name || name->empty() || name->find(L'\\') != std::wstring::npos) return std::nullopt;
  return base + L'\\' + *name;
}

// REG_SZ data as the registry returned it: `bytes` long, perhaps without a terminating NUL, perhaps
// with an odd trailing byte. The text is what lies before the first NUL of the whole UTF-16 units.
std::wstring_view textOfData(const std::vector<wchar_t>& data, DWORD bytes) {
  const std::size_t units = (std::min)(std::size_t{bytes} / sizeof(wchar_t), data.size());
  const std::wstring_view whole(data.data(), units);
  return whole.substr(0, whole.find(L'\0'));
}

StoredEntry decodedText(std::wstring_view text) {
  std::optional<std::string> narrow = utf8FromUtf16(text);
  if (!narrow) return StoredEntry::failed();
  return StoredEntry::value(std::move(*narrow));
}

// Room for `bytes` of data and a spare unit, so that the data pointer is never null and an odd
// byte count is covered; nullopt when that does not fit a DWORD byte count.
std::optional<std::size_t> unitsFor(DWORD bytes) {
  const std::size_t units = bytes / sizeof(wchar_t) + 2;
  if (units > MAXDWORD / sizeof(wchar_t)) return std::nullopt;
  return units;
}

// No text this program stores comes near this; a value beyond it (another program's, or a hand
// edit) is not read at all, so that a reader, the host's every request among them, never spends
// time or memory on it.
constexpr DWORD kLongestValueBytes = 256 * 1024;

// Units of the first read: room for any text this program stores, so that a read is one request
// to the registry (under Wine, one round trip to the server) rather than a size query and a read.
constexpr std::size_t kFirstReadUnits = 64;

// `keyDeleted` tells a key deleted since it was opened from a value that cannot be read.
StoredEntry readTextValue(HKEY key, const std::wstring& name, bool& keyDeleted) {
  DWORD type = REG_NONE;
  std::vector<wchar_t> data(kFirstReadUnits);
  DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &size);
  keyDeleted = status == ERROR_KEY_DELETED;
  if (status == ERROR_SUCCESS) {
    if (type != REG_SZ) return StoredEntry::failed();
    return decodedText(textOfData(data, size));
  }
  for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
    if (status == ERROR_FILE_NOT_FOUND) return StoredEntry::missing();
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return StoredEntry::failed();
    if (type != REG_SZ) return StoredEntry::failed();
    if (size > kLongestValueBytes) return StoredEntry::tooLong();
    const std::optional<std::size_t> units = unitsFor(size);
    if (!units) return StoredEntry::failed();
    data.resize((std::max)(data.size(), *units));
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &got);
    if (status == ERROR_SUCCESS) {
      if (type != REG_SZ) return StoredEntry::failed();
      return decodedText(textOfData(data, got));
    }
    size = got;  // after ERROR_MORE_DATA: the size the value has now
  }
  return StoredEntry::failed();
}

}  // namespace

RegistryStore::RegistryStore(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {}

RegistryStore::RegistryStore(RegistryStore&& other) noexcept
    : root_(other.root_),
      path_(std::move(other.path_)),
      openSections_(std::exchange(other.openSections_, {})) {}

RegistryStore::~RegistryStore() = default;

StoredEntry RegistryStore::lookup(std::string_view section, std::string_view key) {
  const std::optional<std::wstring> path = sectionPath(path_, section);
  const std::optional<std::wstring> name = utf16WithoutNul(key);
  if (!path || !name) return StoredEntry::failed();

  bool keyDeleted = false;
  if (const auto kept = openSections_.find(*path); kept != openSections_.end()) {
    StoredEntry entry = readTextValue(kept->second.get(), *name, keyDeleted);
    if (!keyDeleted) return entry;
    // Deleted since it was opened: the path may lead to a new key, or to none.
    openSections_.erase(kept);
  }
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExW(root_, path->c_str(), 0, KEY_QUERY_VALUE, &opened);
  if (status == ERROR_FILE_NOT_FOUND) return StoredEntry::missing();
  if (status != ERROR_SUCCESS) return StoredEntry::failed();
  win32::UniqueKey owned(opened);
  try {
    openSections_.emplace(*path, std::move(owned));
  } catch (...) {
    return readTextValue(owned.get(), *name, keyDeleted);
  }
  return readTextValue(opened, *name, keyDeleted);
}

bool RegistryStore::write(std::string_view section, std::string_view key, std::string_view value) {
  const std::optional<std::wstring> path = sectionPath(path_, section);
  const std::optional<std::wstring> name = utf16WithoutNul(key);
  const std::optional<std::wstring> text = utf16WithoutNul(value);
  if (!path || !name || !text) return false;
  const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  if (bytes > MAXDWORD) return false;

  HKEY created = nullptr;
  if (RegCreateKeyExW(root_, path->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                      nullptr, &created, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const win32::UniqueKey sectionKey(created);
  return RegSetValueExW(sectionKey.get(), name->c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text->c_str()),
                        static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
}

}  // namespace kavu
