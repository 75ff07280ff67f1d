#include "view/accessibility_win32.h"

#include <commctrl.h>
#include <oleacc.h>

#include <memory>
#include <new>
#include <utility>

#include "app/accessibility.h"
#include "win32/utf_win32.h"

namespace kavu {
namespace {

// MinGW's oleacc import library resolves IID_IAccessible to an import thunk rather than the
// GUID, so the interface's identifier is spelt out here for every compiler alike.
constexpr GUID kIidAccessible{
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

constexpr UINT_PTR kSubclassId = 0x6B617675;  // "kavu"

// Through void(*)(): the one cast between function pointer types that compilers accept quietly.
template <typename Function>
Function functionOf(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// What only a screen reader needs is loaded when the first one asks: ole32 for the thread's COM
// apartment, oleaut32 for the strings answered, oleacc for the system's accessible objects.
// Imported, they and what they bring cost every start some 20 ms under Wine, for something most
// users never use. Once loaded they stay: the objects handed out run their code.
struct ScreenReaderLibraries {
  decltype(&CoInitializeEx) coInitializeEx = nullptr;
  decltype(&CoUninitialize) coUninitialize = nullptr;
  decltype(&SysAllocStringLen) sysAllocStringLen = nullptr;
  decltype(&CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
  decltype(&LresultFromObject) lresultFromObject = nullptr;

  ScreenReaderLibraries() {
    HMODULE ole32 = LoadLibraryW(L"ole32.dll");
    HMODULE oleaut32 = LoadLibraryW(L"oleaut32.dll");
    HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
    coInitializeEx = functionOf<decltype(coInitializeEx)>(ole32, "CoInitializeEx");
    coUninitialize = functionOf<decltype(coUninitialize)>(ole32, "CoUninitialize");
    sysAllocStringLen = functionOf<decltype(sysAllocStringLen)>(oleaut32, "SysAllocStringLen");
    createStdAccessibleObject =
        functionOf<decltype(createStdAccessibleObject)>(oleacc, "CreateStdAccessibleObject");
    lresultFromObject = functionOf<decltype(lresultFromObject)>(oleacc, "LresultFromObject");
  }
  [[nodiscard]] bool complete() const {
    return coInitializeEx && coUninitialize && sysAllocStringLen && createStdAccessibleObject &&
           lresultFromObject;
  }
};

const ScreenReaderLibraries& screenReaderLibraries() {
  static const ScreenReaderLibraries libraries;
  return libraries;
}

// The thread's COM apartment, opened when a screen reader first asks for an object on it and
// closed when the thread ends, after its windows. Accessible objects reach screen readers, which
// run in processes of their own, only from a thread that has one; COM keeps that state per
// thread, and so does this.
class ThreadApartment {
 public:
  ThreadApartment() {
    const ScreenReaderLibraries& libraries = screenReaderLibraries();
    if (libraries.complete()) {
      result_ = libraries.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
  }
  ~ThreadApartment() {
    if (SUCCEEDED(result_)) screenReaderLibraries().coUninitialize();
  }
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;

  // RPC_E_CHANGED_MODE: the thread has an apartment of another kind, which serves as well.
  [[nodiscard]] bool open() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_ = E_FAIL;
};

bool screenReaderSupportReady() {
  thread_local const ThreadApartment apartment;
  return apartment.open() && screenReaderLibraries().complete();
}

// What a control's wrappers share with the control. The wrappers may outlive the control (a
// screen reader can hold an object as long as it likes); once the control is gone the
// overrides are dropped and only the system's answers, which know the window is gone, remain.
struct Annotation {
  HWND window = nullptr;
  AccessibleOverrides overrides;
};

bool isSelf(const VARIANT& child) {
  return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

HRESULT textAnswer(const std::wstring& text, BSTR* answer) {
  if (!answer) return E_POINTER;
  *answer = screenReaderLibraries().sysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *answer ? S_OK : E_OUTOFMEMORY;
}

// The system's accessible object of a control, with kavu's overrides in front of it.
class OverridingAccessible final : public IAccessible, public IOleWindow {
 public:
  OverridingAccessible(IAccessible* system, std::shared_ptr<Annotation> annotation)
      : system_(system), annotation_(std::move(annotation)) {
    system_->AddRef();
  }
  OverridingAccessible(const OverridingAccessible&) = delete;
  OverridingAccessible& operator=(const OverridingAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // __uuidof, not the IID_ constants: with MinGW each of those links a whole member of the
    // uuid library, some 6 KiB of identifiers nothing else uses.
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IDispatch)) ||
        IsEqualIID(riid, kIidAccessible)) {
      *object = static_cast<IAccessible*>(this);
    } else if (IsEqualIID(riid, __uuidof(IOleWindow))) {
      *object = static_cast<IOleWindow*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: no type information; clients call the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: the overridden properties
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    const auto* overrides = overridesFor(child);
    if (!overrides || !overrides->name) return system_->get_accName(child, name);
    try {
      return textAnswer(overrides->name(), name);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    const auto* overrides = overridesFor(child);
    if (!overrides || !overrides->description) {
      return system_->get_accDescription(child, description);
    }
    try {
      return textAnswer(overrides->description(), description);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    const auto* overrides = overridesFor(child);
    if (!overrides || overrides->role == 0) return system_->get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = overrides->role;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const auto* overrides = overridesFor(child);
    if (!overrides || !overrides->state) return system_->get_accState(child, state);
    if (!state) return E_POINTER;
    state->vt = VT_I4;
    state->lVal = overrides->state();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    const auto* overrides = overridesFor(child);
    if (!overrides || overrides->defaultAction.empty()) {
      return system_->get_accDefaultAction(child, action);
    }
    return textAnswer(overrides->defaultAction, action);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    const auto* overrides = overridesFor(child);
    if (!overrides || !overrides->doDefaultAction) return system_->accDoDefaultAction(child);
    try {
      return overrides->doDefaultAction() ? S_OK : E_FAIL;
    } catch (...) {
      return E_FAIL;
    }
  }

  // IAccessible: the system's
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return system_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    return system_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return system_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return system_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return system_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return system_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return system_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return system_->get_accFocus(focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return system_->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return system_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    return system_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return system_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return system_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return system_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return system_->put_accValue(child, value);
  }

  // IOleWindow: WindowFromAccessibleObject asks for it.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = annotation_->window;
    return *window ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

 private:
  ~OverridingAccessible() { system_->Release(); }

  // The overrides that answer for `child`, or null where the system's object answers.
  const AccessibleOverrides* overridesFor(const VARIANT& child) const {
    return annotation_->window && isSelf(child) ? &annotation_->overrides : nullptr;
  }

  IAccessible* system_;
  std::shared_ptr<Annotation> annotation_;
  ULONG references_ = 1;
};

LRESULT answerGetObject(HWND window, WPARAM wParam, const std::shared_ptr<Annotation>& annotation) {
  if (!screenReaderSupportReady()) return 0;
  const ScreenReaderLibraries& libraries = screenReaderLibraries();
  IAccessible* system = nullptr;
  if (FAILED(libraries.createStdAccessibleObject(window, OBJID_CLIENT, kIidAccessible,
                                                 reinterpret_cast<void**>(&system))) ||
      !system) {
    return 0;
  }
  auto* wrapper = new (std::nothrow) OverridingAccessible(system, annotation);
  system->Release();
  if (!wrapper) return 0;
  const LRESULT result =
      libraries.lresultFromObject(kIidAccessible, wParam, static_cast<IAccessible*>(wrapper));
  wrapper->Release();
  // A failure comes back as a negative HRESULT; the system's own answer is better than none.
  return result > 0 ? result : 0;
}

LRESULT CALLBACK annotatedControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data) noexcept {
  auto* annotation = reinterpret_cast<std::shared_ptr<Annotation>*>(data);
  switch (message) {
    case WM_GETOBJECT:
      // The object id arrives as a 32-bit value, whatever the width of lParam.
      if (static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT)) {
        try {
          if (const LRESULT answer = answerGetObject(window, wParam, *annotation)) return answer;
        } catch (...) {
          // No object of kavu's: the system's answers instead.
        }
      }
      break;
    case WM_NCDESTROY:
      (*annotation)->window = nullptr;
      (*annotation)->overrides = {};
      RemoveWindowSubclass(window, &annotatedControlProc, id);
      delete annotation;
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

bool overrideAccessibleObject(HWND control, AccessibleOverrides overrides) {
  if (!control) return false;
  auto annotation = std::make_shared<Annotation>();
  annotation->window = control;
  annotation->overrides = std::move(overrides);
  auto* holder = new std::shared_ptr<Annotation>(std::move(annotation));
  if (!SetWindowSubclass(control, &annotatedControlProc, kSubclassId,
                         reinterpret_cast<DWORD_PTR>(holder))) {
    delete holder;
    return false;
  }
  return true;
}

bool nameOptionControl(HWND control, layout::ControlId id, std::function<std::wstring()> name,
                       std::function<std::wstring()> description) {
  if (!access::accessibleName(id)) return false;
  auto overridesWith = [&] {
    AccessibleOverrides overrides;
    overrides.name = name;
    overrides.description = description;
    return overrides;
  };
  bool named = overrideAccessibleObject(control, overridesWith());
  if (layout::controlSpec(id).kind != layout::ControlKind::EditCombo) return named;
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  if (GetComboBoxInfo(control, &info) && info.hwndItem && info.hwndItem != control) {
    named = overrideAccessibleObject(info.hwndItem, overridesWith()) && named;
  }
  return named;
}

void announceNameChange(HWND control) {
  if (control) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

void announceDescriptionChange(HWND control) {
  if (control) {
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, control, OBJID_CLIENT, CHILDID_SELF);
  }
}

bool highContrastActive() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) != FALSE &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

bool IndicatorAccessibility::attach(HWND clickTarget, const Shape& shape, std::wstring toolTip) {
  AccessibleOverrides overrides;
  const Shape* model = &shape;
  overrides.name = [model] { return utf16(access::indicatorAccessibleName(model->fillColour())); };
  toolTip_ = std::move(toolTip);
  // The view that holds this object outlives the controls, and with them the overrides.
  overrides.description = [this] { return description(); };
  // A button: it does something when pressed, and screen readers offer to press it.
  overrides.role = ROLE_SYSTEM_PUSHBUTTON;
  overrides.state = [clickTarget]() -> LONG {
    LONG state = 0;
    if (!IsWindowVisible(clickTarget)) state |= STATE_SYSTEM_INVISIBLE;
    if (!IsWindowEnabled(GetAncestor(clickTarget, GA_ROOT))) state |= STATE_SYSTEM_UNAVAILABLE;
    return state;
  };
  overrides.defaultAction = utf16(access::kIndicatorDefaultAction);
  // The click the mouse would give, posted: the screen reader's call returns at once, as default
  // actions should, and the toggle runs from the message loop like any click. A window disabled
  // by a message box takes no click, and no default action either.
  overrides.doDefaultAction = [clickTarget] {
    HWND parent = GetParent(clickTarget);
    if (!parent || !IsWindowEnabled(GetAncestor(clickTarget, GA_ROOT))) return false;
    const auto id = static_cast<WORD>(GetDlgCtrlID(clickTarget));
    return PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, STN_CLICKED),
                        reinterpret_cast<LPARAM>(clickTarget)) != FALSE;
  };
  if (!overrideAccessibleObject(clickTarget, std::move(overrides))) return false;
  clickTarget_ = clickTarget;
  shape_ = &shape;
  shownName_ = utf16(access::indicatorAccessibleName(shape.fillColour()));
  shownDescription_ = description();
  return true;
}

void IndicatorAccessibility::useStationState(std::function<IconState()> station) {
  station_ = std::move(station);
  stationStateMayHaveChanged();
}

void IndicatorAccessibility::stationStateMayHaveChanged() {
  if (!clickTarget_ || !IsWindow(clickTarget_)) return;
  std::wstring now = description();
  if (now == shownDescription_) return;
  shownDescription_ = std::move(now);
  NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, clickTarget_, OBJID_CLIENT, CHILDID_SELF);
}

std::wstring IndicatorAccessibility::description() const {
  if (!station_) return toolTip_;
  return utf16(access::indicatorAccessibleDescription(utf8(toolTip_), station_()));
}

void IndicatorAccessibility::stateShown() {
  if (!clickTarget_ || !shape_ || !IsWindow(clickTarget_)) return;
  std::wstring name = utf16(access::indicatorAccessibleName(shape_->fillColour()));
  if (name == shownName_) return;
  shownName_ = std::move(name);
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, clickTarget_, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace kavu
