// kavu's store, HKCU\Software\KAVU, as the suites and the shell tests set it up and read it back:
// one function writes every value (storeValue), of any type, as a user or another program might
// have left it.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

constexpr const wchar_t* kStoreKey = product::kWideStoreKey.data();

std::wstring sectionKey(const std::string& section) {
  return std::wstring(kStoreKey) + L"\\" + wide(section);
}

bool typeByName(const std::string& name, DWORD& type) {
  static const std::pair<const char*, DWORD> kTypes[] = {
      {"sz", REG_SZ},       {"expand", REG_EXPAND_SZ}, {"multi", REG_MULTI_SZ},
      {"dword", REG_DWORD}, {"qword", REG_QWORD},      {"binary", REG_BINARY},
      {"none", REG_NONE}};
  for (const auto& [known, value] : kTypes) {
    if (name == known) {
      type = value;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string storeValue(const std::string& section, const std::string& key,
                       const std::string& typeName, std::size_t count, const std::string& text) {
  DWORD type = REG_NONE;
  if (!typeByName(typeName, type)) return "fail type";
  std::vector<std::uint8_t> data;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring value = wide(text);
    if (count > 0 && !value.empty()) {
      std::wstring repeated;
      while (repeated.size() < count) repeated += value;
      repeated.resize(count);
      value = repeated;
    }
    value.push_back(L'\0');
    if (type == REG_MULTI_SZ) value.push_back(L'\0');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    data.assign(bytes, bytes + value.size() * sizeof(wchar_t));
  } else {
    data.assign(text.begin(), text.end());
  }
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(), wide(key).c_str(), type,
                      data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  return status == ERROR_SUCCESS ? "ok" : "fail " + std::to_string(status);
}

namespace {

std::string registryGet(const std::string& section, const std::string& key) {
  std::vector<wchar_t> buffer(80 * 1024);
  DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  DWORD type = REG_NONE;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(), wide(key).c_str(),
                   RRF_RT_ANY | RRF_NOEXPAND, &type, buffer.data(), &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return "missing";
  if (status != ERROR_SUCCESS) return "fail " + std::to_string(status);
  if (type != REG_SZ) return "type " + std::to_string(type);
  return "ok " + utf8(buffer.data());
}

std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// Sections and values in name order, so that the digest does not depend on enumeration order.
std::string registryDump() {
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &root) != ERROR_SUCCESS) {
    return "ok empty";
  }
  std::vector<std::wstring> sections;
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = 512;
    if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    sections.push_back(name);
  }
  std::sort(sections.begin(), sections.end(),
            [](const auto& a, const auto& b) { return lower(a) < lower(b); });
  std::ostringstream out;
  out << "ok";
  std::vector<std::uint8_t> data(256 * 1024);
  for (const auto& section : sections) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, section.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::vector<std::pair<std::wstring, std::string>> values;
    for (DWORD i = 0;; ++i) {
      DWORD length = 512;
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      if (RegEnumValueW(key, i, name, &length, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        break;
      std::ostringstream value;
      value << type << ":" << size << ":" << std::hex << fnv1a(data.data(), size);
      values.emplace_back(lower(name), value.str());
    }
    RegCloseKey(key);
    std::sort(values.begin(), values.end());
    for (const auto& [valueName, description] : values) {
      out << " " << utf8(lower(section)) << "\\" << utf8(valueName) << "=" << description;
    }
  }
  RegCloseKey(root);
  return out.str();
}

}  // namespace

std::string storeClear(Probe&, std::istream&) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
  return "ok";
}

std::string storeSet(Probe&, std::istream& in) {
  std::string section, key;
  in >> section >> key;
  return storeValue(section, key, "sz", 0, restOfLine(in));
}

std::string storeSetTyped(Probe&, std::istream& in) {
  std::string section, key, type;
  in >> section >> key >> type;
  const auto count = next<std::size_t>(in);
  return storeValue(section, key, type, count, restOfLine(in));
}

std::string storeGet(Probe&, std::istream& in) {
  std::string section, key;
  in >> section >> key;
  return registryGet(section, key);
}

std::string storeDigest(Probe&, std::istream&) {
  return registryDump();
}

}  // namespace kavu::probe
