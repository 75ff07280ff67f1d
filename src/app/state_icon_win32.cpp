#include "app/state_icon_win32.h"

#include <cstring>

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

// The icon size the system uses at this DPI (32 and 16 at 96 dots per inch).
int iconSize(int metric, UINT dpi) {
  static const auto forDpi = user32Function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  if (forDpi) {
    const int size = forDpi(metric, dpi);
    if (size > 0) return size;
  }
  const int base = GetSystemMetrics(metric);
  return MulDiv(base > 0 ? base : (metric == SM_CXICON ? 32 : 16), static_cast<int>(dpi),
                USER_DEFAULT_SCREEN_DPI);
}

// A 32-bit top-down DIB with premultiplied alpha is what icons with soft edges are made of; the
// mask is still required, and left all clear so that the alpha channel alone decides.
HICON makeIcon(IconState state, int size) {
  const IconPixels pixels = renderStateIcon(state, size);
  if (pixels.size != size) return nullptr;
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

}  // namespace

StateIconWin32::StateIconWin32(HWND window, UINT applyMessage,
                               std::function<IconState()> currentState)
    : window_(window), applyMessage_(applyMessage), currentState_(std::move(currentState)) {
  makeIcons();
}

StateIconWin32::~StateIconWin32() {
  // The window may still show these icons; it must not be left with handles that are gone.
  if (IsWindow(window_)) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, 0);
    SendMessageW(window_, WM_SETICON, ICON_SMALL, 0);
  }
  destroyIcons();
}

void StateIconWin32::stateMayHaveChanged() {
  if (pending_) return;
  pending_ = PostMessageW(window_, applyMessage_, 0, 0) != FALSE;
  if (!pending_) apply();
}

void StateIconWin32::apply() {
  pending_ = false;
  if (!currentState_) return;
  const IconState state = currentState_();
  if (shown_ == state) return;
  const IconSet& set = icons_[static_cast<std::size_t>(state)];
  if (!set.bigIcon || !set.smallIcon) return;
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(set.bigIcon));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(set.smallIcon));
  shown_ = state;
}

void StateIconWin32::dpiChanged() {
  if (windowDpi(window_) == dpi_) return;
  const std::array<IconSet, kStates> old = icons_;
  makeIcons();
  shown_.reset();
  apply();
  for (const IconSet& set : old) {
    if (set.bigIcon) DestroyIcon(set.bigIcon);
    if (set.smallIcon) DestroyIcon(set.smallIcon);
  }
}

void StateIconWin32::makeIcons() {
  dpi_ = windowDpi(window_);
  const int bigSize = iconSize(SM_CXICON, dpi_);
  const int smallSize = iconSize(SM_CXSMICON, dpi_);
  for (std::size_t state = 0; state < kStates; ++state) {
    icons_[state].bigIcon = makeIcon(static_cast<IconState>(state), bigSize);
    icons_[state].smallIcon = makeIcon(static_cast<IconState>(state), smallSize);
  }
}

void StateIconWin32::destroyIcons() {
  for (IconSet& set : icons_) {
    if (set.bigIcon) DestroyIcon(set.bigIcon);
    if (set.smallIcon) DestroyIcon(set.smallIcon);
    set = {};
  }
}

}  // namespace kavu
