#include "view/notice_box_win32.h"

#include <atomic>

namespace kavu {

struct NoticeBox::Shared {
  HWND window = nullptr;
  UINT closedMessage = 0;
  std::wstring text;
  std::atomic<bool> dismissed{false};
};

namespace {

// The box may still be on its way up when it is taken away: closing is asked again for a while.
constexpr DWORD kThreadStopWaitMs = 1000;
constexpr DWORD kCloseRetryMs = 20;

BOOL CALLBACK closeWindow(HWND window, LPARAM) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

NoticeBox::~NoticeBox() {
  dismiss();
  if (!thread_) return;
  const ULONGLONG end = GetTickCount64() + kThreadStopWaitMs;
  while (WaitForSingleObject(thread_.get(), kCloseRetryMs) == WAIT_TIMEOUT &&
         GetTickCount64() < end) {
    closeBoxes();
  }
}

void NoticeBox::show(HWND window, UINT closedMessage, std::wstring text) {
  if (thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) return;
  auto shared = std::make_shared<Shared>();
  shared->window = window;
  shared->closedMessage = closedMessage;
  shared->text = std::move(text);
  // The thread holds its own reference: it may outlive this object by the time of its wait.
  auto* forThread = new std::shared_ptr<Shared>(shared);
  HANDLE thread = CreateThread(nullptr, 0, &NoticeBox::run, forThread, 0, &threadId_);
  if (!thread) {
    delete forThread;
    return;
  }
  shared_ = std::move(shared);
  thread_.reset(thread);
}

void NoticeBox::dismiss() {
  if (!shared_) return;
  shared_->dismissed = true;
  closeBoxes();
}

void NoticeBox::closeBoxes() const {
  if (threadId_ != 0) EnumThreadWindows(threadId_, closeWindow, 0);
}

DWORD WINAPI NoticeBox::run(void* parameter) {
  const std::unique_ptr<std::shared_ptr<Shared>> owned(
      static_cast<std::shared_ptr<Shared>*>(parameter));
  Shared& shared = **owned;
  if (shared.dismissed) return 0;
  MessageBoxW(nullptr, shared.text.c_str(), L"kavu",
              MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
  if (!shared.dismissed) PostMessageW(shared.window, shared.closedMessage, 0, 0);
  return 0;
}

}  // namespace kavu
