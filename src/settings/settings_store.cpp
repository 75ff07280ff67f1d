#include "settings/settings_store.h"

namespace kavu {

std::optional<std::string> ReadSetting(SettingsStore& store, std::string_view section,
                                       std::string_view key, std::string_view fallback) {
  StoredEntry entry = store.lookup(section, key);
  switch (entry.state) {
    case StoredEntry::State::Value:
      return std::move(entry.text);
    case StoredEntry::State::Missing:
      return std::string(fallback);
    case StoredEntry::State::Failed:
    case StoredEntry::State::TooLong:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> ReadBoundedSetting(SettingsStore& store, std::string_view section,
                                              std::string_view key, std::string_view fallback,
                                              std::size_t longest) {
  StoredEntry entry = store.lookup(section, key);
  switch (entry.state) {
    case StoredEntry::State::Value:
      if (entry.text.size() <= longest) return std::move(entry.text);
      return std::string(fallback);
    case StoredEntry::State::Missing:
    case StoredEntry::State::TooLong:
      return std::string(fallback);
    case StoredEntry::State::Failed:
      break;
  }
  return std::nullopt;
}

bool WriteSetting(SettingsStore& store, std::string_view section, std::string_view key,
                  std::string_view value) {
  return store.write(section, key, value);
}

}  // namespace kavu
