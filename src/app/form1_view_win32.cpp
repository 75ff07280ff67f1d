#include "app/form1_view_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

#include "app/accessibility.h"
#include "app/kavu_resources.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

using layout::ControlId;
using layout::ControlKind;

constexpr wchar_t kIndicatorClass[] = L"KavuIndicator";

// A fixed dialog frame with a system menu and a minimize box: the user cannot resize or maximize.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;

// Posted to the main window when a combo box's notifications of one user act are in.
constexpr UINT kComboChoiceMessage = WM_USER + 0x100;

// The combo boxes' heights in the table are those of their closed part; the list drops below.
constexpr int kDropDownListTwips = 18 * 195;

// The main window's timer that ends the indicator's display frame.
constexpr UINT_PTR kIndicatorRepaintTimer = 1;

std::int64_t microsecondsNow() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const std::int64_t perSecond = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  return now.QuadPart / perSecond * 1'000'000 + now.QuadPart % perSecond * 1'000'000 / perSecond;
}

std::wstring windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

int twipsToPixels(int twips, UINT dpi) {
  return MulDiv(twips, static_cast<int>(dpi), layout::kTwipsPerInch);
}

int twipsToPixels(float twips, UINT dpi) {
  return static_cast<int>(std::lround(twips * static_cast<float>(dpi) / layout::kTwipsPerInch));
}

// Every place of the table reaches the screen through here.
RECT pixelRect(const layout::TwipsRect& twips, UINT dpi) {
  const int left = twipsToPixels(twips.left, dpi);
  const int top = twipsToPixels(twips.top, dpi);
  return {left, top, left + twipsToPixels(twips.width, dpi),
          top + twipsToPixels(twips.height, dpi)};
}

