#include "velk/components/component.h"

#include "velk/components/published.h"

namespace velk::components {

const ClassInfo& TComponent::StaticClass() {
  static const PropertyInfo kProperties[] = {
      IntegerProperty<&TComponent::left_>("left"),
      IntegerProperty<&TComponent::top_>("top"),
  };
  static const ClassInfo kClass{"TComponent", nullptr, kProperties, {}};
  return kClass;
}

const ClassInfo& TDataModule::StaticClass() {
  static const PropertyInfo kProperties[] = {
      EventProperty<&TDataModule::on_create_>("OnCreate"),
      EventProperty<&TDataModule::on_destroy_>("OnDestroy"),
      BooleanProperty<&TDataModule::old_create_order_>("OldCreateOrder"),
      IntegerProperty<&TDataModule::height_>("Height"),
      IntegerProperty<&TDataModule::horizontal_offset_>("HorizontalOffset"),
      IntegerProperty<&TDataModule::vertical_offset_>("VerticalOffset"),
      IntegerProperty<&TDataModule::width_>("Width"),
  };
  static const ClassInfo kClass{"TDataModule", &TComponent::StaticClass(), kProperties, {}};
  return kClass;
}

void ComponentDeleter::operator()(TComponent* component) const noexcept {
  component->BeforeDestruction();
  std::default_delete<TComponent>()(component);
}

void TDataModule::AfterConstruction() {
  if (on_create_.Assigned()) on_create_(*this);
}

void TDataModule::BeforeDestruction() noexcept {
  try {
    if (on_destroy_.Assigned()) on_destroy_(*this);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the owner frees the module whatever the handler does
  }
}

const ClassInfo& TCollection::StaticClass() {
  static const ClassInfo kClass{"TCollection", nullptr, {}, {}};
  return kClass;
}

}  // namespace velk::components
