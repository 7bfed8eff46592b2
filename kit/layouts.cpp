/*
 * Keeps children in one ordered list that owns them, and gives the visible ones their places.
 * Positions travel down the tree: a layout's SetPos takes off the inset, ShareAxis divides the
 * stacking direction, and each child's SetPos does the same inside its own rectangle. Adding or
 * removing a child only tells the host that a layout is needed; nothing is moved here until SetPos
 * runs again.
 */
#include "kit/layouts.h"

#include <algorithm>

namespace lwp::kit {

Control* Container::Add(std::unique_ptr<Control> child) {
  return AddAt(std::move(child), children_.size());
}

Control* Container::AddAt(std::unique_ptr<Control> child, size_t index) {
  if (!child)
    return nullptr;
  // Taken before the move below empties `child`. The container owns the control from then on.
  Control* raw = child.get();
  raw->Attach(host_, this);
  // An index past the end appends: with 3 children, index 9 inserts at 3.
  children_.insert(children_.begin() + std::min(index, children_.size()), std::move(child));
  if (host_)
    host_->NeedLayout();
  return raw;
}

bool Container::Remove(Control* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == children_.end())
    return false;
  // This destroys the child, so the caller's pointer must not be used afterwards.
  children_.erase(it);
  if (host_)
    host_->NeedLayout();
  return true;
}

void Container::RemoveAll() {
  children_.clear();
  if (host_)
    host_->NeedLayout();
}

Control* Container::ItemAt(size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

void Container::Paint(Canvas& canvas) {
  if (!visible_ || pos_.IsEmpty())
    return;
  Control::Paint(canvas);
  for (auto& child : children_) child->Paint(canvas);
}

void Container::ScaleBy(const DpiScale& scale) {
  Control::ScaleBy(scale);
  inset_ = scale.Of(inset_);
  childPadding_ = scale.Length(childPadding_);
}

// Searches depth first, the container before its children, so of two controls sharing a name the
// earlier in document order is found.
Control* Container::FindByName(std::u16string_view name) {
  if (Control* self = Control::FindByName(name))
    return self;
  for (auto& child : children_) {
    if (Control* found = child->FindByName(name))
      return found;
  }
  return nullptr;
}

Control* Container::FindAt(Point point) {
  // Failing here shuts out the whole branch, even a child that reaches past the container's edge.
  if (!visible_ || !enabled_ || !pos_.Contains(point))
    return nullptr;
  // Later children are painted over earlier ones, so they are asked first.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Control* found = (*it)->FindAt(point))
      return found;
  }
  return Control::FindAt(point);
}

void Container::ForEach(const std::function<void(Control&)>& fn) {
  fn(*this);
  for (auto& child : children_) child->ForEach(fn);
}

bool Container::SetAttribute(std::u16string_view name, std::u16string_view value) {
  if (name == u"inset") {
    auto r = ParseRect(value);
    if (!r)
      return false;
    inset_ = *r;
    return true;
  }
  if (name == u"childpadding") {
    auto v = ParseIntList(value);
    if (!v || v->size() != 1 || (*v)[0] < 0)
      return false;
    childPadding_ = (*v)[0];
    return true;
  }
  return Control::SetAttribute(name, value);
}

void Container::Attach(ControlHost* host, Control* parent) {
  Control::Attach(host, parent);
  // A branch can be built before it has a host; joining it to a window then passes the host down
  // to every descendant.
  for (auto& child : children_) child->Attach(host, this);
}

namespace {

// Splits `space` along one axis among the visible children: fixed ones get their size, the
// flexible ones an equal share of the rest (the last takes the odd pixels). Answers the sizes.
std::vector<int> ShareAxis(const std::vector<std::unique_ptr<Control>>& children, int space,
                           int childPadding, bool vertical) {
  // A hidden child keeps 0 and adds neither padding nor a gap; -1 marks a flexible one until the
  // second loop.
  std::vector<int> sizes(children.size(), 0);
  int used = 0;
  int flexible = 0;
  int visible = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    Control& c = *children[i];
    if (!c.IsVisible())
      continue;
    ++visible;
    const Rect& pad = c.GetPadding();
    used += vertical ? pad.top + pad.bottom : pad.left + pad.right;
    Size want = c.EstimateSize();
    int fixed = vertical ? want.cy : want.cx;
    if (!(vertical ? c.HasFlexibleHeight() : c.HasFlexibleWidth())) {
      sizes[i] = fixed;
      used += fixed;
    } else {
      sizes[i] = -1;
      ++flexible;
    }
  }
  if (visible > 1)
    used += childPadding * (visible - 1);
  // For example, space 101, gap 5, one fixed child of 30 and two flexible ones without padding:
  // used is 40, rest 61, share 30 and odd 1, so the flexible sizes are 30 and 31. When the fixed
  // parts need more than the space, flexible children get 0 and the fixed ones run past the edge.
  int rest = std::max(0, space - used);
  int share = flexible > 0 ? rest / flexible : 0;
  int odd = flexible > 0 ? rest - share * flexible : 0;
  int seen = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (sizes[i] != -1)
      continue;
    ++seen;
    sizes[i] = share + (seen == flexible ? odd : 0);
  }
  return sizes;
}

}  // namespace

void VerticalLayout::SetPos(const Rect& pos) {
  Control::SetPos(pos);
  Rect inner = pos.Deflate(inset_);
  // Hidden children have an entry too, so heights[i] belongs to children_[i].
  std::vector<int> heights = ShareAxis(children_, inner.Height(), childPadding_, true);
  int y = inner.top;
  for (size_t i = 0; i < children_.size(); ++i) {
    Control& c = *children_[i];
    if (!c.IsVisible())
      continue;
    const Rect& pad = c.GetPadding();
    Size want = c.EstimateSize();
    int left = inner.left + pad.left;
    int width = c.HasFlexibleWidth() ? std::max(0, inner.Width() - pad.left - pad.right) : want.cx;
    int top = y + pad.top;
    c.SetPos({left, top, left + width, top + heights[i]});
    // With y at 10, padding 2 above and 3 below, height 20 and gap 5, the child spans 12 to 32 and
    // the next starts from 40.
    y = top + heights[i] + pad.bottom + childPadding_;
  }
}

void HorizontalLayout::SetPos(const Rect& pos) {
  Control::SetPos(pos);
  Rect inner = pos.Deflate(inset_);
  // The same scheme with the axes exchanged. The steps of x must add up the same paddings and gaps
  // that ShareAxis counted, or the last flexible child would miss the right edge.
  std::vector<int> widths = ShareAxis(children_, inner.Width(), childPadding_, false);
  int x = inner.left;
  for (size_t i = 0; i < children_.size(); ++i) {
    Control& c = *children_[i];
    if (!c.IsVisible())
      continue;
    const Rect& pad = c.GetPadding();
    Size want = c.EstimateSize();
    int top = inner.top + pad.top;
    int height =
        c.HasFlexibleHeight() ? std::max(0, inner.Height() - pad.top - pad.bottom) : want.cy;
    int left = x + pad.left;
    c.SetPos({left, top, left + widths[i], top + height});
    x = left + widths[i] + pad.right + childPadding_;
  }
}

}  // namespace lwp::kit
