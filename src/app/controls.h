#pragma once
// The control model of the main window. Handlers rely on one rule: a change made by code fires the
// control's handler exactly as a change by the user does. Each control therefore has two
// entrances:
//  - for code (`set...`): store the value, push it to the view, fire the handler. A value equal to
//    the current one is no change: nothing is pushed and nothing fires.
//  - for the view (`user...`): the user already changed the real control; store and fire, nothing
//    is pushed back. The user's act always fires, also when it leaves the value as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/layout.h"
#include "transmit/indicator.h"

namespace kavu {

using Handler = std::function<void()>;

class Control {
 public:
  explicit Control(const layout::ControlSpec& spec)
      : spec_(spec), rect_(spec.rect), enabled_(spec.enabledAtCreation) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  layout::ControlId id() const { return spec_.id; }
  const layout::ControlSpec& spec() const { return spec_; }

  const layout::TwipsRect& rect() const { return rect_; }
  void setLeft(int twips) { updateRect(&layout::TwipsRect::left, twips); }
  void setTop(int twips) { updateRect(&layout::TwipsRect::top, twips); }
  void setWidth(int twips) { updateRect(&layout::TwipsRect::width, twips); }
  void setHeight(int twips) { updateRect(&layout::TwipsRect::height, twips); }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // The view's hook: called after code changed the control, so that the real control follows.
  void bindView(Handler update) { viewUpdate_ = std::move(update); }

 protected:
  void pushToView() const {
    if (viewUpdate_) viewUpdate_();
  }
  static void fire(const Handler& handler) {
    if (handler) handler();
  }

 private:
  void updateRect(int layout::TwipsRect::*field, int twips);

  const layout::ControlSpec& spec_;
  layout::TwipsRect rect_;
  bool enabled_;
  Handler viewUpdate_;
};

// A label: a caption, and an access key that passes the focus on.
class Label : public Control {
 public:
  explicit Label(const layout::ControlSpec& spec) : Control(spec), caption_(spec.text) {}

  const std::string& caption() const { return caption_; }
  void setCaption(std::string_view caption);

 private:
  std::string caption_;
};

class TextField : public Control {
 public:
  explicit TextField(const layout::ControlSpec& spec) : Control(spec), text_(spec.text) {}

  const std::string& text() const { return text_; }
  void setText(std::string_view text);
  void userEdited(std::string_view text);
  void userLeft() const { fire(onLostFocus); }

  Handler onChange;
  Handler onLostFocus;

 private:
  std::string text_;
};

// A drop-down list; with an editable text part when the layout's kind is EditCombo. Typing into the
// text part leaves no entry selected (index -1), so the typed text, not an earlier choice, counts.
class ComboBox : public Control {
 public:
  struct Item {
    std::string text;
    std::int32_t data = 0;
    friend bool operator==(const Item&, const Item&) = default;
  };
  static constexpr int kNoSelection = -1;

  explicit ComboBox(const layout::ControlSpec& spec) : Control(spec), text_(spec.text) {}

  void addItem(std::string_view text, std::int32_t data);
  // Replaces the list. The selected entry stays selected while the new list has its index; the
  // text stays. No handler fires: the choice has not changed.
  void setItems(std::vector<Item> items);
  const std::vector<Item>& items() const { return items_; }

  int listIndex() const { return listIndex_; }
  const std::string& text() const { return text_; }
  std::int32_t itemData(int index) const { return items_.at(static_cast<std::size_t>(index)).data; }

  // Fails for an index the list does not have; -1 clears the selection.
  [[nodiscard]] bool setListIndex(int index);
  void setText(std::string_view text);
  void userChose(int index);
  void userTyped(std::string_view text);
  void userDroppedDown() const { fire(onDropDown); }

  Handler onClick;     // an entry chosen
  Handler onChange;    // the text part changed
  Handler onDropDown;  // the list is about to show

 private:
  bool isEntry(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
  void select(int index);

  std::vector<Item> items_;
  int listIndex_ = kNoSelection;
  std::string text_;
};

class CheckBox : public Control {
 public:
  static constexpr int kUnchecked = 0;
  static constexpr int kChecked = 1;
  static constexpr int kGreyed = 2;

  using Control::Control;

  int value() const { return value_; }
  // Fails for a value the box cannot show (anything but 0, 1 and 2).
  [[nodiscard]] bool setValue(int value);
  void userSetValue(int value);

  Handler onClick;  // fires when the value changed

 private:
  int value_ = kUnchecked;
};

class Button : public Control {
 public:
  explicit Button(const layout::ControlSpec& spec) : Control(spec), caption_(spec.text) {}

  const std::string& caption() const { return caption_; }
  void setCaption(std::string_view caption);
  void userClicked() const { fire(onClick); }

  Handler onClick;

 private:
  std::string caption_;
};

// The round TX indicator; its fill colour is the transmit state.
class Shape : public Control, public Indicator {
 public:
  using Control::Control;
  Colour fillColour() const override { return fill_; }
  void setFillColour(Colour colour) override;

  // Observes the colour: runs after every change of it, once the view has been told.
  Handler onFillChange;

 private:
  Colour fill_ = kReceiveGreen;
};

// The transparent label over the indicator that takes its clicks. Only a single click counts: the
// second press of a double click is not delivered here.
class ClickTarget : public Control {
 public:
  using Control::Control;
  void userClicked() const { fire(onClick); }
  Handler onClick;
};

// Any one control of the model, by its kind: what a table of a form's controls holds.
using AnyControl =
    std::variant<Label*, ComboBox*, TextField*, Button*, CheckBox*, Shape*, ClickTarget*>;

// The control in it, whatever its kind.
[[nodiscard]] inline Control& controlOf(const AnyControl& any) {
  return std::visit([](auto* control) -> Control& { return *control; }, any);
}

}  // namespace kavu
