#include "view/form1_view_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/accessibility.h"
#include "app/kavu_resources.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

using layout::ControlId;
using layout::ControlKind;

// A fixed dialog frame with a system menu and a minimize box: the user cannot resize or maximize.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
// A system menu command of kavu's own: below 0xF000, the low four bits clear.
constexpr UINT kAboutCommand = 0x0010;
// Posted by the notice box when the operator has closed it; clear of the program's own (WM_APP +
// n).
constexpr UINT kNoticeClosedMessage = WM_APP + 0x100;
// The time the form gives the answer to an unkey while the window waits to close; clear of the
// program's timers (main_win32.cpp) and the binder's.
constexpr UINT_PTR kAnswerWaitTimer = 0x4157;  // "AW"
// How long the end of the session waits for an owed unkey, and how often it tries it again.
constexpr ULONGLONG kSessionEndUnkeyMs = 3000;
constexpr DWORD kSessionEndRetryMs = 250;
// Windows shows a shutdown reason of about this many characters.
constexpr std::size_t kShutdownReasonLength = 250;
// RegisterWindowMessage gives numbers from here to 0xFFFF.
constexpr UINT kFirstRegisteredMessage = 0xC000;

}  // namespace

Form1View::Form1View(HINSTANCE instance)
    : instance_(instance),
      navigation_([this] { return controls_.controlWindow(ControlId::Command1); },
                  static_cast<int>(ControlId::Command1)) {}

Form1View::~Form1View() {
  // Whatever the window sends while it goes is no input for a form that may be gone already.
  controls_.stopInput();
  if (hwnd_) destroyWindow();
}

// ---- Creation ----------------------------------------------------------------------------------

bool Form1View::create(Form1& form, ClassIcons classIcons) {
  if (hwnd_) return false;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  if (!registerClass(classIcons) || !ControlBinder::registerClasses(instance_) ||
      !createMainWindow()) {
    return false;
  }
  form_ = &form;
  useFont(dpi_);
  controls_.onIndicatorShown([this] { indicatorAccessibility_.stateShown(); });
  if (!controls_.create(hwnd_, instance_, form.controls(), dpi_, font_.get())) {
    destroyWindow();
    return false;
  }
  narrowComboTextMargins();
  return true;
}

bool Form1View::registerClass(ClassIcons icons) const {
  WNDCLASSEXW main{};
  main.cbSize = sizeof(main);
  main.lpfnWndProc = &Form1View::windowProc;
  main.hInstance = instance_;
  main.hIcon = icons.bigIcon;
  main.hIconSm = icons.smallIcon;
  // IDC_ARROW is spelt for the A functions unless UNICODE is defined; the number is the same.
  main.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  main.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&main) != 0) return true;
  const bool registered = GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  if (icons.bigIcon) DestroyIcon(icons.bigIcon);
  if (icons.smallIcon) DestroyIcon(icons.smallIcon);
  return registered;
}

bool Form1View::createMainWindow() {
  const float clientWidth = static_cast<float>(layout::kClientWidthTwips);
  const SIZE guess = outerSize(clientWidth, dpiScale_.systemDpi());
  const std::wstring caption = utf16(layout::kWindowCaption);
  // WM_NCCREATE stores `this` and sets hwnd_.
  CreateWindowExW(kWindowExStyle, kMainWindowClass, caption.c_str(), kWindowStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, guess.cx, guess.cy, nullptr, nullptr, instance_, this);
  if (!hwnd_) return false;
  navigation_.attach(hwnd_);
  // Only now is the monitor, and with it the DPI, known.
  dpi_ = dpiScale_.windowDpi(hwnd_);
  const auto frame = frameWidthTwips();
  windowWidthTwips_ = clientWidth + frame.value_or(0);
  const SIZE size = outerSize(clientWidth, dpi_);
  if (size.cx != guess.cx || size.cy != guess.cy) {
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return true;
}

// The tool tip window has no owner. Wine does not make a window top-most while it owns a top-most
// popup (SetWindowPos with HWND_TOPMOST places it below the popup and leaves it without
// WS_EX_TOPMOST), so an owned tool tip would defeat the Top box; top-most itself, the tip shows
// above the window all the same. The view destroys it with the window.
void Form1View::createToolTips() {
  toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, nullptr);
  if (!toolTip_) return;  // the window works without its tips
  for (const auto& binding : controls_.bindings()) {
    if (binding.spec->toolTip.empty()) continue;
    const auto set = toolTipTexts_.find(binding.spec->id);
    addToolTip(binding.hwnd,
               set != toolTipTexts_.end() ? std::string_view(set->second) : binding.spec->toolTip);
    // The text part of an editable combo box is a window of its own that takes the mouse.
    if (binding.spec->kind == ControlKind::EditCombo) {
      COMBOBOXINFO info{};
      info.cbSize = sizeof(info);
      if (GetComboBoxInfo(binding.hwnd, &info) && info.hwndItem) {
        addToolTip(info.hwndItem, binding.spec->toolTip);
      }
    }
  }
}