// The control's rectangle in its parent's client coordinates.
RECT childRect(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int width(const RECT& rect) {
  return rect.right - rect.left;
}
int height(const RECT& rect) {
  return rect.bottom - rect.top;
}

template <typename Function>
Function user32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  // Through void(*)(): the one cast between function pointer types that compilers accept quietly.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

// IDC_ARROW is spelt for the A functions unless UNICODE is defined; the number is the same.
LPCWSTR arrowCursor() {
  return reinterpret_cast<LPCWSTR>(IDC_ARROW);
}

struct WindowClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

// Every control is a group of its own (the check boxes are no radio group), so arrow keys stay
// inside the control; the table order gives the z-order and with it the Tab order.
WindowClass windowClassFor(ControlKind kind) {
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_GROUP;
  switch (kind) {
    case ControlKind::Label:
      return {WC_STATICW, kChild | SS_LEFTNOWORDWRAP, 0};
    case ControlKind::ListCombo:
      return {WC_COMBOBOXW, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    case ControlKind::EditCombo:
      return {WC_COMBOBOXW, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
    case ControlKind::TextField:
      return {WC_EDITW, kChild | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
      return {WC_BUTTONW, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::CheckBox:
      // Three states, so that a greyed value (2) shows as greyed; clicks are cycled here.
      return {WC_BUTTONW, kChild | WS_TABSTOP | BS_3STATE, 0};
    case ControlKind::Shape:
      return {kIndicatorClass, WS_CHILD | WS_VISIBLE, 0};
    case ControlKind::ClickTarget:
      // SS_NOTIFY: a static takes the mouse only with it. No caption, no border; its background
      // is left unpainted (WM_CTLCOLORSTATIC), so the indicator below shows through.
      return {WC_STATICW, kChild | SS_LEFT | SS_NOTIFY, 0};
  }
  return {WC_STATICW, kChild, 0};
}

// The check box's value after a click: a checked box clears, any other (greyed too) checks.
int valueAfterClick(int value) {
  return value == CheckBox::kChecked ? CheckBox::kUnchecked : CheckBox::kChecked;
}

WPARAM checkState(int value) {
  switch (value) {
    case CheckBox::kChecked:
      return BST_CHECKED;
    case CheckBox::kGreyed:
      return BST_INDETERMINATE;
    default:
      return BST_UNCHECKED;
  }
}

}  // namespace

Form1View::Form1View(HINSTANCE instance) : instance_(instance) {
  using F = DpiFunctions;
  dpiFunctions_.getDpiForWindow = user32Function<decltype(F::getDpiForWindow)>("GetDpiForWindow");
  dpiFunctions_.getDpiForSystem = user32Function<decltype(F::getDpiForSystem)>("GetDpiForSystem");
  dpiFunctions_.adjustWindowRectExForDpi =
      user32Function<decltype(F::adjustWindowRectExForDpi)>("AdjustWindowRectExForDpi");
  dpiFunctions_.systemParametersInfoForDpi =
      user32Function<decltype(F::systemParametersInfoForDpi)>("SystemParametersInfoForDpi");
}

Form1View::~Form1View() {
  // Whatever the window sends while it goes is no input for a form that may be gone already.
  closing_ = true;
  if (hwnd_) destroyWindow();
  if (font_) DeleteObject(font_);
}

// ---- Creation ----------------------------------------------------------------------------------

bool Form1View::create(Form1& form) {
  if (hwnd_) return false;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  if (!registerClasses() || !createMainWindow()) return false;
  form_ = &form;
  useFont(dpi_);
  if (!createControls(form)) {
    destroyWindow();
    return false;
  }
  bindModel();
  describeForScreenReaders();
  return true;
}

bool Form1View::registerClasses() const {
  const int bigIcon = GetSystemMetrics(SM_CXICON);
  const int smallIcon = GetSystemMetrics(SM_CXSMICON);
  WNDCLASSEXW main{};
  main.cbSize = sizeof(main);
  main.lpfnWndProc = &Form1View::windowProc;
  main.hInstance = instance_;
  main.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(KAVU_ICON), IMAGE_ICON,
                                             bigIcon, bigIcon, LR_DEFAULTCOLOR));
  main.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(KAVU_ICON), IMAGE_ICON,
                                               smallIcon, smallIcon, LR_DEFAULTCOLOR));
  main.hCursor = LoadCursorW(nullptr, arrowCursor());
  main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  main.lpszClassName = kMainWindowClass;

  WNDCLASSEXW indicator{};
  indicator.cbSize = sizeof(indicator);
  indicator.lpfnWndProc = &Form1View::indicatorProc;
  indicator.hInstance = instance_;
  indicator.hCursor = LoadCursorW(nullptr, arrowCursor());
  indicator.lpszClassName = kIndicatorClass;

  auto registered = [](const WNDCLASSEXW& windowClass) {
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  };
  return registered(main) && registered(indicator);
}

