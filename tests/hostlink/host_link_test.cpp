#include "hostlink/host_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

constexpr std::uint32_t kPttMessage = 0xC123;
constexpr std::intptr_t kPreviousResult = 77;

struct Call {
  std::int32_t command;
  std::int32_t state;
  bool operator==(const Call&) const = default;
};

struct Route {
  std::vector<Call> pttCalls;
  std::vector<std::string> order;
  std::vector<std::intptr_t> replies;

  std::intptr_t send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam,
                     std::uint32_t registered = kPttMessage) {
    return routeWindowMessage(
        message, wParam, lParam, registered,
        [&](std::int32_t command, std::int32_t state) {
          pttCalls.push_back({command, state});
          order.push_back("ptt");
        },
        [&] {
          order.push_back("previous");
          return kPreviousResult;
        },
        [&](std::intptr_t result) {
          replies.push_back(result);
          order.push_back("reply");
        });
  }
};

TEST(HostLink, HostMessageCallsPttThenThePreviousProcedureThenAnswersWithItsResult) {
  Route route;
  EXPECT_EQ(route.send(kPttMessage, 0, 1), kPreviousResult);
  EXPECT_EQ(route.pttCalls, (std::vector<Call>{{0, 1}}));
  EXPECT_EQ(route.order, (std::vector<std::string>{"ptt", "previous", "reply"}));
  EXPECT_EQ(route.replies, (std::vector<std::intptr_t>{kPreviousResult}));
}

TEST(HostLink, WithoutAReplyTheRuleIsTheSame) {
  std::vector<std::string> order;
  const auto result = routeWindowMessage(
      kPttMessage, 0, 0, kPttMessage, [&](std::int32_t, std::int32_t) { order.push_back("ptt"); },
      [&] {
        order.push_back("previous");
        return kPreviousResult;
      });
  EXPECT_EQ(result, kPreviousResult);
  EXPECT_EQ(order, (std::vector<std::string>{"ptt", "previous"}));
}

TEST(HostLink, ArgumentsAreTheLow32BitsAsSigned) {
  struct Case {
    std::uint64_t wParam, lParam;
    Call expected;
  };
  const Case cases[] = {
      {0, 2, {0, 2}},
      {1, 12345, {1, 12345}},
      {0xFFFF'FFFFull, 0xFFFF'FFFF'FFFF'FFFFull, {-1, -1}},
      {0x1'0000'0000ull, 0x7'0000'0001ull, {0, 1}},
      {0x8000'0000ull, 0x7FFF'FFFFull, {INT32_MIN, INT32_MAX}},
  };
  for (const auto& c : cases) {
    Route route;
    route.send(kPttMessage, c.wParam, c.lParam);
    EXPECT_EQ(route.pttCalls, (std::vector<Call>{c.expected})) << c.wParam << "," << c.lParam;
  }
}

TEST(HostLink, OtherMessagesOnlyGoOn) {
  for (std::uint32_t message : {0u, 1u, 0x0010u, kPttMessage - 1, kPttMessage + 1, 0xFFFFu}) {
    Route route;
    EXPECT_EQ(route.send(message, 0, 1), kPreviousResult);
    EXPECT_TRUE(route.pttCalls.empty()) << message;
    EXPECT_EQ(route.order, (std::vector<std::string>{"previous"})) << "nobody answered early";
  }
}

TEST(HostLink, FailedRegistrationNeverTakesMessageZeroForTheHost) {
  Route route;
  route.send(0, 0, 1, /*registered=*/0);
  EXPECT_TRUE(route.pttCalls.empty());
  EXPECT_EQ(route.order, (std::vector<std::string>{"previous"}));
}

}  // namespace
}  // namespace kavu
