// The Win32 host link on real windows: the host's message reaches the main window through the
// program-wide reference whatever else the window is sent, its sender on another thread is
// answered before the work the request left for later, and a hook that the system refuses is a
// failed step.

#include "hostlink/wndprocs_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavu {
namespace {

constexpr LRESULT kOwnResult = 4711;

struct Call {
  std::int32_t command;
  std::int32_t state;
  bool operator==(const Call&) const = default;
};

class RecordingForm : public PttTarget {
 public:
  void ptt(const std::int32_t& command, const std::int32_t& state) override {
    calls.push_back({command, state});
  }
  std::vector<Call> calls;
};

// The window's own procedure: answers every message with kOwnResult and, like the main window,
// takes no WM_NCDESTROY that its own destruction did not cause.
LRESULT CALLBACK ownProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY && IsWindow(hwnd) && GetPropW(hwnd, L"going") == nullptr) {
    return kOwnResult;
  }
  if (message == WM_NCCREATE || message == WM_NCDESTROY || message == WM_CREATE) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return message < WM_USER ? DefWindowProcW(hwnd, message, wParam, lParam) : kOwnResult;
}

HWND createHiddenWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ownProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"kavuHostLinkTest";
  RegisterClassW(&windowClass);
  // Message-only: it needs no display, and is as hidden as the main window before it is shown.
  return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         windowClass.hInstance, nullptr);
}

// The link's globals are the program's; each test leaves them as it found them.
class HostLinkOnAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = createHiddenWindow();
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    SetPropW(window_, L"going", reinterpret_cast<HANDLE>(1));
    DestroyWindow(window_);
    pttMessage = savedMessage_;
    oldWndProc = savedProc_;
    mainForm = savedForm_;
  }

  HWND window_ = nullptr;
  UINT savedMessage_ = pttMessage;
  WNDPROC savedProc_ = oldWndProc;
  PttTarget* savedForm_ = mainForm;
};

TEST_F(HostLinkOnAWindow, HostMessageReachesTheFormEvenAfterAForgedDestroyMessage) {
  RecordingForm form;
  Win32HostLink link;
  link.attach(window_, form);
  ASSERT_TRUE(link.registerHostMessage());
  ASSERT_TRUE(link.installWindowProc());
  EXPECT_EQ(oldWndProc, &ownProcedure);

  EXPECT_EQ(SendMessageW(window_, pttMessage, 0, 1), kOwnResult) << "the previous result";
  // Another program may send a hidden window WM_NCDESTROY; the window stays, and so does the link.
  EXPECT_EQ(SendMessageW(window_, WM_NCDESTROY, 0, 0), kOwnResult);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_EQ(SendMessageW(window_, pttMessage, 0, 0), kOwnResult);
  EXPECT_EQ(SendMessageW(window_, WM_USER + 5, 0, 1), kOwnResult);
  EXPECT_EQ(form.calls, (std::vector<Call>{{0, 1}, {0, 0}}));
}

// A sender that says when its SendMessage has returned.
class Sender {
 public:
  void returned(LRESULT result) {
    std::lock_guard lock(mutex_);
    result_ = result;
    returned_ = true;
    changed_.notify_all();
  }
  // Whether the sender has gone on within the deadline: a generous one, for a loaded machine.
  bool wentOn(std::chrono::seconds deadline = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] { return returned_; });
  }
  LRESULT result() {
    std::lock_guard lock(mutex_);
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  LRESULT result_ = 0;
};

// Leaves work for after the answer, as the answer's timer does, and notes what it found then.
class FormLeavingWork : public PttTarget {
 public:
  explicit FormLeavingWork(Sender* sender) : sender_(sender) {}
  void ptt(const std::int32_t& command, const std::int32_t& state) override {
    calls.push_back({command, state});
    hostReplies().run([this] {
      workRan = true;
      senderWentOnFirst = sender_ != nullptr && sender_->wentOn();
    });
  }
  std::vector<Call> calls;
  bool workRan = false;
  bool senderWentOnFirst = false;

 private:
  Sender* sender_;
};