bool Form1View::createMainWindow() {
  const float clientWidth = static_cast<float>(layout::kClientWidthTwips);
  const SIZE guess = outerSize(clientWidth, systemDpi());
  const std::wstring caption = utf16(layout::kWindowCaption);
  // WM_NCCREATE stores `this` and sets hwnd_.
  CreateWindowExW(kWindowExStyle, kMainWindowClass, caption.c_str(), kWindowStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, guess.cx, guess.cy, nullptr, nullptr, instance_, this);
  if (!hwnd_) return false;
  // Only now is the monitor, and with it the DPI, known.
  dpi_ = windowDpi();
  const auto frame = frameWidthTwips();
  windowWidthTwips_ = clientWidth + frame.value_or(0);
  const SIZE size = outerSize(clientWidth, dpi_);
  if (size.cx != guess.cx || size.cy != guess.cy) {
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return true;
}

bool Form1View::createControls(Form1& form) {
  auto modelOf = [&form](ControlId id) -> ModelControl {
    switch (id) {
      case ControlId::Combo1:
        return &form.Combo1;
      case ControlId::Text1:
        return &form.Text1;
      case ControlId::Combo2:
        return &form.Combo2;
      case ControlId::Command1:
        return &form.Command1;
      case ControlId::Check1:
        return &form.Check1;
      case ControlId::Check2:
        return &form.Check2;
      case ControlId::Label1:
        return &form.Label1;
      case ControlId::Label2:
        return &form.Label2;
      case ControlId::Label3:
        return &form.Label3;
      case ControlId::Shape1:
        return &form.Shape1;
    }
    return &form.Label1;
  };

  bindings_.clear();
  bindings_.reserve(layout::kControls.size());
  HWND previous = HWND_TOP;
  for (const auto& spec : layout::kControls) {
    const ModelControl model = modelOf(spec.id);
    const Control& control = std::visit([](auto* c) -> const Control& { return *c; }, model);
    const WindowClass windowClass = windowClassFor(spec.kind);
    const DWORD disabled = control.enabled() ? 0 : WS_DISABLED;
    const std::wstring text = utf16(spec.text);
    const RECT place = pixelRect(control.rect(), dpi_);
    void* createParam = spec.kind == ControlKind::Shape ? &form.Shape1 : nullptr;
    HWND window = CreateWindowExW(
        windowClass.exStyle, windowClass.name, text.c_str(), windowClass.style | disabled,
        place.left, place.top, width(place), height(place), hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance_, createParam);
    if (!window) return false;
    // Each after the one before: the z-order is the table's order, and so is the Tab order.
    SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = window;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    bindings_.push_back({&spec, model, window});
  }
  return true;
}

void Form1View::bindModel() {
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    std::visit([this, i](auto* control) { control->bindView([this, i] { push(i); }); },
               bindings_[i].model);
    // What the model holds already (the lists, filled when Form1 was built) is shown now.
    push(i);
  }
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
  for (const auto& binding : bindings_) {
    if (binding.spec->toolTip.empty()) continue;
    addToolTip(binding.hwnd, binding.spec->toolTip);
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

// Screen readers find the indicator by its state and each option control by a name of its own;
// without that the window works as before.
void Form1View::describeForScreenReaders() {
  const Shape* shape = nullptr;
  for (const auto& binding : bindings_) {
    if (auto* const* model = std::get_if<Shape*>(&binding.model)) shape = *model;
  }
  for (const auto& binding : bindings_) {
    const std::wstring toolTip = utf16(binding.spec->toolTip);
    if (binding.spec->kind == ControlKind::ClickTarget && shape) {
      (void)indicatorAccessibility_.attach(binding.hwnd, *shape, toolTip);
    } else {
      (void)nameOptionControl(binding.hwnd, binding.spec->id, toolTip);
    }
  }
}

// ---- Model to real control ---------------------------------------------------------------------

void Form1View::push(std::size_t index) {
  if (index >= bindings_.size()) return;  // the window is gone
  const Binding& binding = bindings_[index];
  EchoGuard guard(pushDepth_);
  const Control& control = std::visit([](auto* c) -> const Control& { return *c; }, binding.model);
  placeControl(binding);
  if ((IsWindowEnabled(binding.hwnd) != FALSE) != control.enabled()) {
    EnableWindow(binding.hwnd, control.enabled());
  }
  std::visit([this, &binding](auto* model) { pushValue(binding, *model); }, binding.model);
}

void Form1View::pushValue(const Binding&, const Label&) {}

void Form1View::pushValue(const Binding& binding, const ComboBox& combo) {
  HWND window = binding.hwnd;
  const auto& items = combo.items();
  // The model's lists change only at their end (the COM port list grows and shrinks), so the
  // count tells whether the list is current.
  if (SendMessageW(window, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(items.size())) {
    SendMessageW(window, CB_RESETCONTENT, 0, 0);
    for (const auto& item : items) {
      const std::wstring text = utf16(item.text);
      const LRESULT at =
          SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (at >= 0) SendMessageW(window, CB_SETITEMDATA, at, item.data);
    }
  }
  const int wanted = combo.listIndex();
  const auto selected = static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0));
  const bool editable = binding.spec->kind == ControlKind::EditCombo;
  const std::wstring text = utf16(combo.text());
  if (wanted != ComboBox::kNoSelection) {
    if (selected != wanted || (editable && windowText(window) != text)) {
      SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(wanted), 0);
    }
    return;
  }
  if (selected != CB_ERR) SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  if (editable && windowText(window) != text) SetWindowTextW(window, text.c_str());
}

