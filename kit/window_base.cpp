/*
 * Ties one native window to the tree of controls built from its layout file. Messages enter at
 * Dispatch and go through FilterMessage to DefaultMessage, which builds the tree on WM_CREATE and
 * turns mouse and key input into calls on controls; their notifications come back through Notify
 * to OnNotification. layout_ owns the controls, while capture_, hot_ and focus_ only point into
 * that tree, so ControlRemoved must clear them. Placement is lazy: changes set layoutDirty_, and
 * the next hit test or paint does the work. Create has to succeed before the window operations
 * have any effect.
 */
#include "kit/window_base.h"

#include <algorithm>
#include <cmath>

#include "kit/kit.h"

namespace lwp::kit {

namespace {

// The fixed start of the message shown when a layout cannot be loaded; the file name follows.
constexpr char16_t kLayoutLoadFailed[] = u"加载资源文件失败：";

// The font of a window whose layout declares none, in 96-DPI pixels.
const FontSpec& FallbackFont() {
  // Stays unscaled for the whole process; BuildFromSkin scales each window's own copy.
  static const FontSpec font{u"微软雅黑", 12};
  return font;
}

}  // namespace

// Gives Font() an answer before a layout exists.
WindowBase::WindowBase() : fallbackFont_(FallbackFont()) {}

WindowBase::~WindowBase() {
  // The derived window is already gone: its hooks must not run for the last messages.
  detached_ = true;
  // handle_ is already 0 when WM_NCDESTROY came earlier, and then there is nothing left to
  // destroy.
  if (handle_ && HasBackend() && Ui().IsWindow(handle_))
    Ui().DestroyWindow(handle_);
  handle_ = 0;
  // Freed in the body, while the other members still exist, so a control that calls back into its
  // host finds them intact.
  layout_.reset();
}

WindowHandle WindowBase::Create(WindowHandle parent, const std::u16string& title, uint32_t style,
                                uint32_t exStyle, int x, int y, int cx, int cy) {
  // A second Create on a live window answers 0 and leaves the first window as it is.
  if (handle_ || !HasBackend())
    return 0;
  // Stored before the native call, because WM_CREATE arrives inside it and BuildFromSkin edits
  // style_.
  style_ = style;
  exStyle_ = exStyle;
  CreateParams params{parent, WindowClassName(), title, style, exStyle, x, y, cx, cy};
  WindowHandle handle = Ui().CreateNativeWindow(*this, params);
  // The handle may have been attached before creation failed; clearing it lets Create be tried
  // again.
  if (!handle)
    handle_ = 0;
  return handle;
}

bool WindowBase::IsWindow() const {
  return handle_ != 0 && Ui().IsWindow(handle_);
}

void WindowBase::CenterWindow() {
  if (!IsWindow())
    return;
  Backend& ui = Ui();
  Rect me = ui.GetWindowRect(handle_);
  Rect work = ui.GetWorkArea(handle_);
  Rect around = work;
  WindowHandle owner = ui.GetOwner(handle_);
  // A hidden or minimised owner gives no useful position, so the work area stays the reference.
  if (owner && ui.IsWindowVisible(owner) && !ui.IsIconic(owner))
    around = ui.GetWindowRect(owner);
  int w = me.Width();
  int h = me.Height();
  // With an owner from 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350.
  int x = around.left + (around.Width() - w) / 2;
  int y = around.top + (around.Height() - h) / 2;
  // The lower bound is applied last, so an oversized window keeps its top left corner visible: in
  // a work area from 0 to 1000, a width of 1200 gives min(x, -200), then max(0, ...) = 0.
  x = std::max(work.left, std::min(x, work.right - w));
  y = std::max(work.top, std::min(y, work.bottom - h));
  ui.MoveWindow(handle_, {x, y, x + w, y + h});
}

void WindowBase::SetIcon(int resourceId) {
  if (IsWindow())
    Ui().SetIcon(handle_, resourceId);
}

int WindowBase::ShowModal() {
  if (!HasBackend())
    return -1;
  Backend& ui = Ui();
  // A copy, because handle_ becomes 0 at WM_NCDESTROY and the object itself may go.
  const WindowHandle self = handle_;
  if (!self || !ui.IsWindow(self))
    return -1;
  const WindowHandle owner = ui.GetOwner(self);
  ui.ShowWindow(self, win::SW_SHOWNORMAL_);
  if (owner)
    ui.EnableWindow(owner, false);

  // `this` may be destroyed by a handler while the loop runs: only locals from here on.
  int closeCode = 0;
  bool quit = false;
  Message msg;
  while (ui.IsWindow(self)) {
    // False means the quit message; msg then holds the exit code that is posted again below.
    if (!ui.NextMessage(msg)) {
      quit = true;
      break;
    }
    // Only a posted WM_CLOSE passes here; one that is sent goes straight to the window and leaves
    // closeCode unchanged.
    if (msg.message == win::WM_CLOSE_ && msg.window == self) {
      closeCode = int(msg.wParam);
      // Before the window goes, so activation returns to the owner and not to another program.
      if (owner) {
        ui.EnableWindow(owner, true);
        ui.SetFocus(owner);
      }
    }
    ui.Deliver(msg);
  }
  // Also when the window went another way (destroyed directly, or a quit message): the owner
  // never stays disabled.
  if (owner && ui.IsWindow(owner) && !ui.IsWindowEnabled(owner)) {
    ui.EnableWindow(owner, true);
    ui.SetFocus(owner);
  }
  // Nested modal loops each take the quit message and post it again, so they unwind one after
  // another.
  if (quit)
    ui.PostQuit(int(msg.wParam));
  return closeCode;
}

void WindowBase::ShowWindow(bool show) {
  if (IsWindow())
    Ui().ShowWindow(handle_, show ? win::SW_SHOWNORMAL_ : int(win::SW_HIDE_));
}

void WindowBase::Close(WParam code) {
  // Posted, not sent, so that ShowModal finds it in the queue and can return the code.
  if (IsWindow())
    Post(win::WM_CLOSE_, code, 0);
}

bool WindowBase::Post(uint32_t message, WParam wParam, LParam lParam) {
  return handle_ && Ui().Post(handle_, message, wParam, lParam);
}

LResult WindowBase::Send(uint32_t message, WParam wParam, LParam lParam) {
  return handle_ ? Ui().Send(handle_, message, wParam, lParam) : 0;
}

bool WindowBase::SetTimer(uintptr_t id, uint32_t milliseconds) {
  return handle_ && Ui().SetTimer(handle_, id, milliseconds);
}

bool WindowBase::KillTimer(uintptr_t id) {
  return handle_ && Ui().KillTimer(handle_, id);
}

Control* WindowBase::FindControl(std::u16string_view name) const {
  Control* root = GetRoot();
  return root ? root->FindByName(name) : nullptr;
}

void WindowBase::SendNotify(Control* control, std::u16string_view type, WParam wParam,
                            LParam lParam) {
  // OnNotification is virtual, and once detached_ is set the derived part that overrides it is
  // gone.
  if (!control || detached_)
    return;
  Notification notification{std::u16string(type), control, wParam, lParam};
  // Noted before the handler runs, so whatever the handler causes is noted after its trigger.
  if (HasBackend())
    Ui().NoteNotification(*this, notification);
  OnNotification(notification);
}

std::vector<std::pair<std::u16string, std::u16string>> WindowBase::NamedTexts() const {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (Control* root = GetRoot()) {
    root->ForEach([&out](Control& c) {
      // Controls sharing a name each get their own entry.
      if (!c.GetName().empty())
        out.emplace_back(c.GetName(), c.GetText());
    });
  }
  return out;
}

Size WindowBase::GetClientSize() const {
  // The whole window rectangle counts as client area, since the layout draws its own title row.
  // Without a native window the layout's size stands in, or zero before there is a layout.
  if (handle_ && HasBackend() && Ui().IsWindow(handle_)) {
    Rect r = Ui().GetWindowRect(handle_);
    return {r.Width(), r.Height()};
  }
  return layout_ ? layout_->size : Size{};
}

void WindowBase::UpdateLayout() {
  Control* root = GetRoot();
  if (!root || !layoutDirty_)
    return;
  // Cleared before SetPos, so a control that asks for layout during the pass leaves the flag set
  // for the next one.
  layoutDirty_ = false;
  Size size = GetClientSize();
  root->SetPos({0, 0, size.cx, size.cy});
}

Control* WindowBase::ControlAt(Point point) {
  // Pending changes are placed first, so the point is tested against current positions.
  UpdateLayout();
  Control* root = GetRoot();
  return root ? root->FindAt(point) : nullptr;
}

int WindowBase::HitTest(Point point) {
  if (!layout_ || !layout_->hasCaption)
    return win::HTCLIENT_;
  Size size = GetClientSize();
  const Rect& c = layout_->caption;
  // The caption's left and top are positions, but its right is a margin from the window's right
  // edge, and a negative bottom means the full height. In a 600 x 400 window, {0, 0, 100, 32}
  // gives a drag area from (0, 0) to (500, 32); a bottom of -1 would extend it to 400.
  int bottom = c.bottom < 0 ? size.cy : c.bottom;
  Rect drag{c.left, c.top, size.cx - c.right, bottom};
  if (drag.Contains(point) && !ControlAt(point))
    return win::HTCAPTION_;
  return win::HTCLIENT_;
}

void WindowBase::Paint(Canvas& canvas) {
  UpdateLayout();
  Size size = GetClientSize();
  Rect client{0, 0, size.cx, size.cy};
  Size corner = layout_ ? layout_->roundCorner : Size{};
  // Clipping comes before the background fill, so nothing is drawn outside the round corners.
  canvas.PushClip(client, corner.cx, corner.cy);
  if (layout_ && AlphaOf(layout_->bkColor) != 0)
    canvas.FillRect(client, layout_->bkColor);
  if (Control* root = GetRoot())
    root->Paint(canvas);
  canvas.PopClip();
}

void WindowBase::PaintShadow(Canvas& canvas, const Rect& windowRect) const {
  if (!layout_ || layout_->shadow.IsEmpty())
    return;
  const ShadowSpec& shadow = layout_->shadow;
  int reach = std::max(shadow.size.cx, shadow.size.cy);
  // Rings of one pixel, darkest next to the window, fading out quadratically.
  for (int i = 1; i <= reach; ++i) {
    // Samples the middle of each ring. With reach 10 and darkness 100, ring 1 has t = 0.05 and
    // alpha 90, ring 9 has t = 0.85 and alpha 2, and ring 10 comes to 0.25 and is skipped.
    double t = (i - 0.5) / reach;
    double alpha = shadow.darkness * (1.0 - t) * (1.0 - t);
    // Would round to alpha 0 and draw nothing.
    if (alpha < 0.5)
      continue;
    canvas.StrokeRoundRect(windowRect, i - 0.5, layout_->roundCorner.cx, layout_->roundCorner.cy,
                           1.0, WithAlpha(shadow.color, uint8_t(std::lround(alpha))));
  }
}

LResult WindowBase::Dispatch(uint32_t message, WParam wParam, LParam lParam) {
  if (detached_)
    return Ui().DefaultProc(handle_, message, wParam, lParam);
  // The result is kept in a local and no member is touched after the hooks return, apart from the
  // WM_NCDESTROY step.
  LResult result = FilterMessage(message, wParam, lParam);
  if (message == win::WM_NCDESTROY_) {
    // Dropped only after the filter has run, because DefaultProc still needs the handle for this
    // message. OnFinalMessage comes last and sees a window without a handle.
    handle_ = 0;
    capture_ = hot_ = nullptr;
    OnFinalMessage();
  }
  return result;
}

void WindowBase::ReportResult(int result) {
  if (HasBackend())
    Ui().NoteDialogResult(*this, result);
}

LResult WindowBase::FilterMessage(uint32_t message, WParam wParam, LParam lParam) {
  return DefaultMessage(message, wParam, lParam);
}

void WindowBase::OnNotification(Notification& notification) {
  BuiltInNotification(notification);
}

LResult WindowBase::DefaultMessage(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case win::WM_CREATE_:
      // Answering -1 to WM_CREATE makes the system abandon the window.
      if (!BuildFromSkin())
        return -1;
      OnWindowInit();
      return 0;
    case win::WM_LBUTTONDOWN_:
    // Windows sends this in place of the second button-down of a fast pair; treating both alike
    // makes each press count.
    case win::WM_LBUTTONDBLCLK_:
      MouseDown(LParamToPoint(lParam));
      return 0;
    case win::WM_LBUTTONUP_:
      MouseUp(LParamToPoint(lParam));
      return 0;
    case win::WM_MOUSEMOVE_:
      MouseMove(LParamToPoint(lParam));
      return 0;
    case win::WM_MOUSELEAVE_:
      if (hot_)
        hot_->SetHot(false);
      hot_ = nullptr;
      return 0;
    case win::WM_NCHITTEST_: {
      // WM_NCHITTEST carries screen coordinates, unlike the mouse messages above. A point at (520,
      // 310) over a window at (500, 300) becomes (20, 10).
      Rect r = Ui().GetWindowRect(handle_);
      Point screen = LParamToPoint(lParam);
      return HitTest({screen.x - r.left, screen.y - r.top});
    }
    case win::WM_KEYDOWN_:
      if (wParam == win::VK_ESCAPE_) {
        // Code 2 lets a modal caller tell Esc from the close button, which posts 1.
        Close(2);
        return 0;
      }
      // With no usable focused control the key goes on to the system's default.
      if ((wParam == win::VK_RETURN_ || wParam == win::VK_SPACE_) && focus_ &&
          focus_->IsVisible() && focus_->IsEnabled()) {
        focus_->Activate();
        return 0;
      }
      break;
    default:
      break;
  }
  return Ui().DefaultProc(handle_, message, wParam, lParam);
}

