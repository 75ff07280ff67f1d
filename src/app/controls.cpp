#include "app/controls.h"

namespace kavu {

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  pushToView();
}

void Control::updateRect(int layout::TwipsRect::*field, int twips) {
  if (rect_.*field == twips) return;
  rect_.*field = twips;
  pushToView();
}

void TextField::setText(std::string_view text) {
  if (text_ == text) return;
  text_ = text;
  pushToView();
  fire(onChange);
}

void TextField::userEdited(std::string_view text) {
  text_ = text;
  fire(onChange);
}

void ComboBox::addItem(std::string_view text, std::int32_t data) {
  items_.push_back({std::string(text), data});
  pushToView();
}

void ComboBox::setItems(std::vector<Item> items) {
  if (items == items_) return;
  items_ = std::move(items);
  if (!isEntry(listIndex_)) listIndex_ = kNoSelection;
  pushToView();
}

void ComboBox::select(int index) {
  listIndex_ = index;
  if (isEntry(index)) text_ = items_[static_cast<std::size_t>(index)].text;
}

bool ComboBox::setListIndex(int index) {
  if (index != kNoSelection && !isEntry(index)) return false;
  if (index == listIndex_) return true;
  select(index);
  pushToView();
  fire(onClick);
  return true;
}

void ComboBox::setText(std::string_view text) {
  if (text_ == text) return;
  text_ = text;
  listIndex_ = kNoSelection;
  pushToView();
  fire(onChange);
}

void ComboBox::userChose(int index) {
  if (index != kNoSelection && !isEntry(index)) return;
  select(index);
  fire(onClick);
}

void ComboBox::userTyped(std::string_view text) {
  text_ = text;
  listIndex_ = kNoSelection;
  fire(onChange);
}

bool CheckBox::setValue(int value) {
  if (value < kUnchecked || value > kGreyed) return false;
  if (value == value_) return true;
  value_ = value;
  pushToView();
  fire(onClick);
  return true;
}

void CheckBox::userSetValue(int value) {
  if (value < kUnchecked || value > kGreyed || value == value_) return;
  value_ = value;
  fire(onClick);
}

void Label::setCaption(std::string_view caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  pushToView();
}

void Button::setCaption(std::string_view caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  pushToView();
}

void Shape::setFillColour(Colour colour) {
  if (fill_ == colour) return;
  fill_ = colour;
  pushToView();
  fire(onFillChange);
}

}  // namespace kavu
