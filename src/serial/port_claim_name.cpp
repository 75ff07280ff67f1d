/*
 * Builds object names from a device identity by escaping it into a single name part, or hashing it
 * when the escaped form is too long. The claim and the lock differ only in prefix.
 */
#include "serial/port_claim_name.h"

#include <cstdint>

namespace kavu {
namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Without the cast, a signed char above 0x7F would sign-extend and flip the hash's upper bits
    // too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string hexDigits(std::uint64_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

}  // namespace

std::string identityNamePart(std::string_view identity) {
  std::string part;
  part.reserve(identity.size());
  for (const char c : identity) {
    switch (c) {
      case '\\':
        part += '/';
        break;
      case '/':
        part += "%2F";
        break;
      case '%':
        part += "%25";
        break;
      case '#':
        part += "%23";
        break;
      default:
        part += c;
        break;
    }
  }
  if (part.size() <= kLongestClaimedIdentity) return part;
  // An escaped identity never contains '#', so a hashed part cannot equal an escaped one.
  return "#" + hexDigits(fnv1a(identity));
}

std::string portClaimName(std::string_view identity) {
  return "Local\\kavu.port." + identityNamePart(identity);
}

std::string lineLockName(std::string_view identity) {
  return "Local\\kavu.line." + identityNamePart(identity);
}

}  // namespace kavu