void WindowBase::BuiltInNotification(Notification& notification) {
  if (notification.type != kNotifyClick || !notification.sender)
    return;
  const std::u16string& name = notification.sender->GetName();
  if (name == u"closebtn") {
    // Posting lets the click handler finish before the window closes.
    if (IsWindow())
      Post(win::WM_CLOSE_, 1, 0);
  } else if (name == u"minbtn") {
    Send(win::WM_SYSCOMMAND_, win::SC_MINIMIZE_, 0);
  } else if (name == u"maxbtn") {
    Send(win::WM_SYSCOMMAND_, win::SC_MAXIMIZE_, 0);
  } else if (name == u"restorebtn") {
    Send(win::WM_SYSCOMMAND_, win::SC_RESTORE_, 0);
  }
}

bool WindowBase::BuildFromSkin() {
  const std::u16string file = SkinFile();
  const SkinArchive* skin = Skin();
  std::optional<WindowLayout> layout;
  if (skin) {
    // A missing archive, a missing file and an unreadable layout all leave `layout` empty and end
    // in the same error below.
    if (auto bytes = skin->Read(SkinFolder() + file)) {
      layout =
          ReadLayout(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                     &layoutProblems_);
    }
  }
  if (!layout) {
    Ui().ShowErrorBox(kLayoutLoadFailed + file);
    Ui().EndProcess(1);
    return false;
  }
  layout_ = std::make_unique<WindowLayout>(std::move(*layout));
  Backend& ui = Ui();
  // Once, before anything is placed, measured or drawn: from here on every length is in the
  // screen's pixels.
  scale_ = DpiScale(ui.ScreenDpi());
  // Scaling again would multiply the lengths twice. At 144 DPI the factor is 1.5, so the fallback
  // font of 12 becomes 18.
  ScaleLayout(*layout_, scale_);
  fallbackFont_ = FallbackFont();
  fallbackFont_.size = scale_.Length(fallbackFont_.size);
  // Attached after scaling, so controls that ask their host for fonts or scale get the final
  // values.
  layout_->root->Attach(this, nullptr);

  // If either length is not positive, the size given to Create stays. Otherwise only the size
  // changes; the top left corner is kept.
  if (layout_->size.cx > 0 && layout_->size.cy > 0) {
    Rect r = ui.GetWindowRect(handle_);
    ui.MoveWindow(handle_, {r.left, r.top, r.left + layout_->size.cx, r.top + layout_->size.cy});
  }
  // The layout draws its own title row: no system caption.
  style_ = (style_ & ~win::WS_CAPTION_) | win::WS_CLIPSIBLINGS_ | win::WS_CLIPCHILDREN_;
  // For example WS_OVERLAPPEDWINDOW_, 0x00CF0000, loses 0x00C00000 and gains 0x06000000, giving
  // 0x060F0000.
  ui.SetWindowStyle(handle_, style_, exStyle_);
  ui.LayoutApplied(handle_);
  layoutDirty_ = true;
  return true;
}

