/*
 * Holds the state the controls share and turns changes of size, text or visibility into requests
 * to the host: a new layout when the size may change, a repaint when only the looks do. Without a
 * host a control just stores its values, so it can be given attributes before Attach. SetAttribute
 * fills the fields, ScaleBy turns them into window pixels, the layout pass uses EstimateSize and
 * SetPos, and Paint works from the position last set. Fonts, images and text measures come from
 * the host.
 */
#include "kit/control.h"

#include <algorithm>

namespace lwp::kit {

namespace {

const FontSpec& FallbackFont() {
  static const FontSpec font{u"微软雅黑", 12};
  return font;
}

}  // namespace

Control::Control() = default;

Control::~Control() {
  // The derived parts are already destroyed here, so a virtual call the host makes on this control
  // reaches Control's own version.
  if (host_)
    host_->ControlRemoved(*this);
}

void Control::SetText(const std::u16string& text) {
  if (text == text_)
    return;
  text_ = text;
  if (!host_)
    return;
  // Text affects the size only when the width follows it; with a fixed or flexible width the
  // repaint is enough.
  if (autoWidth_)
    host_->NeedLayout();
  host_->NeedPaint();
  host_->ControlTextChanged(*this);
}

void Control::SetPos(const Rect& pos) {
  pos_ = pos;
}

void Control::SetPadding(const Rect& padding) {
  padding_ = padding;
  if (host_)
    host_->NeedLayout();
}

void Control::SetFixedWidth(int width) {
  // A negative width becomes 0, which makes the side flexible.
  fixedWidth_ = width < 0 ? 0 : width;
  if (host_)
    host_->NeedLayout();
}

void Control::SetFixedHeight(int height) {
  fixedHeight_ = height < 0 ? 0 : height;
  if (host_)
    host_->NeedLayout();
}

void Control::SetAutoWidth(bool on) {
  autoWidth_ = on;
  if (host_)
    host_->NeedLayout();
}

void Control::SetVisible(bool visible) {
  if (visible == visible_)
    return;
  visible_ = visible;
  if (host_)
    host_->NeedLayout();
}

void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (host_)
    host_->NeedPaint();
}

Size Control::EstimateSize() {
  Size size{fixedWidth_, fixedHeight_};
  if (autoWidth_ && host_) {
    // The text width replaces any fixed width: a text 40 wide with paddings of 5 and 7 asks for
    // 52. Empty text is not measured and leaves just the padding.
    Size text = text_.empty() ? Size{} : host_->MeasureText(text_, FontSpecOrDefault());
    size.cx = text.cx + textPadding_.left + textPadding_.right;
  }
  return size;
}

void Control::Paint(Canvas& canvas) {
  if (!visible_ || pos_.IsEmpty())
    return;
  // Painted back to front: each step covers the ones before, so the border stays visible over
  // images and text.
  PaintBkColor(canvas);
  PaintImage(canvas, bkImage_);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
}

Control* Control::FindByName(std::u16string_view name) {
  // An empty name matches nothing, or a search for it would return the first unnamed control.
  return !name.empty() && name == name_ ? this : nullptr;
}

Control* Control::FindAt(Point point) {
  return visible_ && enabled_ && TakesMouse() && pos_.Contains(point) ? this : nullptr;
}

void Control::ForEach(const std::function<void(Control&)>& fn) {
  fn(*this);
}

void Control::Attach(ControlHost* host, Control* parent) {
  host_ = host;
  parent_ = parent;
}

Color Control::GetTextColor() const {
  // A flag decides, since 0 is also a colour a layout can set.
  if (hasTextColor_)
    return textColor_;
  return host_ ? host_->DefaultTextColor() : 0xFF000000u;
}

const FontSpec& Control::FontSpecOrDefault() const {
  return host_ ? host_->Font(font_) : FallbackFont();
}

void Control::PaintBkColor(Canvas& canvas) {
  if (AlphaOf(bkColor_) != 0)
    canvas.FillRect(pos_, bkColor_);
}

void Control::PaintImage(Canvas& canvas, const ImageRef& ref) {
  if (ref.IsEmpty() || !host_)
    return;
  const Image* image = host_->SkinImage(ref.file);
  if (!image)
    return;
  Rect source = ref.source;
  if (source.IsEmpty())
    source = {0, 0, image->Width(), image->Height()};
  // Keep the source inside the bitmap: a layout may name more than the image holds.
  if (source.right > image->Width())
    source.right = image->Width();
  if (source.bottom > image->Height())
    source.bottom = image->Height();
  if (source.IsEmpty())
    return;
  // The reference's dest is relative to the control: 270,4,294,28 in a control at 100,50 lands at
  // 370,54,394,78.
  Rect dest = ref.dest.IsEmpty() ? pos_ : ref.dest.Offset(pos_.left, pos_.top);
  canvas.DrawImage(*image, dest, source, ref.corners, ref.destCorners, uint8_t(ref.fade));
}

