#include "settings/memory_store.h"

#include "settings/conversions.h"

namespace kavu {

std::string MemoryStore::address(std::string_view section, std::string_view key) {
  return asciiLower(section) + "/" + asciiLower(key);
}

StoredEntry MemoryStore::lookup(std::string_view section, std::string_view key) {
  auto found = entries_.find(address(section, key));
  if (found == entries_.end()) return StoredEntry::missing();
  return StoredEntry::value(found->second);
}

bool MemoryStore::write(std::string_view section, std::string_view key, std::string_view value) {
  entries_[address(section, key)] = std::string(value);
  return true;
}

}  // namespace kavu
