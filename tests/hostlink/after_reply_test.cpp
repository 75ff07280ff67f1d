#include "hostlink/after_reply.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kavu {
namespace {

TEST(AfterReply, OutsideAHostRequestWorkRunsAtOnce) {
  AfterReply replies;
  std::vector<std::string> done;
  replies.run([&] { done.push_back("now"); });
  EXPECT_EQ(done, (std::vector<std::string>{"now"}));
  EXPECT_FALSE(replies.waiting());
}

TEST(AfterReply, DuringAHostRequestWorkWaitsForTheAnswerAndRunsInOrder) {
  AfterReply replies;
  std::vector<std::string> done;
  replies.requestBegins();
  replies.run([&] { done.push_back("first"); });
  replies.run([&] { done.push_back("second"); });
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(replies.waiting());
  replies.requestAnswered();
  EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(replies.waiting());
  // The request is over: the next work runs at once again.
  replies.run([&] { done.push_back("after"); });
  EXPECT_EQ(done.back(), "after");
}

TEST(AfterReply, AnInnerRequestLeavesItsWorkToTheOuterOne) {
  AfterReply replies;
  std::vector<std::string> done;
  replies.requestBegins();
  replies.run([&] { done.push_back("outer"); });
  replies.requestBegins();
  replies.run([&] { done.push_back("inner"); });
  replies.requestAnswered();
  EXPECT_TRUE(done.empty()) << "the outer request's sender has not been answered yet";
  replies.requestAnswered();
  EXPECT_EQ(done, (std::vector<std::string>{"outer", "inner"}));
}

TEST(AfterReply, WorkThatFailsOrAddsWorkLeavesNothingBehind) {
  AfterReply replies;
  std::vector<std::string> done;
  replies.requestBegins();
  replies.run([] { throw std::runtime_error("the window system said no"); });
  replies.run([&] {
    done.push_back("first");
    replies.run([&] { done.push_back("added while running"); });
  });
  replies.requestAnswered();
  EXPECT_EQ(done, (std::vector<std::string>{"first", "added while running"}));
  EXPECT_FALSE(replies.waiting());
}

TEST(AfterReply, AnAnswerWithoutARequestChangesNothing) {
  AfterReply replies;
  replies.requestAnswered();
  std::vector<std::string> done;
  replies.run([&] { done.push_back("now"); });
  EXPECT_EQ(done, (std::vector<std::string>{"now"}));
}

}  // namespace
}  // namespace kavu