void Form1View::pushValue(const Binding& binding, const TextField& field) {
  const std::wstring text = utf16(field.text());
  if (windowText(binding.hwnd) != text) SetWindowTextW(binding.hwnd, text.c_str());
}

void Form1View::pushValue(const Binding& binding, const Button& button) {
  const std::wstring caption = utf16(button.caption());
  if (windowText(binding.hwnd) != caption) SetWindowTextW(binding.hwnd, caption.c_str());
}

void Form1View::pushValue(const Binding& binding, const CheckBox& box) {
  const WPARAM state = checkState(box.value());
  if (static_cast<WPARAM>(SendMessageW(binding.hwnd, BM_GETCHECK, 0, 0)) != state) {
    SendMessageW(binding.hwnd, BM_SETCHECK, state, 0);
  }
}

// The colour is painted once the request that changed it has been handled, and at most once a
// display frame. Painting inside the request would keep a host that sent it waiting (about half a
// millisecond under Wine) after its frame is out, and so delay the audio it starts next; painting
// every change of a host's back-to-back requests would keep each next one waiting.
void Form1View::pushValue(const Binding& binding, const Shape&) {
  const RepaintPacer::Decision decision = indicatorPacer_.changed(microsecondsNow());
  if (decision.action == RepaintPacer::Action::PaintNow) {
    InvalidateRect(binding.hwnd, nullptr, FALSE);
  } else if (decision.action == RepaintPacer::Action::Later) {
    const auto ms = static_cast<UINT>((decision.delayMicroseconds + 999) / 1000);
    if (SetTimer(hwnd_, kIndicatorRepaintTimer, (std::max)(ms, UINT{USER_TIMER_MINIMUM}),
                 nullptr) == 0) {
      repaintIndicator();
    }
  }
  indicatorAccessibility_.stateShown();
}

void Form1View::repaintIndicator() {
  KillTimer(hwnd_, kIndicatorRepaintTimer);
  indicatorPacer_.timerFired(microsecondsNow());
  if (HWND indicator = controlWindow(ControlId::Shape1)) InvalidateRect(indicator, nullptr, FALSE);
}

void Form1View::pushValue(const Binding&, const ClickTarget&) {}

