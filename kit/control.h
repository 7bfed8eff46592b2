// The base of everything a layout builds: a named rectangle with its place in the layout
// (padding, fixed or flexible size), its appearance (background colour and image, border, text
// colour, font, alignment) and a text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/attributes.h"
#include "kit/canvas.h"
#include "kit/dpi.h"
#include "kit/types.h"

namespace lwp::kit {

class Control;

// What a control needs of the window that holds it. The window base implements it.
class ControlHost {
 public:
  virtual ~ControlHost() = default;
  // Sends a notification of `type` for the control, synchronously.
  virtual void Notify(Control& sender, std::u16string_view type, WParam wParam, LParam lParam) = 0;
  virtual void ControlTextChanged(Control& control) = 0;
  // The control's size may have changed: the window lays itself out again before it is used.
  virtual void NeedLayout() = 0;
  virtual void NeedPaint() = 0;
  // The control leaves the window (it is being removed or destroyed).
  virtual void ControlRemoved(Control& control) = 0;
  // Font by the layout's id; -1 (or an unknown id) is the layout's default font.
  virtual const FontSpec& Font(int id) const = 0;
  virtual Size MeasureText(const std::u16string& text, const FontSpec& font) = 0;
  // An image of the skin archive, or null when there is none by that name.
  virtual const Image* SkinImage(const std::u16string& file) = 0;
  virtual Color DefaultTextColor() const = 0;
  // The scale of the window's layout: lengths a program gives in layout units (a combo item's
  // height) are scaled by it.
  virtual DpiScale Scale() const { return DpiScale(); }
};

class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The element name that builds this kind of control in a layout ("Label", "Combo", ...).
  virtual std::u16string_view Class() const { return u"Control"; }

  const std::u16string& GetName() const { return name_; }
  void SetName(const std::u16string& name) { name_ = name; }

  virtual const std::u16string& GetText() const { return text_; }
  virtual void SetText(const std::u16string& text);

  const std::u16string& GetToolTip() const { return toolTip_; }
  void SetToolTip(const std::u16string& text) { toolTip_ = text; }

  // Position in window coordinates, set by the layout pass.
  const Rect& GetPos() const { return pos_; }
  virtual void SetPos(const Rect& pos);

  // Space kept free around the control inside its layout: left, top, right, bottom.
  const Rect& GetPadding() const { return padding_; }
  void SetPadding(const Rect& padding);

  // A fixed width or height, or 0 for a flexible one that shares what the layout has left.
  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  // Width follows the text (plus the text padding).
  bool IsAutoWidth() const { return autoWidth_; }
  void SetAutoWidth(bool on);
  // Sides that take a share of what their layout has left.
  bool HasFlexibleWidth() const { return fixedWidth_ == 0 && !autoWidth_; }
  bool HasFlexibleHeight() const { return fixedHeight_ == 0; }

  bool IsVisible() const { return visible_; }
  void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // The size the control asks of its layout: its fixed size, its text width when the width
  // follows the text, and 0 for a flexible side.
  virtual Size EstimateSize();

  virtual void Paint(Canvas& canvas);

  // This control or a descendant with the name; null when none.
  virtual Control* FindByName(std::u16string_view name);
  // The innermost visible, enabled control under the point that takes mouse input.
  virtual Control* FindAt(Point point);
  // Calls fn on this control and every descendant, parents first.
  virtual void ForEach(const std::function<void(Control&)>& fn);

  virtual bool TakesMouse() const { return false; }
  virtual bool TakesFocus() const { return false; }
  // The mouse went down on the control (pushed) or was released over it (activated).
  virtual void SetPushed(bool pushed) {}
  virtual void SetHot(bool hot) {}
  virtual void SetFocused(bool focused) {}
  virtual void Activate() {}

  // Turns the lengths the layout gave the control (padding, fixed sizes, border, text padding,
  // where its images land) from 96-DPI units into the window's pixels. The window does this
  // once for each control of a layout it has just read (ScaleLayout); each kind of control
  // scales the lengths of its own.
  virtual void ScaleBy(const DpiScale& scale);

  // Applies one layout attribute. Answers false for an attribute this control does not know or
  // a value it cannot read.
  virtual bool SetAttribute(std::u16string_view name, std::u16string_view value);

  Control* GetParent() const { return parent_; }
  ControlHost* GetHost() const { return host_; }
  // Places the control (and its children) in a window; called by containers and the builder.
  virtual void Attach(ControlHost* host, Control* parent);

  // Appearance.
  Color GetBkColor() const { return bkColor_; }
  void SetBkColor(Color c) { bkColor_ = c; }
  const ImageRef& GetBkImage() const { return bkImage_; }
  void SetBkImage(const ImageRef& image) { bkImage_ = image; }
  Color GetBorderColor() const { return borderColor_; }
  int GetBorderSize() const { return borderSize_; }
  Color GetTextColor() const;
  void SetTextColor(Color c) { textColor_ = c, hasTextColor_ = true; }
  int GetFont() const { return font_; }
  void SetFont(int id) { font_ = id; }
  uint32_t GetTextFormat() const { return textFormat_; }
  void SetTextFormat(uint32_t format) { textFormat_ = format; }
  const Rect& GetTextPadding() const { return textPadding_; }
  void SetTextPadding(const Rect& r) { textPadding_ = r; }

 protected:
  void PaintBkColor(Canvas& canvas);
  void PaintImage(Canvas& canvas, const ImageRef& image);
  virtual void PaintStatusImage(Canvas& canvas) {}
  virtual void PaintText(Canvas& canvas);
  void PaintBorder(Canvas& canvas);
  const FontSpec& FontSpecOrDefault() const;

  ControlHost* host_ = nullptr;
  Control* parent_ = nullptr;
  std::u16string name_;
  std::u16string text_;
  std::u16string toolTip_;
  Rect pos_;
  Rect padding_;
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  bool autoWidth_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  Color bkColor_ = 0;
  ImageRef bkImage_;
  Color borderColor_ = 0;
  int borderSize_ = 0;
  Color textColor_ = 0;
  bool hasTextColor_ = false;
  int font_ = -1;
  uint32_t textFormat_ = kAlignLeft | kAlignVCenter | kSingleLine;
  Rect textPadding_;
};

}  // namespace lwp::kit
