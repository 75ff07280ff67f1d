#include "settings/run_overlay_store.h"

#include "settings/conversions.h"

namespace kavu {

bool RunOverlayStore::isKept(std::string_view section, std::string_view key) const {
  return keeping_ && asciiLower(section) == keptSection_ && asciiLower(key) == keptKey_;
}

void RunOverlayStore::keepForThisRun(std::string_view section, std::string_view key) {
  keptSection_ = asciiLower(section);
  keptKey_ = asciiLower(key);
  keptValue_.reset();
  keeping_ = true;
  passNextWrite_ = false;
}

StoredEntry RunOverlayStore::lookup(std::string_view section, std::string_view key) {
  if (isKept(section, key) && keptValue_) return StoredEntry::value(*keptValue_);
  return inner_.lookup(section, key);
}

bool RunOverlayStore::write(std::string_view section, std::string_view key,
                            std::string_view value) {
  if (!isKept(section, key)) return inner_.write(section, key, value);
  if (passNextWrite_) {
    keeping_ = false;
    keptValue_.reset();
    return inner_.write(section, key, value);
  }
  keptValue_ = std::string(value);
  return true;
}

}  // namespace kavu
