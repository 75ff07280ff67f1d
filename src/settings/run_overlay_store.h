#pragma once
// A store that can keep one entry for this run only. The command-line switch "*" puts the
// controller's address where the radio's belongs; the radio selector then stores it. Kept here,
// the exchanged address serves every read of this run and never reaches the platform's store, so
// the next start finds the radio address that was stored before. A later write of the entry (the
// user choosing a radio) goes through to the platform's store again.

#include <optional>
#include <string>

#include "settings/settings_store.h"

namespace kavu {

class RunOverlayStore : public SettingsStore {
 public:
  explicit RunOverlayStore(SettingsStore& inner) : inner_(inner) {}

  StoredEntry lookup(std::string_view section, std::string_view key) override;
  [[nodiscard]] bool write(std::string_view section, std::string_view key,
                           std::string_view value) override;

  // From now on writes of the entry are kept in memory and served to later reads.
  void keepForThisRun(std::string_view section, std::string_view key);
  // The next write of the kept entry goes to the platform's store and ends the keeping.
  void passNextWriteThrough() { passNextWrite_ = true; }

 private:
  bool isKept(std::string_view section, std::string_view key) const;

  SettingsStore& inner_;
  std::string keptSection_;
  std::string keptKey_;
  std::optional<std::string> keptValue_;
  bool keeping_ = false;
  bool passNextWrite_ = false;
};

}  // namespace kavu
