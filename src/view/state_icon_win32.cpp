#include "view/state_icon_win32.h"

#include <cstring>

#include "win32/clock_win32.h"
#include "win32/user32_function_win32.h"

namespace kavu {
namespace {

using win32::user32Function;

UINT windowDpi(HWND window) {
  static const auto getDpiForWindow = user32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = screen ? static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY)) : 0;
    if (screen) ReleaseDC(nullptr, screen);
  }
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The system's icon size; the usual one where the system tells none.
int systemIconSize(int metric) {
  const int size = GetSystemMetrics(metric);
  return size > 0 ? size : (metric == SM_CXICON ? 32 : 16);
}

// The icon size the system uses at this DPI (32 and 16 at 96 dots per inch).
int iconSize(int metric, UINT dpi) {
  static const auto forDpi = user32Function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  if (forDpi) {
    const int size = forDpi(metric, dpi);
    if (size > 0) return size;
  }
  return MulDiv(systemIconSize(metric), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// A 32-bit top-down DIB with premultiplied alpha is what icons with soft edges are made of; the
// mask is still required, and left all clear so that the alpha channel alone decides.
HICON makeIcon(const IconPixels& pixels) {
  const int size = pixels.size;
  if (size <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                    DIB_RGB_COLORS, &bits, nullptr, 0);
  if (screen) ReleaseDC(nullptr, screen);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  std::memcpy(bits, pixels.argb.data(), pixels.argb.size() * sizeof(std::uint32_t));
  GdiFlush();
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}

HICON makeIcon(IconState state, int size) {
  const IconPixels pixels = renderStateIcon(state, size);
  return pixels.size == size ? makeIcon(pixels) : nullptr;
}

// The width of an icon's picture; 0 when it cannot be told.
int iconWidth(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  const int got = GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return got != 0 ? bitmap.bmWidth : 0;
}

// A host's request is a message sent from its thread; it goes before the rest of an apply.
bool hostRequestWaiting() {
  return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
}

}  // namespace

ClassIcons makeClassIcons(IconState state) {
  return {makeIcon(state, systemIconSize(SM_CXICON)), makeIcon(state, systemIconSize(SM_CXSMICON))};
}

StateIconWin32::StateIconWin32(HWND window, UINT applyMessage,
                               std::function<IconState()> currentState)
    : window_(window), applyMessage_(applyMessage), currentState_(std::move(currentState)) {
  dpi_ = windowDpi(window_);
  bigSize_ = iconSize(SM_CXICON, dpi_);
  smallSize_ = iconSize(SM_CXSMICON, dpi_);
}

StateIconWin32::~StateIconWin32() {
  stopTimer();
  // The window may still show these icons; it must not be left with handles that are gone.
  goingUp_ = {};
  if (IsWindow(window_)) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, 0);
    SendMessageW(window_, WM_SETICON, ICON_SMALL, 0);
  }
  destroyIcons();
}

void StateIconWin32::stateMayHaveChanged() {
  // Most calls change nothing the icon shows (a radio's FB to a command, say): they cost nothing.
  if (!pacer_.updateDue() && !pacer_.timerArmed() && currentState_ && showing(currentState_())) {
    return;
  }
  const PaceDecision decision = pacer_.changed(win32::microsecondsNow());
  if (decision.action == PaceAction::Now) {
    postApply();
  } else if (decision.action == PaceAction::Arm) {
    timerRunning_ = SetTimer(window_, timerId(), win32::timerMilliseconds(decision.delay),
                             &StateIconWin32::timerFired) != 0;
    if (!timerRunning_) postApply();
  }
}

void StateIconWin32::postApply() {
  if (posted_) return;
  posted_ = PostMessageW(window_, applyMessage_, 0, 0) != FALSE;
  if (!posted_) apply();
}

void CALLBACK StateIconWin32::timerFired(HWND, UINT, UINT_PTR id, DWORD) {
  reinterpret_cast<StateIconWin32*>(id)->apply();
}

void StateIconWin32::stopTimer() {
  if (timerRunning_) KillTimer(window_, timerId());
  timerRunning_ = false;
}