void Form1View::placeControl(const Binding& binding) {
  const Control& control = std::visit([](auto* c) -> const Control& { return *c; }, binding.model);
  RECT wanted = pixelRect(control.rect(), dpi_);
  const RECT current = childRect(binding.hwnd);
  int windowHeight = height(wanted);
  switch (binding.spec->kind) {
    case ControlKind::Label: {
      // A label is as large as its caption in the window's font.
      RECT text{};
      HDC dc = GetDC(binding.hwnd);
      const HGDIOBJ old = SelectObject(dc, font_);
      const std::wstring caption = windowText(binding.hwnd);
      DrawTextW(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
      SelectObject(dc, old);
      ReleaseDC(binding.hwnd, dc);
      wanted.right = wanted.left + width(text);
      wanted.bottom = wanted.top + height(text);
      windowHeight = height(wanted);
      break;
    }
    case ControlKind::ListCombo:
    case ControlKind::EditCombo:
      // A combo box's window rectangle is its closed part; the height it is given is the list's.
      windowHeight = height(wanted) + twipsToPixels(kDropDownListTwips, dpi_);
      break;
    default:
      break;
  }
  if (!EqualRect(&current, &wanted)) {
    SetWindowPos(binding.hwnd, nullptr, wanted.left, wanted.top, width(wanted), windowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (binding.spec->kind == ControlKind::ListCombo ||
      binding.spec->kind == ControlKind::EditCombo) {
    fitComboFieldHeight(binding.hwnd, height(wanted));
  }
}

// The closed height of a combo box follows its selection field, whose height the font sets; the
// field is made as high as the table's closed height asks. Systems differ in what
// CB_SETITEMHEIGHT adds to the height asked for, so the result is measured and corrected.
void Form1View::fitComboFieldHeight(HWND combo, int closedHeight) const {
  int current = height(childRect(combo));
  int request = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  for (int attempt = 0; attempt < 3 && current != closedHeight && request > 0; ++attempt) {
    request += closedHeight - current;
    if (request <= 0) break;
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), request);
    current = height(childRect(combo));
  }
}

// ---- User input to the model -------------------------------------------------------------------

void Form1View::onCommand(int id, int code, HWND from) {
  if (pushDepth_ > 0 || closing_) return;  // the echo of a push, or the window going
  const Binding* binding = bindingFor(id);
  if (!binding) return;  // IDOK and IDCANCEL from the dialog keys: nothing to do
  // A notification names the control that sends it; one that names another window was made up
  // by some other program, and is no input of the user's.
  if (binding->hwnd != from) return;
  std::visit([this, binding, code](auto* model) { onNotification(*binding, *model, code); },
             binding->model);
}

void Form1View::onNotification(const Binding& binding, ComboBox& combo, int code) {
  const auto selected = [&] {
    return static_cast<int>(SendMessageW(binding.hwnd, CB_GETCURSEL, 0, 0));
  };
  switch (code) {
    case CBN_DROPDOWN:
      combo.userDroppedDown();
      break;
    case CBN_SELCHANGE:
      // While the list is open the selection follows the mouse and the arrow keys; only closing
      // it with a choice (CBN_SELENDOK) chooses. Closed, Up and Down choose at once.
      if (SendMessageW(binding.hwnd, CB_GETDROPPEDSTATE, 0, 0) == FALSE) noteComboChoice(binding);
      break;
    case CBN_SELENDOK:
      // Also for the entry that was selected already: choosing it again is a choice.
      noteComboChoice(binding);
      break;
    case CBN_SELENDCANCEL:
      // A list closed without a choice may still show another entry than before. (With a text
      // part, the entry the list kept from before the user typed is no choice.)
      if (binding.spec->kind == ControlKind::ListCombo && selected() != combo.listIndex()) {
        noteComboChoice(binding);
      }
      break;
    case CBN_EDITCHANGE:
      if (binding.spec->kind == ControlKind::EditCombo) {
        combo.userTyped(utf8(windowText(binding.hwnd)));
      }
      break;
    case CBN_KILLFOCUS:
      // A text longer than the field stays scrolled to its end, selected, after the focus has
      // gone: show its beginning instead, as a field the user is not in.
      if (binding.spec->kind == ControlKind::EditCombo) {
        SendMessageW(binding.hwnd, CB_SETEDITSEL, 0, MAKELPARAM(0, 0));
      }
      break;
    default:
      break;
  }
}

// One act of the user's sends CBN_SELENDOK, CBN_SELCHANGE or both, in an order that differs
// between systems (Wine sends CBN_SELENDOK first for a mouse choice, with the new entry selected
// already). They are gathered into one choice, delivered once they are all in: the message
// posted here comes before the next input.
void Form1View::noteComboChoice(const Binding& binding) {
  const int id = static_cast<int>(binding.spec->id);
  if (std::find(pendingChoices_.begin(), pendingChoices_.end(), id) == pendingChoices_.end()) {
    pendingChoices_.push_back(id);
  }
  if (choicePosted_) return;
  choicePosted_ = PostMessageW(hwnd_, kComboChoiceMessage, 0, 0) != FALSE;
  if (!choicePosted_) deliverComboChoices();  // no room in the queue: at once
}

void Form1View::deliverComboChoices() {
  choicePosted_ = false;
  const std::vector<int> ids = std::exchange(pendingChoices_, {});
  for (int id : ids) {
    if (closing_) return;
    const Binding* binding = bindingFor(id);
    ComboBox* const* combo = binding ? std::get_if<ComboBox*>(&binding->model) : nullptr;
    if (!combo) continue;
    const auto selected = static_cast<int>(SendMessageW(binding->hwnd, CB_GETCURSEL, 0, 0));
    if (selected != CB_ERR) (*combo)->userChose(selected);
  }
}

void Form1View::onNotification(const Binding& binding, TextField& field, int code) {
  if (code == EN_CHANGE) field.userEdited(utf8(windowText(binding.hwnd)));
  if (code == EN_KILLFOCUS) field.userLeft();
}

void Form1View::onNotification(const Binding&, Button& button, int code) {
  if (code == BN_CLICKED) button.userClicked();
}

void Form1View::onNotification(const Binding& binding, CheckBox& box, int code) {
  if (code != BN_CLICKED) return;
  const int value = valueAfterClick(box.value());
  {
    EchoGuard guard(pushDepth_);
    SendMessageW(binding.hwnd, BM_SETCHECK, checkState(value), 0);
  }
  box.userSetValue(value);
}

// A double click's second press arrives as STN_DBLCLK and is not a click.
void Form1View::onNotification(const Binding&, ClickTarget& target, int code) {
  if (code == STN_CLICKED) target.userClicked();
}

// ---- Dialog navigation -------------------------------------------------------------------------

bool Form1View::translateDialogMessage(MSG& message) {
  return hwnd_ && IsDialogMessageW(hwnd_, &message) != FALSE;
}

// WM_NEXTDLGCTL as a dialog handles it: the dialog manager sends it for the access key of a label
// (focus to the label, then on to the next control in Tab order).
void Form1View::moveFocus(WPARAM wParam, LPARAM lParam) {
  HWND target = LOWORD(lParam) != 0
                    ? reinterpret_cast<HWND>(wParam)
                    : GetNextDlgTabItem(hwnd_, GetFocus(), wParam != 0 ? TRUE : FALSE);
  if (!target || !IsChild(hwnd_, target)) return;
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
    SendMessageW(target, EM_SETSEL, 0, -1);
  }
  SetFocus(target);
}

