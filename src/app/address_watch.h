#pragma once
// The store as the form uses it, watched for a new radio address: the radio's last answer belongs
// to the radio it came from, and is forgotten when the user chooses another.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "settings/conversions.h"
#include "settings/setting_names.h"
#include "settings/settings_store.h"

namespace kavu {

class RadioAddressWatch final : public SettingsStore {
 public:
  RadioAddressWatch(SettingsStore& store, std::function<void()> onAddressChange)
      : store_(store), onAddressChange_(std::move(onAddressChange)) {}

  StoredEntry lookup(std::string_view section, std::string_view key) override {
    return store_.lookup(section, key);
  }
  [[nodiscard]] bool write(std::string_view section, std::string_view key,
                           std::string_view value) override {
    const bool address = asciiLower(section) == asciiLower(setting::kIcomSection) &&
                         asciiLower(key) == asciiLower(setting::kRadioAddressWriteKey);
    std::optional<std::string> before;
    if (address) before = ReadSetting(store_, section, key, setting::kRadioAddressDefault);
    const bool done = store_.write(section, key, value);
    if (done && address && before != value && onAddressChange_) onAddressChange_();
    return done;
  }

 private:
  SettingsStore& store_;
  std::function<void()> onAddressChange_;
};

}  // namespace kavu
