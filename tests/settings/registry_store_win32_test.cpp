// The registry store against the real registry (under Wine in the cross build), each test in its
// own scratch key HKCU\Software\KAVU-test-<pid>\<test>, deleted afterwards.

#include "settings/registry_store_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "settings/memory_store.h"
#include "settings/setting_names.h"
#include "settings/settings_store.h"

namespace kavu {
namespace {

using State = StoredEntry::State;

// The process id keeps test runs that are active at the same time from sharing keys, so that one
// run's cleanup cannot delete what another is still using.
std::wstring scratchRoot() {
  return L"Software\\KAVU-test-" + std::to_wstring(GetCurrentProcessId());
}

// Call it only while a test is running, since current_test_info() gives null otherwise. Each char
// is widened on its own, which is right for ASCII; test names are built into C++ identifiers and
// stay within that here.
std::wstring currentTestName() {
  const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return std::wstring(name, name + std::char_traits<char>::length(name));
}

// A value as the registry holds it, read around the store.
struct RawValue {
  LONG status = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Copies size() units of two bytes each without adding a terminator, so NULs inside the text are
// kept: L"42" gives the four bytes 34 00 32 00.
std::vector<BYTE> bytesOf(std::wstring_view text) {
  const auto* first = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(first, first + text.size() * sizeof(wchar_t));
}

// One more UTF-16 unit of zeros follows the text: L"4" gives 34 00 00 00, the form in which the
// tests expect the store to leave a REG_SZ.
std::vector<BYTE> bytesWithNul(std::wstring_view text) {
  std::vector<BYTE> bytes = bytesOf(text);
  bytes.insert(bytes.end(), sizeof(wchar_t), 0);
  return bytes;
}

// Gives a test two ways to the same place: storeAt() makes the store under test, while setRaw(),
// raw() and valueCount() go to the registry directly. The direct helpers use storePath() without a
// suffix, so they see only what a store made by storeAt() without one sees.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too. The result is ignored because a test that only reads, or
  // whose writes are all refused, leaves no key to delete.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, scratchRoot().c_str()); }

  // The store's own path, not created until something is written.
  std::wstring storePath(std::wstring_view suffix = L"") const {
    // The suffix is appended as it stands, with no separator: L"-3" names a sibling of the test's
    // key, while a suffix that starts with a backslash names a key below it.
    return scratchRoot() + L"\\" + currentTestName() + std::wstring(suffix);
  }
  RegistryStore storeAt(std::wstring_view suffix = L"") const {
    return RegistryStore(HKEY_CURRENT_USER, storePath(suffix));
  }

