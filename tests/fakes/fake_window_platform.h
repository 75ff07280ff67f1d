#pragma once
// The real window's side of Form1 in memory: records widths, z-order calls, message boxes.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/window_platform.h"
#include "hostlink/host_link_setup.h"

namespace kavu::test {

class FakeWindowPlatform : public WindowPlatform {
 public:
  std::optional<float> frameWidth = 90.0f;  // 6 pixels at 96 dpi
  bool widthRefused = false;
  bool minimizeRefused = false;

  std::vector<float> widths;
  std::vector<InsertAfter> zOrders;
  std::vector<std::string> messages;
  bool minimized = false;
  int closeRequests = 0;
  std::vector<std::string> notices;
  int noticesDismissed = 0;
  std::vector<std::uint32_t> answerWaits;  // every wait for an answer started, in milliseconds
  bool answerWaitRefused = false;
  // Runs while a message box is shown, as the message loop would run other events meanwhile.
  std::function<void()> duringMessage;

  std::optional<float> frameWidthTwips() override { return frameWidth; }
  bool setWindowWidthTwips(float width) override {
    if (widthRefused) return false;
    widths.push_back(width);
    return true;
  }
  bool setZOrder(InsertAfter insertAfter) override {
    zOrders.push_back(insertAfter);
    return true;
  }
  bool minimize() override {
    if (minimizeRefused) return false;
    minimized = true;
    return true;
  }
  void showMessage(std::string_view text) override {
    messages.emplace_back(text);
    if (duringMessage) duringMessage();
  }
  void showNotice(std::string_view text) override { notices.emplace_back(text); }
  void dismissNotice() override { ++noticesDismissed; }
  bool startAnswerWait(std::uint32_t milliseconds) override {
    if (answerWaitRefused) return false;
    answerWaits.push_back(milliseconds);
    return true;
  }
  void close() override { ++closeRequests; }
  void setToolTip(layout::ControlId control, std::string_view text) override {
    toolTips[control] = std::string(text);
  }
  std::map<layout::ControlId, std::string> toolTips;  // the tips set since the start
  void setAccessibleName(layout::ControlId control, std::string_view name) override {
    accessibleNames[control] = std::string(name);
  }
  std::map<layout::ControlId, std::string> accessibleNames;  // the names set since the start
  bool topMost() const { return !zOrders.empty() && zOrders.back() == InsertAfter::TopMost; }
};

class FakeHostLinkSetup : public HostLinkSetup {
 public:
  bool registerFails = false;
  bool installFails = false;
  std::vector<std::string> calls;
  bool registerHostMessage() override {
    calls.push_back("register");
    return !registerFails;
  }
  bool installWindowProc() override {
    calls.push_back("install");
    return !installFails;
  }
};

}  // namespace kavu::test