void Form1View::addToolTip(HWND control, std::string_view text) const {
  std::wstring wide = utf16(text);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = wide.data();  // copied by the tool tip control
  SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Form1View::setToolTip(layout::ControlId control, std::string_view text) {
  toolTipTexts_[control] = std::string(text);
  if (!toolTip_) return;  // made with this text once the window shows
  std::wstring wide = utf16(text);
  for (const auto& binding : controls_.bindings()) {
    if (binding.spec->id != control) continue;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(binding.hwnd);
    tool.lpszText = wide.data();
    SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    if (described_) announceDescriptionChange(binding.hwnd);
  }
}

void Form1View::setAccessibleName(layout::ControlId control, std::string_view name) {
  accessibleNames_[control] = std::string(name);
  if (described_) announceNameChange(controls_.controlWindow(control));
}

std::wstring Form1View::currentToolTip(layout::ControlId control) const {
  const auto set = toolTipTexts_.find(control);
  return utf16(set != toolTipTexts_.end() ? std::string_view(set->second)
                                          : layout::controlSpec(control).toolTip);
}

std::wstring Form1View::currentAccessibleName(layout::ControlId control) const {
  const auto set = accessibleNames_.find(control);
  if (set != accessibleNames_.end()) return utf16(set->second);
  return utf16(access::accessibleName(control).value_or(std::string_view{}));
}

// Screen readers find the indicator by its state and each option control by a name of its own;
// without that the window works as before. Done once, when the first message loop is about to run.
void Form1View::describeForScreenReaders() {
  if (described_) return;
  described_ = true;
  const Shape* shape = nullptr;
  for (const auto& binding : controls_.bindings()) {
    if (auto* const* model = std::get_if<Shape*>(&binding.model)) shape = *model;
  }
  // The names and descriptions are read when asked: a rig server chosen in the port list changes
  // the settings field's name and the tips of both.
  for (const auto& binding : controls_.bindings()) {
    const ControlId id = binding.spec->id;
    if (binding.spec->kind == ControlKind::ClickTarget && shape) {
      (void)indicatorAccessibility_.attach(binding.hwnd, *shape, utf16(binding.spec->toolTip));
    } else {
      (void)nameOptionControl(
          binding.hwnd, id, [this, id] { return currentAccessibleName(id); },
          [this, id] { return currentToolTip(id); });
    }
  }
}

// A new theme or high contrast turned on or off: every control paints in the new colours, the
// indicator with its outline. Only top-level windows hear of new system colours; the common
// controls among the children are told here.
void Form1View::followSystemColours(UINT message) {
  if (message == WM_SYSCOLORCHANGE) {
    for (const auto& binding : controls_.bindings()) {
      SendMessageW(binding.hwnd, WM_SYSCOLORCHANGE, 0, 0);
    }
  }
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// ---- Window platform ---------------------------------------------------------------------------

void Form1View::show(int showCommand) {
  if (!hwnd_) return;
  navigation_.startAtHome();
  ShowWindow(hwnd_, startMinimized_ ? SW_SHOWMINNOACTIVE : showCommand);
  shown_ = true;
  UpdateWindow(hwnd_);
  // The tips and the names for screen readers are made once the window can be seen (some 10 and
  // 1.5 ms under Wine that the user would otherwise wait for) and before the message loop runs,
  // so no pointer and no screen reader's question reaches a control first.
  if (!toolTip_) createToolTips();
  describeForScreenReaders();
  if (!startMinimized_ && GetActiveWindow() == hwnd_) navigation_.restoreFocus();
}

void Form1View::onAppMessage(UINT message, std::function<void()> handler) {
  if (message >= WM_APP) appMessages_[message] = std::move(handler);
}

void Form1View::onRegisteredMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  if (message >= kFirstRegisteredMessage) registeredMessages_[message] = std::move(handler);
}

void Form1View::onTimer(UINT_PTR id, std::function<void()> handler) {
  timers_[id] = std::move(handler);
}

std::optional<float> Form1View::frameWidthTwips() {
  if (!hwnd_) return std::nullopt;
  // From the style, not from the window's present size, which is wrong while it is minimized.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)) &
                     ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  RECT rect{};
  if (!dpiScale_.adjustWindowRect(rect, style, exStyle, dpi_)) return std::nullopt;
  return static_cast<float>(width(rect)) * layout::kTwipsPerInch / static_cast<float>(dpi_);
}

bool Form1View::setWindowWidthTwips(float widthTwips) {
  if (!hwnd_) return false;
  const int pixels = twipsToPixels(widthTwips, dpi_);
  if (pixels <= 0) return false;
  windowWidthTwips_ = widthTwips;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (IsIconic(hwnd_) && GetWindowPlacement(hwnd_, &placement)) {
    // A minimized window keeps its size for when it is restored.
    placement.rcNormalPosition.right = placement.rcNormalPosition.left + pixels;
    return SetWindowPlacement(hwnd_, &placement) != FALSE;
  }
  RECT outer{};
  if (!GetWindowRect(hwnd_, &outer)) return false;
  return SetWindowPos(hwnd_, nullptr, 0, 0, pixels, height(outer),
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool Form1View::setZOrder(InsertAfter insertAfter) {
  HWND after = insertAfter == InsertAfter::TopMost ? HWND_TOPMOST : HWND_NOTOPMOST;
  // Exactly these two flags, as the window's design fixes them: only the top-most state changes.
  // (SWP_NOACTIVATE would save a round of focus messages at start, some 5 ms under Wine.)
  return SetWindowPos(hwnd_, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE) != FALSE;
}

bool Form1View::minimize() {
  if (!shown_) {
    startMinimized_ = true;  // show() then begins minimized and inactive
    return true;
  }
  ShowWindow(hwnd_, SW_MINIMIZE);
  return true;
}

void Form1View::showMessage(std::string_view text) {
  // A box before the window is shown runs a message loop: screen readers may ask from then on.
  describeForScreenReaders();
  const std::wstring message = utf16(text);
  const std::wstring caption = utf16(layout::kMessageBoxCaption);
  MessageBoxW(hwnd_, message.c_str(), caption.c_str(), MB_OK);
}

void Form1View::showNotice(std::string_view text) {
  notice_.show(hwnd_, kNoticeClosedMessage, utf16(text));
}

void Form1View::dismissNotice() {
  notice_.dismiss();
}

void Form1View::addAboutItem(std::wstring text) {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (!menu) return;  // the window works without it
  aboutText_ = std::move(text);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kAboutCommand, L"About &kavu\u2026");
}

bool Form1View::translateAboutKey(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_F1 || aboutText_.empty()) return false;
  if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
  showAbout();
  return true;
}

void Form1View::showAbout() {
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof(box);
  box.hwndOwner = hwnd_;
  box.hInstance = instance_;
  box.lpszText = aboutText_.c_str();
  box.lpszCaption = L"About kavu";
  box.dwStyle = MB_OK | MB_USERICON;
  box.lpszIcon = MAKEINTRESOURCEW(KAVU_ICON);
  MessageBoxIndirectW(&box);
}

bool Form1View::startAnswerWait(std::uint32_t milliseconds) {
  if (!hwnd_) return false;
  const UINT ms = (std::max)(static_cast<UINT>(milliseconds), UINT{USER_TIMER_MINIMUM});
  return SetTimer(hwnd_, kAnswerWaitTimer, ms, nullptr) != 0;
}

void Form1View::close() {
  if (!hwnd_) return;
  markClosing();
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// From the moment kavu is asked to close, a new start waits for it to go instead of handing over.
void Form1View::markClosing() {
  SetPropW(hwnd_, kClosingWindowProperty, reinterpret_cast<HANDLE>(1));
}

// ---- DPI ---------------------------------------------------------------------------------------

// The outer size of a window with this client width and the designed client height.
SIZE Form1View::outerSize(float clientWidthTwips, UINT dpi) const {
  RECT rect{0, 0, twipsToPixels(clientWidthTwips, dpi),
            twipsToPixels(layout::kClientHeightTwips, dpi)};
  const RECT client = rect;
  if (!dpiScale_.adjustWindowRect(rect, kWindowStyle, kWindowExStyle, dpi)) {
    return {width(client), height(client)};
  }
  return {width(rect), height(rect)};
}

// The controls take the new font before the old one goes.
void Form1View::useFont(UINT dpi) {
  win32::UniqueGdiObject<HFONT> old = std::move(font_);
  font_.reset(dpiScale_.messageFont(dpi));
  controls_.useFont(font_.get());
  narrowComboTextMargins();
}

// The radio selector's text part is narrow: with the margins an edit takes from its font (four
// pixels a side with Wine's Tahoma) "Universal" shows as "Universa". The combo box's own edge
// keeps the text clear of the frame. A new font brings the margins back, so this follows each.
void Form1View::narrowComboTextMargins() const {
  for (const auto& binding : controls_.bindings()) {
    if (binding.spec->kind != ControlKind::EditCombo) continue;
    if (HWND edit = FindWindowExW(binding.hwnd, nullptr, L"Edit", nullptr)) {
      SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
    }
  }
}

// The same twips at the new DPI: window, controls and font.
void Form1View::onDpiChanged(UINT dpi, const RECT& suggested) {
  if (dpi == 0 || dpi == dpi_) return;
  dpi_ = dpi;
  useFont(dpi_);
  const SIZE size = outerSize(windowWidthTwips_ - frameWidthTwips().value_or(0), dpi_);
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  controls_.useDpi(dpi_);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  if (dpiChange_) dpiChange_();
}

// The collapsed window is narrower than the system's smallest window with a caption.
void Form1View::allowNarrowWindow(MINMAXINFO& limits) const {
  RECT frame{};
  if (!dpiScale_.adjustWindowRect(frame, kWindowStyle, kWindowExStyle, dpi_)) return;
  limits.ptMinTrackSize.x = width(frame) + 1;
}

// ---- The window's life -------------------------------------------------------------------------

// The session ends within seconds whatever kavu does: the owed unkey is tried a few times more,
// the radio's answer to it is awaited, and meanwhile Windows shows the operator why kavu holds the
// session up. The window's posted news (the port's received bytes, a rig server's) and its timers
// are handled meanwhile, and any program's sent messages: they bring the answer in, or its time.
void Form1View::unkeyBeforeSessionEnds() {
  const std::wstring reason = utf16(form_->stillKeyedNotice().substr(0, kShutdownReasonLength));
  const bool told = ShutdownBlockReasonCreate(hwnd_, reason.c_str()) != FALSE;
  const ULONGLONG end = GetTickCount64() + kSessionEndUnkeyMs;
  ULONGLONG nextTry = GetTickCount64() + kSessionEndRetryMs;
  for (ULONGLONG now = GetTickCount64(); form_->closeWaits() && now < end; now = GetTickCount64()) {
    if (now >= nextTry) {
      if (form_->receiveOwed()) form_->retryOwedReceive();
      nextTry = now + kSessionEndRetryMs;
      continue;
    }
    const auto wait = static_cast<DWORD>((std::min)(nextTry, end) - now);
    (void)MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_POSTMESSAGE | QS_TIMER | QS_SENDMESSAGE,
                                      MWMO_INPUTAVAILABLE);
    MSG message{};
    while (GetTickCount64() < end &&
           (PeekMessageW(&message, hwnd_, WM_APP, 0xBFFF, PM_REMOVE) ||
            PeekMessageW(&message, hwnd_, WM_TIMER, WM_TIMER, PM_REMOVE))) {
      DispatchMessageW(&message);
    }
  }
  if (told) ShutdownBlockReasonDestroy(hwnd_);
}

void Form1View::destroyWindow() {
  destroying_ = true;
  DestroyWindow(hwnd_);
}

// ---- Window procedure --------------------------------------------------------------------------

LRESULT Form1View::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= kFirstRegisteredMessage) {
    // Registered messages cannot be case labels: their numbers are known only at run time.
    if (auto handler = registeredMessages_.find(message); handler != registeredMessages_.end()) {
      return handler->second ? handler->second(wParam, lParam) : 0;
    }
  } else if (message == kNoticeClosedMessage) {
    if (form_) form_->noticeClosed();
    return 0;
  } else if (message >= WM_APP) {
    if (auto handler = appMessages_.find(message); handler != appMessages_.end()) {
      if (handler->second) handler->second();
      return 0;
    }
  }
  if (message == WM_TIMER) {
    if (wParam == kAnswerWaitTimer) {
      KillTimer(hwnd_, kAnswerWaitTimer);
      if (form_) form_->answerWaitOver();
      return 0;
    }
    if (auto handler = timers_.find(wParam); handler != timers_.end()) {
      if (handler->second) handler->second();
      return 0;
    }
  }
  if (auto result = controls_.handleMessage(message, wParam, lParam)) return *result;
  if (auto result = navigation_.handleMessage(message, wParam, lParam)) return *result;
  if (auto result = handleWindowMessage(message, wParam, lParam)) return *result;
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// The messages of the window itself: its theme, size, DPI, caption and life.
std::optional<LRESULT> Form1View::handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      followSystemColours(message);
      return std::nullopt;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETHIGHCONTRAST) followSystemColours(message);
      return std::nullopt;
    case WM_GETMINMAXINFO:
      allowNarrowWindow(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_DPICHANGED:
      // The system sends it once the window's DPI has changed. Any other program can send it
      // too, with a rectangle pointer that leads nowhere in this process: one that names a DPI
      // the window does not have is not followed.
      if (HIWORD(wParam) == dpiScale_.windowDpi(hwnd_)) {
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are the system's own.
      if ((wParam & 0xFFF0) == kAboutCommand && !aboutText_.empty()) {
        showAbout();
        return 0;
      }
      return std::nullopt;
    case WM_GETICON:
      if (getIcon_) {
        if (const std::optional<HICON> icon = getIcon_(wParam)) {
          return reinterpret_cast<LRESULT>(*icon);
        }
      }
      return std::nullopt;
    case WM_SETTEXT:
      // The caption is how hosts find the window; no other program may change it.
      return FALSE;
    case WM_SETREDRAW:
      // The view never turns drawing off; from anyone else it would freeze the indicator on a
      // state that is no longer the radio's.
      return 0;
    case WM_CLOSE:
      // The model releases a keyed transmitter before the window goes, and keeps the window while
      // it cannot (it asks for the close again once it may). Destroying the controls takes the
      // focus away from one of them; that is no reason to validate a field.
      markClosing();
      if (form_ && !form_->Form_Closing()) return 0;
      controls_.stopInput();
      destroyWindow();
      return 0;
    case WM_ENDSESSION:
      // Windows is shutting down or the user logs off: the window is not closed first, but a
      // keyed transmitter must not be left keyed.
      if (wParam && form_ && !form_->Form_Closing()) unkeyBeforeSessionEnds();
      return 0;
    case WM_DESTROY:
      if (!isBeingDestroyed()) return 0;
      // The controls still exist: their tools go with the tip.
      if (toolTip_) DestroyWindow(std::exchange(toolTip_, nullptr));
      // A window that was never shown ran no message loop that would have to end.
      if (shown_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      if (!isBeingDestroyed()) return 0;
      HWND window = hwnd_;
      RemovePropW(window, kClosingWindowProperty);
      detachWindow();
      navigation_.attach(nullptr);
      toolTip_ = nullptr;
      controls_.clear();
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kavu