void StateIconWin32::apply() {
  posted_ = false;
  stopTimer();
  if (!currentState_) return;
  const IconSet& set = iconsOf(currentState_());
  const bool smallDue = set.smallIcon && set.smallIcon != shownSmall_;
  const bool bigDue = set.bigIcon && set.bigIcon != shownBig_;
  if (!smallDue && !bigDue) {
    pacer_.nothingToUpdate();
    return;
  }
  // A host's request that came in meanwhile goes first.
  if (hostRequestWaiting()) {
    postApply();
    return;
  }
  goingUp_ = set;
  // One size an apply: each costs a host that sends next as much again. The small picture goes
  // first, since it is the one in the title bar, next to the indicator; the big one (taskbar,
  // Alt+Tab) follows at the next apply.
  if (smallDue) {
    setIcon(ICON_SMALL, set.smallIcon, shownSmall_);
  } else {
    setIcon(ICON_BIG, set.bigIcon, shownBig_);
  }
  pacer_.updated(win32::microsecondsNow());
  if (smallDue && bigDue) stateMayHaveChanged();
}

bool StateIconWin32::showing(IconState state) const {
  const auto index = static_cast<std::size_t>(state);
  if (index >= icons_.size() || !icons_[index]) return false;
  const IconSet& set = *icons_[index];
  return set.smallIcon == shownSmall_ && set.bigIcon == shownBig_;
}

void StateIconWin32::windowShowsClassIcons(IconState state) {
  // (Not "small": the RPC headers that windows.h may bring define it as a macro.)
  const auto bigIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window_, GCLP_HICON));
  const auto smallIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window_, GCLP_HICONSM));
  const auto index = static_cast<std::size_t>(state);
  // Pictures of another size would look blurred: the state's own are made when it is shown.
  if (!bigIcon || !smallIcon || iconWidth(bigIcon) != bigSize_ ||
      iconWidth(smallIcon) != smallSize_) {
    return;
  }
  if (index < icons_.size() && icons_[index]) return;  // the state has its own pictures already
  if (index >= icons_.size()) icons_.resize(index + 1);
  classIcons_ = IconSet{bigIcon, smallIcon};
  icons_[index] = classIcons_;
  goingUp_ = classIcons_;
  shownBig_ = bigIcon;
  shownSmall_ = smallIcon;
}

void StateIconWin32::showNow() {
  posted_ = false;
  stopTimer();
  if (!currentState_) return;
  const IconSet& set = iconsOf(currentState_());
  goingUp_ = set;
  if (set.smallIcon && set.smallIcon != shownSmall_)
    setIcon(ICON_SMALL, set.smallIcon, shownSmall_);
  if (set.bigIcon && set.bigIcon != shownBig_) setIcon(ICON_BIG, set.bigIcon, shownBig_);
  pacer_.updated(win32::microsecondsNow());
}

std::optional<HICON> StateIconWin32::iconAsked(WPARAM which) const {
  const HICON icon = which == ICON_BIG ? goingUp_.bigIcon : goingUp_.smallIcon;
  if (!icon || (which != ICON_BIG && which != ICON_SMALL && which != ICON_SMALL2)) {
    return std::nullopt;
  }
  return icon;
}

void StateIconWin32::setIcon(WPARAM which, HICON icon, HICON& shown) {
  SendMessageW(window_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  shown = icon;
}

const StateIconWin32::IconSet& StateIconWin32::iconsOf(IconState state) {
  const auto index = static_cast<std::size_t>(state);
  if (index >= icons_.size()) icons_.resize(index + 1);
  std::optional<IconSet>& set = icons_[index];
  if (!set) set = IconSet{makeIcon(state, bigSize_), makeIcon(state, smallSize_)};
  return *set;
}

void StateIconWin32::dpiChanged() {
  const UINT dpi = windowDpi(window_);
  if (dpi == dpi_) return;
  std::vector<std::optional<IconSet>> old;
  old.swap(icons_);
  dpi_ = dpi;
  bigSize_ = iconSize(SM_CXICON, dpi_);
  smallSize_ = iconSize(SM_CXSMICON, dpi_);
  // The window is not left showing a picture that is about to go.
  shownBig_ = nullptr;
  shownSmall_ = nullptr;
  showNow();
  for (const std::optional<IconSet>& gone : old) {
    if (!gone) continue;
    if (gone->bigIcon && gone->bigIcon != classIcons_.bigIcon) DestroyIcon(gone->bigIcon);
    if (gone->smallIcon && gone->smallIcon != classIcons_.smallIcon) DestroyIcon(gone->smallIcon);
  }
}

void StateIconWin32::destroyIcons() {
  for (std::optional<IconSet>& set : icons_) {
    if (!set) continue;
    if (set->bigIcon && set->bigIcon != classIcons_.bigIcon) DestroyIcon(set->bigIcon);
    if (set->smallIcon && set->smallIcon != classIcons_.smallIcon) DestroyIcon(set->smallIcon);
  }
  icons_.clear();
}

}  // namespace kavu
