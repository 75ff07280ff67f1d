#pragma once
// What the portable form needs of the real window. The Win32 view implements it; native tests use
// a fake that records each call.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/layout.h"

namespace kavu {

// SetWindowPos's insert-after handles for the always-on-top state.
enum class InsertAfter : int { TopMost = -1, NoTopMost = -2 };

class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;

  // The outer width minus the client width of the window in its normal state, in twips.
  [[nodiscard]] virtual std::optional<float> frameWidthTwips() = 0;
  // Sets the window's outer width; the height and position stay.
  [[nodiscard]] virtual bool setWindowWidthTwips(float width) = 0;
  // SetWindowPos with SWP_NOMOVE | SWP_NOSIZE: changes only the top-most state.
  virtual bool setZOrder(InsertAfter insertAfter) = 0;
  // The window is first shown minimized (and not activated), or is minimized now if shown.
  [[nodiscard]] virtual bool minimize() = 0;
  // A modal message box: the text, caption "kavu", no icon, one OK button. Returns once the user
  // has closed it; messages (host requests among them) are still handled meanwhile.
  virtual void showMessage(std::string_view text) = 0;
  // A notice beside the window that holds up nothing: the text, caption "kavu", a warning icon and
  // one OK button; the window goes on handling everything meanwhile. When the user closes it the
  // form's noticeClosed() runs; dismissNotice() takes it away unanswered. One at a time.
  virtual void showNotice(std::string_view text) = 0;
  virtual void dismissNotice() = 0;
  // The control's tool tip from now on (the layout table gives the first).
  virtual void setToolTip(layout::ControlId control, std::string_view text) = 0;
  // Calls the form's answerWaitOver() once `milliseconds` have passed, while the window is still
  // there; a new wait replaces the one before. False when the window cannot keep the time.
  [[nodiscard]] virtual bool startAnswerWait(std::uint32_t milliseconds) = 0;
  // What screen readers call the control from now on (the layout table gives the first); its
  // description is its tool tip.
  virtual void setAccessibleName(layout::ControlId control, std::string_view name) = 0;
  // Closes the window once the message being handled has been passed on.
  virtual void close() = 0;
};

}  // namespace kavu