void WindowBase::MouseDown(Point point) {
  Control* target = ControlAt(point);
  // Also set when nothing was hit, so the release that follows clicks nothing.
  capture_ = target;
  if (!target)
    return;
  if (target->TakesFocus())
    SetFocusedControl(target);
  target->SetPushed(true);
}

void WindowBase::MouseUp(Point point) {
  Control* target = capture_;
  // Cleared before Activate, whose handler may run a modal loop or destroy this window.
  capture_ = nullptr;
  if (!target)
    return;
  target->SetPushed(false);
  // A click is a press and a release on the same control.
  if (target->GetPos().Contains(point) && target->IsVisible() && target->IsEnabled())
    target->Activate();
}

void WindowBase::MouseMove(Point point) {
  // While a button is held, the pressed control stays hot even when the pointer leaves it.
  Control* target = capture_ ? capture_ : ControlAt(point);
  if (target == hot_)
    return;
  if (hot_)
    hot_->SetHot(false);
  hot_ = target;
  if (hot_)
    hot_->SetHot(true);
}

void WindowBase::SetFocusedControl(Control* control) {
  if (focus_ == control)
    return;
  // The old control loses focus before the new one gains it; passing null just clears the focus.
  if (focus_)
    focus_->SetFocused(false);
  focus_ = control;
  if (focus_)
    focus_->SetFocused(true);
}

