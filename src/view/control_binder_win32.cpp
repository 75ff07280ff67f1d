#include "view/control_binder_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "view/dpi_win32.h"
#include "win32/clock_win32.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

using layout::ControlKind;

// Posted to the parent when a combo box's notifications of one user act are in.
constexpr UINT kComboChoiceMessage = WM_USER + 0x100;

// The combo boxes' heights in the table are those of their closed part; the list drops below.
constexpr int kDropDownListTwips = 18 * 195;

// The main window's timer that ends the indicator's display frame.
constexpr UINT_PTR kIndicatorRepaintTimer = 1;  // main_win32.cpp has 2

std::wstring windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

// The control's rectangle in its parent's client coordinates.
RECT childRect(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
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
      return {IndicatorControl::kClassName, WS_CHILD | WS_VISIBLE, 0};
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

bool isCombo(ControlKind kind) {
  return kind == ControlKind::ListCombo || kind == ControlKind::EditCombo;
}

}  // namespace

bool ControlBinder::registerClasses(HINSTANCE instance) {
  return IndicatorControl::registerClass(instance);
}

// ---- Creation ----------------------------------------------------------------------------------

bool ControlBinder::create(HWND parent, HINSTANCE instance, std::span<const AnyControl> controls,
                           UINT dpi, HFONT font) {
  parent_ = parent;
  instance_ = instance;
  dpi_ = dpi;
  font_ = font;
  bindings_.clear();
  bindings_.reserve(layout::kControls.size());
  HWND previous = HWND_TOP;
  for (const auto& spec : layout::kControls) {
    const auto model = std::find_if(controls.begin(), controls.end(), [&spec](const auto& any) {
      return controlOf(any).id() == spec.id;
    });
    if (model == controls.end()) return false;
    HWND window = createControl(spec, *model, previous);
    if (!window) return false;
    previous = window;
    bindings_.push_back({&spec, *model, window});
  }
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    std::visit([this, i](auto* control) { control->bindView([this, i] { push(i); }); },
               bindings_[i].model);
    // What the model holds already (the lists, filled when the form was built) is shown now.
    push(i);
  }
  return true;
}

