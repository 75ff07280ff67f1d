#pragma once
// The names of the objects by which kavu tells its own tools that it holds a COM device. A device
// is named by its identity, so that two COM names for one device (Windows: two DOS names for one
// device; Wine: two ports mapped to one path) share one claim. An identity is any text: the
// device's name behind the DOS name ("\Device\Serial0"), the path Wine opened ("\dev\ttyUSB0"),
// or the COM name itself when nothing better is known.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavu {

// The escaped identity is used as it is up to this length; a longer one is named by a hash of it,
// so that a name always fits where the system takes an object's name.
inline constexpr std::size_t kLongestClaimedIdentity = 180;

// "Local\kavu.port./dev/ttyUSB0": held while kavu has the device open.
[[nodiscard]] std::string portClaimName(std::string_view identity);
// "Local\kavu.line./dev/ttyUSB0": held while a program checks the claim and then changes the
// line (kavu-probe), or takes the claim (kavu), so that neither comes between the other's two.
[[nodiscard]] std::string lineLockName(std::string_view identity);

// The identity as one part of an object's name, where a backslash may not appear: '\' as '/',
// and '/', '%' and '#' as %2F, %25 and %23, so that two identities never give the same part; one
// longer than kLongestClaimedIdentity as '#' and 16 hexadecimal digits of its hash.
[[nodiscard]] std::string identityNamePart(std::string_view identity);

}  // namespace kavu