void WindowBase::Notify(Control& sender, std::u16string_view type, WParam wParam, LParam lParam) {
  SendNotify(&sender, type, wParam, lParam);
}

void WindowBase::ControlTextChanged(Control& control) {
  // Unnamed controls (a combo's items among them) are not part of what the window shows by
  // name; a combo reports its selected item's text itself.
  if (control.GetName().empty())
    return;
  if (handle_ && !detached_ && HasBackend())
    Ui().NoteTextChanged(*this, control);
}

void WindowBase::NeedPaint() {
  if (handle_ && HasBackend())
    Ui().Invalidate(handle_);
}

void WindowBase::ControlRemoved(Control& control) {
  // The pointers are only forgotten: the control is leaving, so its hot or pushed state is not
  // reset.
  if (capture_ == &control)
    capture_ = nullptr;
  if (hot_ == &control)
    hot_ = nullptr;
  if (focus_ == &control)
    focus_ = nullptr;
  layoutDirty_ = true;
}

const FontSpec& WindowBase::Font(int id) const {
  if (!layout_)
    return fallbackFont_;
  // The order is the asked id, the layout's default id, the first font the layout holds, then the
  // fallback. An id of -1 normally matches nothing and so ends at the default.
  auto it = layout_->fonts.find(id);
  if (it != layout_->fonts.end())
    return it->second;
  it = layout_->fonts.find(layout_->defaultFont);
  if (it != layout_->fonts.end())
    return it->second;
  return layout_->fonts.empty() ? fallbackFont_ : layout_->fonts.begin()->second;
}

Size WindowBase::MeasureText(const std::u16string& text, const FontSpec& font) {
  return HasBackend() ? Ui().MeasureText(text, font) : Size{};
}

const Image* WindowBase::SkinImage(const std::u16string& file) {
  // Qualified, because the bare name would find this method and call itself.
  return kit::SkinImage(SkinFolder() + file);
}

Color WindowBase::DefaultTextColor() const {
  // Opaque black until a layout supplies its own colour.
  return layout_ ? layout_->textColor : 0xFF000000u;
}

}  // namespace lwp::kit
