#pragma once
// A settings store held in memory, with the platform store's semantics: names match without
// regard to (ASCII) case, missing and empty differ, a write is seen by the next read.

#include <map>
#include <string>

#include "settings/settings_store.h"

namespace kavu {

class MemoryStore : public SettingsStore {
 public:
  StoredEntry lookup(std::string_view section, std::string_view key) override;
  [[nodiscard]] bool write(std::string_view section, std::string_view key,
                           std::string_view value) override;

  // Every entry as "section/key" (lower case) to its text, for tests to compare whole stores.
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  static std::string address(std::string_view section, std::string_view key);
  std::map<std::string, std::string> entries_;
};

}  // namespace kavu
