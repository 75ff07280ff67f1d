#pragma once
// A message box that holds nothing up: it runs on a thread of its own, so that the main window goes
// on handling the host's requests and its timers while the operator reads it, and kavu can take it
// away when what it tells is no longer true.

#include <windows.h>

#include <memory>
#include <string>

#include "win32/unique_handle_win32.h"

namespace kavu {

class NoticeBox {
 public:
  NoticeBox() = default;
  // Takes the box away and waits a short while for its thread.
  ~NoticeBox();
  NoticeBox(const NoticeBox&) = delete;
  NoticeBox& operator=(const NoticeBox&) = delete;

  // Shows `text` (caption "kavu", a warning icon, one OK button), unless a box is shown already.
  // When the operator closes it, `closedMessage` is posted to `window`.
  void show(HWND window, UINT closedMessage, std::wstring text);
  // Takes the box away without posting anything.
  void dismiss();

 private:
  struct Shared;
  static DWORD WINAPI run(void* shared);
  void closeBoxes() const;

  std::shared_ptr<Shared> shared_;
  win32::UniqueHandle thread_;
  DWORD threadId_ = 0;
};

}  // namespace kavu
