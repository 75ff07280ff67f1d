// The Win32 host link on real windows: the host's message reaches the main window through the
// program-wide reference whatever else the window is sent, and a hook that the system refuses is
// a failed step.

#include "hostlink/wndprocs_win32.h"

#include <gtest/gtest.h>

#include <string>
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
