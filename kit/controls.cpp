/*
 * Adds the button states, the combo and its items on top of the base control. Mouse state only
 * picks which image a button paints; Activate sends the click to the host. A combo owns its items
 * and shows the text of the selected one, so its text changes when the selection moves, the list
 * is emptied, or the selected item reports a new text through ItemTextChanged. Items get their
 * owner and host in Add.
 */
#include "kit/controls.h"

#include <algorithm>

#include "kit/notification.h"

namespace lwp::kit {

Text::Text() {
  textFormat_ = kAlignLeft | kAlignTop | kWordBreak;
}

Button::Button() {
  textFormat_ = kAlignCenter | kAlignVCenter | kSingleLine;
}

void Button::SetPushed(bool pushed) {
  if (pushed == pushed_)
    return;
  pushed_ = pushed;
  if (host_)
    host_->NeedPaint();
}

void Button::SetHot(bool hot) {
  if (hot == hot_)
    return;
  hot_ = hot;
  if (host_)
    host_->NeedPaint();
}

void Button::Activate() {
  if (!visible_ || !enabled_ || !host_)
    return;
  // Notify runs synchronously, so nothing of the button is used after it.
  host_->Notify(*this, kNotifyClick, 0, 0);
}

bool Button::SetAttribute(std::u16string_view name, std::u16string_view value) {
  ImageRef* target = name == u"normalimage"     ? &normalImage_
                     : name == u"hotimage"      ? &hotImage_
                     : name == u"pushedimage"   ? &pushedImage_
                     : name == u"disabledimage" ? &disabledImage_
                                                : nullptr;
  if (!target)
    return Label::SetAttribute(name, value);
  auto ref = ParseImageRef(value);
  if (!ref)
    return false;
  *target = *ref;
  return true;
}

void Button::ScaleBy(const DpiScale& scale) {
  Label::ScaleBy(scale);
  for (ImageRef* image : {&normalImage_, &hotImage_, &pushedImage_, &disabledImage_})
    *image = image->ScaledFor(scale);
}

void Button::PaintStatusImage(Canvas& canvas) {
  // The first match wins: disabled, pushed, hot, normal. A state without an image falls through,
  // so a pushed button with no pushed image shows the hot one even when it is not hot.
  const ImageRef* image = &normalImage_;
  if (!enabled_ && !disabledImage_.IsEmpty()) {
    image = &disabledImage_;
  } else if (pushed_ && !pushedImage_.IsEmpty()) {
    image = &pushedImage_;
  } else if ((hot_ || pushed_) && !hotImage_.IsEmpty()) {
    image = &hotImage_;
  }
  PaintImage(canvas, *image);
}

void ListLabelElement::SetText(const std::u16string& text) {
  if (text == text_)
    return;
  // The text is stored first, because a host told of the change reads it back through
  // Combo::GetText.
  Label::SetText(text);
  if (owner_)
    owner_->ItemTextChanged(*this);
}

Combo::Combo() {
  textFormat_ = kAlignLeft | kAlignVCenter | kSingleLine;
}

Combo::~Combo() {
  // Items go first, while the combo is still whole.
  items_.clear();
}

ListLabelElement* Combo::Add(std::unique_ptr<ListLabelElement> item) {
  if (!item)
    return nullptr;
  item->owner_ = this;
  item->Attach(host_, this);
  items_.push_back(std::move(item));
  if (host_)
    host_->NeedPaint();
  return items_.back().get();
}

ListLabelElement* Combo::AddItem(const std::u16string& text, int height) {
  auto item = std::make_unique<ListLabelElement>();
  item->SetText(text);
  // The window scales a layout once, after reading it, so an item added later has its height
  // scaled here: 20 at 150 % becomes 30. Add takes an item's lengths as they are.
  item->SetFixedHeight(host_ ? host_->Scale().Length(height) : height);
  return Add(std::move(item));
}

void Combo::RemoveAll() {
  bool hadSelection = curSel_ >= 0;
  // Reset before the items go: their destructors call the host, and GetText must answer empty by
  // then, not look up a dying item.
  curSel_ = -1;
  items_.clear();
  if (host_ && hadSelection)
    host_->ControlTextChanged(*this);
  if (host_)
    host_->NeedPaint();
}

ListLabelElement* Combo::GetItemAt(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].get() : nullptr;
}

bool Combo::SelectItem(int index, bool takeFocus) {
  if (index < 0 || items_.empty())
    return false;
  // An index past the end picks the last item: 7 in a list of 3 selects 2.
  if (index >= int(items_.size()))
    index = int(items_.size()) - 1;
  if (takeFocus && host_)
    focused_ = true;
  if (index == curSel_)
    return true;
  int old = curSel_;
  // Stored before the host is told, so a handler calling GetText already sees the new text; the
  // old index travels in lParam.
  curSel_ = index;
  if (!host_)
    return true;
  host_->NeedPaint();
  host_->ControlTextChanged(*this);
  host_->Notify(*this, kNotifyItemSelect, WParam(index), LParam(old));
  return true;
}

const std::u16string& Combo::GetText() const {
  // Static, because the text is returned by reference even when nothing is selected.
  static const std::u16string empty;
  ListLabelElement* item = GetItemAt(curSel_);
  return item ? item->GetText() : empty;
}

void Combo::ItemTextChanged(ListLabelElement& item) {
  // Only the selected item's text is the combo's text; a change to another one needs no repaint.
  if (host_ && GetItemAt(curSel_) == &item) {
    host_->NeedPaint();
    host_->ControlTextChanged(*this);
  }
}

bool Combo::SetAttribute(std::u16string_view name, std::u16string_view value) {
  if (name == u"arrowimage") {
    auto ref = ParseImageRef(value);
    if (!ref)
      return false;
    arrowImage_ = *ref;
  } else if (name == u"itemtextpadding") {
    auto r = ParseRect(value);
    if (!r)
      return false;
    itemTextPadding_ = *r;
  } else if (name == u"itemtextcolor") {
    auto c = ParseColor(value);
    if (!c)
      return false;
    itemTextColor_ = *c;
  } else if (name == u"itemfont") {
    auto v = ParseIntList(value);
    if (!v || v->size() != 1)
      return false;
    itemFont_ = (*v)[0];
  } else {
    return Control::SetAttribute(name, value);
  }
  return true;
}

void Combo::ScaleBy(const DpiScale& scale) {
  Control::ScaleBy(scale);
  arrowImage_ = arrowImage_.ScaledFor(scale);
  itemTextPadding_ = scale.Of(itemTextPadding_);
  for (auto& item : items_) item->ScaleBy(scale);
}

void Combo::Attach(ControlHost* host, Control* parent) {
  Control::Attach(host, parent);
  for (auto& item : items_) item->Attach(host, this);
}

void Combo::PaintStatusImage(Canvas& canvas) {
  PaintImage(canvas, arrowImage_);
}

void Combo::PaintText(Canvas& canvas) {
  const std::u16string& text = GetText();
  if (text.empty())
    return;
  // With the combo's left at 100 and the arrow's at 270 inside it, the text ends at 370 at the
  // latest.
  Rect area = pos_.Deflate(textPadding_);
  // The selected text stops where the arrow begins.
  if (!arrowImage_.dest.IsEmpty())
    area.right = std::min(area.right, pos_.left + arrowImage_.dest.left);
  canvas.DrawText(text, area, FontSpecOrDefault(), GetTextColor(), textFormat_);
}

}  // namespace lwp::kit
