// The controls the layouts use: label, text (wrapping label), button, and the combo with its
// list label elements.
#pragma once

#include <memory>
#include <vector>

#include "kit/control.h"

namespace lwp::kit {

// One line of text, vertically centred.
class Label : public Control {
 public:
  std::u16string_view Class() const override { return u"Label"; }
};

// Text that wraps at its width, from the top.
class Text : public Label {
 public:
  Text();
  std::u16string_view Class() const override { return u"Text"; }
};

// A label with normal, hot, pushed and disabled images that sends "click" when it is clicked.
class Button : public Label {
 public:
  Button();
  std::u16string_view Class() const override { return u"Button"; }

  bool TakesMouse() const override { return true; }
  bool TakesFocus() const override { return true; }
  void SetPushed(bool pushed) override;
  void SetHot(bool hot) override;
  void SetFocused(bool focused) override { focused_ = focused; }
  void Activate() override;

  bool IsPushed() const { return pushed_; }
  bool IsHot() const { return hot_; }
  bool IsFocused() const { return focused_; }
  const ImageRef& GetNormalImage() const { return normalImage_; }
  const ImageRef& GetHotImage() const { return hotImage_; }

  bool SetAttribute(std::u16string_view name, std::u16string_view value) override;
  void ScaleBy(const DpiScale& scale) override;

 protected:
  void PaintStatusImage(Canvas& canvas) override;

 private:
  ImageRef normalImage_;
  ImageRef hotImage_;
  ImageRef pushedImage_;
  ImageRef disabledImage_;
  bool pushed_ = false;
  bool hot_ = false;
  bool focused_ = false;
};

class Combo;

// An item of a combo's list: a label with a fixed height.
class ListLabelElement : public Label {
 public:
  std::u16string_view Class() const override { return u"ListLabelElement"; }
  void SetText(const std::u16string& text) override;
  Combo* GetOwner() const { return owner_; }

 private:
  friend class Combo;
  Combo* owner_ = nullptr;
};

// A drop-down list whose closed face shows the selected item's text and an arrow image.
class Combo : public Control {
 public:
  Combo();
  ~Combo() override;
  std::u16string_view Class() const override { return u"Combo"; }

  // Takes the item and adds it at the end. The selection does not change.
  ListLabelElement* Add(std::unique_ptr<ListLabelElement> item);
  // A new item with the text and a fixed height in layout units (96 DPI), scaled as the
  // window's layout is.
  ListLabelElement* AddItem(const std::u16string& text, int height);
  void RemoveAll();
  int GetCount() const { return int(items_.size()); }
  ListLabelElement* GetItemAt(int index) const;

  // The selected item's index, or -1 when there is none.
  int GetCurSel() const { return curSel_; }
  // Selects the item. An index past the end selects the last item; a negative index or an
  // empty list selects nothing and answers false. A change of selection sends "itemselect"
  // (wParam the new index, lParam the old one).
  bool SelectItem(int index, bool takeFocus = false);

  // The selected item's text ("" without a selection).
  const std::u16string& GetText() const override;

  const ImageRef& GetArrowImage() const { return arrowImage_; }
  const Rect& GetItemTextPadding() const { return itemTextPadding_; }
  Color GetItemTextColor() const { return itemTextColor_; }
  int GetItemFont() const { return itemFont_; }

  bool TakesMouse() const override { return true; }
  bool TakesFocus() const override { return true; }
  void SetFocused(bool focused) override { focused_ = focused; }
  bool SetAttribute(std::u16string_view name, std::u16string_view value) override;
  // The arrow, the items' text padding, and the items already added.
  void ScaleBy(const DpiScale& scale) override;
  void Attach(ControlHost* host, Control* parent) override;

 protected:
  void PaintStatusImage(Canvas& canvas) override;
  void PaintText(Canvas& canvas) override;

 private:
  friend class ListLabelElement;
  void ItemTextChanged(ListLabelElement& item);

  std::vector<std::unique_ptr<ListLabelElement>> items_;
  int curSel_ = -1;
  ImageRef arrowImage_;
  Rect itemTextPadding_;
  Color itemTextColor_ = 0xFF000000u;
  int itemFont_ = -1;
  bool focused_ = false;
};

}  // namespace lwp::kit