void Control::PaintText(Canvas& canvas) {
  if (text_.empty())
    return;
  canvas.DrawText(text_, pos_.Deflate(textPadding_), FontSpecOrDefault(), GetTextColor(),
                  textFormat_);
}

void Control::PaintBorder(Canvas& canvas) {
  if (borderSize_ > 0 && AlphaOf(borderColor_) != 0)
    canvas.StrokeRect(pos_, borderSize_, borderColor_);
}

// Scales in place, so a second call would scale the lengths again. pos_ is left out because the
// layout pass sets it.
void Control::ScaleBy(const DpiScale& scale) {
  padding_ = scale.Of(padding_);
  fixedWidth_ = scale.Length(fixedWidth_);
  fixedHeight_ = scale.Length(fixedHeight_);
  // A hairline stays visible however the rounding falls.
  borderSize_ = borderSize_ > 0 ? std::max(1, scale.Length(borderSize_)) : 0;
  textPadding_ = scale.Of(textPadding_);
  bkImage_ = bkImage_.ScaledFor(scale);
}

// Writes the fields directly, without asking the host for a layout or a repaint. Values are parsed
// before anything is stored, so a rejected one leaves the control as it was.
bool Control::SetAttribute(std::u16string_view name, std::u16string_view value) {
  if (name == u"name") {
    name_ = std::u16string(value);
  } else if (name == u"text") {
    text_ = std::u16string(value);
  } else if (name == u"tooltip") {
    toolTip_ = std::u16string(value);
  } else if (name == u"padding") {
    auto r = ParseRect(value);
    if (!r)
      return false;
    padding_ = *r;
  } else if (name == u"width" || name == u"height") {
    if (name == u"width" && value == u"auto") {
      autoWidth_ = true;
      return true;
    }
    auto v = ParseIntList(value);
    if (!v || v->size() != 1 || (*v)[0] < 0)
      return false;
    (name == u"width" ? fixedWidth_ : fixedHeight_) = (*v)[0];
  } else if (name == u"visible" || name == u"enabled") {
    auto b = ParseBool(value);
    if (!b)
      return false;
    (name == u"visible" ? visible_ : enabled_) = *b;
  } else if (name == u"bkcolor" || name == u"bordercolor" || name == u"textcolor") {
    auto c = ParseColor(value);
    if (!c)
      return false;
    if (name == u"bkcolor") {
      bkColor_ = *c;
    } else if (name == u"bordercolor") {
      borderColor_ = *c;
    } else {
      SetTextColor(*c);
    }
  } else if (name == u"bordersize") {
    auto v = ParseIntList(value);
    if (!v || v->size() != 1 || (*v)[0] < 0)
      return false;
    borderSize_ = (*v)[0];
  } else if (name == u"bkimage") {
    auto ref = ParseImageRef(value);
    if (!ref)
      return false;
    bkImage_ = *ref;
  } else if (name == u"font") {
    auto v = ParseIntList(value);
    if (!v || v->size() != 1)
      return false;
    font_ = (*v)[0];
  } else if (name == u"textpadding") {
    auto r = ParseRect(value);
    if (!r)
      return false;
    textPadding_ = *r;
  } else if (name == u"align") {
    // 0xFF marks an unknown word, since kAlignLeft is itself 0.
    uint32_t h = value == u"left"     ? kAlignLeft
                 : value == u"center" ? kAlignCenter
                 : value == u"right"  ? kAlignRight
                                      : 0xFFu;
    if (h == 0xFFu)
      return false;
    // Only the horizontal bits are replaced: the default 0x24 with "right" becomes 0x26.
    textFormat_ = (textFormat_ & ~kHorizontalMask) | h;
  } else if (name == u"valign") {
    uint32_t v = value == u"top"      ? kAlignTop
                 : value == u"center" ? kAlignVCenter
                 : value == u"bottom" ? kAlignBottom
                                      : 0xFFu;
    if (v == 0xFFu)
      return false;
    textFormat_ = (textFormat_ & ~kVerticalMask) | v;
  } else if (name == u"wordbreak") {
    auto b = ParseBool(value);
    if (!b)
      return false;
    // The two flags are switched together, so wrapping and single-line are not both set here.
    textFormat_ =
        *b ? (textFormat_ | kWordBreak) & ~kSingleLine : (textFormat_ | kSingleLine) & ~kWordBreak;
  } else {
    return false;
  }
  return true;
}

}  // namespace lwp::kit
