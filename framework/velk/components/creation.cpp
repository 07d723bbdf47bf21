#include "velk/components/creation.h"

#include "velk/components/description.h"

namespace velk::components::detail {

void RaiseNotCreated(const ClassInfo& info, const ClassInfo& as, const TComponent* made) {
  std::string fault;
  if (info.create_new == nullptr) {
    fault = "it has no factory";
  } else if (made == nullptr) {
    fault = "its factory made nothing";
  } else if (&made->Class() != &info) {
    fault = "its factory made a " + std::string(made->Class().name);
  } else {
    fault = "it is not derived from " + std::string(as.name);
  }
  rtl::Raise<EComponentError>("Class " + std::string(info.name) + " cannot be created as a " + std::string(as.name) +
                              ": " + fault);
}

void Construct(TComponent& component, Initialization initialization) {
  if (initialization == Initialization::kStoredDescription) InitComponent(component);
  if (auto* module = dynamic_cast<TDataModule*>(&component)) module->AfterConstruction();
}

}  // namespace velk::components::detail
