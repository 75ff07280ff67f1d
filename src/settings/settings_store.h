#pragma once
// The per-user settings store: text entries addressed by section and key under the application
// "KAVU". Names match without regard to case; a missing entry differs from an existing empty one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavu {

// What looking up one entry found.
struct StoredEntry {
  // TooLong: the entry is there but longer than any text this program stores; it was not read.
  enum class State { Value, Missing, Failed, TooLong };
  State state = State::Missing;
  std::string text;  // the entry's text when state is Value

  static StoredEntry value(std::string text) { return {State::Value, std::move(text)}; }
  static StoredEntry missing() { return {State::Missing, {}}; }
  static StoredEntry failed() { return {State::Failed, {}}; }
  static StoredEntry tooLong() { return {State::TooLong, {}}; }
};

// The platform's store. Every read goes to the store and sees every earlier write at once: an
// implementation keeps no cache.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // A store that cannot be read, or an entry of a kind that is not text, is Failed.
  virtual StoredEntry lookup(std::string_view section, std::string_view key) = 0;
  // Creates or replaces the entry, creating the section as needed; false when the store refused.
  [[nodiscard]] virtual bool write(std::string_view section, std::string_view key,
                                   std::string_view value) = 0;
};

// The entry's text, or `fallback` when it is missing; nullopt when the store could not be read
// or the entry is too long to be read.
[[nodiscard]] std::optional<std::string> ReadSetting(SettingsStore& store, std::string_view section,
                                                     std::string_view key,
                                                     std::string_view fallback);

// For a text that no valid value is longer than: the entry's text when it has at most `longest`
// characters, `fallback` when it is missing or longer (it cannot be valid, and is not worth showing
// or measuring); nullopt when the store could not be read.
[[nodiscard]] std::optional<std::string> ReadBoundedSetting(SettingsStore& store,
                                                            std::string_view section,
                                                            std::string_view key,
                                                            std::string_view fallback,
                                                            std::size_t longest);

// Stores `value` unchanged; false when the store refused the write.
[[nodiscard]] bool WriteSetting(SettingsStore& store, std::string_view section,
                                std::string_view key, std::string_view value);

}  // namespace kavu
