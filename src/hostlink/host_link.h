#pragma once
// The host's registered message "MORLIXFUNC": command in wParam, state in lParam. A message whose
// identifier equals the registered one becomes `ptt(command, state)`; then every message, that
// one included, goes on to the window's previous procedure, whose result the sender gets.

#include <cstdint>
#include <string_view>
#include <utility>

namespace kavu {

inline constexpr std::string_view kHostMessageName = "MORLIXFUNC";

// A failed registration leaves the identifier 0, and message 0 is then never the host's.
constexpr bool isHostMessage(std::uint32_t message, std::uint32_t pttMessage) {
  return pttMessage != 0 && message == pttMessage;
}

// wParam and lParam are pointer-sized; the host's command and state are their low 32 bits, taken
// as signed.
constexpr std::int32_t low32Signed(std::uint64_t parameter) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(parameter & 0xFFFF'FFFFu));
}

// The rule, free of the platform: `ptt(command, state)`, `passOn()` and `reply(result)` are
// supplied by the caller. For the host's message `reply` hands the previous procedure's result to
// a sender that waits for it, as soon as that result is known: the frame has been written and the
// indicator set by then, and nothing the request leaves for later keeps the host waiting.
template <typename Ptt, typename PassOn, typename Reply>
auto routeWindowMessage(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam,
                        std::uint32_t pttMessage, Ptt&& ptt, PassOn&& passOn, Reply&& reply) {
  if (!isHostMessage(message, pttMessage)) return passOn();
  const std::int32_t command = low32Signed(wParam);
  const std::int32_t state = low32Signed(lParam);
  ptt(command, state);
  auto result = passOn();
  reply(result);
  return result;
}

// The same rule for a caller that answers nobody early.
template <typename Ptt, typename PassOn>
auto routeWindowMessage(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam,
                        std::uint32_t pttMessage, Ptt&& ptt, PassOn&& passOn) {
  return routeWindowMessage(message, wParam, lParam, pttMessage, std::forward<Ptt>(ptt),
                            std::forward<PassOn>(passOn), [](const auto&) {});
}

}  // namespace kavu
