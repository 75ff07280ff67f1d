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
      break;
  }
  return std::nullopt;
}

bool WriteSetting(SettingsStore& store, std::string_view section, std::string_view key,
                  std::string_view value) {
  return store.write(section, key, value);
}

}  // namespace kavu