// Handles what reaches this thread's windows until `done` or the deadline.
template <typename Done>
void pumpUntil(Done done, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done() && std::chrono::steady_clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

TEST_F(HostLinkOnAWindow, SenderHasThePreviousResultBeforeTheWorkLeftForLaterRuns) {
  Sender sender;
  FormLeavingWork form(&sender);
  Win32HostLink link;
  link.attach(window_, form);
  ASSERT_TRUE(link.registerHostMessage());
  ASSERT_TRUE(link.installWindowProc());

  const UINT message = pttMessage;
  const HWND window = window_;
  std::thread host([&] { sender.returned(SendMessageW(window, message, 0, 1)); });
  pumpUntil([&] { return form.workRan; });
  host.join();
  EXPECT_EQ(form.calls, (std::vector<Call>{{0, 1}}));
  EXPECT_EQ(sender.result(), kOwnResult) << "the previous procedure's result";
  EXPECT_TRUE(form.workRan);
  EXPECT_TRUE(form.senderWentOnFirst) << "the host waited for work it need not wait for";
  EXPECT_FALSE(hostReplies().waiting());
}

TEST_F(HostLinkOnAWindow, WorkLeftForLaterRunsBeforeASendOfTheWindowsOwnThreadReturns) {
  FormLeavingWork form(nullptr);
  Win32HostLink link;
  link.attach(window_, form);
  ASSERT_TRUE(link.registerHostMessage());
  ASSERT_TRUE(link.installWindowProc());

  EXPECT_EQ(SendMessageW(window_, pttMessage, 0, 0), kOwnResult);
  EXPECT_TRUE(form.workRan);
  EXPECT_FALSE(hostReplies().waiting());
  // Work outside a host request is not held back at all.
  bool ranAtOnce = false;
  hostReplies().run([&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce);
}

// Whether a message other than a sent one waits in this thread's queue.
bool postedMessageWaiting() {
  return HIWORD(GetQueueStatus(QS_ALLPOSTMESSAGE)) != 0;
}

// The message loop reads the queue only while something is in it; the PeekMessage that handles a
// host's request from another thread must have a message to return, or it finds the queue empty.
TEST_F(HostLinkOnAWindow, RequestFromAnotherThreadLeavesItsMarkBehind) {
  RecordingForm form;
  Win32HostLink link;
  link.attach(window_, form);
  ASSERT_TRUE(link.registerHostMessage());
  ASSERT_TRUE(link.installWindowProc());
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }

  Sender sender;
  const UINT hostMessage = pttMessage;
  const HWND window = window_;
  std::thread host([&] { sender.returned(SendMessageW(window, hostMessage, 0, 1)); });
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30'000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  const BOOL got = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
  host.join();
  EXPECT_EQ(form.calls, (std::vector<Call>{{0, 1}}));
  EXPECT_EQ(sender.result(), kOwnResult);
  ASSERT_TRUE(got) << "the request was handled, and the queue then found empty";
  EXPECT_TRUE(isRequestHandledMark(message));
  EXPECT_FALSE(postedMessageWaiting()) << "one mark a request";

  // A send of the window's own thread is not read from the queue: it leaves nothing there.
  EXPECT_EQ(SendMessageW(window_, pttMessage, 0, 0), kOwnResult);
  EXPECT_FALSE(postedMessageWaiting());
  // Other messages from another thread leave nothing either.
  std::thread other([&] { static_cast<void>(SendMessageW(window, WM_USER + 5, 0, 0)); });
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30'000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  static_cast<void>(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  other.join();
  EXPECT_FALSE(postedMessageWaiting());
  EXPECT_EQ(form.calls, (std::vector<Call>{{0, 1}, {0, 0}}));
}

LONG_PTR WINAPI refusingSet(HWND, int, LONG_PTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

// The procedure had no previous value to give back (0) and no error: a success.
LONG_PTR WINAPI setReturningZero(HWND hwnd, int index, LONG_PTR value) {
  static_cast<void>(SetWindowLongPtrW(hwnd, index, value));
  return 0;
}

LONG_PTR WINAPI getNothing(HWND, int) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

TEST_F(HostLinkOnAWindow, HookThatTheSystemRefusesIsAFailedStep) {
  struct Case {
    const char* name;
    WindowProcSlot slot;
    bool hooked;
  };
  const Case cases[] = {
      {"both calls succeed", {}, true},
      {"the change is refused", {GetWindowLongPtrW, refusingSet}, false},
      {"the change gives back 0 without an error", {GetWindowLongPtrW, setReturningZero}, true},
      {"the procedure cannot be read", {getNothing, SetWindowLongPtrW}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ownProcedure));
    // An error left from before must not be taken for the change's.
    SetLastError(ERROR_ACCESS_DENIED);
    RecordingForm form;
    Win32HostLink link(row.slot);
    link.attach(window_, form);
    EXPECT_EQ(link.installWindowProc(), row.hooked);
    const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
    EXPECT_EQ(procedure == &WindowProc, row.hooked);
    EXPECT_EQ(oldWndProc, row.hooked ? &ownProcedure : nullptr);
  }
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ownProcedure));
}

}  // namespace
}  // namespace kavu