void Form1View::rememberFocus() {
  HWND focus = GetFocus();
  if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
}

void Form1View::restoreFocus() {
  HWND target = lastFocus_;
  if (!target || !IsWindow(target) || !IsChild(hwnd_, target) || !IsWindowEnabled(target)) {
    target = controlWindow(ControlId::Command1);
  }
  if (target) SetFocus(target);
}

// Enter presses the push button that has the focus, as in a dialog; elsewhere it does nothing.
LRESULT Form1View::defaultButton() const {
  HWND button = controlWindow(ControlId::Command1);
  if (!button || GetFocus() != button) return 0;
  return MAKELRESULT(static_cast<WORD>(ControlId::Command1), DC_HASDEFID);
}

// ---- Window platform ---------------------------------------------------------------------------

void Form1View::show(int showCommand) {
  if (!hwnd_) return;
  lastFocus_ = controlWindow(ControlId::Command1);
  ShowWindow(hwnd_, startMinimized_ ? SW_SHOWMINNOACTIVE : showCommand);
  shown_ = true;
  UpdateWindow(hwnd_);
  // The tips are made once the window can be seen (some 2.5 ms under Wine that the user would
  // otherwise wait for) and before the message loop runs, so no pointer reaches a control first.
  if (!toolTip_) createToolTips();
  if (!startMinimized_ && GetActiveWindow() == hwnd_) restoreFocus();
}

void Form1View::onAppMessage(UINT message, std::function<void()> handler) {
  if (message >= WM_APP) appMessages_[message] = std::move(handler);
}

std::optional<float> Form1View::frameWidthTwips() {
  if (!hwnd_) return std::nullopt;
  // From the style, not from the window's present size, which is wrong while it is minimized.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)) &
                     ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  RECT rect{};
  if (!adjustWindowRect(rect, style, exStyle, dpi_)) return std::nullopt;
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
  const std::wstring message = utf16(text);
  const std::wstring caption = utf16(layout::kMessageBoxCaption);
  MessageBoxW(hwnd_, message.c_str(), caption.c_str(), MB_OK);
}

