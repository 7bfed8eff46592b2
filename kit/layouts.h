// Containers: a control that holds others and places them, one under the other (vertical) or
// side by side (horizontal). Children with a fixed size keep it; flexible ones share what is
// left in equal parts. A child's padding is kept free around it.
#pragma once

#include <memory>
#include <vector>

#include "kit/control.h"

namespace lwp::kit {

class Container : public Control {
 public:
  std::u16string_view Class() const override { return u"Container"; }

  // Takes the child and places it at the end (or at `index`). Answers the child.
  Control* Add(std::unique_ptr<Control> child);
  Control* AddAt(std::unique_ptr<Control> child, size_t index);
  bool Remove(Control* child);
  void RemoveAll();
  size_t Count() const { return children_.size(); }
  Control* ItemAt(size_t index) const;

  // Space kept free inside the container's edges, and between two children.
  const Rect& GetInset() const { return inset_; }
  int GetChildPadding() const { return childPadding_; }

  void Paint(Canvas& canvas) override;
  // The inset and the gap between children; the children scale themselves.
  void ScaleBy(const DpiScale& scale) override;
  Control* FindByName(std::u16string_view name) override;
  Control* FindAt(Point point) override;
  void ForEach(const std::function<void(Control&)>& fn) override;
  bool SetAttribute(std::u16string_view name, std::u16string_view value) override;
  void Attach(ControlHost* host, Control* parent) override;

 protected:
  std::vector<std::unique_ptr<Control>> children_;
  Rect inset_;
  int childPadding_ = 0;
};

class VerticalLayout : public Container {
 public:
  std::u16string_view Class() const override { return u"VerticalLayout"; }
  void SetPos(const Rect& pos) override;
};

class HorizontalLayout : public Container {
 public:
  std::u16string_view Class() const override { return u"HorizontalLayout"; }
  void SetPos(const Rect& pos) override;
};

}  // namespace lwp::kit
