// Test components with a property of every kind, for the description
// reader's tests and fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velk/components/component.h"
#include "velk/components/published.h"

namespace velk::components {

enum class Shape { Square, Round };
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
// Names stand in the order of the enumerators: "Round" is at index 1, the value of Shape::Round. A
// new enumerator needs its name at the same position.
inline constexpr std::string_view kShapeNames[] = {"Square", "Round"};
inline constexpr std::string_view kCornerNames[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};

// The item type of both of TWidget's collections. Its ClassInfo is built once, on the first call
// of StaticClass, and the property table is static as well, so it lives as long as the ClassInfo
// made from it.
class TPart : public TPersistent {
 public:
  static const ClassInfo& StaticClass() {
    static const PropertyInfo kProperties[] = {StringProperty<&TPart::label_>("Label")};
    static const ClassInfo kClass{"TPart", nullptr, kProperties, {}};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
  std::string label_;
};

// Held by value in TWidget as frame_, so it exists as soon as the widget does; like TPart, it
// names no parent class and no CreateNew function.
class TFrame : public TPersistent {
 public:
  static const ClassInfo& StaticClass() {
    static const PropertyInfo kProperties[] = {IntegerProperty<&TFrame::width_>("Width")};
    static const ClassInfo kClass{"TFrame", nullptr, kProperties, {}};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
  std::int32_t width_ = 0;
};

// A component with a property of every kind and two published methods.
class TWidget : public TDataModule {
 public:
  static const ClassInfo& StaticClass() {
    // IntegerProperty covers three widths across these classes: Small has 8 bits, Count 16 and
    // TFrame's Width 32. A value of 200 fits Count but not Small, which ends at 127.
    static const PropertyInfo kProperties[] = {
        BooleanProperty<&TWidget::enabled_>("Enabled"),
        IntegerProperty<&TWidget::small_>("Small"),
        IntegerProperty<&TWidget::count_>("Count"),
        StringProperty<&TWidget::caption_>("Caption"),
        EnumProperty<&TWidget::shape_>("Shape", kShapeNames),
        SetProperty<&TWidget::corners_>("Corners", kCornerNames),
        ObjectProperty<&TWidget::frame_>("Frame"),
        CollectionProperty<&TWidget::parts_>("Parts"),
        CollectionProperty<&TWidget::spares_>("Spares"),
        EventProperty<&TWidget::on_click_>("OnClick"),
        EventProperty<&TWidget::on_check_>("OnCheck"),
    };
    // The two signatures match the two events: HandleClick fits on_click_, and HandleCheck, with
    // its extra bool&, fits on_check_.
    static const MethodInfo kMethods[] = {
        PublishedMethod<&TWidget::HandleClick>("HandleClick"),
        PublishedMethod<&TWidget::HandleCheck>("HandleCheck"),
    };
    static const ClassInfo kClass{"TWidget", &TDataModule::StaticClass(), kProperties, kMethods, &CreateNew<TWidget>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // Keeps the sender's address for each call, in order, so a repeated sender appears twice; the
  // pointers own nothing and are valid only while the senders live.
  void HandleClick(TComponent& sender) { clicks_.push_back(&sender); }
  // noexcept, as a handler may be.
  void HandleCheck(TComponent& /*sender*/, bool& ok) noexcept { ok = false; }

  bool enabled_ = false;
  std::int8_t small_ = 0;
  std::int16_t count_ = 0;
  std::string caption_;
  Shape shape_ = Shape::Square;
  EnumSet<Corner> corners_;
  TFrame frame_;
  TOwnedCollection<TPart> parts_;
  TOwnedCollection<TPart> spares_;
  Event<TComponent&> on_click_;
  Event<TComponent&, bool&> on_check_;
  std::vector<TComponent*> clicks_;
};

// Same class, no stored description in the image.
class TUndescribed : public TWidget {
 public:
  // The property and method tables are empty, so the members of TWidget can be reached only
  // through the parent link; CreateNew is still given this class, not TWidget.
  static const ClassInfo& StaticClass() {
    static const ClassInfo kClass{"TUndescribed", &TWidget::StaticClass(), {}, {}, &CreateNew<TUndescribed>};
    return kClass;
  }
  // Without this override, an instance would report TWidget's ClassInfo.
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
};

}  // namespace velk::components