  bool keyExists(const std::wstring& path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  // Writes the value directly, so tests can store what the store itself never writes. The bytes
  // after the data are not NUL: given a string that is one NUL short, the registry adds the NUL
  // that follows it in memory, and the data would no longer be what the test asked for.
  void setRaw(std::wstring_view section, const wchar_t* name, DWORD type,
              const std::vector<BYTE>& data) const {
    std::vector<BYTE> buffer = data;
    // The padding also means that a case with no data still passes a pointer to real memory. The
    // registry is told data.size(), so the padding is not part of the value.
    buffer.insert(buffer.end(), 2 * sizeof(wchar_t), 0xAA);
    HKEY key = nullptr;
    const std::wstring path = storePath() + L"\\" + std::wstring(section);
    // Opens the key if it exists and creates the missing levels if not, so it works before and
    // after the store's own writes. A failing ASSERT returns from this helper only; the calling
    // test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The status is kept and checked only after the key is closed, because a failing ASSERT
    // returns at once and would leave the handle open.
    const LONG status =
        RegSetValueExW(key, name, 0, type, buffer.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
  }

  RawValue raw(std::wstring_view section, const wchar_t* name) const {
    RawValue value;
    HKEY key = nullptr;
    const std::wstring path = storePath() + L"\\" + std::wstring(section);
    value.status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (value.status != ERROR_SUCCESS) return value;
    DWORD size = 0;
    // With no buffer given, this call reports only the type and the size in bytes; the second one
    // fetches the data into a vector of that size.
    value.status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    value.data.resize(size);
    // A value without data is complete after the first call: the status stays ERROR_SUCCESS and
    // data stays empty.
    if (value.status == ERROR_SUCCESS && size > 0) {
      value.status = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
    }
    RegCloseKey(key);
    return value;
  }

  // Gives 0 for a section that does not exist as well as for one without values; use keyExists()
  // to tell them apart.
  DWORD valueCount(std::wstring_view section) const {
    HKEY key = nullptr;
    const std::wstring path = storePath() + L"\\" + std::wstring(section);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return 0;
    }
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return count;
  }
};

// The same writes and read on the memory store and on the registry store give the same answer.
struct Write {
  // The views do not own their text, so whatever they refer to must outlive the table. The value
  // is an owned string because some cases build theirs at run time.
  std::string_view section;
  std::string_view key;
  std::string value;
};
// The writes are applied in order, then one read is made. The expected answer is optional to match
// what ReadSetting returns, where nullopt means a failed read, not a missing entry.
struct SharedCase {
  const char* name;
  std::vector<Write> writes;
  std::string_view section;
  std::string_view key;
  std::string_view fallback;
  std::optional<std::string> expected;
};

TEST_F(RegistryStoreTest, ReadSettingAnswersAsTheMemoryStoreDoes) {
  using namespace setting;
  // The last character lies beyond U+FFFF and takes two UTF-16 units, so the registry store's
  // conversion has to handle surrogate pairs both ways.
  const std::string nonAscii = "Grüße, Köln – 日本 𝄞";
  const std::vector<SharedCase> cases = {
      {"empty store gives the default", {}, kIcomSection, kRadioAddressReadKey, "0", "0"},
      {"written under code, read as Code",
       {{kIcomSection, kRadioAddressWriteKey, "4"}},
       kIcomSection,
       kRadioAddressReadKey,
       "0",
       "4"},
      {"section matched without regard to case",
       {{"ICOM", kRadioAddressWriteKey, "148"}},
       kIcomSection,
       kRadioAddressReadKey,
       "0",
       "148"},
      {"a later write replaces, whatever its case",
       {{kIcomSection, "code", "4"}, {"icom", "CODE", "44"}},
       kIcomSection,
       kRadioAddressReadKey,
       "0",
       "44"},
      {"existing empty text is not the default",
       {{kComSection, kSettingsKey, ""}},
       kComSection,
       kSettingsKey,
       kLineSettingsDefault,
       ""},
      {"other key in the same section leaves this one missing",
       {{kComSection, kComPortKey, "3"}},
       kComSection,
       kSettingsKey,
       kLineSettingsDefault,
       std::string(kLineSettingsDefault)},
      {"same key in another section is another entry",
       {{kWinSection, kRadioAddressWriteKey, "9"}},
       kIcomSection,
       kRadioAddressReadKey,
       "0",
       "0"},
      {"text kept unchanged, blanks included",
       {{kComSection, kSettingsKey, " 9600, n,8,1 "}},
       kComSection,
       kSettingsKey,
       "",
       " 9600, n,8,1 "},
      {"non-ASCII text",
       {{kComSection, kSettingsKey, nonAscii}},
       kComSection,
       kSettingsKey,
       "",
       nonAscii},
      {"long text",
       {{kWinSection, kTopKey, std::string(70'000, '7')}},
       kWinSection,
       kTopKey,
       "0",
       std::string(70'000, '7')},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SharedCase& c = cases[i];
    MemoryStore memory;
    // Each case gets a key of its own, with suffix -0, -1 and so on, just as it gets a new
    // MemoryStore. Entries left by an earlier case would otherwise hide a default that a later one
    // expects.
    RegistryStore registry = storeAt(L"-" + std::to_wstring(i));
    for (const Write& w : c.writes) {
      ASSERT_TRUE(WriteSetting(memory, w.section, w.key, w.value)) << c.name;
      ASSERT_TRUE(WriteSetting(registry, w.section, w.key, w.value)) << c.name;
    }
    EXPECT_EQ(ReadSetting(memory, c.section, c.key, c.fallback), c.expected) << c.name;
    EXPECT_EQ(ReadSetting(registry, c.section, c.key, c.fallback), c.expected) << c.name;
  }
}

TEST_F(RegistryStoreTest, NamesDifferingInCaseShareOneValue) {
  RegistryStore store = storeAt();
  ASSERT_TRUE(store.write("Icom", "code", "4"));
  ASSERT_TRUE(store.write("ICOM", "Code", "5"));
  // Registry key and value names match without regard to case, so the second write lands on the
  // first one's value instead of adding another.
  EXPECT_EQ(valueCount(L"Icom"), 1u);
  const StoredEntry entry = store.lookup("icom", "CODE");
  EXPECT_EQ(entry.state, State::Value);
  EXPECT_EQ(entry.text, "5");
}

TEST_F(RegistryStoreTest, MissingKeyOrValueIsMissingAndReadingCreatesNothing) {
  RegistryStore store = storeAt();
  EXPECT_EQ(store.lookup("Icom", "Code").state, State::Missing);
  // Nothing has been written yet, so a lookup that created the key it looks for would show here.
  EXPECT_FALSE(keyExists(storePath()));

  // The section now exists without the value asked for, which is the other way an entry can be
  // missing.
  ASSERT_TRUE(store.write("Icom", "other", "1"));
  EXPECT_EQ(store.lookup("Icom", "Code").state, State::Missing);
  EXPECT_EQ(raw(L"Icom", L"Code").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, WriteCreatesThePathAndStoresTerminatedText) {
  const std::wstring deep = L"\\several\\levels\\KAVU";
  RegistryStore store = storeAt(deep);
  ASSERT_FALSE(keyExists(storePath(deep)));
  ASSERT_TRUE(store.write("Com", "ComPort", "3"));
  EXPECT_TRUE(keyExists(storePath(deep) + L"\\Com"));

  // raw() looks only under the path without a suffix, so the stored bytes are checked through a
  // second store placed there.
  RegistryStore atTop = storeAt();
  ASSERT_TRUE(atTop.write("Com", "ComPort", "3"));
  const RawValue value = raw(L"Com", L"ComPort");
  ASSERT_EQ(value.status, ERROR_SUCCESS);
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value.data, bytesWithNul(L"3"));
}

TEST_F(RegistryStoreTest, LongValuesRoundTripWhole) {
  RegistryStore store = storeAt();
  // Characters of one, two, three and four UTF-8 bytes, so that no length lines up by chance.
  const std::string pattern = "aä€𝄞";
  // The pattern is 10 bytes long and 5 UTF-16 units, and is appended whole so that no character is
  // cut: 16,383 gives a text of 16,390 bytes. The longest, 200,000 bytes, takes 200,002 in the
  // registry with its NUL, still below the limit of 256 KiB that the next test checks.
  for (std::size_t length : {16'383u, 65'536u, 65'537u, 200'000u}) {
    std::string text;
    while (text.size() < length) text += pattern;
    ASSERT_TRUE(store.write("Com", "Settings", text)) << length;
    const StoredEntry entry = store.lookup("Com", "Settings");
    EXPECT_EQ(entry.state, State::Value) << length;
    // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not the texts
    // themselves.
    EXPECT_TRUE(entry.text == text) << length << " bytes read back as " << entry.text.size();
  }
}

// A value far beyond any real setting (another program's, a hand edit) is told apart and not read:
// every host request reads the radio address, and must not carry a megabyte each time.
TEST_F(RegistryStoreTest, HugeValuesAreTooLongAndNotRead) {
  RegistryStore store = storeAt();
  // 262,144 bytes are 131,072 units. A text of 131,071 units plus its NUL fills the limit exactly
  // and is still read; one unit more is refused.
  const std::size_t limitUnits = 256 * 1024 / sizeof(wchar_t);
  for (const std::size_t units : {limitUnits - 1, limitUnits, std::size_t{1'000'000}}) {
    setRaw(L"Com", L"Settings", REG_SZ, bytesWithNul(std::wstring(units, L'9')));
    const StoredEntry entry = store.lookup("Com", "Settings");
    // The terminating NUL counts: a text of limitUnits units is just over the limit.
    EXPECT_EQ(entry.state, units < limitUnits ? State::Value : State::TooLong) << units;
    EXPECT_EQ(entry.text.size(), units < limitUnits ? units : 0u) << units;
  }
  // The value of a million characters is still stored. It exists, so the fallback must not stand
  // in for it: the answer is nullopt.
  EXPECT_EQ(ReadSetting(store, "Com", "Settings", "9600,n,8,1"), std::nullopt);
}

TEST_F(RegistryStoreTest, NonAsciiIsStoredAsUtf16AndReadBackAsUtf8) {
  RegistryStore store = storeAt();
  ASSERT_TRUE(store.write("Com", "Settings", "Grüße 𝄞"));
  // Checks the bytes around the store, because a wrong conversion that is undone on reading would
  // pass a mere round trip. The last character is the pair D834 DD1E.
  EXPECT_EQ(raw(L"Com", L"Settings").data, bytesWithNul(L"Gr\u00FC\u00DFe \xD834\xDD1E"));

  setRaw(L"Icom", L"Stadt", REG_SZ, bytesWithNul(L"K\u00F6ln"));
  const StoredEntry entry = store.lookup("Icom", "stadt");
  EXPECT_EQ(entry.state, State::Value);
  EXPECT_EQ(entry.text, "Köln");

  // Value names go through the same conversion as texts, so a name outside ASCII must be found
  // under its UTF-16 spelling.
  ASSERT_TRUE(store.write("Icom", "Größe", "1"));
  EXPECT_EQ(raw(L"Icom", L"Gr\u00F6\u00DFe").data, bytesWithNul(L"1"));
}

// Data that only another program (or a hand edit) puts there.
struct RawCase {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
  State state;
  std::string text;
};

TEST_F(RegistryStoreTest, ValuesWrittenAroundTheStore) {
  // Five bytes: 34 00 32 00 and a lone 58. The half unit at the end must be dropped, leaving "42".
  std::vector<BYTE> oddCount = bytesOf(L"42");
  oddCount.push_back('X');
  // Only REG_SZ counts as text. It ends at its first NUL or at the end of the data, and a lone
  // surrogate reads as U+FFFD, the bytes EF BF BD. The explicit lengths keep the NULs inside the
  // wide literals, which would otherwise end the string.
  const std::vector<RawCase> cases = {
      {"terminated", REG_SZ, bytesWithNul(L"4"), State::Value, "4"},
      {"no terminating NUL", REG_SZ, bytesOf(L"42"), State::Value, "42"},
      {"odd byte count", REG_SZ, oddCount, State::Value, "42"},
      {"no data at all", REG_SZ, {}, State::Value, ""},
      {"text ends at the first NUL", REG_SZ, bytesWithNul(std::wstring(L"4\0junk", 6)),
       State::Value, "4"},
      {"lone surrogate", REG_SZ, bytesWithNul(L"a\xD800z"), State::Value, "a\xEF\xBF\xBDz"},
      {"REG_DWORD", REG_DWORD, {4, 0, 0, 0}, State::Failed, ""},
      {"REG_QWORD", REG_QWORD, {4, 0, 0, 0, 0, 0, 0, 0}, State::Failed, ""},
      {"REG_BINARY", REG_BINARY, bytesWithNul(L"4"), State::Failed, ""},
      // Longer than the store's first read: its type comes back with ERROR_MORE_DATA.
      {"long REG_BINARY", REG_BINARY, std::vector<BYTE>(400, '4'), State::Failed, ""},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, bytesWithNul(L"4"), State::Failed, ""},
      {"REG_MULTI_SZ", REG_MULTI_SZ, bytesWithNul(std::wstring(L"4\0", 2)), State::Failed, ""},
  };
  RegistryStore store = storeAt();
  for (const RawCase& c : cases) {
    setRaw(L"Icom", L"Code", c.type, c.data);
    // Makes sure the registry holds exactly the bytes of the case; if it had added a terminator,
    // the lookup below would be testing something else.
    ASSERT_EQ(raw(L"Icom", L"Code").data, c.data) << c.name << ": the registry changed the data";
    const StoredEntry entry = store.lookup("Icom", "Code");
    EXPECT_EQ(entry.state, c.state) << c.name;
    EXPECT_EQ(entry.text, c.text) << c.name;
    if (c.state == State::Failed) {
      // A value of another type is present but unusable, so ReadSetting must report failure and
      // not the fallback "0".
      EXPECT_EQ(ReadSetting(store, "Icom", "Code", "0"), std::nullopt) << c.name;
    }
  }
}

TEST_F(RegistryStoreTest, TextsThatAreNotValidUtf8AreRefused) {
  struct BadText {
    const char* name;
    std::string text;
  };
  // The literal with the embedded NUL is split because "\05" would be read as a single octal
  // escape; its length of 3 is given so that the string does not end at the NUL.
  const std::vector<BadText> cases = {
      {"stray continuation byte", "4\x80"},
      {"byte that never occurs", "\xFF"},
      {"truncated sequence", "K\xC3"},
      {"overlong encoding", "\xC0\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"embedded NUL", std::string("4\0"
                                   "5",
                                   3)},
  };
  RegistryStore store = storeAt();
  ASSERT_TRUE(store.write("Icom", "Code", "4"));
  for (const BadText& c : cases) {
    // Each bad text is tried as value, as value name and as section name, since all three are
    // converted to UTF-16 on the way to the registry.
    EXPECT_FALSE(store.write("Icom", "Code", c.text)) << c.name;
    EXPECT_FALSE(store.write("Icom", c.text, "1")) << c.name;
    EXPECT_FALSE(store.write(c.text, "Code", "1")) << c.name;
    EXPECT_EQ(store.lookup("Icom", c.text).state, State::Failed) << c.name;
    EXPECT_EQ(store.lookup("Icom", "Code").text, "4") << c.name << ": the old value was lost";
  }
  // Only the value written at the start is left, so none of the refused names created one in a
  // shortened or altered form.
  EXPECT_EQ(valueCount(L"Icom"), 1u);
}

TEST_F(RegistryStoreTest, SectionNamesThatAreNoSingleKeyAreRefused) {
  RegistryStore store = storeAt();
  // An empty name would mean the store's own key, and a backslash separates levels, so the second
  // name would reach a key inside a section.
  for (std::string_view section : {"", "Icom\\deeper"}) {
    EXPECT_FALSE(store.write(section, "Code", "4")) << section;
    EXPECT_EQ(store.lookup(section, "Code").state, State::Failed) << section;
  }
  EXPECT_FALSE(keyExists(storePath()));
}

TEST_F(RegistryStoreTest, StoreThatCannotBeReachedFailsInsteadOfDefaulting) {
  HKEY closed = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, storePath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &closed, nullptr),
            ERROR_SUCCESS);
  // A closed handle as root makes registry calls fail for a reason other than "not found", which
  // the store must report as Failed and not as Missing.
  RegCloseKey(closed);
  RegistryStore store(closed, L"KAVU");
  EXPECT_EQ(store.lookup("Icom", "Code").state, State::Failed);
  EXPECT_EQ(ReadSetting(store, "Icom", "Code", "0"), std::nullopt);
  EXPECT_FALSE(WriteSetting(store, "Icom", "code", "4"));
}

// A value that changes size while it is being read is read whole, old or new, never cut short.
TEST_F(RegistryStoreTest, ValueChangingSizeDuringReadsIsReadWhole) {
  const std::string shortText = "4";
  // The stored size jumps between 4 and 80,002 bytes, so a size learned by one registry call is
  // often wrong by the next.
  const std::string longText(40'000, 'L');
  RegistryStore reader = storeAt();
  // Written before the thread starts, so that the first read already finds a value and Missing
  // counts as a wrong read throughout.
  ASSERT_TRUE(reader.write("Icom", "Code", shortText));

  std::atomic<bool> done = false;
  // The thread gets a store of its own, so the two sides share only the registry value and the
  // atomic flag. Keep ASSERTs out of the code between here and join(): an early return would
  // destroy a joinable thread, which ends the program.
  std::thread writer([&, store = storeAt()]() mutable {
    for (int i = 0; !done; ++i) (void)store.write("Icom", "Code", i % 2 ? shortText : longText);
  });
  // Counted and checked once at the end, so that a fault gives one message instead of up to 2,000.
  int wrongReads = 0;
  for (int i = 0; i < 2'000; ++i) {
    const StoredEntry entry = reader.lookup("Icom", "Code");
    if (entry.state != State::Value || (entry.text != shortText && entry.text != longText)) {
      ++wrongReads;
    }
  }
  // Must come before join(), as the writer loops until it sees the flag.
  done = true;
  writer.join();
  EXPECT_EQ(wrongReads, 0);
}

// The store keeps the key of a section it has read open; a key deleted under it, as by another
// program clearing the settings, must not hide what is written at the same path afterwards.
TEST_F(RegistryStoreTest, SectionDeletedBetweenLookupsIsLookedUpAnew) {
  RegistryStore store = storeAt();
  ASSERT_TRUE(store.write("Icom", "Code", "4"));
  // This lookup matters beyond its result: it makes the store open the section's key, which the
  // deletion below then takes away.
  ASSERT_EQ(store.lookup("Icom", "Code").text, "4");

  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, storePath().c_str()), ERROR_SUCCESS);
  EXPECT_EQ(store.lookup("Icom", "Code").state, State::Missing);

  // The write has to create the path anew, since the store's own key went with the section.
  ASSERT_TRUE(store.write("Icom", "Code", "148"));
  EXPECT_EQ(store.lookup("Icom", "Code").text, "148");

  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, storePath().c_str()), ERROR_SUCCESS);
  // This time the key comes back without the store's doing and with no lookup in between, so the
  // store can notice only through the lookup that follows.
  setRaw(L"Icom", L"Code", REG_SZ, bytesWithNul(L"94"));
  EXPECT_EQ(store.lookup("Icom", "Code").text, "94");
}

}  // namespace
}  // namespace kavu