void Form1View::close() {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// ---- DPI ---------------------------------------------------------------------------------------

UINT Form1View::systemDpi() const {
  if (dpiFunctions_.getDpiForSystem) return dpiFunctions_.getDpiForSystem();
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT Form1View::windowDpi() const {
  const UINT dpi = dpiFunctions_.getDpiForWindow ? dpiFunctions_.getDpiForWindow(hwnd_) : 0;
  return dpi != 0 ? dpi : systemDpi();
}

bool Form1View::adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) const {
  if (dpiFunctions_.adjustWindowRectExForDpi) {
    return dpiFunctions_.adjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi) != FALSE;
  }
  return AdjustWindowRectEx(&rect, style, FALSE, exStyle) != FALSE;
}

// The outer size of a window with this client width and the designed client height.
SIZE Form1View::outerSize(float clientWidthTwips, UINT dpi) const {
  RECT rect{0, 0, twipsToPixels(clientWidthTwips, dpi),
            twipsToPixels(layout::kClientHeightTwips, dpi)};
  const RECT client = rect;
  if (!adjustWindowRect(rect, kWindowStyle, kWindowExStyle, dpi))
    return {width(client), height(client)};
  return {width(rect), height(rect)};
}

void Form1View::useFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  bool found = dpiFunctions_.systemParametersInfoForDpi &&
               dpiFunctions_.systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics),
                                                        &metrics, 0, dpi);
  if (!found &&
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != FALSE) {
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(systemDpi()));
    found = true;
  }
  HFONT font = found ? CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HFONT old = font_;
  font_ = font;
  for (const auto& binding : bindings_) {
    SendMessageW(binding.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  if (old) DeleteObject(old);  // harmless for a stock font
}

// The same twips at the new DPI: window, controls and font.
void Form1View::onDpiChanged(UINT dpi, const RECT& suggested) {
  if (dpi == 0 || dpi == dpi_) return;
  dpi_ = dpi;
  useFont(dpi_);
  const SIZE size = outerSize(windowWidthTwips_ - frameWidthTwips().value_or(0), dpi_);
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  for (std::size_t i = 0; i < bindings_.size(); ++i) push(i);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  if (dpiChange_) dpiChange_();
}

// The collapsed window is narrower than the system's smallest window with a caption.
void Form1View::allowNarrowWindow(MINMAXINFO& limits) const {
  RECT frame{};
  if (!adjustWindowRect(frame, kWindowStyle, kWindowExStyle, dpi_)) return;
  limits.ptMinTrackSize.x = width(frame) + 1;
}

// ---- Theme -------------------------------------------------------------------------------------

// A new theme or high contrast turned on or off: every control paints in the new colours, the
// indicator with its outline. Only top-level windows hear of new system colours; the common
// controls among the children are told here.
void Form1View::followSystemColours(UINT message) {
  if (message == WM_SYSCOLORCHANGE) {
    for (const auto& binding : bindings_) SendMessageW(binding.hwnd, WM_SYSCOLORCHANGE, 0, 0);
  }
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// ---- Lookups -----------------------------------------------------------------------------------

// Only the view destroys its window. WM_DESTROY and WM_NCDESTROY at any other time were sent or
// posted by some other program, and must neither end the program nor take the window away.
bool Form1View::isBeingDestroyed() const {
  return destroying_;
}

void Form1View::destroyWindow() {
  destroying_ = true;
  DestroyWindow(hwnd_);
}

const Form1View::Binding* Form1View::bindingFor(int id) const {
  for (const auto& binding : bindings_) {
    if (static_cast<int>(binding.spec->id) == id) return &binding;
  }
  return nullptr;
}

HWND Form1View::controlWindow(ControlId id) const {
  const Binding* binding = bindingFor(static_cast<int>(id));
  return binding ? binding->hwnd : nullptr;
}

// ---- Window procedures -------------------------------------------------------------------------

LRESULT CALLBACK Form1View::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept {
  if (message == WM_NCCREATE) {
    auto* view = static_cast<Form1View*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    view->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  }
  auto* view = reinterpret_cast<Form1View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!view) return DefWindowProcW(hwnd, message, wParam, lParam);
  try {
    return view->handleMessage(message, wParam, lParam);
  } catch (...) {
    // The model failed inside a handler; the message counts as handled and the program goes on.
    return 0;
  }
}

LRESULT Form1View::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_APP) {
    if (auto handler = appMessages_.find(message); handler != appMessages_.end()) {
      if (handler->second) handler->second();
      return 0;
    }
  }
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0) onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case kComboChoiceMessage:
      // Only the one this view posted: from anyone else it finds no choice waiting.
      if (choicePosted_) deliverComboChoices();
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == controlWindow(ControlId::Label3)) {
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      break;
    case WM_NEXTDLGCTL:
      moveFocus(wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kIndicatorRepaintTimer) {
        repaintIndicator();
        return 0;
      }
      break;
    case DM_GETDEFID:
      return defaultButton();
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        rememberFocus();
      } else if (HIWORD(wParam) == 0) {
        restoreFocus();
        return 0;
      }
      break;
    case WM_SETFOCUS:
      restoreFocus();
      return 0;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      followSystemColours(message);
      break;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETHIGHCONTRAST) followSystemColours(message);
      break;
    case WM_GETMINMAXINFO:
      allowNarrowWindow(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_DPICHANGED:
      // The system sends it once the window's DPI has changed. Any other program can send it
      // too, with a rectangle pointer that leads nowhere in this process: one that names a DPI
      // the window does not have is not followed.
      if (HIWORD(wParam) == windowDpi()) {
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      }
      return 0;
    case WM_SETTEXT:
      // The caption is how hosts find the window; no other program may change it.
      return FALSE;
    case WM_SETREDRAW:
      // The view never turns drawing off; from anyone else it would freeze the indicator on a
      // state that is no longer the radio's.
      return 0;
    case WM_CLOSE:
      // The model releases a keyed transmitter before the window goes. Destroying the controls
      // takes the focus away from one of them; that is no reason to validate a field.
      if (form_) form_->Form_Closing();
      closing_ = true;
      destroyWindow();
      return 0;
    case WM_ENDSESSION:
      // Windows is shutting down or the user logs off: the window is not closed first, but a
      // keyed transmitter must not be left keyed.
      if (wParam && form_) form_->Form_Closing();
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
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      toolTip_ = nullptr;
      bindings_.clear();
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// The indicator: the largest circle that fits its rectangle, centred, filled with the model's
// colour. It takes no mouse input: clicks go to the click target laid over it.
LRESULT CALLBACK Form1View::indicatorProc(HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      const auto* shape = reinterpret_cast<const Shape*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      if (shape) {
        const int diameter = (std::min)(width(client), height(client));
        const int left = (width(client) - diameter) / 2;
        const int top = (height(client) - diameter) / 2;
        HBRUSH fill = CreateSolidBrush(shape->fillColour());
        // The outline is in the theme's text colour; a high-contrast theme gets a wider one, so
        // that the disc stands out from any background while its fill still tells the state.
        const int outline = access::indicatorOutlinePixels(highContrastActive(), diameter);
        HPEN widePen = outline > 1
                           ? CreatePen(PS_INSIDEFRAME, outline, GetSysColor(COLOR_WINDOWTEXT))
                           : nullptr;
        const HGDIOBJ oldBrush = SelectObject(dc, fill);
        const HGDIOBJ oldPen = SelectObject(dc, widePen ? widePen : GetStockObject(DC_PEN));
        SetDCPenColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        Ellipse(dc, left, top, left + diameter, top + diameter);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        if (widePen) DeleteObject(widePen);
        DeleteObject(fill);
      }
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace kavu