HWND ControlBinder::createControl(const layout::ControlSpec& spec, const AnyControl& model,
                                  HWND after) {
  const Control& control = controlOf(model);
  const WindowClass windowClass = windowClassFor(spec.kind);
  const DWORD disabled = control.enabled() ? 0 : WS_DISABLED;
  const std::wstring text = utf16(spec.text);
  const RECT place = pixelRect(control.rect(), dpi_);
  void* createParam = nullptr;
  if (auto* const* shape = std::get_if<Shape*>(&model)) {
    indicators_.push_back(std::make_unique<IndicatorControl>(**shape));
    createParam = indicators_.back().get();
  }
  HWND window = CreateWindowExW(
      windowClass.exStyle, windowClass.name, text.c_str(), windowClass.style | disabled, place.left,
      place.top, width(place), height(place), parent_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance_, createParam);
  if (!window) return nullptr;
  // Each after the one before: the z-order is the table's order, and so is the Tab order. A new
  // child lands there by itself where the system puts it below its siblings; moving it anyway
  // costs a round of messages (some 0.3 ms under Wine).
  const HWND above = after == HWND_TOP ? nullptr : after;
  if (GetWindow(window, GW_HWNDPREV) != above) {
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return window;
}

void ControlBinder::clear() {
  bindings_.clear();
}

void ControlBinder::useFont(HFONT font) {
  font_ = font;
  for (const auto& binding : bindings_) {
    SendMessageW(binding.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
}

void ControlBinder::useDpi(UINT dpi) {
  dpi_ = dpi;
  for (std::size_t i = 0; i < bindings_.size(); ++i) push(i);
}

std::optional<LRESULT> ControlBinder::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0) onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_TIMER:
      if (wParam != kIndicatorRepaintTimer) return std::nullopt;
      repaintIndicator();
      return 0;
    case kComboChoiceMessage:
      // Only the one this binder posted: from anyone else it finds no choice waiting.
      if (choicePosted_) deliverComboChoices();
      return 0;
    case WM_CTLCOLORSTATIC:
      for (const auto& binding : bindings_) {
        if (binding.spec->kind == ControlKind::ClickTarget &&
            reinterpret_cast<HWND>(lParam) == binding.hwnd) {
          SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
          return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// ---- Model to real control ---------------------------------------------------------------------

void ControlBinder::push(std::size_t index) {
  if (index >= bindings_.size()) return;  // the window is gone
  const Binding& binding = bindings_[index];
  EchoGuard guard(pushDepth_);
  const Control& control = controlOf(binding.model);
  placeControl(binding);
  if ((IsWindowEnabled(binding.hwnd) != FALSE) != control.enabled()) {
    EnableWindow(binding.hwnd, control.enabled());
  }
  std::visit([this, &binding](auto* model) { pushValue(binding, *model); }, binding.model);
}

// A label is as large as its caption: a new caption places it anew.
void ControlBinder::pushValue(const Binding& binding, const Label& label) {
  const std::wstring caption = utf16(label.caption());
  if (windowText(binding.hwnd) == caption) return;
  SetWindowTextW(binding.hwnd, caption.c_str());
  placeControl(binding);
}

void ControlBinder::pushValue(const Binding& binding, const ComboBox& combo) {
  HWND window = binding.hwnd;
  const auto& items = combo.items();
  // The model's lists change only at their end (the COM port list grows and shrinks), so the
  // count tells whether the list is current, and only the end is changed: an open list keeps
  // the entry the user is on.
  auto count =
      static_cast<std::size_t>((std::max)(SendMessageW(window, CB_GETCOUNT, 0, 0), LRESULT{0}));
  while (count > items.size()) {
    if (SendMessageW(window, CB_DELETESTRING, count - 1, 0) == CB_ERR) break;
    --count;
  }
  for (; count < items.size(); ++count) {
    const std::wstring text = utf16(items[count].text);
    const LRESULT at =
        SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at < 0) break;
    SendMessageW(window, CB_SETITEMDATA, at, items[count].data);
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

void ControlBinder::pushValue(const Binding& binding, const TextField& field) {
  const std::wstring text = utf16(field.text());
  if (windowText(binding.hwnd) != text) SetWindowTextW(binding.hwnd, text.c_str());
}

void ControlBinder::pushValue(const Binding& binding, const Button& button) {
  const std::wstring caption = utf16(button.caption());
  if (windowText(binding.hwnd) != caption) SetWindowTextW(binding.hwnd, caption.c_str());
}

void ControlBinder::pushValue(const Binding& binding, const CheckBox& box) {
  const WPARAM state = checkState(box.value());
  if (static_cast<WPARAM>(SendMessageW(binding.hwnd, BM_GETCHECK, 0, 0)) != state) {
    SendMessageW(binding.hwnd, BM_SETCHECK, state, 0);
  }
}

// The colour is painted once the request that changed it has been handled, and at most once a
// display frame. Painting inside the request would keep a host that sent it waiting (about half a
// millisecond under Wine) after its frame is out, and so delay the audio it starts next; painting
// every change of a host's back-to-back requests would keep each next one waiting.
void ControlBinder::pushValue(const Binding& binding, const Shape&) {
  const Microseconds now = win32::microsecondsNow();
  const PaceDecision decision = indicatorPacer_.changed(now);
  if (decision.action == PaceAction::Now) {
    InvalidateRect(binding.hwnd, nullptr, FALSE);
    indicatorPacer_.updated(now);
  } else if (decision.action == PaceAction::Arm) {
    if (SetTimer(parent_, kIndicatorRepaintTimer, win32::timerMilliseconds(decision.delay),
                 nullptr) == 0) {
      repaintIndicator();
    }
  }
  if (indicatorShown_) indicatorShown_();
}

void ControlBinder::repaintIndicator() {
  KillTimer(parent_, kIndicatorRepaintTimer);
  indicatorPacer_.updated(win32::microsecondsNow());
  if (HWND indicator = controlWindow(layout::ControlId::Shape1)) {
    InvalidateRect(indicator, nullptr, FALSE);
  }
}

void ControlBinder::pushValue(const Binding&, const ClickTarget&) {}

void ControlBinder::placeControl(const Binding& binding) {
  RECT wanted = pixelRect(controlOf(binding.model).rect(), dpi_);
  const RECT current = childRect(binding.hwnd);
  int windowHeight = height(wanted);
  if (binding.spec->kind == ControlKind::Label) {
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
  } else if (isCombo(binding.spec->kind)) {
    // A combo box's window rectangle is its closed part; the height it is given is the list's.
    windowHeight = height(wanted) + twipsToPixels(kDropDownListTwips, dpi_);
  }
  if (!EqualRect(&current, &wanted)) {
    SetWindowPos(binding.hwnd, nullptr, wanted.left, wanted.top, width(wanted), windowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (isCombo(binding.spec->kind)) fitComboFieldHeight(binding.hwnd, height(wanted));
}

// The closed height of a combo box follows its selection field, whose height the font sets; the
// field is made as high as the table's closed height asks. Systems differ in what
// CB_SETITEMHEIGHT adds to the height asked for, so the result is measured and corrected.
void ControlBinder::fitComboFieldHeight(HWND combo, int closedHeight) const {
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

void ControlBinder::onCommand(int id, int code, HWND from) {
  if (pushDepth_ > 0 || inputStopped_) return;  // the echo of a push, or the window going
  const Binding* binding = bindingFor(id);
  if (!binding) return;  // IDOK and IDCANCEL from the dialog keys: nothing to do
  // A notification names the control that sends it; one that names another window was made up
  // by some other program, and is no input of the user's.
  if (binding->hwnd != from) return;
  std::visit([this, binding, code](auto* model) { onNotification(*binding, *model, code); },
             binding->model);
}

void ControlBinder::onNotification(const Binding& binding, ComboBox& combo, int code) {
  switch (code) {
    case CBN_DROPDOWN:
      combo.userDroppedDown();
      break;
    case CBN_SELCHANGE:
      // While the list is open the selection follows the mouse and the arrow keys; only closing
      // it with a choice (CBN_SELENDOK) chooses. Closed, Up and Down choose at once. A list that
      // has just been cancelled may still report a change as it closes (Wine does, for a cancel
      // that comes from the list itself): that is no choice either.
      if (SendMessageW(binding.hwnd, CB_GETDROPPEDSTATE, 0, 0) == FALSE &&
          !isPending(pendingCancels_, binding)) {
        noteComboChoice(binding);
      }
      break;
    case CBN_SELENDOK:
      // Also for the entry that was selected already: choosing it again is a choice.
      noteComboChoice(binding);
      break;
    case CBN_SELENDCANCEL:
      // The list closed without a choice (Esc, F4, Alt+Up, Tab, a click elsewhere). It may still
      // show the entry the mouse or the arrows last rested on, and a text part the text of that
      // entry: the control is given back what is in use, and nothing is chosen.
      noteComboCancel(binding);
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
void ControlBinder::noteComboChoice(const Binding& binding) {
  addPending(pendingChoices_, binding);
  postComboDelivery();
}

void ControlBinder::noteComboCancel(const Binding& binding) {
  addPending(pendingCancels_, binding);
  postComboDelivery();
}

bool ControlBinder::isPending(const std::vector<int>& ids, const Binding& binding) {
  return std::find(ids.begin(), ids.end(), static_cast<int>(binding.spec->id)) != ids.end();
}

void ControlBinder::addPending(std::vector<int>& ids, const Binding& binding) {
  if (!isPending(ids, binding)) ids.push_back(static_cast<int>(binding.spec->id));
}

void ControlBinder::postComboDelivery() {
  if (choicePosted_) return;
  choicePosted_ = PostMessageW(parent_, kComboChoiceMessage, 0, 0) != FALSE;
  if (!choicePosted_) deliverComboChoices();  // no room in the queue: at once
}

// Each combo box then shows what its model holds: the entry chosen (a text part its name, also
// where Wine left the text typed before the choice) or, after a cancel, what is in use. What the
// selector shows is what is stored.
void ControlBinder::deliverComboChoices() {
  choicePosted_ = false;
  const std::vector<int> chosen = std::exchange(pendingChoices_, {});
  const std::vector<int> cancelled = std::exchange(pendingCancels_, {});
  for (int id : chosen) {
    if (inputStopped_) return;
    const Binding* binding = bindingFor(id);
    ComboBox* const* combo = binding ? std::get_if<ComboBox*>(&binding->model) : nullptr;
    if (!combo) continue;
    const auto selected = static_cast<int>(SendMessageW(binding->hwnd, CB_GETCURSEL, 0, 0));
    if (selected != CB_ERR) (*combo)->userChose(selected);
    // The handling may have shown a message box, and the window may have closed meanwhile.
    if (inputStopped_) return;
    showModel(id);
  }
  for (int id : cancelled) {
    if (inputStopped_) return;
    showModel(id);
  }
}

void ControlBinder::showModel(int id) {
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    if (static_cast<int>(bindings_[i].spec->id) == id) push(i);
  }
}

void ControlBinder::onNotification(const Binding& binding, TextField& field, int code) {
  if (code == EN_CHANGE) field.userEdited(utf8(windowText(binding.hwnd)));
  if (code == EN_KILLFOCUS) field.userLeft();
}

void ControlBinder::onNotification(const Binding&, Button& button, int code) {
  if (code == BN_CLICKED) button.userClicked();
}

void ControlBinder::onNotification(const Binding& binding, CheckBox& box, int code) {
  if (code != BN_CLICKED) return;
  const int value = valueAfterClick(box.value());
  {
    EchoGuard guard(pushDepth_);
    SendMessageW(binding.hwnd, BM_SETCHECK, checkState(value), 0);
  }
  box.userSetValue(value);
}

// A double click's second press arrives as STN_DBLCLK and is not a click.
void ControlBinder::onNotification(const Binding&, ClickTarget& target, int code) {
  if (code == STN_CLICKED) target.userClicked();
}

// ---- Lookups -----------------------------------------------------------------------------------

const ControlBinder::Binding* ControlBinder::bindingFor(int id) const {
  for (const auto& binding : bindings_) {
    if (static_cast<int>(binding.spec->id) == id) return &binding;
  }
  return nullptr;
}

HWND ControlBinder::controlWindow(layout::ControlId id) const {
  const Binding* binding = bindingFor(static_cast<int>(id));
  return binding ? binding->hwnd : nullptr;
}

}  // namespace kavu
